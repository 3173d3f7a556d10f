#pragma once

#include "model/deregistrations.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstddef>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcIDataSource)

// A farm system that delivers animal records. It owns the loaded animals, offers a cursor over them and lookups by
// transponder and national ID, and adds animals with a duplicate check. Data sources append to animalList
// directly while loading.
//
// The cursor is an index, not an iterator: the merge appends animals while it walks, which would invalidate an
// iterator into the vector. An index beyond the list is the end; noPosition means "not placed since construction
// or since clear".
template <class A, class R> class IDataSource
{
public:
    IDataSource() : animalList(new std::vector<A*>()) { }

    // Deletes every animal and empties the list; the next walk must start with getFirstAnimal.
    virtual void clear();
    virtual ~IDataSource();

    IDataSource(const IDataSource&) = delete;
    IDataSource& operator=(const IDataSource&) = delete;

    virtual bool loadAnimals() = 0;

    virtual A* getFirstAnimal(bool* ok);
    virtual A* getNextAnimal(bool* ok);
    virtual A* getCurrentAnimal(bool* ok);
    virtual A* getPreviousAnimal(bool* ok);
    virtual A* getAnimalByRfidID(bool* ok, quint64 rfidID);
    virtual A* getAnimalByNaisId(bool* ok, quint64 naisId);
    virtual Deregistrations* getDeregistrations() { return &registrationLists; }

    // Appends the animal unless it is null or a non-zero transponder or national ID of it is already present.
    // ok tells whether the source took ownership; a refused animal stays with the caller.
    void addAnimal(bool* ok, A* animal);

protected:
    std::vector<A*>* animalList;

private:
    static constexpr std::size_t noPosition = static_cast<std::size_t>(-1);

    bool isUsable(std::size_t position) const
    {
        return position < animalList->size() && (*animalList)[position] != nullptr;
    }
    A* animalAtCursor(bool* ok);

    std::size_t animalCursor = noPosition;
    Deregistrations registrationLists;
};

template <class A, class R> void IDataSource<A, R>::clear()
{
    for (A* animal : *animalList)
        delete animal;
    animalList->clear();
    animalCursor = noPosition;
}

template <class A, class R> IDataSource<A, R>::~IDataSource()
{
    IDataSource<A, R>::clear();
    delete animalList;
}

template <class A, class R> A* IDataSource<A, R>::animalAtCursor(bool* ok)
{
    if (!isUsable(animalCursor))
        return nullptr;
    *ok = true;
    return (*animalList)[animalCursor];
}

template <class A, class R> A* IDataSource<A, R>::getFirstAnimal(bool* ok)
{
    *ok = false;
    animalCursor = 0;
    return animalAtCursor(ok);
}

template <class A, class R> A* IDataSource<A, R>::getNextAnimal(bool* ok)
{
    *ok = false;
    // Unplaced, or already at the end: advancing must neither wrap nor walk on.
    if (!isUsable(animalCursor))
        return nullptr;
    ++animalCursor;
    return animalAtCursor(ok);
}

template <class A, class R> A* IDataSource<A, R>::getCurrentAnimal(bool* ok)
{
    *ok = false;
    return animalAtCursor(ok);
}

template <class A, class R> A* IDataSource<A, R>::getPreviousAnimal(bool* ok)
{
    *ok = false;
    if (animalCursor == noPosition)
        return nullptr;
    // A data source may have emptied the list directly: the end is then the size, not the old position.
    if (animalCursor > animalList->size())
        animalCursor = animalList->size();
    if (animalCursor == 0)
        return nullptr;
    --animalCursor;
    return animalAtCursor(ok);
}

template <class A, class R> A* IDataSource<A, R>::getAnimalByRfidID(bool* ok, quint64 rfidID)
{
    *ok = false;
    for (A* animal : *animalList) {
        if (animal && animal->getRfidID() == rfidID) {
            *ok = true;
            return animal;
        }
    }
    return nullptr;
}

template <class A, class R> A* IDataSource<A, R>::getAnimalByNaisId(bool* ok, quint64 naisId)
{
    *ok = false;
    for (A* animal : *animalList) {
        if (animal && animal->getNaisId() == naisId) {
            *ok = true;
            return animal;
        }
    }
    return nullptr;
}

template <class A, class R> void IDataSource<A, R>::addAnimal(bool* ok, A* animal)
{
    *ok = false;
    if (!animal) {
        qCWarning(lcIDataSource) << "Refusing to add an animal that does not exist.";
        return;
    }
    if (std::find(animalList->begin(), animalList->end(), animal) != animalList->end()) {
        qCWarning(lcIDataSource) << "Refusing to add an animal that the data source already holds.";
        return;
    }
    bool found = false;
    if (animal->getRfidID() != 0) {
        getAnimalByRfidID(&found, animal->getRfidID());
        if (found) {
            qCWarning(lcIDataSource) << "Duplicate Transponder ID? " << animal->getRfidID();
            return;
        }
    }
    if (animal->getNaisId() != 0) {
        getAnimalByNaisId(&found, animal->getNaisId());
        if (found) {
            qCWarning(lcIDataSource) << "Duplicate NaisID? " << animal->getNaisId();
            return;
        }
    }
    animalList->push_back(animal);
    *ok = true;
}
