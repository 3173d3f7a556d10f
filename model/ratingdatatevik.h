#pragma once

#include "model/ratingdata.h"

// The rating of the feeder database and of the device side of the merge; the saved mark tells whether the rating
// is already in the feeder database, so that a save inserts only the new ones.
class RatingDataTevik : public RatingData
{
public:
    RatingDataTevik() = default;
    ~RatingDataTevik() override;

    bool isStored() const { return stored; }
    void setStored(bool value) { stored = value; }

private:
    bool stored = false;
};
