#pragma once

// Device animal records built the way the device store builds them: through the record's header constructor in a
// temporary animals directory, with measurements added and stored through the record itself. Header-only, so that
// only the tests that use it link the device library.

#include "device/animalheader.h"
#include "device/filelayer.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

class DeviceRecordBuilder
{
public:
    // Points the store's animals directory at a fresh temporary directory while the builder lives.
    DeviceRecordBuilder() : previousAnimalsDirectory(animalsDirectory) { animalsDirectory = directory.path(); }

    ~DeviceRecordBuilder()
    {
        for (AnimalHeader* record : records)
            delete record;
        animalsDirectory = previousAnimalsDirectory;
    }

    DeviceRecordBuilder(const DeviceRecordBuilder&) = delete;
    DeviceRecordBuilder& operator=(const DeviceRecordBuilder&) = delete;

    bool isValid() const { return directory.isValid(); }
    QString path() const { return directory.path(); }

    static animalHeader_t emptyHeader()
    {
        animalHeader_t header;
        std::memset(&header, 0, sizeof(header));
        return header;
    }

    static dataset_t measurement(uint timestamp, quint16 temperature = 0, qint32 bodyWeight = 0, quint8 appearance = 0,
                                 quint8 feed = 0, quint8 faeces = 0, quint8 respiratory = 0)
    {
        dataset_t dataset;
        std::memset(&dataset, 0, sizeof(dataset));
        dataset.timestamp = timestamp;
        dataset.temperature = temperature;
        dataset.bodyWeight = bodyWeight;
        dataset.appearanceAssessment = appearance;
        dataset.feedAssessment = feed;
        dataset.faecesAssessment = faeces;
        dataset.respiratoryAssessment = respiratory;
        return dataset;
    }

    // Device seconds of a wall-clock date and time: its fields counted as if they were UTC.
    static uint deviceSeconds(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
    {
        return static_cast<uint>(
            QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch());
    }

    // A record with its animal file and the given measurements stored in it. Like the device store's records,
    // it comes back with its measurements not loaded. The builder owns it.
    AnimalHeader* add(uint animalId, const animalHeader_t& header, const std::vector<dataset_t>& measurements = {})
    {
        AnimalHeader* record = new AnimalHeader(header, animalId, false, false);
        records.push_back(record);
        if (!measurements.empty()) {
            record->readDataSetsToMemory();
            for (const dataset_t& dataset : measurements)
                record->addNewDataset(dataset, false, false);
            record->updateStoredMeasurements(true);
            record->purgeDatasetsInMemory();
        }
        return record;
    }

    std::vector<AnimalHeader*> records;

private:
    QTemporaryDir directory;
    QString previousAnimalsDirectory;
};
