#pragma once

#include "device/isynchronizationdirectionmanager.h"
#include "model/animaldataherde.h"

// The policy of the sources whose animals always flow onto the device (HI-Tier, the HerdePlus import file): every
// source animal exists on the device, the source's visual ID wins, and the device animals the source does not
// hold are kept, or deleted when deleteMissing is set, except those whose registration notice is still pending.
class DownstreamSynchronizationDirectionManager : public ISynchronizationDirectionManager<AnimalDataHerde>
{
public:
    explicit DownstreamSynchronizationDirectionManager(bool deleteMissing);
    ~DownstreamSynchronizationDirectionManager() override;

    int getDirectionForSourceOnlyAnimal(AnimalDataHerde* animal) override;
    int getDirectionForDeviceOnlyAnimal(AnimalHeader* deviceRecord) override;
    int getVisualIdDirection(AnimalDataHerde* animal) override;

private:
    const bool deleteMissing;
};
