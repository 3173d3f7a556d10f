#include "engine/downstreamsynchronizationdirectionmanager.h"

#include "device/animalheader.h"
#include "model/synchronizationdirection.h"

namespace {

// The answer for source animals and visual IDs alike; the animal is not looked at.
int alwaysDownstream()
{
    return DirectionDownstream;
}

} // namespace

DownstreamSynchronizationDirectionManager::DownstreamSynchronizationDirectionManager(bool deleteMissing)
    : deleteMissing(deleteMissing)
{
}

DownstreamSynchronizationDirectionManager::~DownstreamSynchronizationDirectionManager() = default;

int DownstreamSynchronizationDirectionManager::getDirectionForSourceOnlyAnimal(AnimalDataHerde*)
{
    return alwaysDownstream();
}

int DownstreamSynchronizationDirectionManager::getDirectionForDeviceOnlyAnimal(AnimalHeader* deviceRecord)
{
    if (!deleteMissing || deviceRecord == nullptr)
        return DirectionNone;
    // A calf whose registration is still to be announced must stay until the notification has been exported.
    if (deviceRecord->getBooleanValue(AnimalHeader::isRegistrationNoticePending))
        return DirectionNone;
    return DirectionDownstream;
}

int DownstreamSynchronizationDirectionManager::getVisualIdDirection(AnimalDataHerde*)
{
    return alwaysDownstream();
}
