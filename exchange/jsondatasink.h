#pragma once

#include "exchange/jsonrequest.h"
#include "exchange/jsonrequestloader.h"
#include "model/idatasink.h"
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

Q_DECLARE_LOGGING_CATEGORY(jsondatasink)

// The JSON export of the herd-management interface: one document with the device's animals, the registration
// lists and the device data, in the format version the request asks for.
class JsonDataSink : public QObject, public IDataSink
{
    Q_OBJECT

public:
    using Allocator = rapidjson::Document::AllocatorType;

    JsonDataSink(const QString& targetDir, const QString& fileName, bool useRequestFile, QObject* parent);

    // True when the complete document was written. A document the schema rejects, a failed write and a failed
    // commit give false and leave an earlier file of that name as it was. Raises the JSON assertion exception
    // when the file cannot be created.
    bool write(const std::vector<AnimalHeader*>& animals, const Deregistrations& deregistrations,
               const DeviceData& deviceData) override;

    // "qv_schema_exp", or its variant for the versions before internal IDs.
    static std::string schemaNameFor(const FormatVersion& version);

private:
    void buildDocument(rapidjson::Value& root, const std::vector<AnimalHeader*>& animals,
                       const Deregistrations& deregistrations, const DeviceData& deviceData, const JsonRequest& request,
                       Allocator& allocator);
    void writeAnimals(rapidjson::Value& array, const std::vector<AnimalHeader*>& animals, const JsonRequest& request,
                      Allocator& allocator);
    void writeAnimal(rapidjson::Value& object, AnimalHeader* animal, const JsonRequest& request, Allocator& allocator);
    void writeRating(rapidjson::Value& object, const dataset_t& dataset, Allocator& allocator);
    void writeDeregistrations(rapidjson::Value& object, const Deregistrations& deregistrations,
                              const JsonRequest& request, Allocator& allocator);
    void writeRegistrationList(rapidjson::Value& array, const std::vector<DeregistrationEntry>& entries,
                               const JsonRequest& request, Allocator& allocator);
    void writeRegistrationEntry(rapidjson::Value& object, const DeregistrationEntry& entry, const JsonRequest& request,
                                Allocator& allocator);
    void writeDevice(rapidjson::Value& object, const DeviceData& deviceData, Allocator& allocator);
    void addStringMember(rapidjson::Value& object, const char* name, const QString& text, Allocator& allocator);

    rapidjson::Value collectRatings(AnimalHeader* animal, const RatingsTimespan& span, Allocator& allocator);
    static QString deviceTimeText(uint deviceSeconds);

    JsonRequestLoader requestLoader;
    QString targetDir;
    QString fileName;
    bool useRequestFile;
};
