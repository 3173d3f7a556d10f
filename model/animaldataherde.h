#pragma once

#include "model/animaldata.h"
#include "model/ratingdata.h"

// The animal record of the HI-Tier source and of the HerdePlus import file.
class AnimalDataHerde : public AnimalData<RatingData>
{
public:
    AnimalDataHerde() = default;
    ~AnimalDataHerde() override;
};
