#include "hitier/hitdatasource.h"

#include "model/dataconverter.h"
#include "model/jsontools.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <memory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcHitDataSource, "tevnet.qvSynchronizer.app.hitdatasource")

namespace {

enum HitSex { Male = 1, Female = 2 };
enum Gender { GenderMale = 0, GenderFemale = 1, GenderUnknown = 2 };
enum AnimalType { UpTo90Days = 0, Over90Days = 1 };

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
    const QDateTime t0 = QDateTime::currentDateTime();
    rapidjson::Document document;
    const rapidjson::ParseResult parsed = JsonTools::parse(replyJson.toUtf8(), document);
    if (parsed.IsError()) {
        qCWarning(lcHitDataSource) << "RapidJson failed to parse the document:";
        qCWarning(lcHitDataSource).nospace() << "Parse error: " << int(parsed.Code());
        return false;
    }
    const QDateTime t1 = QDateTime::currentDateTime();
    bool loaded = false;
    try {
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
        if (!row.IsObject()) {
            allRows = false;
            continue;
        }
        auto animal = std::make_unique<AnimalDataHerde>();
        QDate dateOfEntrance;
        parseRow(row, animal.get(), &dateOfEntrance);
        if (filter.admits(animal->getGender(), animal->getAgeInDays(), dateOfEntrance))
            animals->push_back(animal.release());
    }
    qCDebug(lcHitDataSource).noquote() << QStringLiteral("Loaded %1 animals from HI-Tier.").arg(animals->size());
    return allRows;
}

bool HitDataSource::parseRow(const rapidjson::Value& row, AnimalDataHerde* animal, QDate* dateOfEntrance)
{
    animal->setNaisId(JsonTools::getUint64(row, "LOM"));
    animal->setGender(sexFromHit(JsonTools::getInt(row, "GESCHL_R")));
    animal->setNaisIdMother(JsonTools::getUint64(row, "LOM_MUT"));
    animal->setBreed(JsonTools::getInt(row, "RASSE"));
    animal->setDateOfBirth(DataConverter::fromDateString(JsonTools::getString(row, "GEB_DATR")));
    animal->setAnimalType(DataConverter::isOlderThan90Days(animal->getDateOfBirth()) ? Over90Days : UpTo90Days);
    bool isNumber = false;
    const uint visualId = JsonTools::getString(row, "LOM5").toUInt(&isNumber, 10);
    animal->setVisualID(isNumber ? visualId : 0);
    animal->setBirthType(0);
    animal->setIsRegistered(true);
    *dateOfEntrance = QDate::fromString(JsonTools::getString(row, "DAT_EIN"), QStringLiteral("dd.MM.yyyy"));
    return true;
}
