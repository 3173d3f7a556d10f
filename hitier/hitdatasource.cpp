/*
 * Turns the registry's JSON answer into animal records. loadAnimals parses the text with JsonTools
 * and walks "daten", "BTR_D" and each element's "#BESTREG" array, one method per level; each level
 * returns false when its shape is wrong. Every row object goes through parseRow, which fills a new
 * AnimalDataHerde and refuses values the device record cannot hold. A filled animal is appended to
 * animalList as a raw pointer only when the filter admits its gender, age and entrance date. A
 * JSON type mismatch inside a row surfaces as std::runtime_error, which loadAnimals turns into
 * false.
 */
#include "hitier/hitdatasource.h"

#include "model/dataconverter.h"
#include "model/jsontools.h"

#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>

#include <limits>
#include <memory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcHitDataSource, "tevnet.qvSynchronizer.app.hitdatasource")

namespace {

enum HitSex { Male = 1, Female = 2 };
enum Gender { GenderMale = 0, GenderFemale = 1, GenderUnknown = 2 };
enum AnimalType { UpTo90Days = 0, Over90Days = 1 };

// The widths of the device record's fields that a row fills.
const int largestBreed = std::numeric_limits<quint16>::max();
// The birth second must fit a uint, that is lie between 0 and 4294967295.
const qint64 latestDeviceSecond = std::numeric_limits<uint>::max();

// True only for a non-empty text made entirely of ASCII 0 to 9.
bool isDecimalDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A value the device record cannot hold would come out as another value (a farm number of 0, a breed or a birth
// date wrapped or cut): the animal is not imported at all.
bool refuseValue(quint64 nationalId, const char* key, const QString& value)
{
    // It always returns false, so parseRow can return its result directly and the row is refused.
    qCWarning(lcHitDataSource).noquote()
        << HitDataSource::tr("Animal %1 from HI-Tier: the value %2 of %3 cannot be stored on the Quorvel device; the "
                             "animal is not imported.")
               .arg(nationalId)
               .arg(value, QLatin1String(key));
    return false;
}

} // namespace

HitDataSource::HitDataSource(const QString& replyJson, const DataSourceFilter& filter, QObject* parent)
    : QObject(parent),
      replyJson(replyJson),
      filter(filter)
{
}

HitDataSource::~HitDataSource() = default;

bool HitDataSource::save()
{
    return false;
}

// The registry codes 1 and 2 map to the device genders 0 and 1. Any other code, such as 0 or 3,
// gives 2.
int HitDataSource::sexFromHit(int hitSex)
{
    switch (hitSex) {
    case Male:
        return GenderMale;
    case Female:
        return GenderFemale;
    default:
        return GenderUnknown;
    }
}

bool HitDataSource::loadAnimals()
{
    // The three timestamps serve only the debug line that times parsing against row reading.
    const QDateTime t0 = QDateTime::currentDateTime();
    rapidjson::Document document;
    const rapidjson::ParseResult parsed =
        JsonTools::parse(replyJson.toUtf8(), document, "registry answer", JsonTools::Checks::Unambiguous);
    if (parsed.IsError()) {
        qCWarning(lcHitDataSource) << "RapidJson failed to parse the document:";
        qCWarning(lcHitDataSource).nospace() << "Parse error: " << int(parsed.Code());
        return false;
    }
    const QDateTime t1 = QDateTime::currentDateTime();
    bool loaded = false;
    try {
        // Animals appended before a throw stay in animalList, although the result is then false.
        loaded = parseDaten(document, animalList);
    } catch (const std::runtime_error& error) {
        // A member of another JSON type than the rows carry.
        qCWarning(lcHitDataSource).noquote() << QString::fromLocal8Bit(error.what());
        return false;
    }
    const QDateTime t2 = QDateTime::currentDateTime();
    qCDebug(lcHitDataSource) << t0.secsTo(t1) << "s loading." << t1.secsTo(t2) << "s parsing.";
    return loaded;
}

bool HitDataSource::parseDaten(const rapidjson::Value& root, AnimalList* animals)
{
    if (!root.IsObject())
        return false;
    // FindMember checks for presence and type before descending; rapidjson's operator[] would
    // assert on a missing member.
    const auto daten = root.FindMember("daten");
    if (daten == root.MemberEnd() || !daten->value.IsObject())
        return false;
    return parseBtrD(daten->value, animals);
}

bool HitDataSource::parseBtrD(const rapidjson::Value& daten, AnimalList* animals)
{
    const auto btrD = daten.FindMember("BTR_D");
    if (btrD == daten.MemberEnd() || !btrD->value.IsArray())
        return false;
    return parseBtrDList(btrD->value, animals);
}

bool HitDataSource::parseBtrDList(const rapidjson::Value& btrD, AnimalList* animals)
{
    // This reserves one slot per element, although an element may hold many rows; filterRows
    // reserves again for each row array.
    animals->reserve(animals->size() + btrD.Size());
    bool allRead = true;
    // A bad element does not stop the others from being read.
    for (const rapidjson::Value& element : btrD.GetArray()) {
        if (!parseBestreg(element, animals))
            allRead = false;
    }
    return allRead;
}

bool HitDataSource::parseBestreg(const rapidjson::Value& element, AnimalList* animals)
{
    if (!element.IsObject())
        return false;
    const auto rows = element.FindMember("#BESTREG");
    if (rows == element.MemberEnd() || !rows->value.IsArray())
        return false;
    return filterRows(rows->value, animals);
}

bool HitDataSource::filterRows(const rapidjson::Value& rows, AnimalList* animals)
{
    animals->reserve(animals->size() + rows.Size());
    bool allRows = true;
    for (const rapidjson::Value& row : rows.GetArray()) {
        // A non-object row makes the result false. A row that parseRow refuses does not, because
        // parseRow has already warned about it.
        if (!row.IsObject()) {
            allRows = false;
            continue;
        }
        // The unique_ptr frees the animal when its row is refused, filtered out or throws; only
        // release() hands it to the list.
        auto animal = std::make_unique<AnimalDataHerde>();
        QDate dateOfEntrance;
        if (!parseRow(row, animal.get(), &dateOfEntrance))
            continue;
        if (filter.admits(animal->getGender(), animal->getAgeInDays(), dateOfEntrance))
            animals->push_back(animal.release());
    }
    // The count covers the whole list, including animals from earlier "#BESTREG" arrays.
    qCDebug(lcHitDataSource).noquote() << QStringLiteral("Loaded %1 animals from HI-Tier.").arg(animals->size());
    return allRows;
}

// False, with a warning naming the animal, when a value does not fit the device record's field.
bool HitDataSource::parseRow(const rapidjson::Value& row, AnimalDataHerde* animal, QDate* dateOfEntrance)
{
    animal->setOrigin(AnimalDataHerde::Registry);
    const quint64 nationalId = JsonTools::getUint64(row, "LOM");
    animal->setNaisId(nationalId);
    animal->setGender(sexFromHit(JsonTools::getInt(row, "GESCHL_R")));
    animal->setNaisIdMother(JsonTools::getUint64(row, "LOM_MUT"));
    const int breed = JsonTools::getInt(row, "RASSE");
    // The breed must lie between 0 and 65535. For example, 70000 is refused rather than stored as
    // 4464 after wrapping.
    if (breed < 0 || breed > largestBreed)
        return refuseValue(nationalId, "RASSE", QString::number(breed));
    animal->setBreed(breed);
    const QString birthText = JsonTools::getString(row, "GEB_DATR");
    const QDate birth = QLocale::c().toDate(birthText, QStringLiteral("dd.MM.yyyy"));
    // A birth text that does not read as dd.MM.yyyy skips this range check and goes to
    // DataConverter as it is. Only a valid date whose seconds are negative or above
    // latestDeviceSecond is refused.
    if (birth.isValid()) {
        // Midnight UTC is used, so the local time zone cannot move a date across either limit.
        const qint64 seconds = QDateTime(birth, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        if (seconds < 0 || seconds > latestDeviceSecond)
            return refuseValue(nationalId, "GEB_DATR", birthText);
    }
    animal->setDateOfBirth(DataConverter::fromDateString(birthText));
    animal->setAnimalType(DataConverter::isOlderThan90Days(animal->getDateOfBirth()) ? Over90Days : UpTo90Days);
    bool isNumber = false;
    const QString visualText = JsonTools::getString(row, "LOM5");
    const uint visualId = visualText.toUInt(&isNumber, 10);
    // A digits-only text that toUInt cannot take, such as 4294967296, is refused. Text with other
    // characters, such as "A12", becomes visual ID 0.
    if (!isNumber && isDecimalDigits(visualText.trimmed()))
        return refuseValue(nationalId, "LOM5", visualText);
    animal->setVisualID(isNumber ? visualId : 0);
    animal->setBirthType(0);
    animal->setIsRegistered(true);
    *dateOfEntrance = QDate::fromString(JsonTools::getString(row, "DAT_EIN"), QStringLiteral("dd.MM.yyyy"));
    return true;
}
