#pragma once

#include <map>
#include <utility>

// The process-wide temperature limits in 1/100 degrees Celsius: one under-temperature for every animal and a low
// and a high limit per animal type. Starts with built-in defaults; the device's values replace them after the read.
class TemperatureThresholds
{
public:
    static TemperatureThresholds* instance();
    // Safe to call repeatedly: the run's exit path may pass more than once.
    static void destroyInstance();

    TemperatureThresholds(const TemperatureThresholds&) = delete;
    TemperatureThresholds& operator=(const TemperatureThresholds&) = delete;

    int underTemperature() const { return underTemp; }
    void setUnderTemperature(const int& value) { underTemp = value; }

    // (low, high) of the type; throws std::out_of_range ("map::at") for a type without limits.
    std::pair<int, int> thresholds(int animalType) const;
    void setThresholds(int animalType, int low, int high);

private:
    TemperatureThresholds();
    // Only destroyInstance deletes the instance, so no caller can leave the class holding a dangling pointer.
    virtual ~TemperatureThresholds();

    std::map<int, std::pair<int, int>> limits;
    int underTemp = 3600;

    static TemperatureThresholds* singleton;
    static bool created;
};
