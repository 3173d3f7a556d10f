#pragma once

// Values the device reports for the exports.
class DeviceData
{
public:
    DeviceData() = default;

    int maximumNumberOfAnimals() const { return maxAnimals; }
    void setMaximumNumberOfAnimals(const int& value) { maxAnimals = value; }

private:
    int maxAnimals = 0;
};
