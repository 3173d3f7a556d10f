/*
 * Reads an import file, from disk or from memory, into the animal list and the registration lists
 * of the data source. Both entry points hand readImport a function that feeds the schema-checked
 * file into a JsonElementStream. Each element of "animals" is turned into an AnimalDataHerde by
 * readAnimal as it arrives and is held in an ImportRead. Only after the whole file has passed are
 * the animals given their birth type and moved into the list, followed by the registration lists
 * from parseRoot; checkDuplicates then runs over the whole list. The first rejected date is kept
 * in rejectedDateKey and rejectedDateText for the warning.
 */
#include "exchange/herdeplusdatasource.h"

#include "exchange/jsondatahelper.h"
#include "model/dataconverter.h"
#include "model/jsontools.h"
#include "model/schemanames.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>

#include <exception>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

Q_LOGGING_CATEGORY(lcHerdePlusDataSource, "tevnet.qvSynchronizer.app.herdeplusdatasource")

namespace {

const char* const importFileName = "qv_imp.json";
const uint secondsPerDay = 86400;

bool isArrayMember(const rapidjson::Value& object, const char* key)
{
    const rapidjson::Value::ConstMemberIterator member = object.FindMember(key);
    return member != object.MemberEnd() && member->value.IsArray();
}

} // namespace

HerdePlusDataSource::HerdePlusDataSource(const QString& targetDir, QObject* parent)
    : QObject(parent),
      targetDir(targetDir)
{
}

HerdePlusDataSource::~HerdePlusDataSource() = default;

bool HerdePlusDataSource::save()
{
    return false;
}

bool HerdePlusDataSource::loadAnimals()
{
    const QDir dir(targetDir);
    if (!dir.exists()) {
        qCWarning(lcHerdePlusDataSource) << "Target directory" << targetDir << " does not exist.";
        return false;
    }
    qCDebug(lcHerdePlusDataSource) << "Using target directory:" << targetDir;
    // The absolute path is converted with the local 8-bit encoding, as the loader takes a
    // std::string.
    const std::string path = dir.absoluteFilePath(QString::fromLatin1(importFileName)).toLocal8Bit().toStdString();
    return readImport([&path](JsonElementStream& events) {
        return JsonTools::loadValidated(path, SchemaNames::qvSchemaImp, events, maxImportFileSize);
    });
}

bool HerdePlusDataSource::loadAnimalsFromText(const char* data, std::size_t length)
{
    return readImport([data, length](JsonElementStream& events) {
        return JsonTools::readValidated(data, length, importFileName, SchemaNames::qvSchemaImp, events,
                                        maxImportFileSize);
    });
}

bool HerdePlusDataSource::readImport(const std::function<bool(JsonElementStream&)>& readEvents)
{
    const QDateTime t0 = QDateTime::currentDateTime();
    // Each animal is read as soon as the schema has accepted it, so that the file's text is never held whole. A
    // file that turns out invalid further on is refused as a whole: what its animals gave is dropped, and an
    // animal that failed is only reported once the whole file has passed the schema.
    ImportRead read;
    JsonElementStream events("animals", [this, &read](rapidjson::Value& element) { readAnimal(element, read); });
    if (!readEvents(events)) {
        qCWarning(lcHerdePlusDataSource) << "Failed to load target document";
        return false;
    }
    // A runtime_error thrown by parseAnimal surfaces only here, after readEvents has answered that
    // the file is valid.
    if (read.refusal)
        std::rethrow_exception(read.refusal);
    // parseAnimal fails only through readDateTime, directly or inside parseRating, so the warning
    // names the date that was rejected.
    if (read.failed) {
        warnRejectedDate();
        return false;
    }
    const bool parsed = parseRoot(events.root(), read, *animalList, *getDeregistrations());
    const QDateTime t1 = QDateTime::currentDateTime();
    qCDebug(lcHerdePlusDataSource) << t0.secsTo(t1) << "s loading and parsing.";
    // The duplicate check covers the whole list, so animals appended by an earlier load count as
    // well.
    return parsed && checkDuplicates(*animalList);
}

void HerdePlusDataSource::readAnimal(rapidjson::Value& element, ImportRead& read)
{
    // After the first failure, later animals are not parsed at all; the unique_ptr below frees a
    // failed animal on the way out.
    if (read.failed)
        return;
    std::unique_ptr<AnimalDataHerde> animal(new AnimalDataHerde());
    uint multiple = 0;
    try {
        read.failed = !parseAnimal(element, animal.get(), &multiple);
    } catch (const std::runtime_error&) {
        read.failed = true;
        read.refusal = std::current_exception();
    }
    if (read.failed)
        return;
    read.animals.push_back(std::move(animal));
    read.multiples.push_back(multiple);
}

bool HerdePlusDataSource::parseRoot(rapidjson::Value& root, ImportRead& read, std::vector<AnimalDataHerde*>& animals,
                                    Deregistrations& deregistrations)
{
    FormatVersion version = JsonDataHelper::readVersion(root);
    if (version.isNull())
        version = FormatVersion::current;
    // The ImportRead gives up ownership: each animal is released into the list as a raw pointer,
    // with its birth type worked out from its "multiple" and the file's version. Example: multiple
    // 3 in a 0.12.0 file gives birth type 2.
    animals.reserve(animals.size() + read.animals.size());
    for (std::size_t i = 0; i < read.animals.size(); ++i) {
        read.animals[i]->setBirthType(JsonDataHelper::birthTypeForMultiple(read.multiples[i], version));
        animals.push_back(read.animals[i].release());
    }
    const rapidjson::Value::MemberIterator lists = root.FindMember("de-registrations");
    // A missing or non-object "de-registrations" is no error. An object holding neither list makes
    // the load fail through parseDeregistrations.
    if (lists != root.MemberEnd() && lists->value.IsObject())
        return parseDeregistrations(lists->value, deregistrations, version);
    return true;
}

bool HerdePlusDataSource::parseAnimal(rapidjson::Value& object, AnimalDataHerde* animal, uint* multiple)
{
    animal->setGender(JsonTools::getInt(object, "sex"));
    animal->setRfidID(JsonTools::getUint64(object, "rfid"));
    uint dateOfBirth = 0;
    if (!readDateTime(object, "birthday", &dateOfBirth))
        return false;
    animal->setDateOfBirth(dateOfBirth);
    animal->setVisualID(JsonTools::getUint(object, "visualID"));
    // Animal type 1 for an animal older than 90 days, otherwise 0.
    animal->setAnimalType(DataConverter::isOlderThan90Days(dateOfBirth) ? 1 : 0);
    *multiple = JsonTools::getUint(object, "multiple");
    animal->setNaisId(JsonTools::getUint64(object, "animal-id"));

    const rapidjson::Value::MemberIterator ratings = object.FindMember("ratings");
    if (ratings != object.MemberEnd() && ratings->value.IsArray()) {
        for (rapidjson::Value& element : ratings->value.GetArray()) {
            std::unique_ptr<RatingData> rating(new RatingData());
            if (!parseRating(element, rating.get()))
                return false;
            // addRating answering true means the animal took the rating; otherwise the unique_ptr
            // deletes it. A single rating with a rejected timestamp fails the whole animal.
            if (animal->addRating(rating.get()))
                rating.release();
        }
    }
    // Called after the ratings are added, so a weight already measured on the birth day is found
    // and not added a second time.
    addBirthWeight(animal, JsonTools::getInt(object, "weight-at-birth"));

    animal->setIsPerished(JsonTools::getBool(object, "isPerished"));
    animal->setIsRegistered(JsonTools::getBool(object, "isRegistered"));
    animal->setIsRegistrationNoticePending(false);
    uint dateOfLastCalving = 0;
    if (!readDateTime(object, "calving-date", &dateOfLastCalving))
        return false;
    animal->setDateOfLastCalving(dateOfLastCalving);
    // Only whether the animal is dry is kept, not since when.
    animal->setIsDry(!JsonTools::getString(object, "drying-date").isEmpty());
    // Only the low 8 bits are kept: 300 would become 44.
    animal->setLactationNumber(static_cast<quint8>(JsonTools::getUint(object, "lactation-number") & 0xFF));
    animal->setNaisIdMother(JsonTools::getUint64(object, "animal-id-mother"));
    animal->setCalvingEase(JsonTools::getInt(object, "calving-ease"));
    animal->setDestinationOfCalf(JsonTools::getInt(object, "destination-of-calf"));
    animal->setBreed(JsonTools::getInt(object, "breed"));
    animal->setReasonOfLeaving(JsonTools::getInt(object, "reason-of-leaving"));
    return true;
}

bool HerdePlusDataSource::parseRating(rapidjson::Value& object, RatingData* rating)
{
    // Masked to 16 bits, so 70000 would become 4464.
    rating->setTemperature(static_cast<quint16>(JsonTools::getUint(object, "temperature") & 0xFFFF));
    uint timestamp = 0;
    if (!readDateTime(object, "timestamp", &timestamp))
        return false;
    rating->setTimestamp(timestamp);
    rating->setRatingTemperature(JsonTools::getInt(object, "ratingTemperature"));
    rating->setAppearanceAssessment(JsonTools::getInt(object, "appearanceAssessment"));
    rating->setFaecesAssessment(JsonTools::getInt(object, "faecesAssessment"));
    rating->setFeedAssessment(JsonTools::getInt(object, "feedAssessment"));
    rating->setRespiratoryAssessment(JsonTools::getInt(object, "respiratoryAssessment"));
    rating->setWeight(JsonTools::getInt(object, "bodyWeight"));
    return true;
}

// The weight at birth becomes a rating at the birth time, unless a rating of the birth day already has a weight.
void HerdePlusDataSource::addBirthWeight(AnimalDataHerde* animal, int weightAtBirth)
{
    if (weightAtBirth <= 0)
        return;
    // Days are whole 86400-second spans of device seconds. Example: a birth at 1000000 falls on
    // day 11, so a rating at 990000, also day 11, that carries a weight keeps the birth weight
    // from being added.
    const uint birthDay = animal->getDateOfBirth() / secondsPerDay;
    bool ok = false;
    for (RatingData* rating = animal->getFirstRating(&ok); ok; rating = animal->getNextRating(&ok)) {
        if (rating->getTimestamp() / secondsPerDay == birthDay && rating->getWeight() > 0)
            return;
    }
    std::unique_ptr<RatingData> birthRating(new RatingData());
    birthRating->setTimestamp(animal->getDateOfBirth());
    birthRating->setWeight(weightAtBirth);
    if (animal->addRating(birthRating.get()))
        birthRating.release();
}

bool HerdePlusDataSource::parseDeregistrations(rapidjson::Value& object, Deregistrations& deregistrations,
                                               FormatVersion version)
{
    const bool hasRegistrations = isArrayMember(object, "registrations");
    const bool hasDeregistrations = isArrayMember(object, "deregistrations");
    // Each list is parsed only when it is an array; either one may be absent.
    if (hasRegistrations && !parseDeregistrationList(object["registrations"], deregistrations.registrations(), version))
        return false;
    if (hasDeregistrations
        && !parseDeregistrationList(object["deregistrations"], deregistrations.deregistrations(), version))
        return false;
    // False when the object holds neither list, even though nothing in it failed to parse.
    return hasRegistrations || hasDeregistrations;
}

bool HerdePlusDataSource::parseDeregistrationList(rapidjson::Value& array, std::vector<DeregistrationEntry>& list,
                                                  FormatVersion version)
{
    // Entries are appended after what the list already holds.
    list.reserve(list.size() + array.Size());
    for (rapidjson::Value& element : array.GetArray()) {
        DeregistrationEntry entry;
        if (!parseDeregistrationEntry(element, entry, version))
            return false;
        list.push_back(entry);
    }
    return true;
}

bool HerdePlusDataSource::parseDeregistrationEntry(rapidjson::Value& object, DeregistrationEntry& entry, FormatVersion)
{
    entry.setInternalId(JsonTools::getUint(object, "internal-id"));
    entry.setNaisId(JsonTools::getUint64(object, "animal-id"));
    return true;
}

bool HerdePlusDataSource::checkDuplicates(const std::vector<AnimalDataHerde*>& animals)
{
    std::set<quint64> rfids;
    std::set<quint64> naisIds;
    for (const AnimalDataHerde* animal : animals) {
        const quint64 rfid = animal->getRfidID();
        // An ID of 0 means none was given and is never taken as a duplicate. The first repeated ID
        // ends the check, after its warning.
        if (rfid != 0 && !rfids.insert(rfid).second) {
            qCWarning(lcHerdePlusDataSource) << "Found duplicated rfid in json file:" << rfid;
            return false;
        }
        const quint64 naisId = animal->getNaisId();
        if (naisId != 0 && !naisIds.insert(naisId).second) {
            qCWarning(lcHerdePlusDataSource) << "Found duplicated animal-id in json file:" << naisId;
            return false;
        }
    }
    return true;
}

bool HerdePlusDataSource::readDateTime(const rapidjson::Value& object, const char* key, uint* deviceSeconds)
{
    *deviceSeconds = 0;
    const QString text = JsonTools::getString(object, key);
    if (text.isEmpty())
        return true;
    bool ok = false;
    *deviceSeconds = DataConverter::fromIsoString(text, &ok);
    if (!ok) {
        // A rejected date ends the parsing of its animal and of all later animals, so only the
        // first rejected date of a file is kept here.
        rejectedDateKey = key;
        rejectedDateText = text;
    }
    return ok;
}

void HerdePlusDataSource::warnRejectedDate() const
{
    qCWarning(lcHerdePlusDataSource) << "Not a date the device can hold in json file:" << rejectedDateKey
                                     << rejectedDateText;
}
