/*
 * Tests the two CSV sinks built on CsvHitDataSink: the birth sink and the purchase sink. Each sink
 * takes the internal IDs registered in a Deregistrations list, in that order, and looks up the
 * first device record with that ID. It writes the animals that have a national ID to its file: the
 * birth file when a mother's ID is set, the purchase file when it is not. The static helpers that
 * turn device values into cells and numbered file names are checked directly. Further tests cover
 * file naming, the case where nothing is accepted, failures that must leave no file, the German
 * text of the nothing-pending warning, and the JSON schema of the birth export settings.
 * initTestCase must register the resources before the last two tests run.
 */
#include "exchange/csvdatasink.h"
#include "exchange/csvhitbirthdatasink.h"
#include "exchange/csvpurchaseddatasink.h"

#include "model/deregistrations.h"
#include "model/devicedata.h"
#include "model/rapidjson.h"
#include "support/devicerecordbuilder.h"
#include "support/filesizelimit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

using B = DeviceRecordBuilder;

// Expected first lines of the two files: nine columns for births and seven for purchases, each
// ending in CR LF.
const QByteArray birthHeader = "BNR15;LOM;GEB_DATR;RASSE;GESCHL_R;GEB_VERL;VERBLEIB;MEHRLADR;LOM_MUT\r\n";
const QByteArray purchaseHeader = "LOM;ZUGA_DAT;Geburtsdatum;Geschlecht;Nutzung;Rasse;BNR15\r\n";
// Exact text of the warning logged when nothing is written; it is also the source text looked up
// in the translation test.
const char* const nothingPending = "No pending registration announcements for export found on Quorvel.";
// The premises number given to the sinks. It fills the first column of birth rows and the last
// column of purchase rows.
const quint64 premises = 276000000000042ULL;

QString timeStamp(const QDateTime& when)
{
    return QLocale::c().toString(when, QStringLiteral("dd-MM-yyyy_HH-mm"));
}

// The UTC date in the dd.MM.yyyy form of the purchase date cell; near midnight it can differ from
// the local date.
QString utcDate(const QDateTime& when)
{
    return when.toUTC().date().toString(QStringLiteral("dd.MM.yyyy"));
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

QStringList entriesOf(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

// The single file of the export with this prefix and the minute of the export.
QString exportedFile(const QString& directory, const QString& prefix)
{
    // The prefix ends in a dash. Anything other than exactly one match gives an empty path.
    const QStringList names = QDir(directory).entryList({prefix + "*.csv"}, QDir::Files);
    return names.size() == 1 ? QDir(directory).filePath(names.first()) : QString();
}

// One registration per internal ID, in the given order, which is the order of the written rows; an
// ID without a record, such as 99, matches nothing.
Deregistrations pending(const std::vector<uint>& internalIds)
{
    Deregistrations lists;
    for (uint id : internalIds)
        lists.addRegistration(DeregistrationEntry(id, 0));
    return lists;
}

// A nonzero mother's ID sends the animal to the birth file, and zero sends it to the purchase
// file.
animalHeader_t animal(quint64 naisId, quint64 naisIdMother)
{
    animalHeader_t header = B::emptyHeader();
    header.naisId = naisId;
    header.naisIdMother = naisIdMother;
    return header;
}

// Any kind other than "birth" gives the purchase sink.
std::unique_ptr<CsvHitDataSink> makeSink(const QString& kind, const QString& directory, quint64 premisesId)
{
    if (kind == "birth")
        return std::make_unique<CsvHitBirthDataSink>(directory, premisesId);
    return std::make_unique<CsvPurchasedDataSink>(directory, premisesId);
}

} // namespace

// Lets a data column hold std::vector<uint> so that QFETCH can read it back.
Q_DECLARE_METATYPE(std::vector<uint>)

class TestCsvHitDataSink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sexCode_data();
    void sexCode();
    void multipleBirthCode_data();
    void multipleBirthCode();
    void numberCells();
    void writesBirthRow();
    void fileNameHasAsciiDigits_data();
    void fileNameHasAsciiDigits();
    void routesPendingAnimals();
    void purchaseDateIsTheUtcDate();
    void nothingAcceptedWritesNoFile_data();
    void nothingAcceptedWritesNoFile();
    void refusesMissingTargetDirectory_data();
    void refusesMissingTargetDirectory();
    void existingFileIsNeverReplaced_data();
    void existingFileIsNeverReplaced();
    void numberedFileName_data();
    void numberedFileName();
    void fileThatCannotBeOpened();
    void shortWriteLeavesNoFile();
    void germanTextOfNothingPending();
    void geburtSchema_data();
    void geburtSchema();

private:
    const DeviceData noDeviceData;
};

// Resources compiled into a library must be registered before their :/ paths resolve. The
// translation and schema tests read from them.
void TestCsvHitDataSink::initTestCase()
{
    Q_INIT_RESOURCE(schemas);
    Q_INIT_RESOURCE(i18n);
}

void TestCsvHitDataSink::sexCode_data()
{
    QTest::addColumn<int>("sex");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("warning");
    // Sex 0 becomes "1" and sex 1 becomes "2". Sex 2 is a known value without a code. The warnings
    // must match character for character, doubled spaces included.
    QTest::newRow("male") << 0 << "1" << QString();
    QTest::newRow("female") << 1 << "2" << QString();
    QTest::newRow("not determined") << 2 << QString() << "Invalid DeviceBirthType:  2  (Unknown)!";
    QTest::newRow("3") << 3 << QString() << "Unknown DeviceBirthType:  3 !";
    QTest::newRow("5") << 5 << QString() << "Unknown DeviceBirthType:  5 !";
    QTest::newRow("255") << 255 << QString() << "Unknown DeviceBirthType:  255 !";
}

void TestCsvHitDataSink::sexCode()
{
    QFETCH(int, sex);
    QFETCH(QString, code);
    QFETCH(QString, warning);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QCOMPARE(CsvHitDataSink::sexCode(static_cast<quint8>(sex)), code);
}

void TestCsvHitDataSink::multipleBirthCode_data()
{
    QTest::addColumn<int>("birthType");
    QTest::addColumn<QString>("code");
    // For birth types 0 to 3 the code is the type plus one; 4 and 255 give an empty cell and a
    // warning.
    QTest::newRow("single") << 0 << "1";
    QTest::newRow("twins") << 1 << "2";
    QTest::newRow("triplets") << 2 << "3";
    QTest::newRow("quadruplets") << 3 << "4";
    QTest::newRow("4 (the model's default)") << 4 << QString();
    QTest::newRow("255") << 255 << QString();
}

void TestCsvHitDataSink::multipleBirthCode()
{
    QFETCH(int, birthType);
    QFETCH(QString, code);
    if (code.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QString("Unknown DeviceBirthType:  %1 !").arg(birthType)));
    QCOMPARE(CsvHitDataSink::multipleBirthCode(static_cast<quint8>(birthType)), code);
}

void TestCsvHitDataSink::numberCells()
{
    // A zero ID, breed, calving ease or destination means none and gives an empty cell. The
    // largest 64-bit ID prints in full. A moment one second before midnight keeps its date.
    QCOMPARE(CsvDataSink::idText(0), QString());
    QCOMPARE(CsvDataSink::idText(std::numeric_limits<quint64>::max()), QString("18446744073709551615"));
    QCOMPARE(CsvHitDataSink::dateText(0), QString("01.01.1970"));
    QCOMPARE(CsvHitDataSink::dateText(B::deviceSeconds(2020, 4, 1, 23, 59, 59)), QString("01.04.2020"));
    QCOMPARE(CsvHitDataSink::breedText(0), QString());
    QCOMPARE(CsvHitDataSink::breedText(65535), QString("65535"));
    QCOMPARE(CsvHitDataSink::calvingEaseText(0), QString());
    QCOMPARE(CsvHitDataSink::calvingEaseText(255), QString("255"));
    QCOMPARE(CsvHitDataSink::destinationText(0), QString());
    QCOMPARE(CsvHitDataSink::destinationText(7), QString("7"));
}

void TestCsvHitDataSink::writesBirthRow()
{
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    animalHeader_t calf = animal(12, 11);
    calf.dateOfBirth = 1585699200;
    calf.calvingEase = 2;
    calf.destinationOfCalf = 1;
    builder.add(3, calf);

    QTemporaryDir target;
    QVERIFY(target.isValid());
    const QDateTime before = QDateTime::currentDateTime();
    CsvHitBirthDataSink sink(target.path(), 5);
    QVERIFY(sink.write(builder.records, pending({3}), noDeviceData));
    const QDateTime after = QDateTime::currentDateTime();

    const QString file = exportedFile(target.path(), "hit-geburt-");
    QVERIFY(QFileInfo(file).fileName() == "hit-geburt-" + timeStamp(before) + ".csv"
            || QFileInfo(file).fileName() == "hit-geburt-" + timeStamp(after) + ".csv");
    // The row traced: premises 5 from the constructor, animal 12, birth date, an empty breed for
    // 0, sex code 1 from the empty header, ease 2, destination 1, multiple-birth code 1 and mother
    // 11.
    QCOMPARE(contentOf(file), birthHeader + "5;12;01.04.2020;;1;2;1;1;11\r\n");
    // The birth sink writes only its own file.
    QCOMPARE(entriesOf(target.path()).size(), 1);
}

void TestCsvHitDataSink::fileNameHasAsciiDigits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<quint64>("naisIdMother");
    QTest::newRow("birth") << "birth"
                           << "hit-geburt-" << quint64(11);
    QTest::newRow("purchase") << "purchase"
                              << "zugang-" << quint64(0);
}

// Also run under a locale with digits of its own: the name keeps the form the bulk import expects.
void TestCsvHitDataSink::fileNameHasAsciiDigits()
{
    QFETCH(QString, kind);
    QFETCH(QString, prefix);
    QFETCH(quint64, naisIdMother);
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    builder.add(3, animal(12, naisIdMother));
    QTemporaryDir target;
    QVERIFY(target.isValid());
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(makeSink(kind, target.path(), 5)->write(builder.records, pending({3}), noDeviceData));
    const QDateTime after = QDateTime::currentDateTime();

    const QString name = QFileInfo(exportedFile(target.path(), prefix)).fileName();
    // ASCII digits only, whatever digits the locale uses.
    const QRegularExpression form("^" + prefix + "[0-9]{2}-[0-9]{2}-[0-9]{4}_[0-9]{2}-[0-9]{2}\\.csv$");
    QVERIFY2(form.match(name).hasMatch(), qPrintable(name));
    QVERIFY(name == prefix + timeStamp(before) + ".csv" || name == prefix + timeStamp(after) + ".csv");
}

// Rows follow the registrations, each with the first record of its internal ID; the mother's ear tag decides
// between the two files and an animal without national ID goes to neither.
void TestCsvHitDataSink::routesPendingAnimals()
{
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    animalHeader_t calf = animal(276000000000101ULL, 276000000000900ULL);
    calf.gender = 1;
    calf.birthType = 2;
    calf.breed = 1;
    calf.dateOfBirth = B::deviceSeconds(2021, 3, 1);
    // Gender 1 gives sex code "2", and birth type 2 gives multiple-birth code "3"; ease and
    // destination stay empty.
    builder.add(1, calf);
    animalHeader_t bought = animal(276000000000202ULL, 0);
    bought.dateOfBirth = B::deviceSeconds(2020, 12, 24, 18, 0);
    bought.destinationOfCalf = 3;
    bought.breed = 1234;
    builder.add(2, bought);
    // Registered and with a mother, but without a national ID, so this animal is in neither file.
    builder.add(3, animal(0, 276000000000900ULL));
    builder.add(4, animal(276000000000404ULL, 276000000000900ULL)); // not pending
    animalHeader_t firstOfFive = animal(276000000000505ULL, 0);
    firstOfFive.gender = 1;
    builder.add(5, firstOfFive);
    builder.add(5, animal(276000000000506ULL, 276000000000900ULL)); // hidden behind the first record of id 5

    // ID 5 is registered before ID 2, so in the purchase file the row of 505 comes before that of
    // 202. ID 99 has no record.
    const Deregistrations lists = pending({5, 1, 99, 3, 2});
    QTemporaryDir target;
    QVERIFY(target.isValid());

    // Of the pending animals, only ID 1 has a mother's ID and a national ID.
    CsvHitBirthDataSink births(target.path(), premises);
    QVERIFY(births.write(builder.records, lists, noDeviceData));
    QCOMPARE(contentOf(exportedFile(target.path(), "hit-geburt-")),
             birthHeader + "276000000000042;276000000000101;01.03.2021;1;2;;;3;276000000000900\r\n");

    const QDateTime before = QDateTime::currentDateTimeUtc();
    CsvPurchasedDataSink purchases(target.path(), premises);
    QVERIFY(purchases.write(builder.records, lists, noDeviceData));
    const QDateTime after = QDateTime::currentDateTimeUtc();

    const QByteArray content = contentOf(exportedFile(target.path(), "zugang-"));
    QByteArray expected;
    // The purchase date is the UTC date at writing, so both the date before and the date after are
    // tried for a write that crosses midnight UTC. When neither matches, the last candidate shows
    // in the failure.
    for (const QDateTime& when : {before, after}) {
        const QByteArray date = utcDate(when).toLatin1();
        expected = purchaseHeader + "276000000000505;" + date + ";01.01.1970;2;;;276000000000042\r\n"
                   + "276000000000202;" + date + ";24.12.2020;1;3;1234;276000000000042\r\n";
        if (content == expected)
            break;
    }
    QCOMPARE(content, expected);
    // One birth file and one purchase file, nothing else.
    QCOMPARE(entriesOf(target.path()).size(), 2);
}

// Also run with the zones 14 hours ahead of and 12 hours behind UTC: at any moment at least one of them has a
// local date other than the UTC date.
void TestCsvHitDataSink::purchaseDateIsTheUtcDate()
{
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    builder.add(7, animal(276000000000707ULL, 0));

    QTemporaryDir target;
    QVERIFY(target.isValid());
    const QDateTime before = QDateTime::currentDateTimeUtc();
    CsvPurchasedDataSink sink(target.path(), premises);
    QVERIFY(sink.write(builder.records, pending({7}), noDeviceData));
    const QDateTime after = QDateTime::currentDateTimeUtc();

    // Splitting at LF gives the header, the row and an empty piece after the final CR LF, hence
    // three parts.
    const QList<QByteArray> lines = contentOf(exportedFile(target.path(), "zugang-")).split('\n');
    QCOMPARE(lines.size(), 3);
    const QStringList cells = QString::fromLatin1(lines[1]).split(';');
    // The second cell is the arrival date; the trailing CR stays on the last cell only.
    QCOMPARE(cells.size(), 7);
    QVERIFY2(cells[1] == utcDate(before) || cells[1] == utcDate(after),
             qPrintable(cells[1] + " while the local date is " + QDate::currentDate().toString("dd.MM.yyyy")));
}

void TestCsvHitDataSink::nothingAcceptedWritesNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<std::vector<uint>>("registrations");
    QTest::newRow("birth, no registrations") << "birth" << std::vector<uint>();
    QTest::newRow("purchase, no registrations") << "purchase" << std::vector<uint>();
    // The birth sink rejects 2 (no mother), 99 (no record) and 3 (no national ID); the purchase
    // sink rejects 1 because it has a mother.
    QTest::newRow("birth, only purchased and unknown animals") << "birth" << std::vector<uint>{2, 99, 3};
    QTest::newRow("purchase, only calves and unknown animals") << "purchase" << std::vector<uint>{1, 99, 3};
}

// No file and no failure, so that the pending notices are still reset; an earlier file of the name stays.
void TestCsvHitDataSink::nothingAcceptedWritesNoFile()
{
    QFETCH(QString, kind);
    QFETCH(std::vector<uint>, registrations);
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    builder.add(1, animal(276000000000101ULL, 276000000000900ULL));
    builder.add(2, animal(276000000000202ULL, 0));
    builder.add(3, animal(0, 0));

    QTemporaryDir target;
    QVERIFY(target.isValid());
    const QString prefix = kind == "birth" ? "hit-geburt-" : "zugang-";
    const QDateTime now = QDateTime::currentDateTime();
    for (const QDateTime& minute : {now, now.addSecs(60)}) {
        QFile earlier(QDir(target.path()).filePath(prefix + timeStamp(minute) + ".csv"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export\r\n");
    }
    const QStringList before = entriesOf(target.path());

    QTest::ignoreMessage(QtWarningMsg, nothingPending);
    std::unique_ptr<CsvHitDataSink> sink = makeSink(kind, target.path(), premises);
    QVERIFY(sink->write(builder.records, pending(registrations), noDeviceData));

    // The earlier files at both minutes' names are neither replaced nor joined by a numbered one.
    QCOMPARE(entriesOf(target.path()), before);
    for (const QString& name : before)
        QCOMPARE(contentOf(QDir(target.path()).filePath(name)), "earlier export\r\n");
}

void TestCsvHitDataSink::refusesMissingTargetDirectory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("birth") << "birth";
    QTest::newRow("purchase") << "purchase";
}

void TestCsvHitDataSink::refusesMissingTargetDirectory()
{
    QFETCH(QString, kind);
    DeviceRecordBuilder builder;
    // The mother's ID is chosen per kind so the animal would be accepted; the failure comes from
    // the directory alone.
    builder.add(1, animal(276000000000101ULL, kind == "birth" ? 276000000000900ULL : 0));
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString missing = parent.filePath("missing");

    QTest::ignoreMessage(QtWarningMsg, qPrintable("Target directory \"" + missing + "\" does not exist."));
    std::unique_ptr<CsvHitDataSink> sink = makeSink(kind, missing, premises);
    QVERIFY(!sink->write(builder.records, pending({1}), noDeviceData));
    // Nothing is created, not even the missing directory.
    QVERIFY(entriesOf(parent.path()).isEmpty());
}

void TestCsvHitDataSink::existingFileIsNeverReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("ending");
    // Numbers are tried from the plain name upward: a taken name gives "-2", then "-3", and a free
    // plain name is used even when "-2" is taken. A trailing slash marks a directory instead of a
    // file.
    QTest::newRow("birth, name taken") << "birth" << QStringList{".csv"} << "-2.csv";
    QTest::newRow("purchase, name taken") << "purchase" << QStringList{".csv"} << "-2.csv";
    QTest::newRow("two names taken") << "birth" << QStringList{".csv", "-2.csv"} << "-3.csv";
    QTest::newRow("only the second name taken") << "birth" << QStringList{"-2.csv"} << ".csv";
    QTest::newRow("a directory holds the name") << "purchase" << QStringList{".csv/"} << "-2.csv";
}

// A second export within the same minute: the earlier file's notices may already be reset on the device.
void TestCsvHitDataSink::existingFileIsNeverReplaced()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, taken);
    QFETCH(QString, ending);
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    builder.add(1, animal(276000000000101ULL, kind == "birth" ? 276000000000900ULL : 0));
    QTemporaryDir target;
    QVERIFY(target.isValid());
    const QDir dir(target.path());
    const QString prefix = kind == "birth" ? "hit-geburt-" : "zugang-";
    // Both the minute now and the next one, so that the test holds across a change of minute.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QDateTime& minute : {now, now.addSecs(60)}) {
        for (const QString& end : taken) {
            const QString name = prefix + timeStamp(minute) + end;
            if (name.endsWith('/')) {
                QVERIFY(dir.mkdir(name));
                continue;
            }
            QFile earlier(dir.filePath(name));
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier export\r\n");
        }
    }
    const QStringList before = entriesOf(target.path());

    QVERIFY(makeSink(kind, target.path(), premises)->write(builder.records, pending({1}), noDeviceData));

    QStringList added = entriesOf(target.path());
    for (const QString& name : before) {
        // removeOne drops each earlier entry and fails if one has vanished, so what remains is
        // exactly what the export added.
        QVERIFY(added.removeOne(name));
        if (QFileInfo(dir.filePath(name)).isFile())
            QCOMPARE(contentOf(dir.filePath(name)), "earlier export\r\n");
    }
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.first() == prefix + timeStamp(now) + ending
                 || added.first() == prefix + timeStamp(now.addSecs(60)) + ending,
             qPrintable(added.first()));
    // The new file starts with its header, not with the earlier text.
    QVERIFY(contentOf(dir.filePath(added.first())).startsWith(kind == "birth" ? birthHeader : purchaseHeader));
}

void TestCsvHitDataSink::numberedFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("numbered");
    // Number 1 leaves the name unchanged. From 2 on, "-n" goes before ".csv", and a name without a
    // dot gets it at the end.
    QTest::newRow("first") << "hit-geburt-16-12-2026_11-17.csv" << 1 << "hit-geburt-16-12-2026_11-17.csv";
    QTest::newRow("second") << "hit-geburt-16-12-2026_11-17.csv" << 2 << "hit-geburt-16-12-2026_11-17-2.csv";
    QTest::newRow("tenth") << "zugang-16-12-2026_11-17.csv" << 10 << "zugang-16-12-2026_11-17-10.csv";
    QTest::newRow("no ending") << "name" << 2 << "name-2";
}

void TestCsvHitDataSink::numberedFileName()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QFETCH(QString, numbered);
    QCOMPARE(CsvHitDataSink::numberedFileName(name, number), numbered);
}

void TestCsvHitDataSink::fileThatCannotBeOpened()
{
#ifdef Q_OS_UNIX
    DeviceRecordBuilder builder;
    builder.add(1, animal(276000000000101ULL, 276000000000900ULL));
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    // A directory whose path leaves no room for the file's name: creating the file fails even for root.
    QString target = parent.path();
    // Each step appends a slash and up to 200 'd', sized by 4060 minus the current length minus
    // one for the slash, so the path never grows past 4060 characters.
    while (target.size() < 4060)
        target += "/" + QString(qMin(200, 4060 - target.size() - 1), 'd');
    // mkpath creates every level of the deep path.
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QFileInfo(target).isDir());

    // Depending on the file system the temporary file gets its name when it is opened or when it is placed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not (open files for writing\\.|write file .*)$"));
    CsvHitBirthDataSink sink(target, premises);
    QVERIFY(!sink.write(builder.records, pending({1}), noDeviceData));
    // Neither the file nor a leftover temporary file is in the directory.
    QVERIFY(entriesOf(target).isEmpty());
#else
    QSKIP("needs the POSIX limit of path lengths");
#endif
}

// A file that does not fit (a full disk, here a file-size limit) is discarded instead of left truncated.
void TestCsvHitDataSink::shortWriteLeavesNoFile()
{
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    std::vector<uint> ids;
    // Twenty registered calves, each with a mother, make a birth file far larger than 300 bytes.
    for (uint id = 1; id <= 20; ++id) {
        builder.add(id, animal(276000000000100ULL + id, 276000000000900ULL));
        ids.push_back(id);
    }
    QTemporaryDir target;
    QVERIFY(target.isValid());
    CsvHitBirthDataSink sink(target.path(), premises);

    // This warning has two spaces before its number.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write animal csv file\\.  [0-9]+$"));
    bool written = true;
    {
        // Kept in its own block so that the limit's lifetime ends before the directory is checked.
        FileSizeLimit limit(300);
        QVERIFY(limit.isActive());
        written = sink.write(builder.records, pending(ids), noDeviceData);
    }
    QVERIFY(!written);
    // No truncated or temporary file is left behind.
    QVERIFY(entriesOf(target.path()).isEmpty());
}

void TestCsvHitDataSink::germanTextOfNothingPending()
{
    QTranslator translator;
    // Loads the compiled translation from the resources registered in initTestCase.
    QVERIFY(translator.load(":/i18n/qvSynchronizer_de.qm"));
    // translate gives an empty string when the context or the source text does not match, so this
    // also pins the class context and the exact warning text.
    QCOMPARE(translator.translate("CsvHitDataSink", nothingPending),
             QString::fromUtf8("Auf dem Quorvel wurden keine ausstehenden Bewegungsmeldungen gefunden."));
}

void TestCsvHitDataSink::geburtSchema_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("valid");
    // The config is optional; bnr15 must be an integer from 1 to 999999999999999, and the
    // auto-clear setting must be exactly "yes" or "no".
    QTest::newRow("empty object") << QByteArray("{}") << true;
    QTest::newRow("empty config") << QByteArray(R"({"config": {}})") << true;
    QTest::newRow("full config") << QByteArray(
        R"({"config": {"bnr15": 276000000000001, "auto-clear-birth-notifications": "yes"}})")
                                 << true;
    QTest::newRow("bnr15 lowest") << QByteArray(R"({"config": {"bnr15": 1}})") << true;
    QTest::newRow("bnr15 highest") << QByteArray(R"({"config": {"bnr15": 999999999999999}})") << true;
    QTest::newRow("no") << QByteArray(R"({"config": {"auto-clear-birth-notifications": "no"}})") << true;
    QTest::newRow("bnr15 0") << QByteArray(R"({"config": {"bnr15": 0}})") << false;
    QTest::newRow("bnr15 16 digits") << QByteArray(R"({"config": {"bnr15": 1000000000000000}})") << false;
    QTest::newRow("bnr15 fraction") << QByteArray(R"({"config": {"bnr15": 276000000000001.5}})") << false;
    QTest::newRow("bnr15 text") << QByteArray(R"({"config": {"bnr15": "276000000000001"}})") << false;
    QTest::newRow("auto-clear other text")
        << QByteArray(R"({"config": {"auto-clear-birth-notifications": "Yes"}})") << false;
    QTest::newRow("auto-clear boolean") << QByteArray(R"({"config": {"auto-clear-birth-notifications": true}})")
                                        << false;
    QTest::newRow("config not an object") << QByteArray(R"({"config": 5})") << false;
    // Keys the schema does not know are rejected, and the top level must be an object.
    QTest::newRow("unknown key") << QByteArray(R"({"config": {"bnr": 5}})") << false;
    QTest::newRow("not an object") << QByteArray("[]") << false;
}

// Nothing loads this schema; it must still be a sound schema of the settings it describes.
void TestCsvHitDataSink::geburtSchema()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, valid);
    QFile file(":/resources/qv_schema_csv_geburt.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray schemaText = file.readAll();
    rapidjson::Document schemaJson;
    // The schema itself must be well-formed JSON before it can be compiled.
    QVERIFY(!schemaJson.Parse(schemaText.constData(), schemaText.size()).HasParseError());
    const rapidjson::SchemaDocument schema(schemaJson);

    rapidjson::Document instance;
    // Every document in the data parses, so only the schema decides whether it is valid.
    QVERIFY(!instance.Parse(document.constData(), document.size()).HasParseError());
    rapidjson::SchemaValidator validator(schema);
    // Accept walks the instance through the validator and returns whether it conforms.
    QCOMPARE(instance.Accept(validator), valid);
}

QTEST_GUILESS_MAIN(TestCsvHitDataSink)
#include "tst_csvhitdatasink.moc"
