#include "exchange/teviksynchronizationdirectionmanager.h"

#include "device/animalheader.h"
#include "exchange/tevikdatasourcesettings.h"
#include "model/synchronizationdirection.h"

#include <limits>

namespace {

const qint64 secondsPerDay = 86400;

} // namespace

TevikSynchronizationDirectionManager::TevikSynchronizationDirectionManager(TevikDataSourceSettings* settings,
                                                                           QObject* parent)
    : QObject(parent),
      settings(settings)
{
}

TevikSynchronizationDirectionManager::~TevikSynchronizationDirectionManager() = default;

int TevikSynchronizationDirectionManager::getDirectionForSourceOnlyAnimal(AnimalDataTevik* animal)
{
    Q_UNUSED(animal)
    return settings->getExportAnimals() ? DirectionDownstream : DirectionNone;
}

int TevikSynchronizationDirectionManager::getVisualIdDirection(AnimalDataTevik* animal)
{
    Q_UNUSED(animal)
    return settings->getDirectionTiernummer();
}

int TevikSynchronizationDirectionManager::getDirectionForDeviceOnlyAnimal(AnimalHeader* header)
{
    if (!settings->getImportAllAnimals())
        return refusal();
    const qint64 maximumAgeDays = settings->getImportMaximumAgeDays();
    if (maximumAgeDays != 0) {
        const uint birth = header->getUINT32Value(AnimalHeader::dateOfBirth);
        if (birth < ageLimit(today(), maximumAgeDays))
            return refusal();
    }
    return header->getUINT64Value(AnimalHeader::rfid) != 0 ? DirectionUpstream : DirectionNone;
}

int TevikSynchronizationDirectionManager::refusal() const
{
    return settings->getUnregisterSurplusDownstream() ? DirectionDownstream : DirectionNone;
}

QDate TevikSynchronizationDirectionManager::today() const
{
    return fixedToday.isValid() ? fixedToday : QDate::currentDate();
}

uint TevikSynchronizationDirectionManager::ageLimit(const QDate& today, qint64 maximumAgeDays)
{
    // Wide arithmetic: any 64-bit limit gives a day, however far outside the device's range it lies.
    const __int128 limitDay = static_cast<__int128>(today.toJulianDay()) + 1 - maximumAgeDays;
    const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();
    const qint64 lastDeviceDay = epochDay + std::numeric_limits<uint>::max() / secondsPerDay;
    if (limitDay <= epochDay)
        return 0;
    if (limitDay > lastDeviceDay)
        return std::numeric_limits<uint>::max();
    return static_cast<uint>((static_cast<qint64>(limitDay) - epochDay) * secondsPerDay);
}
