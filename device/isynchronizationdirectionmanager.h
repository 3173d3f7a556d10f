#pragma once

#include "model/synchronizationdirection.h"

class AnimalHeader;

// The policy the merge asks, for each difference between a data source and the device, which way the data flows.
// Every answer is a SynchronizationDirection code.
template <class A> class ISynchronizationDirectionManager
{
public:
    ISynchronizationDirectionManager() = default;
    virtual ~ISynchronizationDirectionManager() { }

    // A data-source animal without a device match: 2 creates it on the device, anything else leaves it.
    virtual int getDirectionForSourceOnlyAnimal(A* animal) = 0;
    // A device animal without a data-source match: 1 creates it in the data source, 2 deletes it on the device.
    virtual int getDirectionForDeviceOnlyAnimal(AnimalHeader* deviceRecord) = 0;
    // A matched animal: 2 gives the device the data source's visual ID, 1 the other way round, 0 neither.
    virtual int getVisualIdDirection(A* animal) = 0;
};
