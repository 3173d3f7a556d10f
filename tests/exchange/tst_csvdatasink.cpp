/*
 * Tests the CSV export sink, which writes four semicolon-separated files of one export into a
 * target directory: animals, ratings, temperatures and weights. Each file name is the kind, a dash
 * and a minute stamp. Each test builds device records with DeviceRecordBuilder and passes them to
 * write() with empty deregistration lists and device data. It then reads the files back and
 * compares them byte for byte. The static helpers writeScaledNumber and colourName are checked on
 * their own. The failure cases use a missing directory, a file name already taken by a directory,
 * and a file-size limit that forces short writes. Because names carry the current minute, tests
 * compare them with stamps taken just before and just after the write.
 */
#include "exchange/csvdatasink.h"

#include "model/deregistrations.h"
#include "model/devicedata.h"
#include "support/devicerecordbuilder.h"
#include "support/filesizelimit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The export kinds in the order the tests index them; the list of headers in the first test
// follows the same order.
const QStringList kinds = {"animals", "ratings", "temperatures", "weights"};

// Every header ends in CR LF like the rows, so the byte comparisons also check the line ends.
const QByteArray animalsHeader = "National-ID-Animal;Farm-ID-Animal;Transponder-ID;DateOfBirth;Sex;BirthWeight-Kg\r\n";
const QByteArray ratingsHeader =
    "National-ID-Animal;Farm-ID-Animal;Date;Time;ScoreCondition;ScoreFeedIntake;ScoreScours;ScoreRespiratory\r\n";
const QByteArray temperaturesHeader = "National-ID-Animal;Farm-ID-Animal;Date;Time;Temperature-Celsius\r\n";
const QByteArray weightsHeader = "National-ID-Animal;Farm-ID-Animal;Date;Time;Weight-Kg\r\n";

// The C locale keeps the digits ASCII whatever the system locale is, so the text matches the stamp
// in an exported name, as in animals-01-04-2020_08-15.csv.
QString timeStamp(const QDateTime& when)
{
    return QLocale::c().toString(when, QStringLiteral("dd-MM-yyyy_HH-mm"));
}

// A file that cannot be read yields a marker instead of an empty array, so a missing file never
// equals an expected empty content.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// The export's file of one kind, found by its prefix; the stamp must be the minute of the export.
QString exportedFile(const QString& directory, const QString& kind)
{
    // An absent file and two files of the same kind both give an empty path, which contentOf then
    // turns into the marker.
    const QStringList names = QDir(directory).entryList({kind + "-*.csv"}, QDir::Files);
    return names.size() == 1 ? QDir(directory).filePath(names.first()) : QString();
}

} // namespace

class TestCsvDataSink : public QObject
{
    Q_OBJECT

private slots:
    void writesOnlyHeaderLinesWithoutRecords();
    void writesCellsOfEveryFile();
    void scaledNumbersAreTheGeneralFormat();
    void colourName_data();
    void colourName();
    void refusesMissingTargetDirectory();
    void fileThatCannotBeOpenedLeavesNoFile();
    void shortWriteDiscardsOnlyThatFile();

private:
    // Default-constructed and shared by every test; no test adds a list or device data to them.
    const Deregistrations noLists;
    const DeviceData noDeviceData;
};

void TestCsvDataSink::writesOnlyHeaderLinesWithoutRecords()
{
    QTemporaryDir target;
    QVERIFY(target.isValid());
    // The stamps taken before and after bracket the write, so an export that crosses a change of
    // minute still matches one of them.
    const QString before = timeStamp(QDateTime::currentDateTime());
    CsvDataSink sink(target.path());
    QVERIFY(sink.write({}, noLists, noDeviceData));
    const QString after = timeStamp(QDateTime::currentDateTime());

    // Exactly four entries: no kind is missing and no extra file is written.
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 4);
    const QList<QByteArray> headers = {animalsHeader, ratingsHeader, temperaturesHeader, weightsHeader};
    QString stampOfAnimals;
    for (int i = 0; i < kinds.size(); ++i) {
        const QString path = exportedFile(target.path(), kinds[i]);
        QVERIFY2(!path.isEmpty(), qPrintable(kinds[i]));
        QCOMPARE(contentOf(path), headers[i]);
        const QRegularExpression pattern("^" + kinds[i] + "-([0-9]{2}-[0-9]{2}-[0-9]{4}_[0-9]{2}-[0-9]{2})\\.csv$");
        const QRegularExpressionMatch name = pattern.match(QFileInfo(path).fileName());
        QVERIFY2(name.hasMatch(), qPrintable(path));
        QVERIFY(name.captured(1) == before || name.captured(1) == after);
        if (i == 0)
            stampOfAnimals = name.captured(1);
        // Every file must carry the stamp of the animals file, so all four names come from one
        // moment even when the minute changes during the write.
        QCOMPARE(name.captured(1), stampOfAnimals);
    }
}

// Three animals handed in the device link's order (not sorted by farm ID), under TZ=Europe/Berlin.
void TestCsvDataSink::writesCellsOfEveryFile()
{
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    using B = DeviceRecordBuilder;

    // The expected rows below show the sex codes: 1 is written as F, 2 as ?, 5 as an empty cell
    // and the builder's empty header as M.
    animalHeader_t calf = B::emptyHeader();
    calf.naisId = 276000123456789ULL;
    calf.visualId = 17;
    calf.rfidID = 982000111222333ULL;
    calf.dateOfBirth = B::deviceSeconds(2020, 4, 1);
    calf.gender = 1;
    // Each measurement holds its time, the temperature in hundredths, the weight in thousandths
    // and then four scores. The one on the birth date gives the birth weight 35. A zero
    // temperature (2 April) and a zero or negative weight (3 and 4 April) produce no row.
    AnimalHeader* first = builder.add(4, calf,
                                      {
                                          B::measurement(B::deviceSeconds(2020, 4, 1, 8, 15), 3856, 35000, 2, 4, 6, 8),
                                          B::measurement(B::deviceSeconds(2020, 4, 2, 9, 30, 5), 0, 40000, 0, 2, 2, 2),
                                          B::measurement(B::deviceSeconds(2020, 4, 3, 18, 0), 3900, 0, 1, 3, 0, 9),
                                          B::measurement(B::deviceSeconds(2020, 4, 4, 6, 0), 3812, -5),
                                      });

    // Everything 0: the identifiers that mean "none" stay empty, the farm ID does not.
    animalHeader_t unnamed = B::emptyHeader();
    // Sex 5 leaves its cell empty, and a zero birth date still prints as 1970-01-01.
    unnamed.gender = 5;
    AnimalHeader* second = builder.add(9, unnamed);

    // First weighed the day after birth, once at a wall-clock time inside the spring gap of Central Europe.
    animalHeader_t late = B::emptyHeader();
    late.naisId = 276000999000001ULL;
    late.visualId = 3;
    late.gender = 2;
    // Born one second before midnight, the animal keeps 30 March as its birth date, and its
    // birth-weight cell stays empty.
    late.dateOfBirth = B::deviceSeconds(2024, 3, 30, 23, 59, 59);
    AnimalHeader* third = builder.add(2, late,
                                      {
                                          B::measurement(B::deviceSeconds(2024, 3, 31, 2, 30), 0, 42350),
                                          B::measurement(B::deviceSeconds(2024, 4, 2, 12, 0), 0, 1234567),
                                      });

    // Measurements the caller had loaded stay loaded; the ones the sink loads are released again.
    first->readDataSetsToMemory();
    // Precondition: the caller has loaded these four measurements before the write.
    QVERIFY(first->areDatasetsRead());

    QTemporaryDir target;
    QVERIFY(target.isValid());
    CsvDataSink sink(target.path());
    // The rows keep the order the records are handed in. Within one animal, the newest measurement
    // comes first.
    QVERIFY(sink.write({first, second, third}, noLists, noDeviceData));

    QVERIFY(first->areDatasetsRead());
    QCOMPARE(first->getNumberOfDatasets(), 4);
    // The third animal's measurements were loaded by the sink and are released again; the second
    // has none.
    QVERIFY(!third->areDatasetsRead());

    QCOMPARE(contentOf(exportedFile(target.path(), "animals")),
             animalsHeader
                 + "276000123456789;17;982000111222333;2020-04-01;F;35\r\n"
                   ";0;;1970-01-01;;\r\n"
                   "276000999000001;3;;2024-03-30;?;\r\n");
    // 2 April has a condition score of 0 and gets no ratings row, although its other scores are 2.
    // On 3 April, the scores 3, 0 and 9 are no colour and leave their cells empty.
    QCOMPARE(contentOf(exportedFile(target.path(), "ratings")),
             ratingsHeader
                 + "276000123456789;17;2020-04-03;18:00:00;None;;;\r\n"
                   "276000123456789;17;2020-04-01;08:15:00;Green;Yellow;Red;Blue\r\n");
    // 3856 hundredths becomes 38.56, and 3900 becomes 39 without trailing zeros.
    QCOMPARE(contentOf(exportedFile(target.path(), "temperatures")),
             temperaturesHeader
                 + "276000123456789;17;2020-04-04;06:00:00;38.12\r\n"
                   "276000123456789;17;2020-04-03;18:00:00;39\r\n"
                   "276000123456789;17;2020-04-01;08:15:00;38.56\r\n");
    // The wall-clock 02:30 of 31 March 2024 does not exist in Europe/Berlin and comes out as
    // 03:30. 1234567 thousandths is cut to six significant digits, 1234.57.
    QCOMPARE(contentOf(exportedFile(target.path(), "weights")),
             weightsHeader
                 + "276000123456789;17;2020-04-02;09:30:05;40\r\n"
                   "276000123456789;17;2020-04-01;08:15:00;35\r\n"
                   "276000999000001;3;2024-04-02;12:00:00;1234.57\r\n"
                   "276000999000001;3;2024-03-31;03:30:00;42.35\r\n");
}

// The cells of the measurement files are written without a floating-point formatter where they can be: every
// temperature and a spread of weights (rounded ones included) must come out as the general format writes them.
void TestCsvDataSink::scaledNumbersAreTheGeneralFormat()
{
    // No room is reserved for a terminator; the returned length bounds the text.
    char text[32];
    const auto check = [&](qint64 numerator, int decimals, double divisor) {
        const int length = CsvDataSink::writeScaledNumber(numerator, decimals, text, sizeof text);
        // The reference is the general format with six significant digits. For example, 999999999
        // thousandths is 999999.999 and becomes 1e+06, and 2147483647 becomes 2.14748e+06.
        const QByteArray expected = QString::number(double(numerator) / divisor, 'g', 6).toLatin1();
        if (QByteArray(text, length) != expected)
            QFAIL(qPrintable(QStringLiteral("%1 / %2: %3 instead of %4")
                                 .arg(numerator)
                                 .arg(divisor)
                                 .arg(QString::fromLatin1(text, length), QString::fromLatin1(expected))));
    };
    // Every value from 0 to 65535.
    for (qint64 temperature = 0; temperature <= 65535; ++temperature)
        check(temperature, 2, 100.0);
    // A step of 997 varies the last three digits over the whole range, up to 3000.
    for (qint64 weight = 0; weight < 3000000; weight += 997)
        check(weight, 3, 1000.0);
    for (qint64 weight : {1LL, 5LL, 999999LL, 1000000LL, 1234565LL, 999999999LL, 1000000000LL, 2147483647LL})
        check(weight, 3, 1000.0);
    // 38.56 needs five characters. A four-character buffer makes the function return 0, and a
    // five-character one is filled exactly, with no terminator.
    QCOMPARE(CsvDataSink::writeScaledNumber(3856, 2, text, 4), 0);
    QCOMPARE(CsvDataSink::writeScaledNumber(3856, 2, text, 5), 5);
}

void TestCsvDataSink::colourName_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // 1 and the even values 2 to 8 have names; 0, the odd values 3 to 9 and 255 give an empty
    // cell.
    QTest::newRow("0 not assessed") << 0 << QString();
    QTest::newRow("1") << 1 << "None";
    QTest::newRow("2") << 2 << "Green";
    QTest::newRow("3") << 3 << QString();
    QTest::newRow("4") << 4 << "Yellow";
    QTest::newRow("5") << 5 << QString();
    QTest::newRow("6") << 6 << "Red";
    QTest::newRow("7") << 7 << QString();
    QTest::newRow("8") << 8 << "Blue";
    QTest::newRow("9") << 9 << QString();
    QTest::newRow("255") << 255 << QString();
}

void TestCsvDataSink::colourName()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(CsvDataSink::colourName(static_cast<quint8>(value)), text);
}

void TestCsvDataSink::refusesMissingTargetDirectory()
{
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString missing = parent.filePath("missing");
    // The warning must appear with exactly this text. The sink creates nothing, not even the
    // missing directory, so the parent stays empty.
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Target directory \"" + missing + "\" does not exist."));
    CsvDataSink sink(missing);
    QVERIFY(!sink.write({}, noLists, noDeviceData));
    QVERIFY(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The third name is taken by a directory: none of the four files is written, and an earlier export stays.
void TestCsvDataSink::fileThatCannotBeOpenedLeavesNoFile()
{
    QTemporaryDir target;
    QVERIFY(target.isValid());
    QDir directory(target.path());
    const QDateTime now = QDateTime::currentDateTime();
    QStringList before;
    // The temperatures name is blocked for this minute and the next, so whichever minute the
    // export uses, its third file cannot be opened. The earlier animals files sit at the names the
    // new export would take.
    for (const QDateTime& minute : {now, now.addSecs(60)}) {
        QVERIFY(directory.mkdir("temperatures-" + timeStamp(minute) + ".csv"));
        QFile earlier(directory.filePath("animals-" + timeStamp(minute) + ".csv"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export\r\n");
    }
    before = directory.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    DeviceRecordBuilder builder;
    animalHeader_t header = DeviceRecordBuilder::emptyHeader();
    header.naisId = 276000000000001ULL;
    builder.add(1, header);

    QTest::ignoreMessage(QtWarningMsg, "Could not open files for writing.");
    CsvDataSink sink(target.path());
    QVERIFY(!sink.write(builder.records, noLists, noDeviceData));

    // No entry is added or removed: ratings and weights are not written either, and the earlier
    // animals files keep their text.
    QCOMPARE(directory.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    for (const QDateTime& minute : {now, now.addSecs(60)})
        QCOMPARE(contentOf(directory.filePath("animals-" + timeStamp(minute) + ".csv")), "earlier export\r\n");
}

// Files that grow past the limit are discarded with their warnings; the file that fits is still committed.
void TestCsvDataSink::shortWriteDiscardsOnlyThatFile()
{
    DeviceRecordBuilder builder;
    QVERIFY(builder.isValid());
    animalHeader_t header = DeviceRecordBuilder::emptyHeader();
    header.naisId = 276000000000001ULL;
    header.visualId = 1;
    std::vector<dataset_t> measurements;
    // Twenty measurements, one a day from 1 May, each with scores, a temperature and a weight,
    // make every measurement file far larger than 400 bytes.
    for (int day = 1; day <= 20; ++day)
        measurements.push_back(DeviceRecordBuilder::measurement(DeviceRecordBuilder::deviceSeconds(2021, 5, day), 3850,
                                                                40000 + day, 2, 2, 2, 2));
    builder.add(1, header, measurements);

    QTemporaryDir target;
    QVERIFY(target.isValid());
    CsvDataSink sink(target.path());
    // Each warning ends in a number that the test does not fix, so any digits are accepted.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write ratings csv file\\. [0-9]+$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write temperatures csv file\\. [0-9]+$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write weights csv file\\. [0-9]+$"));
    bool written = true;
    {
        // Kept in its own block so that the limit's lifetime ends before the files are read back.
        FileSizeLimit limit(400);
        QVERIFY(limit.isActive());
        written = sink.write(builder.records, noLists, noDeviceData);
    }
    // The write reports failure although the animals file was committed; one failed file fails the
    // whole write.
    QVERIFY(!written);

    const QStringList left = QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(left.size(), 1);
    // The animals file, a header and one row of about 115 bytes in all, fits under the limit; its
    // birth weight is empty because no measurement falls on the zero birth date.
    QVERIFY(left.first().startsWith("animals-"));
    QCOMPARE(contentOf(QDir(target.path()).filePath(left.first())),
             animalsHeader + "276000000000001;1;;1970-01-01;M;\r\n");
}

QTEST_GUILESS_MAIN(TestCsvDataSink)
#include "tst_csvdatasink.moc"
