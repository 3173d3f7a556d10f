#pragma once

// A data source for the merge's tests: it holds what the test puts into it, loads nothing and records its saves.
// Header-only, like the record and interface templates it builds on.

#include "model/idatasource.h"

#include <vector>

template <class A, class R> class TestDataSource : public IDataSource<A, R>
{
public:
    bool loadAnimals() override { return true; }

    // Appended directly, as a loading source does; the source owns the animal from here on.
    A* add(A* animal)
    {
        this->animalList->push_back(animal);
        return animal;
    }
    const std::vector<A*>& animals() const { return *this->animalList; }

    bool save()
    {
        ++saves;
        return saveResult;
    }

    bool saveResult = true;
    int saves = 0;
};
