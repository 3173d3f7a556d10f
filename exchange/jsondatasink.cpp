#include "exchange/jsondatasink.h"

#include "device/animalheader.h"
#include "exchange/devicewritestream.h"
#include "exchange/jsondatahelper.h"
#include "model/dataconverter.h"
#include "model/deregistrations.h"
#include "model/devicedata.h"

#include <QDir>
#include <QSaveFile>

Q_LOGGING_CATEGORY(jsondatasink, "tevnet.qvSynchronizer.app.jsondatasink")

namespace {

const std::size_t streamBlockSize = 65536;

rapidjson::Value numberOrNull(uint value)
{
    return JsonTools::makeNumber(value);
}
rapidjson::Value numberOrNull(quint64 value)
{
    return JsonTools::makeNumber(value);
}

} // namespace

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
    if (version < FormatVersion::v0_12_0)
        name += "_0_11";
    return name;
}

bool JsonDataSink::write(const std::vector<AnimalHeader*>& animals, const Deregistrations& deregistrations,
                         const DeviceData& deviceData)
{
    const QDir dir(targetDir);
    if (!dir.exists()) {
        qCWarning(jsondatasink) << "Target directory" << targetDir << "does not exist.";
        return false;
    }
    qCDebug(jsondatasink) << "Using target directory:" << targetDir;

    JsonRequest request;
    if (useRequestFile) {
        if (!requestLoader.load(request)) {
            qCWarning(jsondatasink) << "Request file could not be loaded.";
            return false;
        }
        qCDebug(jsondatasink) << "Loaded request file";
    } else {
        const FormatVersion& current = FormatVersion::current;
        request.setVersion(current.getMajor(), current.getMinor(), current.getPatch());
    }

    rapidjson::Document document;
    document.SetObject();
    buildDocument(document, animals, deregistrations, deviceData, request, document.GetAllocator());

    const QString path = dir.absoluteFilePath(fileName);
    qCDebug(jsondatasink) << "Writing export file" << path;
    // The text goes to a temporary file beside the target, which it replaces only after the whole document has
    // passed the schema and all of it was written: a rejected document or a full disk never leaves a truncated
    // export for the herd-management software to pick up, and an earlier export stays as it was.
    // Unbuffered, because a buffered QSaveFile drops the error of a short write while flushing and then commits
    // the truncated file as if it were complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qCWarning(jsondatasink) << "Could not create file" << path << file.errorString();
        qvRaiseRapidJsonAssertion("fp_ != 0", __FILE__, __LINE__);
    }
    DeviceWriteStream stream(file, streamBlockSize);
    rapidjson::PrettyWriter<DeviceWriteStream> writer(stream);
    if (!JsonTools::writeValidated(document, schemaNameFor(request.getVersion()), writer))
        return false;
    stream.Flush();
    if (!stream.ok()) {
        qCWarning(jsondatasink) << "Could not write file" << path << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCWarning(jsondatasink) << "Could not write file" << path << file.errorString();
        return false;
    }
    return true;
}

void JsonDataSink::buildDocument(rapidjson::Value& root, const std::vector<AnimalHeader*>& animals,
                                 const Deregistrations& deregistrations, const DeviceData& deviceData,
                                 const JsonRequest& request, Allocator& allocator)
{
    rapidjson::Value animalArray(rapidjson::kArrayType);
    writeAnimals(animalArray, animals, request, allocator);
    root.AddMember("animals", animalArray, allocator);

    rapidjson::Value lists(rapidjson::kObjectType);
    writeDeregistrations(lists, deregistrations, request, allocator);
    root.AddMember("de-registrations", lists, allocator);

    rapidjson::Value device(rapidjson::kObjectType);
    writeDevice(device, deviceData, allocator);
    root.AddMember("device", device, allocator);

    FormatVersion version = request.getVersion();
    if (version > FormatVersion::current)
        version = FormatVersion::current;
    addStringMember(root, "version", version.toString(), allocator);
}

void JsonDataSink::writeAnimals(rapidjson::Value& array, const std::vector<AnimalHeader*>& animals,
                                const JsonRequest& request, Allocator& allocator)
{
    for (AnimalHeader* animal : animals) {
        rapidjson::Value object(rapidjson::kObjectType);
        writeAnimal(object, animal, request, allocator);
        array.PushBack(object, allocator);
    }
}

rapidjson::Value JsonDataSink::collectRatings(AnimalHeader* animal, const RatingsTimespan& span, Allocator& allocator)
{
    rapidjson::Value ratings(rapidjson::kArrayType);
    animal->readDataSetsToMemory();
    bool ok = false;
    for (dataset_t dataset = animal->firstDataset(&ok); ok; dataset = animal->nextDataset(&ok)) {
        if (!span.contains(DataConverter::toDateTime(dataset.timestamp, systemTimeZone)))
            continue;
        rapidjson::Value rating(rapidjson::kObjectType);
        writeRating(rating, dataset, allocator);
        ratings.PushBack(rating, allocator);
    }
    animal->purgeDatasetsInMemory();
    return ratings;
}

void JsonDataSink::writeAnimal(rapidjson::Value& object, AnimalHeader* animal, const JsonRequest& request,
                               Allocator& allocator)
{
    const FormatVersion version = request.getVersion();
    rapidjson::Value ratings = collectRatings(animal, request.getRatingsTimespan(), allocator);

    if (version >= FormatVersion::v0_12_0)
        object.AddMember("internal-id", numberOrNull(uint(animal->getUINT32Value(AnimalHeader::internalId))),
                         allocator);
    object.AddMember("animal-id", numberOrNull(quint64(animal->getUINT64Value(AnimalHeader::naisId))), allocator);
    object.AddMember("animal-id-mother", numberOrNull(quint64(animal->getUINT64Value(AnimalHeader::naisIdMother))),
                     allocator);
    addStringMember(object, "birthday", deviceTimeText(animal->getUINT32Value(AnimalHeader::dateOfBirth)), allocator);
    object.AddMember("breed", numberOrNull(uint(animal->getUINT16Value(AnimalHeader::breed))), allocator);
    const uint calvingDate = animal->getUINT32Value(AnimalHeader::dateOfLastCalving);
    if (calvingDate != 0)
        addStringMember(object, "calving-date", deviceTimeText(calvingDate), allocator);
    else
        object.AddMember("calving-date", rapidjson::Value(), allocator);
    object.AddMember("calving-ease", numberOrNull(uint(animal->getUINT8Value(AnimalHeader::calvingEase))), allocator);
    object.AddMember("destination-of-calf", numberOrNull(uint(animal->getUINT8Value(AnimalHeader::destinationOfCalf))),
                     allocator);
    object.AddMember("drying-date", rapidjson::Value(), allocator);
    object.AddMember("isPerished", rapidjson::Value(animal->getBooleanValue(AnimalHeader::isPerished)), allocator);
    object.AddMember("isRegistered", rapidjson::Value(animal->getBooleanValue(AnimalHeader::isRegistered)), allocator);
    object.AddMember("lactation-number", numberOrNull(uint(animal->getUINT8Value(AnimalHeader::lactationNumber))),
                     allocator);
    JsonDataHelper::writeMultiple(object, allocator, animal->getUINT8Value(AnimalHeader::birthType), version);
    object.AddMember("ratings", ratings, allocator);
    object.AddMember("reason-of-leaving", numberOrNull(uint(animal->getUINT8Value(AnimalHeader::reasonOfLeaving))),
                     allocator);
    object.AddMember("rfid", numberOrNull(quint64(animal->getUINT64Value(AnimalHeader::rfid))), allocator);
    object.AddMember("sex", rapidjson::Value(uint(animal->getUINT8Value(AnimalHeader::gender))), allocator);
    object.AddMember("visualID", rapidjson::Value(uint(animal->getUINT32Value(AnimalHeader::visualId))), allocator);
    const int weightAtBirth = animal->getWeightAtBirth();
    if (weightAtBirth > 0)
        object.AddMember("weight-at-birth", rapidjson::Value(weightAtBirth), allocator);
    else
        object.AddMember("weight-at-birth", rapidjson::Value(), allocator);
}

void JsonDataSink::writeRating(rapidjson::Value& object, const dataset_t& dataset, Allocator& allocator)
{
    object.AddMember("appearanceAssessment", numberOrNull(uint(dataset.appearanceAssessment)), allocator);
    object.AddMember("bodyWeight", JsonTools::makeNumber(int(dataset.bodyWeight)), allocator);
    object.AddMember("faecesAssessment", numberOrNull(uint(dataset.faecesAssessment)), allocator);
    object.AddMember("feedAssessment", numberOrNull(uint(dataset.feedAssessment)), allocator);
    object.AddMember("ratingTemperature", numberOrNull(uint(dataset.ratingTemperature)), allocator);
    object.AddMember("respiratoryAssessment", numberOrNull(uint(dataset.respiratoryAssessment)), allocator);
    object.AddMember("temperature", numberOrNull(uint(dataset.temperature)), allocator);
    addStringMember(object, "timestamp", deviceTimeText(dataset.timestamp), allocator);
}

void JsonDataSink::writeDeregistrations(rapidjson::Value& object, const Deregistrations& deregistrations,
                                        const JsonRequest& request, Allocator& allocator)
{
    rapidjson::Value registrations(rapidjson::kArrayType);
    writeRegistrationList(registrations, deregistrations.registrations(), request, allocator);
    object.AddMember("registrations", registrations, allocator);
    rapidjson::Value deregistrationArray(rapidjson::kArrayType);
    writeRegistrationList(deregistrationArray, deregistrations.deregistrations(), request, allocator);
    object.AddMember("deregistrations", deregistrationArray, allocator);
}

void JsonDataSink::writeRegistrationList(rapidjson::Value& array, const std::vector<DeregistrationEntry>& entries,
                                         const JsonRequest& request, Allocator& allocator)
{
    const bool withInternalIds = request.getVersion() >= FormatVersion::v0_12_0;
    for (const DeregistrationEntry& entry : entries) {
        // Files before internal IDs name an animal only by its national ID.
        if (!withInternalIds && entry.naisId() == 0)
            continue;
        rapidjson::Value object(rapidjson::kObjectType);
        writeRegistrationEntry(object, entry, request, allocator);
        array.PushBack(object, allocator);
    }
}

void JsonDataSink::writeRegistrationEntry(rapidjson::Value& object, const DeregistrationEntry& entry,
                                          const JsonRequest& request, Allocator& allocator)
{
    if (request.getVersion() >= FormatVersion::v0_12_0) {
        object.AddMember("internal-id", rapidjson::Value(entry.internalId()), allocator);
        object.AddMember("animal-id", numberOrNull(entry.naisId()), allocator);
    } else {
        object.AddMember("animal-id", rapidjson::Value(uint64_t(entry.naisId())), allocator);
    }
}

void JsonDataSink::writeDevice(rapidjson::Value& object, const DeviceData& deviceData, Allocator& allocator)
{
    object.AddMember("maximum-number-of-animals", rapidjson::Value(deviceData.maximumNumberOfAnimals()), allocator);
}

void JsonDataSink::addStringMember(rapidjson::Value& object, const char* name, const QString& text,
                                   Allocator& allocator)
{
    const QByteArray utf8 = text.toUtf8();
    rapidjson::Value key(name, allocator);
    rapidjson::Value value(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()), allocator);
    object.AddMember(key, value, allocator);
}

QString JsonDataSink::deviceTimeText(uint deviceSeconds)
{
    return DataConverter::toIsoDateTimeString(deviceSeconds, systemTimeZone);
}
