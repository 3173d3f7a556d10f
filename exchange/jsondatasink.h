#pragma once

#include "device/idatasink.h"
#include "exchange/jsonrequest.h"
#include "exchange/jsonrequestloader.h"
#include "model/jsontools.h"
#include "model/schemanames.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <string>
#include <vector>

class AnimalHeader;
class DeregistrationEntry;
struct dataset_t;

Q_DECLARE_LOGGING_CATEGORY(lcJsonDataSink)

// The JSON export of the herd-management interface: one document with the device's animals, the registration
// lists and the device data, in the format version the request asks for.
class JsonDataSink : public QObject, public IDataSink
{
    Q_OBJECT

public:
    JsonDataSink(const QString& targetDir, const QString& fileName, bool useRequestFile, QObject* parent);

    // True when the complete document was written. A document the schema rejects, a failed write and a failed
    // commit give false and leave an earlier file of that name as it was. Raises the JSON assertion exception
    // when the file cannot be created.
    bool write(const std::vector<AnimalHeader*>& animals, const Deregistrations& deregistrations,
               const DeviceData& deviceData) override;

    // "qv_schema_exp", or its variant for the versions before internal IDs.
    static std::string schemaNameFor(const FormatVersion& version);

    // The document's events as the validator in front of the writer receives them.
    class Events;

private:
    // Each emits one part of the document, in the order of its members, and answers false once an event was
    // refused; nothing after a refused event is produced.
    bool buildDocument(Events& events, const std::vector<AnimalHeader*>& animals,
                       const Deregistrations& deregistrations, const DeviceData& deviceData,
                       const JsonRequest& request);
    bool writeAnimals(Events& events, const std::vector<AnimalHeader*>& animals, const JsonRequest& request);
    // Reads the record's measurements once, for its ratings and its weight at birth, and releases them again.
    bool writeAnimal(Events& events, AnimalHeader* animal, const JsonRequest& request);
    void writeRating(Events& events, const dataset_t& dataset);
    void writeDeregistrations(Events& events, const Deregistrations& deregistrations, const JsonRequest& request);
    void writeRegistrationList(Events& events, const std::vector<DeregistrationEntry>& entries,
                               const JsonRequest& request);
    void writeRegistrationEntry(Events& events, const DeregistrationEntry& entry, const JsonRequest& request);
    void writeDevice(Events& events, const DeviceData& deviceData);
    void addStringMember(Events& events, const char* name, const QByteArray& text);
    void addDeviceTimeMember(Events& events, const char* name, uint deviceSeconds);

    JsonRequestLoader requestLoader;
    QString targetDir;
    QString fileName;
    bool useRequestFile;
};
