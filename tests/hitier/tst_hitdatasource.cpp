// The HI-Tier data source: how answer rows become animals, the import filter, the answer's shape, and answers
// that are not JSON or hold members of the wrong type. Run in a zone east of UTC, where the day counts hold.
#include "hitier/hitdatasource.h"
#include "model/dataconverter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QtTest>

// Feeds HitDataSource hand-built registry answers and checks what it yields. Helpers in the
// anonymous namespace wrap rows into the nested daten/BTR_D/#BESTREG shape, build calf rows with
// birth dates relative to today, and walk the source's animals with getFirstAnimal/getNextAnimal.
// Each test constructs the source from answer text and a filter, calls loadAnimals(), then reads
// the animals, which come out in the answer's row order. Each _data table feeds one checking slot,
// and the metatype declaration lets DataSourceFilter travel through those tables.
Q_DECLARE_METATYPE(DataSourceFilter)

namespace {

// Formats today minus the given days as dd.MM.yyyy through the C locale, so the text does not
// depend on the system locale; a negative count gives a future date, e.g. -2 is the day after
// tomorrow.
QString daysAgo(int days)
{
    return QLocale::c().toString(QDate::currentDate().addDays(-days), QStringLiteral("dd.MM.yyyy"));
}

QString answerOf(const QJsonArray& rows)
{
    // Puts every row into a single BTR_D element as {"daten":{"BTR_D":[{"#BESTREG":rows}]}} and
    // serialises it compactly into the text the source parses.
    const QJsonObject answer{{"daten", QJsonObject{{"BTR_D", QJsonArray{QJsonObject{{"#BESTREG", rows}}}}}}};
    return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

// Builds a minimal row from a national ID, a HI-Tier sex code and a birth date bornDaysAgo days
// back. DAT_EIN is added only for a non-null entrance: the default leaves the member out, while
// QStringLiteral("") writes an empty one, and the entrance table relies on both cases.
QJsonObject calf(qint64 lom, int hitSex, int bornDaysAgo, const QString& entrance = QString())
{
    QJsonObject row{{"LOM", lom}, {"GESCHL_R", hitSex}, {"GEB_DATR", daysAgo(bornDaysAgo)}};
    if (!entrance.isNull())
        row.insert(QStringLiteral("DAT_EIN"), entrance);
    return row;
}

QList<AnimalDataHerde*> animalsOf(HitDataSource& source)
{
    QList<AnimalDataHerde*> animals;
    bool ok = false;
    // The ok flag, not a null pointer, ends the walk. The pointers are only collected here; the
    // source keeps them until it is destroyed.
    for (AnimalDataHerde* animal = source.getFirstAnimal(&ok); ok; animal = source.getNextAnimal(&ok))
        animals << animal;
    return animals;
}

QList<quint64> nationalIdsOf(HitDataSource& source)
{
    QList<quint64> ids;
    // Keeps the answer's order, so comparing with a list also checks the row sequence and that
    // duplicate IDs are not merged.
    for (AnimalDataHerde* animal : animalsOf(source))
        ids << animal->getNaisId();
    return ids;
}

// Sex 0 keeps males, 1 females, 2 skips the sex test and 3 keeps nothing; an age of 0 sets no
// limit on that side, and a null date asks for no entrance test.
DataSourceFilter filterOf(int sex, int minAge, int maxAge, const QDate& entrance)
{
    DataSourceFilter filter;
    filter.setSex(sex);
    filter.setMinAge(minAge);
    filter.setMaxAge(maxAge);
    filter.setDateEntrance(entrance);
    return filter;
}

} // namespace

class TestHitDataSource : public QObject
{
    Q_OBJECT

private slots:
    void rowBecomesAnimal();
    void missingMembersGiveDefaults();
    void sexCodes_data();
    void sexCodes();
    void visualIds_data();
    void visualIds();
    void valueBeyondItsDeviceFieldSkipsTheAnimal_data();
    void valueBeyondItsDeviceFieldSkipsTheAnimal();
    void animalTypeByAge_data();
    void animalTypeByAge();
    void filters_data();
    void filters();
    void answerShapes_data();
    void answerShapes();
    void membersOfTheWrongType_data();
    void membersOfTheWrongType();
    void textThatIsNoJson_data();
    void textThatIsNoJson();
    void textsTheChecksRefuse_data();
    void textsTheChecksRefuse();
    void writesNothingBack();
};

// GESCHL_R 2 becomes gender 1, the LOM5 text "45678" becomes visual ID 45678, and a birth in March
// 2024 lies more than 90 days back, so the type is 1.
void TestHitDataSource::rowBecomesAnimal()
{
    const QJsonObject row{
        {"LOM", 276000312345678LL}, {"GESCHL_R", 2},   {"LOM_MUT", 276000398765432LL}, {"RASSE", 1},
        {"GEB_DATR", "05.03.2024"}, {"LOM5", "45678"}, {"DAT_EIN", "07.03.2024"},      {"BNR15", 276091234567890LL}};
    HitDataSource source(answerOf({row}), DataSourceFilter(), nullptr);
    QVERIFY(source.loadAnimals());
    const QList<AnimalDataHerde*> animals = animalsOf(source);
    QCOMPARE(animals.size(), 1);
    const AnimalDataHerde* animal = animals.first();
    QCOMPARE(animal->getNaisId(), quint64(276000312345678));
    QCOMPARE(animal->getGender(), 1);
    QCOMPARE(animal->getNaisIdMother(), quint64(276000398765432));
    QCOMPARE(animal->getBreed(), 1);
    QCOMPARE(animal->getDateOfBirth(), DataConverter::fromDateString(QStringLiteral("05.03.2024")));
    QCOMPARE(animal->getAnimalType(), 1);
    QCOMPARE(animal->getVisualID(), 45678u);
    QCOMPARE(animal->getBirthType(), 0);
    QVERIFY(animal->getIsRegistered());
    // Every other field as a new record has it.
    const AnimalDataHerde fresh;
    QCOMPARE(animal->getRfidID(), fresh.getRfidID());
    QCOMPARE(animal->getLocation(), fresh.getLocation());
    QCOMPARE(animal->getGroupID(), fresh.getGroupID());
    QCOMPARE(animal->getCalvingEase(), fresh.getCalvingEase());
    QCOMPARE(animal->getIsPerished(), fresh.getIsPerished());
    QCOMPARE(animal->getIsRegistrationNoticePending(), fresh.getIsRegistrationNoticePending());
    bool ok = true;
    // An animal read from the registry carries no ratings, so the first rating is null and ok is
    // cleared; ok starts true so the clearing is seen.
    QCOMPARE(const_cast<AnimalDataHerde*>(animal)->getFirstRating(&ok), nullptr);
    QVERIFY(!ok);
    QVERIFY(source.getDeregistrations()->registrations().empty());
}

// An empty row and a row whose members are all JSON null both load and give national ID 0, unknown
// gender 2, visual ID 0 and breed 0.
void TestHitDataSource::missingMembersGiveDefaults()
{
    const QJsonObject nulls{{"LOM", QJsonValue::Null}, {"GESCHL_R", QJsonValue::Null}, {"LOM5", QJsonValue::Null}};
    HitDataSource source(answerOf({QJsonObject(), nulls}), DataSourceFilter(), nullptr);
    QVERIFY(source.loadAnimals());
    for (const AnimalDataHerde* animal : animalsOf(source)) {
        QCOMPARE(animal->getNaisId(), quint64(0));
        QCOMPARE(animal->getGender(), 2);
        QCOMPARE(animal->getVisualID(), 0u);
        QCOMPARE(animal->getBreed(), 0);
        QVERIFY(animal->getIsRegistered());
    }
    // Checked after the loop, because an empty result would let the loop pass without comparing
    // anything.
    QCOMPARE(animalsOf(source).size(), 2);
}

// HI-Tier code 1 maps to gender 0 and 2 to gender 1; any other code and an absent member give 2.
void TestHitDataSource::sexCodes_data()
{
    QTest::addColumn<QJsonValue>("hitSex");
    QTest::addColumn<int>("gender");
    QTest::newRow("1 male") << QJsonValue(1) << 0;
    QTest::newRow("2 female") << QJsonValue(2) << 1;
    QTest::newRow("0 unknown") << QJsonValue(0) << 2;
    QTest::newRow("3 unknown") << QJsonValue(3) << 2;
    QTest::newRow("missing unknown") << QJsonValue(QJsonValue::Undefined) << 2;
}

void TestHitDataSource::sexCodes()
{
    QFETCH(QJsonValue, hitSex);
    QFETCH(int, gender);
    QJsonObject row{{"LOM", 1}};
    // Undefined marks an absent member: the row then has no GESCHL_R at all.
    if (!hitSex.isUndefined())
        row.insert(QStringLiteral("GESCHL_R"), hitSex);
    HitDataSource source(answerOf({row}), DataSourceFilter(), nullptr);
    QVERIFY(source.loadAnimals());
    QCOMPARE(animalsOf(source).first()->getGender(), gender);
}

// LOM5 is decimal text: "00042" gives 42, a letter or no digits give 0, and 4294967295 is the
// largest value an unsigned 32-bit visual ID holds.
void TestHitDataSource::visualIds_data()
{
    QTest::addColumn<QString>("lom5");
    QTest::addColumn<uint>("visualId");
    QTest::newRow("digits") << "12345" << 12345u;
    QTest::newRow("leading zeros") << "00042" << 42u;
    QTest::newRow("a letter") << "4A" << 0u;
    QTest::newRow("empty") << "" << 0u;
    QTest::newRow("largest 32-bit number") << "4294967295" << 4294967295u;
}

void TestHitDataSource::visualIds()
{
    QFETCH(QString, lom5);
    QFETCH(uint, visualId);
    HitDataSource source(answerOf({QJsonObject{{"LOM5", lom5}}}), DataSourceFilter(), nullptr);
    QVERIFY(source.loadAnimals());
    QCOMPARE(animalsOf(source).first()->getVisualID(), visualId);
}

// LOM5 fits up to 4294967295, so 4294967296 is one past; RASSE fits in 0 to 65535; birth dates fit
// from 1970 up to 07.02.2106, the last day an unsigned 32-bit count of seconds from 1970 reaches.
void TestHitDataSource::valueBeyondItsDeviceFieldSkipsTheAnimal_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("fits");

    QTest::newRow("farm number beyond 32 bits") << "LOM5" << QJsonValue("99999999999") << false;
    QTest::newRow("farm number just beyond 32 bits") << "LOM5" << QJsonValue("4294967296") << false;
    QTest::newRow("farm number of 30 digits") << "LOM5" << QJsonValue(QString(30, QLatin1Char('9'))) << false;
    QTest::newRow("breed beyond 16 bits") << "RASSE" << QJsonValue(65536) << false;
    QTest::newRow("negative breed") << "RASSE" << QJsonValue(-1) << false;
    QTest::newRow("largest breed") << "RASSE" << QJsonValue(65535) << true;
    QTest::newRow("born before the device's time") << "GEB_DATR" << QJsonValue("31.12.1969") << false;
    QTest::newRow("born after the device's time") << "GEB_DATR" << QJsonValue("08.02.2106") << false;
    QTest::newRow("last day of the device's time") << "GEB_DATR" << QJsonValue("07.02.2106") << true;
}

// The value would reach the device as another value (0, wrapped, cut): the animal is not imported at all, with a
// warning that names it, and the other animals of the answer still are.
void TestHitDataSource::valueBeyondItsDeviceFieldSkipsTheAnimal()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, fits);

    // The odd row sits between two valid ones, so the expected list shows that the skip removes
    // just that animal and keeps the others in order.
    QJsonObject odd = calf(276000312345678LL, 2, 5);
    odd.insert(key, value);
    const QJsonArray rows{calf(276000300000001LL, 1, 5), odd, calf(276000300000002LL, 2, 7)};
    HitDataSource source(answerOf(rows), DataSourceFilter(), nullptr);
    // An ignored message that never arrives fails the test, so a skip without its warning is
    // caught.
    if (!fits)
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Animal 276000312345678 from HI-Tier: the value .+ of %1 cannot be "
                                              "stored on the Quorvel device; the animal is not imported.$")
                                   .arg(key)));
    // Skipping an animal still counts as a successful load.
    QVERIFY(source.loadAnimals());
    const QList<quint64> expected = fits ? QList<quint64>{276000300000001ULL, 276000312345678ULL, 276000300000002ULL}
                                         : QList<quint64>{276000300000001ULL, 276000300000002ULL};
    QCOMPARE(nationalIdsOf(source), expected);
}

// Up to 90 days old gives type 0; from 91 days on, type 1.
void TestHitDataSource::animalTypeByAge_data()
{
    QTest::addColumn<int>("bornDaysAgo");
    QTest::addColumn<int>("animalType");
    QTest::newRow("born today") << 0 << 0;
    QTest::newRow("90 days") << 90 << 0;
    QTest::newRow("91 days") << 91 << 1;
}

void TestHitDataSource::animalTypeByAge()
{
    QFETCH(int, bornDaysAgo);
    QFETCH(int, animalType);
    HitDataSource source(answerOf({calf(1, 2, bornDaysAgo)}), DataSourceFilter(), nullptr);
    QVERIFY(source.loadAnimals());
    QCOMPARE(animalsOf(source).first()->getAnimalType(), animalType);
}

void TestHitDataSource::filters_data()
{
    QTest::addColumn<DataSourceFilter>("filter");
    QTest::addColumn<QJsonArray>("rows");
    QTest::addColumn<QList<quint64>>("kept");

    const QDate none;
    const QString entrance = QStringLiteral("15.03.2021");
    const QDate entranceDay(2021, 3, 15);
    // Animals 1 male, 2 female, 3 of unknown sex, all 10 days old.
    const QJsonArray sexes{calf(1, 1, 9), calf(2, 2, 9), calf(3, 0, 9)};
    // Born today (age 1), yesterday (2), tomorrow (0), two days ahead (a negative age), 30 days ago (31).
    const QJsonArray ages{calf(1, 1, 0), calf(2, 1, 1), calf(3, 1, -1), calf(4, 1, -2), calf(5, 1, 30)};
    // Only the entrance 15.03.2021 matches the asked day; the next day, an absent member, an empty
    // text and the ISO spelling of the same day all fail an entrance test, as the row at the end
    // of the table shows.
    const QJsonArray entrances{calf(1, 1, 9, entrance), calf(2, 1, 9, QStringLiteral("16.03.2021")), calf(3, 1, 9),
                               calf(4, 1, 9, QStringLiteral("")), calf(5, 1, 9, QStringLiteral("2021-03-15"))};

    QTest::newRow("no filter") << filterOf(2, 0, 0, none) << sexes << QList<quint64>{1, 2, 3};
    QTest::newRow("male only") << filterOf(0, 0, 0, none) << sexes << QList<quint64>{1};
    QTest::newRow("female only") << filterOf(1, 0, 0, none) << sexes << QList<quint64>{2};
    QTest::newRow("both sex options") << filterOf(3, 0, 0, none) << sexes << QList<quint64>{};
    // min 1 drops only the calf born tomorrow (age 0); min 2 also drops the one born today (age
    // 1). The birth two days ahead passes every minimum tried here but fails a positive maximum.
    QTest::newRow("min 1") << filterOf(2, 1, 0, none) << ages << QList<quint64>{1, 2, 4, 5};
    QTest::newRow("min 2") << filterOf(2, 2, 0, none) << ages << QList<quint64>{2, 4, 5};
    QTest::newRow("max 2") << filterOf(2, 0, 2, none) << ages << QList<quint64>{1, 2, 3};
    QTest::newRow("min 30, no max") << filterOf(2, 30, 0, none) << ages << QList<quint64>{4, 5};
    QTest::newRow("min above max") << filterOf(2, 5, 3, none) << ages << QList<quint64>{};
    QTest::newRow("negative min keeps only a birth two days ahead")
        << filterOf(2, -1, 0, none) << ages << QList<quint64>{4};
    QTest::newRow("negative max limits nothing") << filterOf(2, 0, -1, none) << ages << QList<quint64>{1, 2, 3, 4, 5};
    QTest::newRow("date of entrance") << filterOf(2, 0, 0, entranceDay) << entrances << QList<quint64>{1};
    QTest::newRow("no date of entrance asked") << filterOf(2, 0, 0, none) << entrances << QList<quint64>{1, 2, 3, 4, 5};
    // The sex, minimum-age and entrance tests each drop one calf: 2 is male, 3 is 1 day old, 4
    // entered on another day; the maximum of 40 drops none, so 1 and 5 remain.
    QTest::newRow("every test, in order")
        << filterOf(1, 2, 40, entranceDay)
        << QJsonArray{calf(1, 2, 9, entrance), calf(2, 1, 9, entrance), calf(3, 2, 0, entrance),
                      calf(4, 2, 9, QStringLiteral("01.01.2021")), calf(5, 2, 9, entrance)}
        << QList<quint64>{1, 5};
    // Rows with the same national ID are not merged: both become animals.
    QTest::newRow("the same national ID twice")
        << filterOf(2, 0, 0, none) << QJsonArray{calf(7, 1, 9), calf(7, 2, 9)} << QList<quint64>{7, 7};
}

void TestHitDataSource::filters()
{
    QFETCH(DataSourceFilter, filter);
    QFETCH(QJsonArray, rows);
    QFETCH(QList<quint64>, kept);
    HitDataSource source(answerOf(rows), filter, nullptr);
    QVERIFY(source.loadAnimals());
    QCOMPARE(nationalIdsOf(source), kept);
}

// Other members are ignored, and rows of several BTR_D elements are read in order. A missing or
// mistyped daten or BTR_D gives false with no animals, while a bad BTR_D element or row gives
// false but the valid rows around it are still read.
void TestHitDataSource::answerShapes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QList<quint64>>("kept");

    QTest::newRow("no animals") << QByteArray("{\"daten\":{\"BTR_D\":[]}}") << true << QList<quint64>{};
    QTest::newRow("other members are ignored")
        << QByteArray("{\"x\":1,\"daten\":{\"y\":[],\"BTR_D\":[{\"z\":0,\"#BESTREG\":[{\"LOM\":5}]}]}}") << true
        << QList<quint64>{5};
    QTest::newRow("two elements, rows in order")
        << QByteArray("{\"daten\":{\"BTR_D\":[{\"#BESTREG\":[{\"LOM\":3},{\"LOM\":1}]},{\"#BESTREG\":[{\"LOM\":2}]}]}}")
        << true << QList<quint64>{3, 1, 2};
    QTest::newRow("root is an array") << QByteArray("[{\"daten\":{}}]") << false << QList<quint64>{};
    QTest::newRow("no daten") << QByteArray("{\"fehler\":[]}") << false << QList<quint64>{};
    QTest::newRow("daten is an array") << QByteArray("{\"daten\":[]}") << false << QList<quint64>{};
    QTest::newRow("no BTR_D") << QByteArray("{\"daten\":{}}") << false << QList<quint64>{};
    QTest::newRow("BTR_D is an object") << QByteArray("{\"daten\":{\"BTR_D\":{}}}") << false << QList<quint64>{};
    QTest::newRow("second element without #BESTREG, first kept")
        << QByteArray("{\"daten\":{\"BTR_D\":[{\"#BESTREG\":[{\"LOM\":1}]},{},{\"#BESTREG\":[{\"LOM\":2}]}]}}") << false
        << QList<quint64>{1, 2};
    QTest::newRow("element that is no object")
        << QByteArray("{\"daten\":{\"BTR_D\":[7,{\"#BESTREG\":[{\"LOM\":2}]}]}}") << false << QList<quint64>{2};
    QTest::newRow("#BESTREG is an object")
        << QByteArray("{\"daten\":{\"BTR_D\":[{\"#BESTREG\":{}}]}}") << false << QList<quint64>{};
    QTest::newRow("row that is no object is skipped")
        << QByteArray("{\"daten\":{\"BTR_D\":[{\"#BESTREG\":[{\"LOM\":1},[2],{\"LOM\":3}]}]}}") << false
        << QList<quint64>{1, 3};
}

void TestHitDataSource::answerShapes()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, loaded);
    QFETCH(QList<quint64>, kept);
    HitDataSource source(QString::fromUtf8(answer), DataSourceFilter(), nullptr);
    QCOMPARE(source.loadAnimals(), loaded);
    QCOMPARE(nationalIdsOf(source), kept);
}

// LOM as text or negative, GESCHL_R as 1.0 though it equals a valid code, RASSE and LOM5 with
// swapped types, and dates that are not text.
void TestHitDataSource::membersOfTheWrongType_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::newRow("LOM as text") << QByteArray("{\"LOM\":\"276000312345678\"}");
    QTest::newRow("LOM negative") << QByteArray("{\"LOM\":-1}");
    QTest::newRow("GESCHL_R with a fraction") << QByteArray("{\"GESCHL_R\":1.0}");
    QTest::newRow("RASSE as text") << QByteArray("{\"RASSE\":\"01\"}");
    QTest::newRow("LOM5 as a number") << QByteArray("{\"LOM5\":42}");
    QTest::newRow("GEB_DATR as a number") << QByteArray("{\"GEB_DATR\":20240305}");
    QTest::newRow("DAT_EIN as an array") << QByteArray("{\"DAT_EIN\":[]}");
}

void TestHitDataSource::membersOfTheWrongType()
{
    QFETCH(QByteArray, row);
    // The bad row follows a valid row with LOM 9, which shows that a type failure stops the load
    // but keeps what was read before it.
    const QByteArray answer = "{\"daten\":{\"BTR_D\":[{\"#BESTREG\":[{\"LOM\":9}," + row + "]}]}}";
    HitDataSource source(QString::fromUtf8(answer), DataSourceFilter(), nullptr);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^assertion failed: ")));
    QVERIFY(!source.loadAnimals());
    // What was read before stays until the source is destroyed; the leak check sees it released.
    QCOMPARE(nationalIdsOf(source), QList<quint64>{9});
}

// Empty text, text cut off inside an array, markup, and a valid value followed by extra text.
void TestHitDataSource::textThatIsNoJson_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("empty") << "";
    QTest::newRow("cut short") << "{\"daten\":{\"BTR_D\":[";
    QTest::newRow("an HTML page") << "<html><body>Wartung</body></html>";
    QTest::newRow("trailing text") << "{} x";
}

void TestHitDataSource::textThatIsNoJson()
{
    QFETCH(QString, answer);
    HitDataSource source(answer, DataSourceFilter(), nullptr);
    // Both the parse failure line and a parse error with a non-zero code must come; nothing is
    // read.
    QTest::ignoreMessage(QtWarningMsg, "RapidJson failed to parse the document:");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Parse error: [1-9][0-9]*$")));
    QVERIFY(!source.loadAnimals());
    QVERIFY(animalsOf(source).isEmpty());
}

// Each row is valid JSON but holds something the checks before parsing refuse. The long fraction
// is "2.0", 45 zeros and a 1, so 47 fraction digits against 40; the exponent has 10 digits against
// 5.
void TestHitDataSource::textsTheChecksRefuse_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a number the reader mishandles") << R"({"LOM": 2, "GESCHL_R": 1.0000000000e-2147483639})"
                                                    << "a number with an exponent of more than 5 digits";
    QTest::newRow("a long fraction") << "{\"LOM\": 2.0" + QString(45, '0') + "1}"
                                     << "a number with a fraction of more than 40 digits";
    QTest::newRow("an escaped zero") << R"({"LOM": 2, "LOM5": "00042\u0000junk"})"
                                     << "an escaped zero in a string";
    QTest::newRow("a member named twice") << R"({"LOM": 2, "LOM": 3})"
                                          << "the member name \"LOM\" twice in one object";
}

// The registry's answer is read as an unambiguous text: which of two values would be taken is not defined.
void TestHitDataSource::textsTheChecksRefuse()
{
    QFETCH(QString, row);
    QFETCH(QString, refusal);
    // The refused row follows a valid row with LOM 1; unlike a type failure, the refusal comes
    // before any row is read, so nothing is kept.
    HitDataSource source(R"({"daten":{"BTR_D":[{"#BESTREG":[{"LOM":1},)" + row + "]}]}}", DataSourceFilter(), nullptr);
    // The refusal is escaped so its quotes and spaces match literally; the offset may be any
    // decimal number.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Json text holds " + QRegularExpression::escape(refusal)
                                                          + " at offset [0-9]+ : registry answer$"));
    QTest::ignoreMessage(QtWarningMsg, "RapidJson failed to parse the document:");
    // The refusal is followed by the parser's own failure with error code 16.
    QTest::ignoreMessage(QtWarningMsg, "Parse error: 16");
    QVERIFY(!source.loadAnimals());
    QVERIFY(animalsOf(source).isEmpty());
}

// A successful load does not make the source writable: save() returns false.
void TestHitDataSource::writesNothingBack()
{
    HitDataSource source(answerOf({calf(1, 1, 9)}), DataSourceFilter(), nullptr);
    QVERIFY(source.loadAnimals());
    QVERIFY(!source.save());
}

QTEST_GUILESS_MAIN(TestHitDataSource)
#include "tst_hitdatasource.moc"
