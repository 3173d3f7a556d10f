// The HerdePlus import file: what the schema refuses, how each key reaches the data model, the registration lists,
// the duplicate check, and the values that pass the schema but end the run.
#include "exchange/herdeplusdatasource.h"

#include "model/dataconverter.h"
#include "support/devicerecordbuilder.h"
#include "support/warningcapture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

using B = DeviceRecordBuilder;

// The animal keys that every row builds on. Several rows edit this text with QByteArray::replace
// on the exact substrings "multiple": 1, "visualID": 17 and the birthday string. If any of these
// change, replace finds nothing and leaves the document as it is, so a row meant to be refused
// would then load.
const QByteArray requiredKeys =
    R"("sex": 1, "birthday": "2021-03-04T23:30:00+05:00", "visualID": 17, "multiple": 1, "isPerished": false,
       "isRegistered": true)";

// An import document with one animal: the required keys and the given further keys, and further root keys.
QByteArray oneAnimal(const QByteArray& animalKeys = QByteArray(), const QByteArray& rootKeys = QByteArray())
{
    // Builds the document in two steps. With animalKeys "rfid": 5 and no root keys it gives
    // {"animals": [{<required>, "rfid": 5}]}. With root keys, ", <rootKeys>" goes after the
    // closing ']' and before the final '}'.
    QByteArray animal = "{" + requiredKeys;
    if (!animalKeys.isEmpty())
        animal += ", " + animalKeys;
    // Only the animal's brace and the array's bracket are closed here. The root object is closed
    // at the return, so root keys can still be added in between.
    QByteArray document = R"({"animals": [)" + animal + "}]";
    if (!rootKeys.isEmpty())
        document += ", " + rootKeys;
    return document + "}";
}

// Holds the three rating fields that the weightAtBirth rows compare. The operator== below lets
// QCOMPARE compare whole vectors of them.
struct Rating
{
    uint timestamp;
    int weight;
    quint16 temperature;
};

// Gives each test its own temporary directory, an import source that reads from it, and a capture
// of the warnings from the two logging categories the import writes to.
class ImportBench
{
public:
    // Only warnings in these two categories are collected. Tests compare the collected list as a
    // whole, or count matches in it.
    ImportBench()
        : capture({"tevnet.qvSynchronizer.app.herdeplusdatasource", "tevnet.qvSynchronizer.qvtools.jsontools"})
    {
    }

    // Writes the document as qv_imp.json into the bench directory and then runs loadAnimals on it.
    // Each call overwrites the previous file. A failed open or a short write returns false before
    // any load takes place.
    bool load(const QByteArray& document)
    {
        QFile file(dir.filePath("qv_imp.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
            return false;
        file.close();
        return source.loadAnimals();
    }

    // Walks getFirstAnimal and getNextAnimal until ok turns false, so the list keeps the order in
    // which the source hands out the animals. The pointers come from source and are used only
    // while the bench lives.
    std::vector<AnimalDataHerde*> animals()
    {
        std::vector<AnimalDataHerde*> list;
        bool ok = false;
        for (AnimalDataHerde* animal = source.getFirstAnimal(&ok); ok; animal = source.getNextAnimal(&ok))
            list.push_back(animal);
        return list;
    }

    // Copies timestamp, weight and temperature of each rating in the order the animal gives them
    // out. A rating list that is null or absent therefore yields an empty vector.
    static std::vector<Rating> ratingsOf(AnimalDataHerde* animal)
    {
        std::vector<Rating> ratings;
        bool ok = false;
        for (RatingData* r = animal->getFirstRating(&ok); ok; r = animal->getNextRating(&ok))
            ratings.push_back({r->getTimestamp(), r->getWeight(), r->getTemperature()});
        return ratings;
    }

    // Members are initialised in the order they are declared. dir comes before source, so source
    // is built with the path of a directory that already exists.
    QTemporaryDir dir;
    HerdePlusDataSource source{dir.path(), nullptr};
    WarningCapture capture;
};

bool operator==(const Rating& a, const Rating& b)
{
    return a.timestamp == b.timestamp && a.weight == b.weight && a.temperature == b.temperature;
}

// The device seconds for the birthday in requiredKeys, taken as 2021-03-04 23:30 wall-clock time
// with the +05:00 offset ignored.
const uint birthday = B::deviceSeconds(2021, 3, 4, 23, 30);

} // namespace

// Registers the type so that std::vector<Rating> can serve as a QTest data column in
// weightAtBirth_data.
Q_DECLARE_METATYPE(std::vector<Rating>)

class TestHerdePlusDataSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingDirectoryAndFile();
    void everyKeyReachesTheAnimal();
    void schemaRefusals_data();
    void schemaRefusals();
    void multipleByVersion_data();
    void multipleByVersion();
    void weightAtBirth_data();
    void weightAtBirth();
    void animalTypeFromAge();
    void duplicates_data();
    void duplicates();
    void registrationLists_data();
    void registrationLists();
    void datesThatDoNotExist_data();
    void datesThatDoNotExist();
    void failedFileLeavesNoAnimals_data();
    void failedFileLeavesNoAnimals();
    void valuesTheGettersRefuse_data();
    void valuesTheGettersRefuse();
    void saveWritesNothing();
};

void TestHerdePlusDataSource::initTestCase()
{
    // Initialises the Qt resource named schemas once, before any test slot runs.
    Q_INIT_RESOURCE(schemas);
}

void TestHerdePlusDataSource::missingDirectoryAndFile()
{
    QTemporaryDir parent;
    const QString missing = parent.filePath("missing");
    WarningCapture capture({"tevnet.qvSynchronizer.app.herdeplusdatasource"});
    // The directory below parent was never created, so the source gets a path that does not exist.
    HerdePlusDataSource source(missing, nullptr);
    QVERIFY(!source.loadAnimals());
    // The expected text has two spaces before "does". The comparison is against the whole list, so
    // this must be the only warning.
    QCOMPARE(capture.warnings, QStringList{QStringLiteral("Target directory \"%1\"  does not exist.").arg(missing)});

    // The bench directory exists, but load is never called, so qv_imp.json is absent. The first
    // warning reports the file, and "Failed to load target document" follows it.
    ImportBench bench;
    QVERIFY(!bench.source.loadAnimals());
    QVERIFY(bench.capture.warnings.contains("Failed to load target document"));
    QVERIFY(bench.capture.warnings.first().startsWith("Unable loading file"));
}

// Every key of the animal and the rating objects in one document, and the keys that are read but ignored.
void TestHerdePlusDataSource::everyKeyReachesTheAnimal()
{
    ImportBench bench;
    // The keys "internal-id", "weight-at-birth": null, the device object, the version and the two
    // feeder fields in the rating are accepted by the schema, but no getter checked below reflects
    // them.
    QVERIFY(bench.load(oneAnimal(R"("rfid": 982000000000017, "animal-id": 276000000000017,
        "animal-id-mother": 276000000000001, "calving-date": "2020-01-02T03:04:05Z", "drying-date": "2020-06-01T00:00:00",
        "lactation-number": 3, "calving-ease": 2, "destination-of-calf": 4, "breed": 123, "reason-of-leaving": 13,
        "internal-id": 99, "weight-at-birth": null,
        "ratings": [{"timestamp": "2021-03-05T08:00:00.250", "temperature": 3890, "ratingTemperature": 4,
                     "appearanceAssessment": 1, "faecesAssessment": 2, "feedAssessment": 4, "respiratoryAssessment": 6,
                     "bodyWeight": 41000, "feedFeeder": 1, "fitnessFeeder": 2}])",
                                 R"("device": {"maximum-number-of-animals": 2000}, "version": "0.12.0")")));
    const std::vector<AnimalDataHerde*> animals = bench.animals();
    QCOMPARE(animals.size(), size_t(1));
    AnimalDataHerde* a = animals.front();
    QCOMPARE(a->getGender(), 1);
    QCOMPARE(a->getRfidID(), 982000000000017ULL);
    // The offset in the text plays no part: the wall-clock time is taken as written.
    QCOMPARE(a->getDateOfBirth(), birthday);
    QCOMPARE(a->getVisualID(), 17u);
    // With version 0.12.0, a "multiple" of 1 maps to birth type 0; multipleByVersion traces the
    // whole mapping.
    QCOMPARE(a->getBirthType(), 0);
    QCOMPARE(a->getNaisId(), 276000000000017ULL);
    QCOMPARE(a->getIsPerished(), false);
    QCOMPARE(a->getIsRegistered(), true);
    QCOMPARE(a->getIsRegistrationNoticePending(), false);
    QCOMPARE(a->getDateOfLastCalving(), B::deviceSeconds(2020, 1, 2, 3, 4, 5));
    // A present "drying-date" gives true. A null one gives false, as checked for the second
    // animal.
    QCOMPARE(a->getIsDry(), true);
    QCOMPARE(int(a->getLactationNumber()), 3);
    QCOMPARE(a->getNaisIdMother(), 276000000000001ULL);
    QCOMPARE(a->getCalvingEase(), 2);
    QCOMPARE(a->getDestinationOfCalf(), 4);
    QCOMPARE(a->getBreed(), 123);
    QCOMPARE(a->getReasonOfLeaving(), 13);
    // Kept at the defaults of a new animal.
    QCOMPARE(a->getLocation(), 0u);
    QCOMPARE(a->getGroupID(), 0u);
    QCOMPARE(a->getIsAlarm(), false);

    bool ok = false;
    const RatingData* r = a->getFirstRating(&ok);
    QVERIFY(ok);
    // The timestamp text ends in .250 seconds, but only whole seconds are kept: 08:00:00.
    QCOMPARE(r->getTimestamp(), B::deviceSeconds(2021, 3, 5, 8));
    QCOMPARE(int(r->getTemperature()), 3890);
    QCOMPARE(r->getRatingTemperature(), 4);
    QCOMPARE(r->getAppearanceAssessment(), 1);
    QCOMPARE(r->getFaecesAssessment(), 2);
    QCOMPARE(r->getFeedAssessment(), 4);
    QCOMPARE(r->getRespiratoryAssessment(), 6);
    QCOMPARE(r->getWeight(), 41000);
    // Exactly one rating is read. With "weight-at-birth" null, no birth-weight rating is added.
    a->getNextRating(&ok);
    QVERIFY(!ok);

    // Null and absent optional keys read as none.
    ImportBench nulls;
    // Every optional key here is null rather than absent, and each reads the same as if it were
    // left out: 0, false or no ratings.
    QVERIFY(nulls.load(oneAnimal(R"("rfid": null, "calving-date": null, "drying-date": null, "ratings": null)")));
    AnimalDataHerde* b = nulls.animals().front();
    QCOMPARE(b->getRfidID(), 0ULL);
    QCOMPARE(b->getDateOfLastCalving(), 0u);
    QCOMPARE(b->getIsDry(), false);
    QVERIFY(ImportBench::ratingsOf(b).empty());

    ImportBench empty;
    // An empty animal list is valid and loads with true.
    QVERIFY(empty.load(R"({"animals": []})"));
    QVERIFY(empty.animals().empty());
}

void TestHerdePlusDataSource::schemaRefusals_data()
{
    // Each row pairs a document with the JSON-schema keyword that must appear in the warning
    // "Invalid keyword: <keyword>".
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("keyword");

    QTest::newRow("no animals") << QByteArray(R"({"version": "0.12.0"})") << "required";
    QTest::newRow("animal without multiple") << QByteArray(
        R"({"animals": [{"sex": 1, "birthday": "2021-03-04T00:00:00", "visualID": 1, "isPerished": false, "isRegistered": false}]})")
                                             << "required";
    // A null value still counts as present, so this row fails the enum rather than required.
    QTest::newRow("multiple null") << oneAnimal().replace(R"("multiple": 1)", R"("multiple": null)") << "enum";
    QTest::newRow("unknown animal key") << oneAnimal(R"("colour": 3)") << "additionalProperties";
    QTest::newRow("unknown root key") << oneAnimal(QByteArray(), R"("farm": 1)") << "additionalProperties";
    QTest::newRow("rating without timestamp") << oneAnimal(R"("ratings": [{"temperature": 3900}])") << "required";
    QTest::newRow("assessment 0") << oneAnimal(
        R"("ratings": [{"timestamp": "2021-03-05T00:00:00", "feedAssessment": 0}])")
                                  << "enum";
    QTest::newRow("temperature class 3") << oneAnimal(
        R"("ratings": [{"timestamp": "2021-03-05T00:00:00", "ratingTemperature": 3}])")
                                         << "enum";
    QTest::newRow("unknown rating key") << oneAnimal(
        R"("ratings": [{"timestamp": "2021-03-05T00:00:00", "pulse": 80}])")
                                        << "additionalProperties";
    // A transponder of 0 breaks the lower bound, and so does a twelve-digit national ID
    // (999999999999). The fifteen-digit IDs used elsewhere pass.
    QTest::newRow("transponder 0") << oneAnimal(R"("rfid": 0)") << "minimum";
    QTest::newRow("national ID too short") << oneAnimal(R"("animal-id": 999999999999)") << "minimum";
    QTest::newRow("visual ID as text") << oneAnimal().replace(R"("visualID": 17)", R"("visualID": "17")") << "type";
    QTest::newRow("visual ID above 999999")
        << oneAnimal().replace(R"("visualID": 17)", R"("visualID": 1000000)") << "maximum";
    QTest::newRow("birthday without time")
        << oneAnimal().replace(R"("2021-03-04T23:30:00+05:00")", R"("2021-03-04")") << "pattern";
    QTest::newRow("destination of calf 11") << oneAnimal(R"("destination-of-calf": 11)") << "maximum";
    // 12.5 is a number, so the type check passes, but it is not a whole number, so multipleOf
    // refuses it.
    QTest::newRow("fraction in a transponder") << oneAnimal(R"("rfid": 12.5)") << "multipleOf";
    QTest::newRow("unknown entry key") << oneAnimal(QByteArray(),
                                                    R"("de-registrations": {"registrations": [{"name": "x"}]})")
                                       << "additionalProperties";
    QTest::newRow("unknown device key") << oneAnimal(QByteArray(), R"("device": {"serial": 1})")
                                        << "additionalProperties";
    // A version with a single number fails the pattern, while "0.0" and "0.10" in
    // multipleByVersion pass it.
    QTest::newRow("version of one number") << oneAnimal(QByteArray(), R"("version": "1")") << "pattern";
}

void TestHerdePlusDataSource::schemaRefusals()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, keyword);
    ImportBench bench;
    // A schema refusal makes the load return false. The keyword warning must be present, and
    // "Failed to load target document" must be the last warning.
    QVERIFY(!bench.load(document));
    QVERIFY2(bench.capture.warnings.contains("Invalid keyword: " + keyword),
             qPrintable(bench.capture.warnings.join('\n')));
    QCOMPARE(bench.capture.warnings.last(), QStringLiteral("Failed to load target document"));
}

void TestHerdePlusDataSource::multipleByVersion_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("versionFirst");
    QTest::addColumn<QList<int>>("birthTypes");
    // "multiple" 0 to 4 in this order.
    QTest::newRow("no version: the current one") << QByteArray() << false << QList<int>{0, 0, 1, 2, 3};
    QTest::newRow("0.0 reads as the current one")
        << QByteArray(R"("version": "0.0")") << false << QList<int>{0, 0, 1, 2, 3};
    QTest::newRow("0.10 of two numbers") << QByteArray(R"("version": "0.10")") << false << QList<int>{0, 0, 1, 2, 3};
    QTest::newRow("0.9.0 flags a multiple birth")
        << QByteArray(R"("version": "0.9.0")") << false << QList<int>{0, 1, 0, 0, 0};
    // The same version placed before the animals in the text gives the same result as when it
    // comes after them. The place of the version in the text does not change the mapping.
    QTest::newRow("0.9.0 before the animals")
        << QByteArray(R"("version": "0.9.0")") << true << QList<int>{0, 1, 0, 0, 0};
}

void TestHerdePlusDataSource::multipleByVersion()
{
    QFETCH(QByteArray, version);
    QFETCH(bool, versionFirst);
    QFETCH(QList<int>, birthTypes);
    QByteArray animals;
    for (int multiple = 0; multiple <= 4; ++multiple) {
        if (multiple > 0)
            animals += ", ";
        // visualID and "multiple" both take the loop number, so the five animals are distinct. The
        // expected list relies on the animals being read back in document order.
        animals += QStringLiteral(R"({"sex": 0, "birthday": "2021-03-04T00:00:00", "visualID": %1, "multiple": %1,
                                      "isPerished": false, "isRegistered": false})")
                       .arg(multiple)
                       .toUtf8();
    }
    ImportBench bench;
    // The version member goes either first in the root object or after the animals array. With no
    // version, nothing is appended.
    const QByteArray document =
        versionFirst ? "{" + version + R"(, "animals": [)" + animals + "]}"
                     : R"({"animals": [)" + animals + "]" + (version.isEmpty() ? "" : ", " + version) + "}";
    QVERIFY(bench.load(document));
    QList<int> read;
    for (AnimalDataHerde* animal : bench.animals())
        read << animal->getBirthType();
    QCOMPARE(read, birthTypes);
}

void TestHerdePlusDataSource::weightAtBirth_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<std::vector<Rating>>("ratings");
    const uint laterThatDay = B::deviceSeconds(2021, 3, 4, 23, 45);
    // The 06:00 rating on 5 March is only 6.5 hours after the 23:30 birth, yet the birth rating is
    // still added. The rule goes by calendar day, not by a 24-hour window.
    const uint nextDay = B::deviceSeconds(2021, 3, 5, 6);
    QTest::newRow("no rating on the birth day: a birth rating is added")
        << QByteArray(
               R"("weight-at-birth": 35000, "ratings": [{"timestamp": "2021-03-05T06:00:00", "bodyWeight": 38000}])")
        << std::vector<Rating>{{birthday, 35000, 0}, {nextDay, 38000, 0}};
    QTest::newRow("a weighing on the birth day stands for it") << QByteArray(
        R"("weight-at-birth": 35000, "ratings": [{"timestamp": "2021-03-04T23:45:00", "bodyWeight": 40000}])")
                                                               << std::vector<Rating>{{laterThatDay, 40000, 0}};
    // A birth-day rating with a temperature but no bodyWeight reads as weight 0. It does not stand
    // in for the birth weight, so both ratings appear.
    QTest::newRow("a rating of the birth day without weight does not")
        << QByteArray(
               R"("weight-at-birth": 35000, "ratings": [{"timestamp": "2021-03-04T23:45:00", "temperature": 3900}])")
        << std::vector<Rating>{{birthday, 35000, 0}, {laterThatDay, 0, 3900}};
    QTest::newRow("weight 0 adds nothing") << QByteArray(R"("weight-at-birth": 0)") << std::vector<Rating>{};
    QTest::newRow("null adds nothing") << QByteArray(R"("weight-at-birth": null)") << std::vector<Rating>{};
}

void TestHerdePlusDataSource::weightAtBirth()
{
    QFETCH(QByteArray, keys);
    QFETCH(std::vector<Rating>, ratings);
    ImportBench bench;
    QVERIFY(bench.load(oneAnimal(keys)));
    QCOMPARE(ImportBench::ratingsOf(bench.animals().front()), ratings);
}

// Calves born more than 90 days ago are type 1, younger ones type 0.
void TestHerdePlusDataSource::animalTypeFromAge()
{
    // Both birthdays are computed from today's date, so the animals stay 91 and 80 days old
    // whenever the test runs. They fall on either side of the 90-day limit.
    const QString old = QDate::currentDate().addDays(-91).toString(Qt::ISODate) + QStringLiteral("T12:00:00");
    const QString young = QDate::currentDate().addDays(-80).toString(Qt::ISODate) + QStringLiteral("T12:00:00");
    ImportBench bench;
    QVERIFY(bench.load(QStringLiteral(R"({"animals": [
        {"sex": 0, "birthday": "%1", "visualID": 1, "multiple": 0, "isPerished": false, "isRegistered": false},
        {"sex": 0, "birthday": "%2", "visualID": 2, "multiple": 0, "isPerished": false, "isRegistered": false}]})")
                           .arg(old, young)
                           .toUtf8()));
    QCOMPARE(bench.animals().at(0)->getAnimalType(), 1);
    QCOMPARE(bench.animals().at(1)->getAnimalType(), 0);
}

void TestHerdePlusDataSource::duplicates_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("warning");
    // The first animal's rfid is null and the second has none. No transponder is counted, so there
    // is no duplicate.
    QTest::newRow("no IDs twice") << QByteArray(R"("rfid": null)") << QByteArray() << QString();
    QTest::newRow("same visual ID") << QByteArray(R"("rfid": 5)") << QByteArray(R"("rfid": 6)") << QString();
    QTest::newRow("same transponder") << QByteArray(R"("rfid": 5)") << QByteArray(R"("rfid": 5)")
                                      << "Found duplicated rfid in json file: 5";
    // Only the second animal carries an rfid (7). This keeps the rfid check quiet, so only the
    // animal-id duplicate is reported.
    QTest::newRow("same national ID") << QByteArray(R"("animal-id": 276000000000005)")
                                      << QByteArray(R"("animal-id": 276000000000005, "rfid": 7)")
                                      << "Found duplicated animal-id in json file: 276000000000005";
}

void TestHerdePlusDataSource::duplicates()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, warning);
    QByteArray document = oneAnimal(first);
    // With no root keys, the last ']' closes the animals array. The second animal is inserted just
    // before it, with the leading ", " separating it from the first.
    document.insert(document.lastIndexOf(']'), ", {" + requiredKeys + (second.isEmpty() ? "" : ", " + second) + "}");
    ImportBench bench;
    // The load succeeds exactly when no warning is expected. The warning list must then match
    // exactly, either empty or that single line.
    QCOMPARE(bench.load(document), warning.isEmpty());
    QCOMPARE(bench.capture.warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
}

void TestHerdePlusDataSource::registrationLists_data()
{
    QTest::addColumn<QByteArray>("lists");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QStringList>("registrations");
    QTest::addColumn<QStringList>("deregistrations");
    // Each entry is described as "<internal-id>/<animal-id>", and a missing or null field reads as
    // 0. A lists object holding neither list fails the import.
    QTest::newRow("no lists object") << QByteArray() << true << QStringList{} << QStringList{};
    QTest::newRow("both lists") << QByteArray(
        R"({"registrations": [{"internal-id": 3, "animal-id": 276000000000003}, {"internal-id": 4}],
                          "deregistrations": [{"animal-id": 276000000000005}, {}]})")
                                << true << QStringList{"3/276000000000003", "4/0"}
                                << QStringList{"0/276000000000005", "0/0"};
    QTest::newRow("only deregistrations")
        << QByteArray(R"({"deregistrations": [{"internal-id": null}]})") << true << QStringList{} << QStringList{"0/0"};
    QTest::newRow("empty lists") << QByteArray(R"({"registrations": []})") << true << QStringList{} << QStringList{};
    QTest::newRow("neither list fails the import") << QByteArray("{}") << false << QStringList{} << QStringList{};
}

void TestHerdePlusDataSource::registrationLists()
{
    QFETCH(QByteArray, lists);
    QFETCH(bool, loaded);
    QFETCH(QStringList, registrations);
    QFETCH(QStringList, deregistrations);
    ImportBench bench;
    // The lists object goes under the root key "de-registrations" only when the row supplies one.
    QCOMPARE(bench.load(oneAnimal(QByteArray(), lists.isEmpty() ? QByteArray() : R"("de-registrations": )" + lists)),
             loaded);
    auto describe = [](const std::vector<DeregistrationEntry>& entries) {
        QStringList texts;
        for (const DeregistrationEntry& entry : entries)
            texts << QStringLiteral("%1/%2").arg(entry.internalId()).arg(entry.naisId());
        return texts;
    };
    // getDeregistrations is read even when the load failed. In the "neither list" row, both lists
    // come back empty.
    QCOMPARE(describe(bench.source.getDeregistrations()->registrations()), registrations);
    QCOMPARE(describe(bench.source.getDeregistrations()->deregistrations()), deregistrations);
}

void TestHerdePlusDataSource::datesThatDoNotExist_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("warning");
    // Each replacement matches the schema's pattern but names no second the device can hold. 30
    // February does not exist, a five-digit year is out of range, 1969-12-31T23:59:59 is one
    // second before 0, and 2106-02-08 lies past 2^32 seconds, which ends at 2106-02-07T06:28:16
    // UTC.
    const QByteArray good = "2021-03-04T23:30:00+05:00";
    QTest::newRow("30 February as birthday")
        << oneAnimal().replace(good, "2021-02-30T00:00:00")
        << R"(Not a date the device can hold in json file: birthday "2021-02-30T00:00:00")";
    QTest::newRow("five-digit year in a rating")
        << oneAnimal(R"("ratings": [{"timestamp": "12021-03-05T00:00:00"}])")
        << R"(Not a date the device can hold in json file: timestamp "12021-03-05T00:00:00")";
    QTest::newRow("calving before 1970")
        << oneAnimal(R"("calving-date": "1969-12-31T23:59:59")")
        << R"(Not a date the device can hold in json file: calving-date "1969-12-31T23:59:59")";
    QTest::newRow("birthday after 2106") << oneAnimal().replace(
        good,
        "2106-02-08T00:00:00") << R"(Not a date the device can hold in json file: birthday "2106-02-08T00:00:00")";
}

// A date the pattern lets through but that names no day the device can keep must not become 1 January 1970.
void TestHerdePlusDataSource::datesThatDoNotExist()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, warning);
    ImportBench bench;
    QVERIFY(!bench.load(document));
    // The expected list is exactly one line, naming the key and the raw text. Unlike a schema
    // refusal, no "Failed to load target document" follows it.
    QCOMPARE(bench.capture.warnings, QStringList{warning});
}

void TestHerdePlusDataSource::failedFileLeavesNoAnimals_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("warning");
    // good is a complete animal object. The other animals below differ from it by a single fault.
    const QByteArray good = "{" + requiredKeys + "}";
    const QByteArray badDate = QByteArray(good).replace("2021-03-04T23:30:00+05:00", "2021-02-30T00:00:00");
    // The rfid written with ".0" makes the getters end the run when it is the file's only fault
    // (see valuesTheGettersRefuse). Here the schema error in a later animal decides the outcome
    // instead.
    const QByteArray refusedByGetter = "{" + requiredKeys + R"(, "rfid": 982000000000017.0})";
    const QByteArray schemaError = "{" + requiredKeys + R"(, "colour": 3})";
    // Builds the root object without its closing '}', so each row can either close it or add
    // members after the animals.
    const auto animals = [](const QList<QByteArray>& list) { return R"({"animals": [)" + list.join(", ") + "]"; };
    const QString schemaWarning = "Invalid keyword: additionalProperties";

    QTest::newRow("schema error in the last animal") << animals({good, good, schemaError}) + "}" << schemaWarning;
    QTest::newRow("schema error after a date that does not exist")
        << animals({good, badDate, schemaError}) + "}" << schemaWarning;
    QTest::newRow("schema error after a value the getters refuse")
        << animals({refusedByGetter, good, schemaError}) + "}" << schemaWarning;
    QTest::newRow("schema error in a root member after the animals") << animals({good, good}) + R"(, "version": "1"})"
                                                                     << "Invalid keyword: pattern";
    const QByteArray syntaxError = animals({good, good}) + R"(, "version": })";
    // The parse error offset is size minus 1, the final '}' that stands where a value was
    // expected.
    QTest::newRow("syntax error after the animals")
        << syntaxError << QStringLiteral("Json parse error: 3 Invalid value. offset: %1").arg(syntaxError.size() - 1);
    const QByteArray cutOff = animals({good, good});
    // The cut-off text ends with no closing '}', so the reported offset equals the text size.
    QTest::newRow("text cut off after the animals")
        << cutOff << QStringLiteral("Missing a comma or '}' after an object member. offset: %1").arg(cutOff.size());
    QTest::newRow("date that does not exist in the last animal")
        << animals({good, good, badDate}) + "}"
        << R"(Not a date the device can hold in json file: birthday "2021-02-30T00:00:00")";
    // What the schema's patterns and the getters would cut short or read one way of two.
    QTest::newRow("escaped zero in a birthday")
        << animals({good, QByteArray(good).replace("+05:00", R"(\u0000junk)")}) + "}"
        << "holds an escaped zero in a string at offset";
    QTest::newRow("escaped zero in the version after the animals")
        << animals({good}) + R"(, "version": "0.12.0\u0000evil"})"
        << "holds an escaped zero in a string at offset";
    // requiredKeys already holds "visualID": 17, so appending a second visualID gives the member
    // name twice in one object.
    QTest::newRow("visual ID twice") << animals({good, "{" + requiredKeys + R"(, "visualID": 6})"}) + "}"
                                     << R"(holds the member name "visualID" twice in one object at offset)";
    QTest::newRow("national ID twice")
        << animals({"{" + requiredKeys + R"(, "animal-id": 276000000000001, "animal-id": 276000000000002})"}) + "}"
        << R"(holds the member name "animal-id" twice in one object at offset)";
    QTest::newRow("a second animal list") << animals({good}) + R"(, "animals": [)" + good + "]}"
                                          << R"(holds the member name "animals" twice in one object at offset)";
    QTest::newRow("a number the reader mishandles")
        << animals({good, "{" + requiredKeys + R"(, "internal-id": 1.0000000000e-2147483639})"}) + "}"
        << "holds a number with an exponent of more than 5 digits at offset";
    QTest::newRow("a fraction longer than any value")
        << animals({good, "{" + requiredKeys + R"(, "rfid": 982000000000017.)" + QByteArray(41, '0') + "}"}) + "}"
        << "holds a number with a fraction of more than 40 digits at offset";
}

// The animals before the fault are read before the fault is found; none of them may stay behind, and what an
// earlier animal did wrong is not reported when the file as a whole is refused.
void TestHerdePlusDataSource::failedFileLeavesNoAnimals()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, warning);
    ImportBench bench;
    // The animals read before the fault must be gone after the failed load.
    QVERIFY(!bench.load(document));
    QVERIFY(bench.animals().empty());
    const QString warnings = bench.capture.warnings.join('\n');
    QVERIFY2(bench.capture.warnings.filter(warning).size() == 1, qPrintable(warnings));
    // A "Not a date" warning is allowed only in the row that is about a date. A bad date in an
    // earlier animal must not be reported once a later fault refuses the file.
    const int dateWarnings = bench.capture.warnings.filter("Not a date").size();
    QVERIFY2(dateWarnings == (warning.startsWith("Not a date") ? 1 : 0), qPrintable(warnings));

    // The text of the file held in memory is read the same way.
    WarningCapture capture(
        {"tevnet.qvSynchronizer.app.herdeplusdatasource", "tevnet.qvSynchronizer.qvtools.jsontools"});
    // A fresh source reads the same bytes through loadAnimalsFromText, without going through
    // qv_imp.json. The same failure and warning are expected.
    HerdePlusDataSource fromText(bench.dir.path(), nullptr);
    QVERIFY(!fromText.loadAnimalsFromText(document.constData(), std::size_t(document.size())));
    // ok starts as true, so the check below shows that getFirstAnimal set it to false.
    bool ok = true;
    fromText.getFirstAnimal(&ok);
    QVERIFY(!ok);
    QVERIFY2(capture.warnings.filter(warning).size() == 1, qPrintable(capture.warnings.join('\n')));
}

void TestHerdePlusDataSource::valuesTheGettersRefuse_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("assertion");
    // Each document passes the schema, and the assertion text must contain the given string.
    QTest::newRow("whole transponder written with .0") << oneAnimal(R"("rfid": 982000000000017.0)") << "kUint64Flag";
    QTest::newRow("internal id above 32 bits")
        << oneAnimal(QByteArray(), R"("de-registrations": {"registrations": [{"internal-id": 4294967296}]})")
        << "kUintFlag";
}

// The schema lets these through, the getters do not: the run ends with the assertion text (exit 1).
void TestHerdePlusDataSource::valuesTheGettersRefuse()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, assertion);
    ImportBench bench;
    try {
        // Here the assertion arrives as a std::runtime_error, so the test can catch it. QFAIL is
        // reached only if load returns normally.
        bench.load(document);
        QFAIL("no assertion raised");
    } catch (const std::runtime_error& error) {
        const QString text = QString::fromUtf8(error.what());
        QVERIFY2(text.startsWith("assertion failed: ") && text.contains(assertion), qPrintable(text));
    }
}

void TestHerdePlusDataSource::saveWritesNothing()
{
    ImportBench bench;
    const QByteArray document = oneAnimal();
    QVERIFY(bench.load(document));
    // save must return false. The import file must keep its bytes, and no other file may appear in
    // the directory.
    QVERIFY(!bench.source.save());
    QFile file(bench.dir.filePath("qv_imp.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), document);
    QCOMPARE(QDir(bench.dir.path()).entryList(QDir::Files), QStringList{"qv_imp.json"});
}

QTEST_GUILESS_MAIN(TestHerdePlusDataSource)
#include "tst_herdeplusdatasource.moc"
