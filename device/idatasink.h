#pragma once

#include "model/deregistrations.h"
#include "model/devicedata.h"

#include <QLoggingCategory>

#include <vector>

class AnimalHeader;

Q_DECLARE_LOGGING_CATEGORY(lcIDataSink)

// An export target. Where the output goes is given to each sink's constructor.
class IDataSink
{
public:
    IDataSink() = default;
    virtual ~IDataSink() { }

    // Writes the device's animal records with the lists and the device data; true when written. Reads only.
    virtual bool write(const std::vector<AnimalHeader*>& animals, const Deregistrations& deregistrations,
                       const DeviceData& deviceData) = 0;
};
