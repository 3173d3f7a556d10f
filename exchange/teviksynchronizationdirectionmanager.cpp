#include "exchange/teviksynchronizationdirectionmanager.h"

#include "device/animalheader.h"
#include "exchange/tevikdatasourcesettings.h"
#include "model/synchronizationdirection.h"

#include <limits>

namespace {

const qint64 secondsPerDay = 86400;

// a - b, held at the ends of 64 bits instead of overflowing.
qint64 saturatingSubtract(qint64 a, qint64 b)
{
    if (b < 0 && a > std::numeric_limits<qint64>::max() + b)
        return std::numeric_limits<qint64>::max();
    if (b > 0 && a < std::numeric_limits<qint64>::min() + b)
        return std::numeric_limits<qint64>::min();
    return a - b;
}

// a + 1, held at the upper end of 64 bits.
qint64 saturatingIncrement(qint64 a)
{
    return a == std::numeric_limits<qint64>::max() ? a : a + 1;
}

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
    // Any 64-bit limit gives a day. A day beyond the ends of 64 bits is held there, far outside the device's range
    // either way, so the clamping below gives what the exact day would. The limit is subtracted before the 1 is
    // added: a day held at the upper end by the 1 would come out one too early after the subtraction.
    const qint64 limitDay = saturatingIncrement(saturatingSubtract(today.toJulianDay(), maximumAgeDays));
    const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();
    const qint64 lastDeviceDay = epochDay + std::numeric_limits<uint>::max() / secondsPerDay;
    if (limitDay <= epochDay)
        return 0;
    if (limitDay > lastDeviceDay)
        return std::numeric_limits<uint>::max();
    return static_cast<uint>((limitDay - epochDay) * secondsPerDay);
}
