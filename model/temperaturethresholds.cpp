/*
 * Keeps a lazily created, process-wide table of low and high temperature thresholds per animal
 * type, in hundredths of a degree. Entries can be set per type. The table can be destroyed
 * explicitly, after which instance() builds a fresh one with the defaults.
 */
#include "model/temperaturethresholds.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTemperatureThresholds, "tevnet.qvSynchronizer.qvmodel.temperaturethresholds")

TemperatureThresholds* TemperatureThresholds::singleton = nullptr;
bool TemperatureThresholds::created = false;

// Defaults cover types 0 to 2; for example, type 1 has a low of 3950 (39.50 °C) and a high of 4100
// (41.00 °C).
TemperatureThresholds::TemperatureThresholds() : limits{{0, {3900, 4050}}, {1, {3950, 4100}}, {2, {4000, 4150}}}
{
}

TemperatureThresholds::~TemperatureThresholds()
{
    qCDebug(lcTemperatureThresholds) << "~TemperatureThresholds() called.";
}

TemperatureThresholds* TemperatureThresholds::instance()
{
    if (!created) {
        // The flag tracks the singleton, so destroyInstance followed by instance() starts again
        // from the defaults.
        singleton = new TemperatureThresholds();
        created = true;
    }
    return singleton;
}

void TemperatureThresholds::destroyInstance()
{
    if (!created)
        return;
    delete singleton;
    singleton = nullptr;
    created = false;
}

std::pair<int, int> TemperatureThresholds::thresholds(int animalType) const
{
    // at throws std::out_of_range for an unknown type; computeRatingTemperature catches it.
    return limits.at(animalType);
}

void TemperatureThresholds::setThresholds(int animalType, int low, int high)
{
    // operator[] adds a type that is not yet in the table or overwrites the existing pair.
    limits[animalType] = std::make_pair(low, high);
}
