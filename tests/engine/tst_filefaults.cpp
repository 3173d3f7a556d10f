// File faults end to end: target directories that cannot take a file, a disk that fills up while an export is
// written, and request files that are malformed, cut short or far too large. Each run must end with its documented
// exit code, keep the export file an earlier run left, leave no half-written file and leave the device as it was.
#include "support/faultrun.h"
#include "support/filecontent.h"
#include "support/filesizelimit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QJsonObject smallHerd(int animals, int measurements)
{
    return QJsonObject{{"herd", QJsonObject{{"animals", animals}, {"measurements", measurements}, {"seed", 5}}},
                       {"premisesId", 276091234567890.0}};
}

// Stops the simulator, when the run used it, and names what changed in its store.
bool stopDeviceIfUsed(FaultRun& run, bool usesDevice, QStringList& differences)
{
    if (!usesDevice)
        return true;
    if (!run.stopDevice())
        return false;
    differences = run.storeDifferences();
    return true;
}

// An export file as an earlier run left it.
const QByteArray earlierExport = "{\"earlier\": \"export, to be kept\"}\n";

} // namespace

class TestFileFaults : public QObject
{
    Q_OBJECT

private slots:
    void targetThatTakesNoFile_data();
    void targetThatTakesNoFile();
    void fullDiskKeepsEarlierExport_data();
    void fullDiskKeepsEarlierExport();
    void unusableRequestFile_data();
    void unusableRequestFile();
    void unusableImportFile_data();
    void unusableImportFile();
};

void TestFileFaults::targetThatTakesNoFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("exitCode");

    // /proc exists and is a directory, but nobody can create a file in it, root included.
    const QString proc = QStringLiteral("/proc");
    QTest::newRow("csv, /proc") << QStringList{"csv"} << proc << 11;
    QTest::newRow("csv-geburt, /proc") << QStringList{"csv-geburt"} << proc << 15;
    QTest::newRow("csv-zugang, /proc") << QStringList{"csv-zugang"} << proc << 15;
    // The JSON writers cannot create their file: the JSON tools' runtime error, exit 1.
    QTest::newRow("json, /proc") << QStringList{"json"} << proc << 1;
    QTest::newRow("json-export, /proc") << QStringList{"json-export", "-d"} << proc << 1;
    QTest::newRow("mock, /proc") << QStringList{"mock", "--mock-animals", "3"} << proc << 1;
    // A regular file where the directory should be.
    QTest::newRow("csv, a file") << QStringList{"csv"} << "file" << 11;
    QTest::newRow("json, a file") << QStringList{"json"} << "file" << 12;
    QTest::newRow("json-export, a file") << QStringList{"json-export", "-d"} << "file" << 13;
    QTest::newRow("csv-zugang, a file") << QStringList{"csv-zugang"} << "file" << 15;
    QTest::newRow("mock, a file") << QStringList{"mock", "--mock-animals", "3"} << "file" << 13;
}

void TestFileFaults::targetThatTakesNoFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, target);
    QFETCH(int, exitCode);

    FaultRun run;
    const bool usesDevice = arguments.first() != QLatin1String("mock");
    if (usesDevice)
        QVERIFY2(run.startDevice(smallHerd(4, 3)), qPrintable(run.lastError()));
    if (target == QLatin1String("file")) {
        target = QDir(run.targetDirectory()).filePath(QStringLiteral("not-a-directory"));
        QVERIFY(writeFile(target, earlierExport));
    }
    const ProgramResult result = run.run(arguments + QStringList{"--target-dir", target});
    QVERIFY(result.finished);
    const int code = FaultRun::fullExitCode(result);
    QStringList differences;
    QVERIFY2(stopDeviceIfUsed(run, usesDevice, differences), qPrintable(run.lastError()));
    run.report(QStringLiteral("file"), QString::fromUtf8(QTest::currentDataTag()), exitCode, code, differences.size());
    QVERIFY2(code == exitCode, result.out.constData());
    // Nothing was reset on the device, no notice lost.
    QCOMPARE(differences, QStringList());
    QCOMPARE(QDir(run.targetDirectory()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden),
             target.startsWith(run.targetDirectory()) ? QStringList{"not-a-directory"} : QStringList());
    if (target.startsWith(run.targetDirectory()))
        QCOMPARE(readFile(target), earlierExport);
    QCOMPARE(run.temporaryLeftovers(), QStringList());
    QCOMPARE(run.secretLeaks(), QStringList());
}

void TestFileFaults::fullDiskKeepsEarlierExport_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("earlierFiles");
    QTest::addColumn<int>("exitCode");

    // The plain CSV names carry the minute: the earlier ratings file is there for the minute the run starts in
    // and the next one.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList ratings;
    for (const QDateTime& minute : {now, now.addSecs(60)})
        ratings << QStringLiteral("ratings-%1.csv").arg(QLocale::c().toString(minute, "dd-MM-yyyy_HH-mm"));

    QTest::newRow("json") << QStringList{"json"} << QStringList{"animals.json"} << 12;
    QTest::newRow("json-export") << QStringList{"json-export", "-d"} << QStringList{"qv_exp.json"} << 13;
    QTest::newRow("csv") << QStringList{"csv"} << ratings << 11;
    QTest::newRow("mock") << QStringList{"mock", "--mock-animals", "40", "--mock-ratings", "20"}
                          << QStringList{"qv_mock.json"} << 13;
}

void TestFileFaults::fullDiskKeepsEarlierExport()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, earlierFiles);
    QFETCH(int, exitCode);

    FaultRun run;
    const bool usesDevice = arguments.first() != QLatin1String("mock");
    // Every export of this herd is larger than the limit below; the device's own files and traces are smaller.
    if (usesDevice)
        QVERIFY2(run.startDevice(smallHerd(12, 120)), qPrintable(run.lastError()));
    for (const QString& name : earlierFiles)
        QVERIFY(writeFile(QDir(run.targetDirectory()).filePath(name), earlierExport));

    ProgramResult result;
    {
        const FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.isActive());
        result = run.run(arguments + QStringList{"--target-dir", run.targetDirectory()});
    }
    QVERIFY(result.finished);
    const int code = FaultRun::fullExitCode(result);
    QStringList differences;
    QVERIFY2(stopDeviceIfUsed(run, usesDevice, differences), qPrintable(run.lastError()));
    run.report(QStringLiteral("file"), QStringLiteral("%1, disk full").arg(QTest::currentDataTag()), exitCode, code,
               differences.size());
    QVERIFY2(code == exitCode, result.out.constData());
    QCOMPARE(differences, QStringList());
    for (const QString& name : earlierFiles)
        QCOMPARE(readFile(QDir(run.targetDirectory()).filePath(name)), earlierExport);
    // What else is there is whole: the CSV files that did fit, never a save-file's temporary file.
    for (const QString& name : QDir(run.targetDirectory()).entryList(QDir::Files | QDir::Hidden)) {
        if (!earlierFiles.contains(name))
            QVERIFY2(name.endsWith(QLatin1String(".csv")) && !name.startsWith(QLatin1String("ratings-")),
                     qPrintable(name));
    }
    QCOMPARE(run.temporaryLeftovers(), QStringList());
    QCOMPARE(run.secretLeaks(), QStringList());
}

void TestFileFaults::unusableRequestFile_data()
{
    QTest::addColumn<QByteArray>("request");

    const QByteArray valid = R"({"version":"0.12.0","ratingsTimespan":{"start":"2020-01-01T00:00:00"}})";
    QTest::newRow("malformed") << QByteArray(R"({"version":"0.12.0",,})");
    QTest::newRow("cut short") << valid.left(valid.size() / 2);
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("version a number") << QByteArray(R"({"version":12})");
    // Far beyond what any request needs: refused without being taken in whole.
    QByteArray huge = R"({"version":"0.12.0","padding":")";
    huge += QByteArray(100 * 1024 * 1024, 'x');
    huge += "\"}";
    QTest::newRow("100 MB") << huge;
    // What the JSON reader would mishandle (its digit counters overflow), and what it would read one way of two.
    QTest::newRow("a number the reader mishandles") << QByteArray(R"({"version":1.0000000000e-2147483639})");
    QTest::newRow("a long fraction") << R"({"ratingsTimespan":{"start":-0.)" + QByteArray(45, '0') + "1}}";
    QTest::newRow("an escaped zero") << QByteArray(R"({"version":"0.12.0\u0000evil"})");
    QTest::newRow("a member named twice") << QByteArray(R"({"version":"0.11","version":"0.12.0"})");
}

void TestFileFaults::unusableRequestFile()
{
    QFETCH(QByteArray, request);

    FaultRun run;
    QVERIFY2(run.startDevice(smallHerd(4, 3)), qPrintable(run.lastError()));
    const QDir target(run.targetDirectory());
    QVERIFY(writeFile(target.filePath(QStringLiteral("qv_req.json")), request));
    QVERIFY(writeFile(target.filePath(QStringLiteral("qv_exp.json")), earlierExport));
    const ProgramResult result = run.run({"json-export", "--target-dir", run.targetDirectory()});
    QVERIFY(result.finished);
    const int code = FaultRun::fullExitCode(result);
    QVERIFY2(run.stopDevice(), qPrintable(run.lastError()));
    const QStringList differences = run.storeDifferences();
    run.report(QStringLiteral("file"), QStringLiteral("json-export, request file %1").arg(QTest::currentDataTag()), 13,
               code, differences.size());
    QVERIFY2(code == 13, result.out.right(2000).constData());
    QVERIFY(result.out.contains("Failure when writing file qv_exp.json."));
    QCOMPARE(readFile(target.filePath(QStringLiteral("qv_exp.json"))), earlierExport);
    QCOMPARE(target.entryList(QDir::Files | QDir::Hidden), (QStringList{"qv_exp.json", "qv_req.json"}));
    QCOMPARE(differences, QStringList());
    QCOMPARE(run.temporaryLeftovers(), QStringList());
    QCOMPARE(run.secretLeaks(), QStringList());
}

void TestFileFaults::unusableImportFile_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("importFile");
    QTest::addColumn<int>("exitCode");

    const QByteArray valid = FaultRun::importFileForHerd(3);
    QByteArray mistyped = valid;
    mistyped.replace("\"visualID\": 1001", "\"visualID\": \"1001\"");
    QByteArray huge = valid;
    huge.replace("\"version\"", "\"padding\": \"" + QByteArray(100 * 1024 * 1024, 'x') + "\", \"version\"");
    for (const QString& action : {QStringLiteral("json-import"), QStringLiteral("json-sync")}) {
        QTest::addRow("%s, malformed", qPrintable(action)) << action << QByteArray(R"({"animals":[{,]})") << 3;
        QTest::addRow("%s, cut short", qPrintable(action)) << action << valid.left(valid.size() / 2) << 3;
        QTest::addRow("%s, missing", qPrintable(action)) << action << QByteArray() << 3;
        QTest::addRow("%s, a value of the wrong type", qPrintable(action)) << action << mistyped << 3;
        // 100 MB in a member the schema does not know: refused at its name, without being read.
        QTest::addRow("%s, 100 MB", qPrintable(action)) << action << huge << 3;
    }
    // What the JSON reader would mishandle, or read one way of two; the actions take turns.
    const auto changed = [&valid](const QByteArray& from, const QByteArray& to) {
        QByteArray text = valid;
        const int at = text.indexOf(from);
        return text.replace(at, from.size(), to);
    };
    QTest::newRow("json-import, a number the reader mishandles")
        << QStringLiteral("json-import")
        << changed("\"multiple\": 1", "\"multiple\": 1, \"internal-id\": 1.0000000000e-2147483639") << 3;
    QTest::newRow("json-sync, an exponent longer than any value")
        << QStringLiteral("json-sync") << changed("\"visualID\": 1002", "\"visualID\": 1002E+0000000") << 3;
    QTest::newRow("json-import, an escaped zero")
        << QStringLiteral("json-import") << changed("2026-01-01T06:00:00", "2026-01-01T06:00:00\\u0000junk") << 3;
    QTest::newRow("json-sync, a member named twice")
        << QStringLiteral("json-sync") << changed("\"visualID\": 1001", "\"visualID\": 1001, \"visualID\": 5") << 3;
    QTest::newRow("json-import, two animal lists")
        << QStringLiteral("json-import") << changed("\"version\"", "\"animals\": [], \"version\"") << 3;
}

// An import file that cannot be used ends the run before anything is sent to the device.
void TestFileFaults::unusableImportFile()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, importFile);
    QFETCH(int, exitCode);

    FaultRun run;
    QVERIFY2(run.startDevice(smallHerd(4, 3)), qPrintable(run.lastError()));
    const QString path = QDir(run.targetDirectory()).filePath(QStringLiteral("qv_imp.json"));
    if (!importFile.isEmpty())
        QVERIFY(writeFile(path, importFile));
    const ProgramResult result = run.run({action, "--target-dir", run.targetDirectory()});
    QVERIFY(result.finished);
    const int code = FaultRun::fullExitCode(result);
    QVERIFY2(run.stopDevice(), qPrintable(run.lastError()));
    const QStringList differences = run.storeDifferences();
    run.report(QStringLiteral("file"), QString::fromUtf8(QTest::currentDataTag()), exitCode, code, differences.size());
    QVERIFY2(code == exitCode, result.out.right(2000).constData());
    QCOMPARE(differences, QStringList());
    QVERIFY(!run.device().received().contains("startAnimalImport"));
    QCOMPARE(readFile(path), importFile);
    QCOMPARE(run.temporaryLeftovers(), QStringList());
    QCOMPARE(run.secretLeaks(), QStringList());
}

QTEST_GUILESS_MAIN(TestFileFaults)
#include "tst_filefaults.moc"
