#pragma once

// A direction manager whose answers the test sets: one for every source-only animal, one for every visual ID,
// and one for device-only animals, which can differ by the device animal's visual ID.

#include "device/animalheader.h"
#include "device/isynchronizationdirectionmanager.h"

#include <map>

template <class A> class TestDirectionManager : public ISynchronizationDirectionManager<A>
{
public:
    int getDirectionForSourceOnlyAnimal(A*) override { return sourceOnly; }
    int getDirectionForDeviceOnlyAnimal(AnimalHeader* record) override
    {
        const auto special = deviceOnlyByVisualId.find(record->getUINT32Value(AnimalHeader::visualId));
        return special != deviceOnlyByVisualId.end() ? special->second : deviceOnly;
    }
    int getVisualIdDirection(A*) override { return visualId; }

    int sourceOnly = 2;
    int deviceOnly = 0;
    std::map<uint, int> deviceOnlyByVisualId;
    int visualId = 2;
};
