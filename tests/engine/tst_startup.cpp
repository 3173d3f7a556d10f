// The program frame seen from outside: command line, exit codes, log file, translation and the clean-up of the
// run's temporary directory, all by running the real binary.
#include "support/programrunner.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Anchored at both ends: a UTC time stamp ending in Z, the INFO tag and exactly version 0.9.12,
// with nothing after it.
const QRegularExpression
    firstLogLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\|INFO\\|Version: 0\\.9\\.12$"));
// The same time stamp without a level tag, set in front of the expected text of later log lines
// through arg.
const QString timeStampPattern = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");

// A file that cannot be opened yields an empty list. Empty lines are dropped, so a trailing
// newline adds no line.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private:
    // Every run gets a working directory and a system temporary directory of its own.
    struct Run
    {
        // work and tmp are declared before runner and so are built first; runner takes work.path()
        // in its initializer.
        QTemporaryDir work;
        QTemporaryDir tmp;
        ProgramRunner runner{work.path()};
        // Each run gets a TMPDIR of its own, so leftTempDirs sees only what this run left behind.
        Run() { runner.setEnvironmentValue(QStringLiteral("TMPDIR"), tmp.path()); }
        // The log file is looked for in the working directory.
        QString logPath() const { return work.filePath(QStringLiteral("qv_synchronizer.log")); }
        QStringList leftTempDirs() const
        {
            // Only directories matching qvSynchronizer-* count.
            return QDir(tmp.path()).entryList({QStringLiteral("qvSynchronizer-*")}, QDir::Dirs);
        }
        // A run that ends through the exit function without a device: its temporary directory cannot be made
        // (not even root can create one inside the proc file system).
        ProgramResult runWithoutTempDir(const QStringList& arguments)
        {
            // The override stays on this runner, so later runs of the same Run also get /proc as
            // TMPDIR.
            runner.setEnvironmentValue(QStringLiteral("TMPDIR"), QStringLiteral("/proc"));
            return runner.run(arguments);
        }
    };

private slots:
    void parserEnds_data();
    void parserEnds();
    void exitLineGoesToConsoleAndLog();
    void logIsTruncatedOnNextStart();
    void levelTagsOnlyWithDebugEnabled();
    void germanTexts();
    void runGoesOnWithoutLogFile();
};

void TestStartup::parserEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("inStdout");
    QTest::addColumn<QStringList>("notInStdout");
    QTest::addColumn<QString>("inStderr");

    // A text of the general help, used to tell it apart from the help of one action.
    const QString generalHelp = QStringLiteral("The action to perform:");
    // The general help lists --sync-time but not --target-dir, an option of the csv action.
    QTest::newRow("no arguments") << QStringList{} << 1 << QStringList{generalHelp, "--sync-time"}
                                  << QStringList{"--target-dir"} << QString();
    QTest::newRow("help without action") << QStringList{"--help"} << 1 << QStringList{generalHelp} << QStringList{}
                                         << QString();
    QTest::newRow("version without action") << QStringList{"--version"} << 0 << QStringList{"qvSynchronizer 0.9.12"}
                                            << QStringList{generalHelp} << QString();
    // Action words are matched case by case: CSV is not csv.
    QTest::newRow("action in capitals") << QStringList{"CSV"} << 1 << QStringList{generalHelp} << QStringList{}
                                        << QString();
    // The version option wins over an unknown action word and ends with 0.
    QTest::newRow("unknown action with version")
        << QStringList{"nope", "-v"} << 0 << QStringList{"qvSynchronizer 0.9.12"} << QStringList{} << QString();
    QTest::newRow("version with action") << QStringList{"csv", "--version"} << 0 << QStringList{"qvSynchronizer 0.9.12"}
                                         << QStringList{} << QString();
    QTest::newRow("help of csv") << QStringList{"csv", "--help"} << 0
                                 << QStringList{"--target-dir <path>", "--quorvel-port <COMX>",
                                                "The directory to save the CSV files in",
                                                "Save animal data of Quorvel to CSV file"}
                                 << QStringList{generalHelp} << QString();
    QTest::newRow("help of tevik") << QStringList{"tevik", "-h"} << 0
                                   << QStringList{"--database-ip <ip>", "--database-port <port>", "--sync-upstream",
                                                  "--database-name <name>"}
                                   << QStringList{} << QString();
    // The double space is part of the expected help text.
    QTest::newRow("help of json-export") << QStringList{"json-export", "--help"} << 0
                                         << QStringList{"The directory where the  export file is placed",
                                                        "--default-request"}
                                         << QStringList{} << QString();
    QTest::newRow("help of mock") << QStringList{"mock", "--help"} << 0
                                  << QStringList{"--mock-animals <animals>", "--mock-id-offset <offset>"}
                                  << QStringList{} << QString();
    // --test is accepted yet not listed in the help.
    QTest::newRow("test option is hidden")
        << QStringList{"hi-tier-import", "--help"} << 0
        << QStringList{"--min-age <days>", "--date-entrance <dd.mm.yyyy>", "--female-only"}
        << QStringList{"--test", "default test user"} << QString();
    QTest::newRow("hidden test option is accepted") << QStringList{"hi-tier-import", "--test", "--help"} << 0
                                                    << QStringList{"--min-age"} << QStringList{} << QString();
    QTest::newRow("option of another action")
        << QStringList{"json-export", "--mock-animals", "5"} << 1 << QStringList{} << QStringList{}
        << QStringLiteral("qvSynchronizer: Unknown option 'mock-animals'.");
    QTest::newRow("missing option value") << QStringList{"csv", "--target-dir"} << 1 << QStringList{} << QStringList{}
                                          << QStringLiteral("qvSynchronizer: Missing value after '--target-dir'.");
    // COM3 is taken as the action word, an unknown one, so the general help is shown with 1.
    QTest::newRow("port value before the action")
        << QStringList{"-s", "COM3", "csv"} << 1 << QStringList{generalHelp} << QStringList{} << QString();
    // Here csv, though meant as the port value, becomes the action word, and the help of csv is
    // shown.
    QTest::newRow("port value taken as action word")
        << QStringList{"-s", "csv", "--help"} << 0 << QStringList{"--target-dir"} << QStringList{} << QString();
    // An attached value leaves csv as the first free word.
    QTest::newRow("attached port value before the action") << QStringList{"--quorvel-port=COM3", "csv", "--help"} << 0
                                                           << QStringList{"--target-dir"} << QStringList{} << QString();
}

void TestStartup::parserEnds()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, inStdout);
    QFETCH(QStringList, notInStdout);
    QFETCH(QString, inStderr);

    Run run;
    const ProgramResult result = run.runner.run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    const QString out = QString::fromUtf8(result.out);
    for (const QString& text : inStdout)
        QVERIFY2(out.contains(text), qPrintable(text + " missing in:\n" + out));
    for (const QString& text : notInStdout)
        QVERIFY2(!out.contains(text), qPrintable(text + " unexpected in:\n" + out));
    if (!inStderr.isEmpty())
        QVERIFY2(QString::fromUtf8(result.err).contains(inStderr), result.err.constData());
    // Ends the parser takes itself must not print the exit line.
    QVERIFY2(!out.contains(QStringLiteral("Exiting program")), "the parser's own ends write no exit line");
    QCOMPARE(run.leftTempDirs(), QStringList());
    // The log file is opened before the command line is read: it holds only its first line.
    const QStringList log = readLines(run.logPath());
    // Exactly one line, whichever way the parser ended.
    QCOMPARE(log.size(), 1);
    QVERIFY(firstLogLine.match(log.first()).hasMatch());
}

// With TMPDIR at /proc the run ends with 5 before any device is reached.
void TestStartup::exitLineGoesToConsoleAndLog()
{
    Run run;
    const ProgramResult result = run.runWithoutTempDir({QStringLiteral("csv")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 5);
    // The directory name is printed empty, and stdout carries nothing but these two lines.
    QCOMPARE(QString::fromUtf8(result.out),
             QStringLiteral("Temporary directory '' could not be accessed.\nExiting program, return code: 5.\n"));

    const QStringList log = readLines(run.logPath());
    QCOMPARE(log.size(), 3);
    QVERIFY2(firstLogLine.match(log.at(0)).hasMatch(), qPrintable(log.at(0)));
    // Without debug output the messages have no level tag: the text follows the time stamp
    // directly and ends with an empty " (:0, )" context.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^%1Temporary directory '' could not be accessed\\. \\(:0, \\)$").arg(timeStampPattern))
                 .match(log.at(1))
                 .hasMatch(),
             qPrintable(log.at(1)));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^%1Exiting program, return code: 5\\. \\(:0, \\)$").arg(timeStampPattern))
            .match(log.at(2))
            .hasMatch(),
        qPrintable(log.at(2)));
}

// The first run leaves a log of its own; the appended marker line then shows whether the next
// start empties the file.
void TestStartup::logIsTruncatedOnNextStart()
{
    Run run;
    run.runWithoutTempDir({QStringLiteral("csv")});
    QFile log(run.logPath());
    QVERIFY(log.open(QIODevice::Append));
    log.write("marker of the previous run\n");
    log.close();

    const ProgramResult second = run.runner.run({QStringLiteral("--version")});
    QCOMPARE(second.exitCode, 0);
    const QStringList lines = readLines(run.logPath());
    // Only the new first line is left, so the file was truncated and not appended to.
    QCOMPARE(lines.size(), 1);
    QVERIFY(firstLogLine.match(lines.first()).hasMatch());
}

void TestStartup::levelTagsOnlyWithDebugEnabled()
{
    Run run;
    // Debug output on: stdout gets the version and action lines, and the log lines get level tags.
    run.runner.setEnvironmentValue(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    const ProgramResult result = run.runWithoutTempDir({QStringLiteral("json")});
    QCOMPARE(result.exitCode, 5);
    const QString out = QString::fromUtf8(result.out);
    QVERIFY2(out.contains(QStringLiteral("Version: 0.9.12\nAction: json\n")), qPrintable(out));

    const QStringList log = readLines(run.logPath());
    // Three lines as without debug, now the third with the WARNING tag.
    QCOMPARE(log.size(), 3); // debug and info never reach the file
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^%1\\|WARNING\\|Exiting program, return code: 5\\. \\(:0, \\)$").arg(timeStampPattern))
                 .match(log.at(2))
                 .hasMatch(),
             qPrintable(log.at(2)));
}

void TestStartup::germanTexts()
{
    Run run;
    // A German locale switches the console, the log and the help texts.
    run.runner.setEnvironmentValue(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    const ProgramResult result = run.runWithoutTempDir({QStringLiteral("csv")});
    QCOMPARE(result.exitCode, 5);
    const QString out = QString::fromUtf8(result.out);
    QVERIFY2(out.contains(QStringLiteral("Programm wurde mit Rückgabewert 5 beendet.")), qPrintable(out));
    // The umlaut is found in the log only if the file is written as UTF-8.
    QVERIFY2(readLines(run.logPath()).last().contains(QStringLiteral("Programm wurde mit Rückgabewert 5 beendet.")),
             "the log file is UTF-8 throughout");

    const ProgramResult help = run.runner.run({QStringLiteral("mock"), QStringLiteral("--help")});
    // The translation reaches the placeholders of the help as well.
    QVERIFY(QString::fromUtf8(help.out).contains(QStringLiteral("--mock-id-offset <Versatz>")));
}

void TestStartup::runGoesOnWithoutLogFile()
{
    // Not even root can create a file in a directory of the proc file system.
    ProgramRunner runner(QStringLiteral("/proc"));
    // With TMPDIR at /proc too, the run ends with 5 as in the other tests, now with no log file at
    // all.
    runner.setEnvironmentValue(QStringLiteral("TMPDIR"), QStringLiteral("/proc"));
    const ProgramResult result = runner.run({QStringLiteral("csv")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 5);
    // Without the handler, Qt's default output carries the messages.
    QVERIFY2(QString::fromUtf8(result.err).contains(QStringLiteral("Exiting program, return code: 5.")),
             result.err.constData());
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
