#pragma once

#include "model/animaldata.h"
#include "model/ratingdatatevik.h"

// The animal record of the feeder database and of the device side of the merge. The marks tell the feeder save
// whether the animal's row is to be inserted or updated.
class AnimalDataTevik : public AnimalData<RatingDataTevik>
{
public:
    AnimalDataTevik() = default;
    ~AnimalDataTevik() override;

    // -1 = the animal has no row in the feeder database.
    qint64 databaseId() const { return rowId; }
    void setDatabaseId(qint64 value) { rowId = value; }
    bool isNew() const { return newMark; }
    void setNew(bool value) { newMark = value; }
    bool isModified() const { return modifiedMark; }
    void setModified(bool value) { modifiedMark = value; }

private:
    qint64 rowId = -1;
    bool newMark = false;
    bool modifiedMark = false;
};
