/*
 * Writes the export file from the device's animal records, registration lists and device data.
 * write takes the format version from a request file or uses the current one, then opens a
 * QSaveFile. It lets JsonTools::writeValidatedEvents hand buildDocument a validator that wraps the
 * pretty writer. The build methods emit events through Events, which passes them to the validator,
 * and the validator passes them on to the writer and its DeviceWriteStream. After the first
 * refused event every later ok() is false and the build ends. The version decides which schema
 * checks the file and which members appear.
 */
#include "exchange/jsondatasink.h"

#include "device/animalheader.h"
#include "exchange/devicewritestream.h"
#include "exchange/jsondatahelper.h"
#include "model/dataconverter.h"
#include "model/deregistrations.h"
#include "model/devicedata.h"
#include "model/runinterruption.h"

#include <QDir>
#include <QSaveFile>

#include <cstring>

Q_LOGGING_CATEGORY(lcJsonDataSink, "tevnet.qvSynchronizer.app.jsondatasink")

namespace {

// The text reaches the file in 64 KiB blocks, and each block is a point where an interrupted run
// stops.
const std::size_t streamBlockSize = 65536;

using Writer = rapidjson::PrettyWriter<DeviceWriteStream>;
using Validator = DateTimeCheck<rapidjson::GenericSchemaValidator<rapidjson::SchemaDocument, Writer>>;

rapidjson::Value numberOrNull(uint value)
{
    return JsonTools::makeNumber(value);
}
rapidjson::Value numberOrNull(quint64 value)
{
    return JsonTools::makeNumber(value);
}

} // namespace

// Numbers, booleans and null go through a JSON value, so that the validator sees exactly the events a document
// holding them would give (a small unsigned number, say, arrives as an Int). Every object and array is closed
// with the count of what it holds, which the schema checks.
class JsonDataSink::Events
{
public:
    explicit Events(Validator& handler) : handler(handler) { }

    bool ok() const { return accepted; }

    void startObject()
    {
        // Counted before open, so a nested object counts as one element of an enclosing array.
        countElement();
        // Once a handler call has failed, later events are no longer passed on, but the levels are
        // still tracked so open and close stay paired.
        accepted = accepted && handler.StartObject();
        open(false);
    }
    void endObject() { accepted = accepted && handler.EndObject(close()); }
    void startArray()
    {
        countElement();
        accepted = accepted && handler.StartArray();
        open(true);
    }
    void endArray() { accepted = accepted && handler.EndArray(close()); }
    void key(const char* name)
    {
        // A key is valid only inside an object, so depth is at least 1 here. An object's count is
        // its keys and an array's count is its elements: {"a":1,"b":[2,3]} closes the object with
        // 2 and the array with 2.
        ++levels[depth - 1].count;
        accepted = accepted && handler.Key(name, rapidjson::SizeType(std::strlen(name)), false);
    }
    void value(const rapidjson::Value& value)
    {
        countElement();
        accepted = accepted && value.Accept(handler);
    }
    // text[length] must be a terminator: the schema's pattern check reads up to it.
    void string(const char* text, int length)
    {
        RAPIDJSON_ASSERT(text[length] == '\0');
        countElement();
        accepted = accepted && handler.String(text, rapidjson::SizeType(length), true);
    }

private:
    struct Level
    {
        bool array = false;
        rapidjson::SizeType count = 0;
    };

    void countElement()
    {
        if (depth > 0 && levels[depth - 1].array)
            ++levels[depth - 1].count;
    }
    void open(bool array)
    {
        // The export nests at most five deep (root, animals, an animal, its ratings, a rating),
        // within the eight levels.
        RAPIDJSON_ASSERT(depth < maxDepth);
        levels[depth++] = Level{array, 0};
    }
    rapidjson::SizeType close()
    {
        RAPIDJSON_ASSERT(depth > 0);
        return levels[--depth].count;
    }

    static const int maxDepth = 8;
    Validator& handler;
    Level levels[maxDepth];
    int depth = 0;
    bool accepted = true;
};

JsonDataSink::JsonDataSink(const QString& targetDir, const QString& fileName, bool useRequestFile, QObject* parent)
    : QObject(parent),
      requestLoader(targetDir, this),
      targetDir(targetDir),
      fileName(fileName),
      useRequestFile(useRequestFile)
{
}

std::string JsonDataSink::schemaNameFor(const FormatVersion& version)
{
    std::string name = SchemaNames::qvSchemaExp;
    // Versions below 0.12.0 are checked against the older schema: 0.10.0 gives the name with
    // "_0_11" appended.
    if (version < FormatVersion::v0_12_0)
        name += "_0_11";
    return name;
}

bool JsonDataSink::write(const std::vector<AnimalHeader*>& animals, const Deregistrations& deregistrations,
                         const DeviceData& deviceData)
{
    const QDir dir(targetDir);
    if (!dir.exists()) {
        qCWarning(lcJsonDataSink) << "Target directory" << targetDir << "does not exist.";
        return false;
    }
    qCDebug(lcJsonDataSink) << "Using target directory:" << targetDir;

    JsonRequest request;
    if (useRequestFile) {
        // With a request file, its version and its ratings timespan shape the export. Without one,
        // only the version is set, to the current one.
        if (!requestLoader.load(request)) {
            qCWarning(lcJsonDataSink) << "Request file could not be loaded.";
            return false;
        }
        qCDebug(lcJsonDataSink) << "Loaded request file";
    } else {
        const FormatVersion& current = FormatVersion::current;
        request.setVersion(current.getMajor(), current.getMinor(), current.getPatch());
    }

    const QString path = dir.absoluteFilePath(fileName);
    qCDebug(lcJsonDataSink) << "Writing export file" << path;
    // The text goes to a temporary file beside the target, which it replaces only after the whole document has
    // passed the schema and all of it was written: a rejected document or a full disk never leaves a truncated
    // export for the herd-management software to pick up, and an earlier export stays as it was. The document is
    // never held in memory: its events go from the records through the validator into the writer.
    // Unbuffered, because a buffered QSaveFile drops the error of a short write while flushing and then commits
    // the truncated file as if it were complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qCWarning(lcJsonDataSink) << "Could not create file" << path << file.errorString();
        qvRaiseRapidJsonAssertion("fp_ != 0", __FILE__, __LINE__);
    }
    DeviceWriteStream stream(file, streamBlockSize);
    Writer writer(stream);
    const auto produce = [&](Validator& validator) {
        Events events(validator);
        return buildDocument(events, animals, deregistrations, deviceData, request);
    };
    // A refused document returns here without a commit; the QSaveFile discards its temporary file
    // when it goes out of scope, and any earlier export stays in place.
    if (!JsonTools::writeValidatedEvents(produce, schemaNameFor(request.getVersion()), writer))
        return false;
    // Writes the last, partly filled block, which no Put has flushed yet.
    stream.Flush();
    if (!stream.ok()) {
        qCWarning(lcJsonDataSink) << "Could not write file" << path << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcJsonDataSink) << "Could not write file" << path << file.errorString();
        return false;
    }
    return true;
}

bool JsonDataSink::buildDocument(Events& events, const std::vector<AnimalHeader*>& animals,
                                 const Deregistrations& deregistrations, const DeviceData& deviceData,
                                 const JsonRequest& request)
{
    events.startObject();
    events.key("animals");
    if (!writeAnimals(events, animals, request))
        return false;

    events.key("de-registrations");
    writeDeregistrations(events, deregistrations, request);

    events.key("device");
    writeDevice(events, deviceData);

    FormatVersion version = request.getVersion();
    // A request newer than the export knows is answered with the current version: a request for
    // 0.13.0 is written as "0.12.0".
    if (version > FormatVersion::current)
        version = FormatVersion::current;
    addStringMember(events, "version", version.toString().toUtf8());
    events.endObject();
    return events.ok();
}

bool JsonDataSink::writeAnimals(Events& events, const std::vector<AnimalHeader*>& animals, const JsonRequest& request)
{
    events.startArray();
    for (AnimalHeader* animal : animals) {
        // Each animal is a point where an interrupted run can stop.
        RunInterruption::checkPoint();
        if (!writeAnimal(events, animal, request))
            return false;
    }
    events.endArray();
    return events.ok();
}

bool JsonDataSink::writeAnimal(Events& events, AnimalHeader* animal, const JsonRequest& request)
{
    const FormatVersion version = request.getVersion();
    events.startObject();
    // Internal IDs are written only from 0.12.0 on.
    if (version >= FormatVersion::v0_12_0) {
        events.key("internal-id");
        events.value(numberOrNull(uint(animal->getUINT32Value(AnimalHeader::internalId))));
    }
    events.key("animal-id");
    events.value(numberOrNull(quint64(animal->getUINT64Value(AnimalHeader::naisId))));
    events.key("animal-id-mother");
    events.value(numberOrNull(quint64(animal->getUINT64Value(AnimalHeader::naisIdMother))));
    addDeviceTimeMember(events, "birthday", animal->getUINT32Value(AnimalHeader::dateOfBirth));
    events.key("breed");
    events.value(numberOrNull(uint(animal->getUINT16Value(AnimalHeader::breed))));
    // A calving date of 0 means none, and it is written as null instead of as a date.
    const uint calvingDate = animal->getUINT32Value(AnimalHeader::dateOfLastCalving);
    if (calvingDate != 0) {
        addDeviceTimeMember(events, "calving-date", calvingDate);
    } else {
        events.key("calving-date");
        events.value(rapidjson::Value());
    }
    events.key("calving-ease");
    events.value(numberOrNull(uint(animal->getUINT8Value(AnimalHeader::calvingEase))));
    events.key("destination-of-calf");
    events.value(numberOrNull(uint(animal->getUINT8Value(AnimalHeader::destinationOfCalf))));
    events.key("drying-date");
    // No drying date is ever written; the import side only keeps whether one was given.
    events.value(rapidjson::Value());
    events.key("isPerished");
    events.value(rapidjson::Value(animal->getBooleanValue(AnimalHeader::isPerished)));
    events.key("isRegistered");
    events.value(rapidjson::Value(animal->getBooleanValue(AnimalHeader::isRegistered)));
    events.key("lactation-number");
    events.value(numberOrNull(uint(animal->getUINT8Value(AnimalHeader::lactationNumber))));
    events.key("multiple");
    events.value(rapidjson::Value(
        JsonDataHelper::multipleForBirthType(animal->getUINT8Value(AnimalHeader::birthType), version)));
    // Stops before the datasets are read into memory when the handler has already refused part of
    // the animal.
    if (!events.ok())
        return false;

    // The file is read once: the ratings and the weight at birth come from the same measurements.
    animal->readDataSetsToMemory();
    const RatingsTimespan span = request.getRatingsTimespan();
    // Ratings are filtered only when the timespan has a start or an end; with neither, every
    // dataset is written.
    const bool allRatings = !span.getStart().isValid() && !span.getEnd().isValid();
    events.key("ratings");
    events.startArray();
    bool ok = false;
    // The loop also stops at the first refused rating, yet the array and the object are still
    // closed so the levels stay balanced.
    for (dataset_t dataset = animal->firstDataset(&ok); ok && events.ok(); dataset = animal->nextDataset(&ok)) {
        if (allRatings || span.contains(DataConverter::toDateTime(dataset.timestamp, systemTimeZone)))
            writeRating(events, dataset);
    }
    events.endArray();
    // Must be read before the purge below, since it comes from the measurements held in memory.
    const int weightAtBirth = animal->getWeightAtBirth();
    animal->purgeDatasetsInMemory();

    events.key("reason-of-leaving");
    events.value(numberOrNull(uint(animal->getUINT8Value(AnimalHeader::reasonOfLeaving))));
    events.key("rfid");
    events.value(numberOrNull(quint64(animal->getUINT64Value(AnimalHeader::rfid))));
    events.key("sex");
    events.value(rapidjson::Value(uint(animal->getUINT8Value(AnimalHeader::gender))));
    events.key("visualID");
    events.value(rapidjson::Value(uint(animal->getUINT32Value(AnimalHeader::visualId))));
    events.key("weight-at-birth");
    // A weight of 0 or less is written as null.
    events.value(weightAtBirth > 0 ? rapidjson::Value(weightAtBirth) : rapidjson::Value());
    events.endObject();
    return events.ok();
}

void JsonDataSink::writeRating(Events& events, const dataset_t& dataset)
{
    events.startObject();
    events.key("appearanceAssessment");
    events.value(numberOrNull(uint(dataset.appearanceAssessment)));
    events.key("bodyWeight");
    events.value(JsonTools::makeNumber(int(dataset.bodyWeight)));
    events.key("faecesAssessment");
    events.value(numberOrNull(uint(dataset.faecesAssessment)));
    events.key("feedAssessment");
    events.value(numberOrNull(uint(dataset.feedAssessment)));
    events.key("ratingTemperature");
    events.value(numberOrNull(uint(dataset.ratingTemperature)));
    events.key("respiratoryAssessment");
    events.value(numberOrNull(uint(dataset.respiratoryAssessment)));
    events.key("temperature");
    events.value(numberOrNull(uint(dataset.temperature)));
    addDeviceTimeMember(events, "timestamp", dataset.timestamp);
    events.endObject();
}

void JsonDataSink::writeDeregistrations(Events& events, const Deregistrations& deregistrations,
                                        const JsonRequest& request)
{
    events.startObject();
    events.key("registrations");
    writeRegistrationList(events, deregistrations.registrations(), request);
    events.key("deregistrations");
    writeRegistrationList(events, deregistrations.deregistrations(), request);
    events.endObject();
}

void JsonDataSink::writeRegistrationList(Events& events, const std::vector<DeregistrationEntry>& entries,
                                         const JsonRequest& request)
{
    const bool withInternalIds = request.getVersion() >= FormatVersion::v0_12_0;
    events.startArray();
    for (const DeregistrationEntry& entry : entries) {
        // Files before internal IDs name an animal only by its national ID.
        if (!withInternalIds && entry.naisId() == 0)
            continue;
        writeRegistrationEntry(events, entry, request);
    }
    events.endArray();
}

void JsonDataSink::writeRegistrationEntry(Events& events, const DeregistrationEntry& entry, const JsonRequest& request)
{
    events.startObject();
    if (request.getVersion() >= FormatVersion::v0_12_0) {
        events.key("internal-id");
        events.value(rapidjson::Value(entry.internalId()));
        events.key("animal-id");
        events.value(numberOrNull(entry.naisId()));
    } else {
        events.key("animal-id");
        // Before 0.12.0 the national ID is always written as a number; entries with 0 were already
        // skipped by writeRegistrationList.
        events.value(rapidjson::Value(uint64_t(entry.naisId())));
    }
    events.endObject();
}

void JsonDataSink::writeDevice(Events& events, const DeviceData& deviceData)
{
    events.startObject();
    events.key("maximum-number-of-animals");
    events.value(rapidjson::Value(deviceData.maximumNumberOfAnimals()));
    events.endObject();
}

void JsonDataSink::addStringMember(Events& events, const char* name, const QByteArray& text)
{
    events.key(name);
    events.string(text.constData(), text.size());
}

void JsonDataSink::addDeviceTimeMember(Events& events, const char* name, uint deviceSeconds)
{
    // The schema's pattern check reads the text up to a terminator, whatever length it is given.
    char text[DataConverter::maxIsoDateTimeLength + 1];
    // Given room for one character less than the buffer holds, so the terminator can follow the
    // text.
    const int length = DataConverter::writeIsoDateTime(deviceSeconds, systemTimeZone, text, sizeof text - 1);
    text[length] = '\0';
    events.key(name);
    events.string(text, length);
}
