#pragma once

#include "model/animaldata.h"
#include "model/ratingdata.h"

// The animal record of the HI-Tier source and of the HerdePlus import file.
class AnimalDataHerde : public AnimalData<RatingData>
{
public:
    // Where the record comes from decides which of the device's status flags it states. An import file states
    // whether the animal is dry ("drying-date") and knows nothing of the device's pending notices; a registry row
    // means the registry holds the animal, so no notice is pending, and knows nothing of drying off.
    enum Origin { ImportFile, Registry };

    AnimalDataHerde() = default;
    ~AnimalDataHerde() override;

    Origin getOrigin() const { return origin; }
    void setOrigin(Origin value) { origin = value; }

private:
    Origin origin = ImportFile;
};
