/*
 * Runs the device session against a DeviceSimulator on a pseudo-terminal and checks its return
 * values, result codes, warnings and the device's own record of each exchange. Each test describes
 * the device as a JSON scenario, optionally with faults built by fault() and withFaults(). init
 * gives every test a fresh working folder, encoding settings and simulator. startDevice points
 * serialPortName at the simulator's port, and the first instance() call opens the session.
 * endSessionAndCheckTraces destroys the session, waits for its closing endSync and compares both
 * trace files with what the simulator recorded for its one session.
 */
#include "device/filelayer.h"
#include "device/quorveldatasource.h"
#include "device/transportencoding.h"
#include "model/runinterruption.h"
#include "model/temperaturethresholds.h"
#include "support/devicesimulator.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include <pthread.h>

namespace {

// Warnings are captured only from these two categories, so the exact texts the tests compare come
// from the session and the interruption code alone.
const char* const sessionCategory = "tevnet.qvSynchronizer.qvtarget.quorveldatasource";
const char* const interruptionCategory = "tevnet.qvSynchronizer.qvtools.runinterruption";

// Global because the handler is a plain function; init clears it, so each test sees only its own
// warnings.
QStringList capturedWarnings;
QtMessageHandler previousHandler = nullptr;

// Appends warnings of the two categories, then passes every message except debug ones to the
// handler that was installed before. Debug output is therefore swallowed entirely.
void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg
        && (qstrcmp(context.category, sessionCategory) == 0 || qstrcmp(context.category, interruptionCategory) == 0))
        capturedWarnings << message;
    if (type != QtDebugMsg && previousHandler)
        previousHandler(type, context, message);
}

// A file that cannot be opened reads as an empty array, so a trace that was never written compares
// equal to an empty expectation.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Maps each *.bin file directly in the simulator's device folder to its contents. The listing does
// not descend, so the calf table under calfdreg/ is read separately where a test needs it.
QMap<QString, QByteArray> deviceFiles(const DeviceSimulator& sim)
{
    QMap<QString, QByteArray> files;
    const QDir dir(sim.deviceFilesDirectory());
    for (const QString& name : dir.entryList({"*.bin"}, QDir::Files))
        files.insert(name, readFile(dir.filePath(name)));
    return files;
}

// The options are copied first, so command and kind overwrite any same-named option.
QJsonObject fault(const QString& command, const QString& kind, const QJsonObject& options = QJsonObject())
{
    QJsonObject f = options;
    f["command"] = command;
    f["kind"] = kind;
    return f;
}

// Replaces any faults array the scenario already holds.
QJsonObject withFaults(QJsonObject scenario, const QJsonArray& faults)
{
    scenario["faults"] = faults;
    return scenario;
}

// A revision-4 file whose header length the program cannot use: one that claims more bytes than a file can hold
// (the default), or one that ends before the revision's own fields.
QString unusableAnimalFile(quint16 headerLength = 0xFFFF)
{
    // A 64-byte zeroed file: byte 0 holds the revision, bytes 1 and 2 the header length high byte
    // first. For 40 that gives 0x00 and 0x28. The scenario carries the file as base64 text.
    QByteArray file(64, '\0');
    file[0] = 4;
    file[1] = char(headerLength >> 8);
    file[2] = char(headerLength & 0xFF);
    return QString::fromLatin1(file.toBase64());
}

QJsonObject calfRow(int year, int deregistrations, int deaths)
{
    return QJsonObject{{"year", year}, {"deregistrations", deregistrations}, {"deaths", deaths}};
}

// Warnings that name the port name serialPortName.
QString expand(const QString& warning)
{
    // Texts without a %1 are returned unchanged, so one helper serves every warning column,
    // whether or not it names the port.
    return warning.contains(QLatin1String("%1")) ? warning.arg(serialPortName) : warning;
}

} // namespace

using Faults = QJsonArray;
// Lets data columns hold QJsonArray and QJsonObject values. Faults is only an alias and needs no
// declaration of its own.
Q_DECLARE_METATYPE(QJsonArray)
Q_DECLARE_METATYPE(QJsonObject)

// The device session against the simulated device on a pseudo-terminal: connection, every command with its
// answer variants, the whole-store transfers with their result codes, and the trace files.
class TestQuorvelDataSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connection_data();
    void connection();
    void connectionToMissingPort();
    void singleCommands_data();
    void singleCommands();
    void mistypedMemberRaises_data();
    void mistypedMemberRaises();
    void thresholds_data();
    void thresholds();
    void timeoutThenGoodAnswer();
    void lateAnswerIsNotTheNextAnswer_data();
    void lateAnswerIsNotTheNextAnswer();
    void answerWaitingBeforeRequestIsDropped();
    void lineClosedMidSession();
    void oversizedAnswerIsRefused();
    void piecewiseAnswers_data();
    void piecewiseAnswers();
    void exportCodes_data();
    void exportCodes();
    void exportWithWrongRootRaises();
    void exportGoesOnWithoutDeviceTime();
    void failedAnimalExportSendsNoCalfRequest();
    void closedPortCodes();
    void importCodes_data();
    void importCodes();
    void importOfEmptyStore();
    void importStopsAtThirdAnimal();
    void interruptionWaitsForWriteBack();
    void interruptionBeforeWriteBackSendsNothing();
    void unconvertibleFileIsNotSent_data();
    void unconvertibleFileIsNotSent();
    void herdOverTheDeviceMaximum_data();
    void herdOverTheDeviceMaximum();
    void writeBackSendsWhatWasPrepared();
    void drainFailure_data();
    void drainFailure();
    void unchangedWriteBack_data();
    void unchangedWriteBack();
    void lookupsFollowTheStore();
    void devicePrintfCutsLongText();

private:
    // Defaults give a generated herd of 3 animals with 5 measurements each, unless the scenario
    // supplies its own herd or animal list.
    bool startDevice(const QJsonObject& scenario = QJsonObject(), const QString& meta = QString(), int animals = 3,
                     int measurements = 5);
    QuorvelDataSource* connectSession();
    void endSessionAndCheckTraces();
    // Matches a whole captured message exactly, not a part of one.
    bool warned(const QString& text) const { return capturedWarnings.contains(text); }

    // A new temporary folder per test; it holds the trace files and the store.
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<DeviceSimulator> sim;
    // Restored in cleanup before the temporary folder is removed, so the process never stays
    // inside a deleted folder.
    QString originalDirectory;
};

void TestQuorvelDataSource::initTestCase()
{
    originalDirectory = QDir::currentPath();
    // Installed once for the whole run; the previous handler is kept so messages still reach the
    // normal output.
    previousHandler = qInstallMessageHandler(captureMessages);
}

void TestQuorvelDataSource::init()
{
    capturedWarnings.clear();
    work.reset(new QTemporaryDir());
    QVERIFY(work->isValid());
    // The session writes its trace files into the current directory and its store into the working directory.
    QVERIFY(QDir::setCurrent(work->path()));
    // The store folder lies inside the per-test folder and is made before any session exports into
    // it.
    workDirectory = work->path();
    animalsDirectory = work->filePath("animals");
    QVERIFY(QDir().mkpath(animalsDirectory));
    // Tests may change encoding and compression, so each test starts again from 1 and 1.
    setEncodingType(1);
    setCompressionType(1);
    // Drops the thresholds singleton, so a test sees the defaults rather than values read by an
    // earlier test.
    TemperatureThresholds::destroyInstance();
    sim.reset(new DeviceSimulator());
}

void TestQuorvelDataSource::cleanup()
{
    // The session is destroyed while the simulator still runs. Tests that never call
    // endSessionAndCheckTraces end their session here.
    QuorvelDataSource::destroyInstance();
    sim.reset();
    // Leaves the temporary folder before it is removed by the reset below.
    QDir::setCurrent(originalDirectory);
    work.reset();
}

bool TestQuorvelDataSource::startDevice(const QJsonObject& scenario, const QString& meta, int animals, int measurements)
{
    QJsonObject full = scenario;
    // A scenario with its own "herd" or "animals" keeps it; otherwise a herd is generated with a
    // fixed seed.
    if (!full.contains("herd") && !full.contains("animals"))
        full["herd"] = QJsonObject{{"animals", animals}, {"measurements", measurements}, {"seed", 3}};
    if (!meta.isEmpty())
        full["meta"] = meta;
    sim->setScenario(full);
    // On failure the simulator's error is logged, and false makes the caller's QVERIFY stop the
    // test.
    if (!sim->start()) {
        qWarning("%s", qPrintable(sim->lastError()));
        return false;
    }
    // Set only once the simulator runs; the session opens whatever this names.
    serialPortName = sim->portPath();
    return true;
}

QuorvelDataSource* TestQuorvelDataSource::connectSession()
{
    // The first call after destroyInstance creates and connects the session; later calls return
    // that same session.
    return QuorvelDataSource::instance();
}

// Ends the session, stops the device and compares both trace files with what the device recorded.
void TestQuorvelDataSource::endSessionAndCheckTraces()
{
    // Destroying the session sends its endSync, which the loop below waits for.
    QuorvelDataSource::destroyInstance();
    // endSync is the last request of every session; let the device read it before it is stopped.
    QElapsedTimer waited;
    waited.start();
    // Polls every 20 ms for up to 3000 ms until the device's received bytes end with the exact
    // endSync request.
    while (!sim->received().endsWith(R"({"cmd":"endSync"})") && waited.elapsed() < 3000)
        QTest::qWait(20);
    QVERIFY(sim->stop());
    // Every test opens exactly one session, so traces are compared with session 1.
    QCOMPARE(sim->sessionCount(), 1);
    // The send trace must equal what the device received, and the receive trace what it sent, byte
    // for byte.
    QCOMPARE(readFile(work->filePath("cdc_tx.log")), sim->sessionReceived(1));
    QCOMPARE(readFile(work->filePath("cdc_rx.log")), sim->sessionSent(1));
}

void TestQuorvelDataSource::connection_data()
{
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<bool>("connected");
    // requests is the exact byte sequence the device must receive in the whole session.
    QTest::addColumn<QByteArray>("requests");
    QTest::addColumn<QString>("warning");

    const QByteArray devId = R"({"cmd":"devID"})";
    const QByteArray startSync = R"({"cmd":"startSync"})";
    const QByteArray endSync = R"({"cmd":"endSync"})";

    // A good connection sends devID, then startSync, and endSync when the session ends.
    QTest::newRow("answered") << Faults{} << true << devId + startSync + endSync << QString();
    // devID answered in 5-byte pieces 100 ms apart still connects.
    QTest::newRow("answered in pieces") << Faults{fault("devID", "chunks", {{"size", 5}, {"gapMs", 100}})} << true
                                        << devId + startSync + endSync << QString();
    // Without a devID answer, instance() gives nullptr and startSync is never sent, yet endSync
    // still goes out.
    QTest::newRow("silent") << Faults{fault("devID", "silence")} << false << devId + endSync
                            << QStringLiteral("Reading from port %1: no data available");
    QTest::newRow("answer is an array") << Faults{fault("devID", "wrongroot", {{"root", "array"}})} << false
                                        << devId + endSync << QString();
    QTest::newRow("answer is a number") << Faults{fault("devID", "wrongroot", {{"root", "number"}})} << false
                                        << devId + endSync << QString();
}

void TestQuorvelDataSource::connection()
{
    QFETCH(Faults, faults);
    QFETCH(bool, connected);
    QFETCH(QByteArray, requests);
    QFETCH(QString, warning);

    QVERIFY(startDevice(withFaults(QJsonObject(), faults)));
    // Failed creation shows as a null instance.
    QCOMPARE(QuorvelDataSource::instance() != nullptr, connected);
    if (!warning.isEmpty())
        QVERIFY2(warned(expand(warning)), qPrintable(capturedWarnings.join('\n')));
    endSessionAndCheckTraces();
    // Checked after the traces, so a failed connection also shows exactly which requests went out.
    QCOMPARE(readFile(work->filePath("cdc_tx.log")), requests);
    QVERIFY2(sim->violations().isEmpty(), qPrintable(sim->violations().join('\n')));
}

void TestQuorvelDataSource::connectionToMissingPort()
{
    // No simulator runs for this test; the name leads nowhere.
    serialPortName = work->filePath("no-such-port");
    QVERIFY(QuorvelDataSource::instance() == nullptr);

    // Opening fails with QSerialPort's device-not-found error, which is warned as its number.
    QVERIFY2(warned(QStringLiteral("Error: %1").arg(int(QSerialPort::DeviceNotFoundError))),
             qPrintable(capturedWarnings.join('\n')));
    const QString writeWarning = QStringLiteral("Failed to write data to port %1, error: ").arg(serialPortName);
    // Two write failures: one for devID and one for endSync, since the closing request is
    // attempted even on a port that never opened.
    QCOMPARE(capturedWarnings.filter(writeWarning).size(), 2);
    QVERIFY(warned(QStringLiteral("Reading from port %1: no data available").arg(serialPortName)));
    // The send trace holds both requests although neither could be written; the receive trace
    // stays empty.
    QCOMPARE(readFile(work->filePath("cdc_tx.log")), QByteArray(R"({"cmd":"devID"}{"cmd":"endSync"})"));
    QCOMPARE(readFile(work->filePath("cdc_rx.log")), QByteArray());
    // A failed creation leaves nothing behind: the next call starts again.
    QVERIFY(QuorvelDataSource::instance() == nullptr);
}

// The single commands runCommand can issue.
enum class Command { GetSystemTime, SetSystemTime, MaxRows, PremisesId, ResetBirths, ResetPurchases };
Q_DECLARE_METATYPE(Command)

namespace {

// Runs one single command; value and ok as the command reports them (ok is the result for the bool commands).
void runCommand(QuorvelDataSource* session, Command command, quint64 argument, quint64* value, bool* ok)
{
    *value = 0;
    *ok = false;
    // Every branch fills only value or only ok; the other keeps the reset made above.
    switch (command) {
    case Command::GetSystemTime:
        *value = session->getSystemTime(ok);
        break;
    // The argument is narrowed to uint, the type the session takes.
    case Command::SetSystemTime:
        *ok = session->setSystemTime(uint(argument));
        break;
    case Command::MaxRows:
        *value = quint64(qint64(session->maxRowsAnimalData(ok)));
        break;
    case Command::PremisesId:
        *value = session->getPremisesId(ok);
        break;
    case Command::ResetBirths:
        *ok = session->resetPendingBirthAnnouncements();
        break;
    case Command::ResetPurchases:
        *ok = session->resetPendingPurchasedNotices();
        break;
    }
}

} // namespace

void TestQuorvelDataSource::singleCommands_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<Command>("command");
    QTest::addColumn<quint64>("argument");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("warning");

    const QJsonObject plain;
    // Shortcut that attaches faults to a scenario.
    auto with = [](const QJsonObject& scenario, const QJsonArray& faults) { return withFaults(scenario, faults); };
    const QString noData = QStringLiteral("Reading from port %1: no data available");

    QTest::newRow("time") << QJsonObject{{"clock", 1767225600}} << Command::GetSystemTime << quint64(0)
                          << quint64(1767225600) << true << QString();
    // A device clock of 0 reads as value 0 with ok false: a zero time counts as a failure.
    QTest::newRow("time 0") << QJsonObject{{"clock", 0}, {"herd", QJsonObject{{"animals", 0}}}}
                            << Command::GetSystemTime << quint64(0) << quint64(0) << false << QString();
    QTest::newRow("time silent") << with(plain, {fault("getSystemTime", "silence")}) << Command::GetSystemTime
                                 << quint64(0) << quint64(0) << false << noData;
    // A null or missing member fails without any warning.
    QTest::newRow("time null") << with(plain, {fault("getSystemTime", "null")}) << Command::GetSystemTime << quint64(0)
                               << quint64(0) << false << QString();
    QTest::newRow("time missing") << with(plain, {fault("getSystemTime", "missing")}) << Command::GetSystemTime
                                  << quint64(0) << quint64(0) << false << QString();
    // An array instead of an object fails with the command's own invalid-JSON warning.
    QTest::newRow("time array") << with(plain, {fault("getSystemTime", "wrongroot")}) << Command::GetSystemTime
                                << quint64(0) << quint64(0) << false
                                << QStringLiteral("JSON object for system time is invalid: 4");
    // Two objects back to back are framed as one answer; the parser rejects it and the warning
    // shows the whole answer.
    QTest::newRow("time two objects")
        << with(plain, {fault("getSystemTime", "raw", {{"value", R"({"getSystemTime":5}{"getSystemTime":6})"}})})
        << Command::GetSystemTime << quint64(0) << quint64(0) << false
        << QStringLiteral("JSON object could not be parsed correctly. Error 2: The document root must not be "
                          "followed by other values.\n{\"getSystemTime\":5}{\"getSystemTime\":6}");
    {
        // A broken answer of any size: the warning shows its first kilobyte, cut before the euro sign that
        // straddles it, and the answer's length.
        const QString head = QStringLiteral(R"({"getSystemTime":5}{"x":")") + QString(998, QLatin1Char('a'));
        // head is 25 bytes of prefix plus 998 'a', 1023 bytes in all. In UTF-8 the euro sign takes
        // bytes 1024 to 1026, so the first kilobyte would end inside it. The warning therefore
        // shows only head, then the answer's full length, 1023 + 3 + 100 + 2 = 1128 bytes.
        const QString answer = head + QChar(0x20AC) + QString(100, QLatin1Char('a')) + QStringLiteral(R"("})");
        QTest::newRow("time, long answer that cannot be parsed")
            << with(plain, {fault("getSystemTime", "raw", {{"value", answer}})}) << Command::GetSystemTime << quint64(0)
            << quint64(0) << false
            << QStringLiteral("JSON object could not be parsed correctly. Error 2: The document root must not be "
                              "followed by other values.\n")
                   + head + QStringLiteral("[... %1 bytes in all]").arg(answer.toUtf8().size());
    }
    // Text without braces is never framed as an object, so the read reports an incomplete object.
    QTest::newRow("time without braces") << with(plain, {fault("getSystemTime", "raw", {{"value", "12345"}})})
                                         << Command::GetSystemTime << quint64(0) << quint64(0) << false
                                         << QStringLiteral("JSON object was not received completely");
    // The framing ignores braces inside a string: the answer parses and 77 is taken.
    QTest::newRow("time with a brace in a string")
        << with(plain, {fault("getSystemTime", "raw", {{"value", R"({"x":"}{","getSystemTime":77})"}})})
        << Command::GetSystemTime << quint64(0) << quint64(77) << true << QString();

    QTest::newRow("set time") << plain << Command::SetSystemTime << quint64(1767225600) << quint64(0) << true
                              << QString();
    // Setting the time to 0 fails without a warning.
    QTest::newRow("set time 0") << plain << Command::SetSystemTime << quint64(0) << quint64(0) << false << QString();
    // An answer naming a value other than the one requested counts as a failure.
    QTest::newRow("set time, other value taken")
        << with(plain, {fault("setSystemTime", "text", {{"value", 5}})}) << Command::SetSystemTime
        << quint64(1767225600) << quint64(0) << false << QString();
    QTest::newRow("set time array root") << with(plain, {fault("setSystemTime", "wrongroot")}) << Command::SetSystemTime
                                         << quint64(1767225600) << quint64(0) << false
                                         << QStringLiteral("JSON object for setting system time is invalid: 4");
    // A root without braces is never framed: the read waits for the object and fails.
    QTest::newRow("set time string root")
        << with(plain, {fault("setSystemTime", "wrongroot", {{"root", "string"}})}) << Command::SetSystemTime
        << quint64(1767225600) << quint64(0) << false << QStringLiteral("JSON object was not received completely");

    QTest::newRow("max rows") << QJsonObject{{"maxRowsAnimalData", 2000}} << Command::MaxRows << quint64(0)
                              << quint64(2000) << true << QString();
    // A maximum of 1 is accepted; 0 and negative values fail with value 0.
    QTest::newRow("max rows 1") << QJsonObject{{"maxRowsAnimalData", 1}} << Command::MaxRows << quint64(0) << quint64(1)
                                << true << QString();
    QTest::newRow("max rows 0") << QJsonObject{{"maxRowsAnimalData", 0}} << Command::MaxRows << quint64(0) << quint64(0)
                                << false << QString();
    QTest::newRow("max rows negative") << QJsonObject{{"maxRowsAnimalData", -5}} << Command::MaxRows << quint64(0)
                                       << quint64(0) << false << QString();
    QTest::newRow("max rows array root") << with(plain, {fault("maxRowsAnimalData", "wrongroot")}) << Command::MaxRows
                                         << quint64(0) << quint64(0) << false
                                         << QStringLiteral("JSON object for maximum number of animals is invalid: 4");
    QTest::newRow("max rows null root") << with(plain, {fault("maxRowsAnimalData", "wrongroot", {{"root", "null"}})})
                                        << Command::MaxRows << quint64(0) << quint64(0) << false
                                        << QStringLiteral("JSON object was not received completely");

    QTest::newRow("premises") << QJsonObject{{"premisesId", qint64(276091234567890)}} << Command::PremisesId
                              << quint64(0) << quint64(276091234567890) << true << QString();
    // A null premises ID is a valid answer: value 0 with ok true, unlike an ID the device says it
    // does not have.
    QTest::newRow("premises null") << with(plain, {fault("getPremisesId", "null")}) << Command::PremisesId << quint64(0)
                                   << quint64(0) << true << QString();
    QTest::newRow("premises absent") << QJsonObject{{"premisesIdPresent", false}} << Command::PremisesId << quint64(0)
                                     << quint64(0) << false << QString();
    QTest::newRow("premises array root") << with(plain, {fault("getPremisesId", "wrongroot")}) << Command::PremisesId
                                         << quint64(0) << quint64(0) << false
                                         << QStringLiteral("JSON object for premises ID is invalid: 4");

    QTest::newRow("reset births") << plain << Command::ResetBirths << quint64(0) << quint64(0) << true << QString();
    // A text that differs from the expected one only by case, or by one more character in the
    // purchases row below, fails. The answer must match exactly.
    QTest::newRow("reset births, other text")
        << with(plain, {fault("resetPendingBirthAnnouncements", "text", {{"value", "Done"}})}) << Command::ResetBirths
        << quint64(0) << quint64(0) << false << QString();
    QTest::newRow("reset births missing") << with(plain, {fault("resetPendingBirthAnnouncements", "missing")})
                                          << Command::ResetBirths << quint64(0) << quint64(0) << false << QString();
    QTest::newRow("reset births array root")
        << with(plain, {fault("resetPendingBirthAnnouncements", "wrongroot")}) << Command::ResetBirths << quint64(0)
        << quint64(0) << false << QStringLiteral("JSON object for resetting pending birth announcements is invalid: 4");
    QTest::newRow("reset births silent") << with(plain, {fault("resetPendingBirthAnnouncements", "silence")})
                                         << Command::ResetBirths << quint64(0) << quint64(0) << false << noData;
    QTest::newRow("reset purchases") << plain << Command::ResetPurchases << quint64(0) << quint64(0) << true
                                     << QString();
    QTest::newRow("reset purchases, longer text")
        << with(plain, {fault("resetPendingPurchasedNotices", "text", {{"value", "done."}})}) << Command::ResetPurchases
        << quint64(0) << quint64(0) << false << QString();
    QTest::newRow("reset purchases array root")
        << with(plain, {fault("resetPendingPurchasedNotices", "wrongroot")}) << Command::ResetPurchases << quint64(0)
        << quint64(0) << false
        << QStringLiteral("JSON object for resetting pending pending purchase notices is invalid: 4");
}

void TestQuorvelDataSource::singleCommands()
{
    QFETCH(QJsonObject, scenario);
    QFETCH(Command, command);
    QFETCH(quint64, argument);
    QFETCH(quint64, value);
    QFETCH(bool, ok);
    QFETCH(QString, warning);

    QVERIFY(startDevice(scenario));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    quint64 gotValue = 0;
    bool gotOk = true;
    // runCommand resets both outputs first, so the starting values here do not decide the result.
    runCommand(session, command, argument, &gotValue, &gotOk);
    QCOMPARE(gotValue, value);
    QCOMPARE(gotOk, ok);
    // When no warning is expected, neither captured category may warn at all.
    if (warning.isEmpty())
        QVERIFY2(capturedWarnings.isEmpty(), qPrintable(capturedWarnings.join('\n')));
    else
        QVERIFY2(warned(expand(warning)), qPrintable(capturedWarnings.join('\n')));
    endSessionAndCheckTraces();
    QVERIFY2(sim->violations().isEmpty(), qPrintable(sim->violations().join('\n')));
}

void TestQuorvelDataSource::mistypedMemberRaises_data()
{
    QTest::addColumn<QString>("deviceCommand");
    QTest::addColumn<Command>("command");

    // Each device command answers with its member in the wrong JSON type.
    QTest::newRow("time") << "getSystemTime" << Command::GetSystemTime;
    QTest::newRow("set time") << "setSystemTime" << Command::SetSystemTime;
    QTest::newRow("max rows") << "maxRowsAnimalData" << Command::MaxRows;
    QTest::newRow("premises") << "getPremisesId" << Command::PremisesId;
    QTest::newRow("reset births") << "resetPendingBirthAnnouncements" << Command::ResetBirths;
}

void TestQuorvelDataSource::mistypedMemberRaises()
{
    QFETCH(QString, deviceCommand);
    QFETCH(Command, command);

    QVERIFY(startDevice(withFaults(QJsonObject(), {fault(deviceCommand, "mistyped")})));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    quint64 value = 0;
    bool ok = false;
    try {
        // The argument matters only for setting the time.
        runCommand(session, command, 1767225600, &value, &ok);
        // Reached only if no exception was thrown.
        QFAIL("a member of the wrong type must raise the JSON assertion error");
    } catch (const std::runtime_error& error) {
        QVERIFY2(QByteArray(error.what()).startsWith("assertion failed: "), error.what());
    }
    // The session still ends normally after the exception, and its traces must match.
    endSessionAndCheckTraces();
}

void TestQuorvelDataSource::thresholds_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("underTemperature");
    // Pairs of low and high for types 0 to 3; an invalid QVariant means thresholds(type) must
    // throw out_of_range.
    QTest::addColumn<QVariantList>("limits"); // per type 0..3: low, high, or nothing when the type has none

    auto thresholdScenario = [](int under, const QString& types, const QString& lows, const QString& highs) {
        return QJsonObject{{"thresholds", QJsonObject{{"underTemperature", under},
                                                      {"AnimalTypes", types},
                                                      {"TemperaturesLow", lows},
                                                      {"TemperaturesHigh", highs}}}};
    };
    // The defaults give types 0 to 2 limits and type 3 none; the default under-temperature is
    // 3600.
    const QVariantList defaults{3900, 4050, 3950, 4100, 4000, 4150, QVariant(), QVariant()};

    // Types 1 to 3 take the device's limits while type 0 keeps its default 3900 and 4050.
    QTest::newRow("device values") << thresholdScenario(3700, "1,2,3", "3800,3750,3700", "3950,3900,3850") << true
                                   << 3700 << QVariantList{3900, 4050, 3800, 3950, 3750, 3900, 3700, 3850};
    // Under-temperature 0 keeps 3600, while the limits of type 0 are still taken.
    QTest::newRow("under-temperature 0 keeps the default")
        << thresholdScenario(0, "0", "3850", "4000") << true << 3600
        << QVariantList{3850, 4000, 3950, 4100, 4000, 4150, QVariant(), QVariant()};
    QTest::newRow("negative under-temperature keeps the default")
        << thresholdScenario(-5, "", "", "") << true << 3600 << defaults;
    // Without animal types the limit lists are ignored and everything stays default.
    QTest::newRow("no animal types") << thresholdScenario(3650, "", "3800", "3950") << true << 3650 << defaults;
    // "x" reads as type 0 and "abc" as a low of 0, so type 0 gets 0 and 4000 while type 1 gets
    // 3800 and 3950.
    QTest::newRow("a part that is not a number reads 0")
        << thresholdScenario(3700, "1,x", "3800,abc", "3950,4000") << true << 3700
        << QVariantList{0, 4000, 3800, 3950, 4000, 4150, QVariant(), QVariant()};
    // The empty second part of each list reads as type 0 with limits 0 and 0; type 2 gets 3800 and
    // 3950, and type 1 keeps its default.
    QTest::newRow("empty parts read 0") << thresholdScenario(3700, "2,", "3800,", "3950,") << true << 3700
                                        << QVariantList{0, 0, 3950, 4100, 3800, 3950, QVariant(), QVariant()};
    // Type 1 has both limits. Type 2 lacks a high and keeps its default; type 3 lacks both and
    // stays without any.
    QTest::newRow("a type without both limits gets none")
        << thresholdScenario(3700, "1,2,3", "3800,3750", "3950") << true << 3700
        << QVariantList{3900, 4050, 3800, 3950, 4000, 4150, QVariant(), QVariant()};
    QTest::newRow("answer is an array") << withFaults(QJsonObject(),
                                                      {fault("exportTemperatureThresholds", "wrongroot")})
                                        << false << 3600 << defaults;
    QTest::newRow("no answer") << withFaults(QJsonObject(), {fault("exportTemperatureThresholds", "silence")}) << false
                               << 3600 << defaults;
}

void TestQuorvelDataSource::thresholds()
{
    QFETCH(QJsonObject, scenario);
    QFETCH(bool, ok);
    QFETCH(int, underTemperature);
    QFETCH(QVariantList, limits);

    QVERIFY(startDevice(scenario));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    // Starts as the opposite of the expected result, so the comparison proves the call set it.
    bool gotOk = !ok;
    session->exportTemperatureThresholds(&gotOk);
    QCOMPARE(gotOk, ok);
    TemperatureThresholds* table = TemperatureThresholds::instance();
    QCOMPARE(table->underTemperature(), underTemperature);
    for (int type = 0; type < limits.size() / 2; ++type) {
        if (!limits.at(2 * type).isValid()) {
            QVERIFY_EXCEPTION_THROWN(table->thresholds(type), std::out_of_range);
            continue;
        }
        const std::pair<int, int> expected(limits.at(2 * type).toInt(), limits.at(2 * type + 1).toInt());
        QCOMPARE(table->thresholds(type), expected);
    }
    endSessionAndCheckTraces();
    // Warnings are checked only on success, since the failing rows warn.
    if (ok)
        QVERIFY2(capturedWarnings.isEmpty(), qPrintable(capturedWarnings.join('\n')));
}

void TestQuorvelDataSource::timeoutThenGoodAnswer()
{
    QVERIFY(startDevice(
        withFaults(QJsonObject{{"clock", 1767225600}}, {fault("getSystemTime", "silence", {{"occurrence", 1}})})));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    bool ok = true;
    QCOMPARE(session->getSystemTime(&ok), 0u);
    QVERIFY(!ok);
    // The time-out of the first read must not fail the next one.
    QCOMPARE(session->getSystemTime(&ok), 1767225600u);
    QVERIFY(ok);
    QCOMPARE(session->maxRowsAnimalData(&ok), 2000);
    QVERIFY(ok);
    // The one warning comes from the first, timed-out read.
    QCOMPARE(capturedWarnings.size(), 1);
    endSessionAndCheckTraces();
}

namespace {

// Runs the command, or the transfer that sends it, and describes what it gave back.
QString runStep(QuorvelDataSource* session, const QString& command)
{
    bool ok = false;
    if (command == QLatin1String("getSystemTime")) {
        const uint secs = session->getSystemTime(&ok);
        return ok ? QString::number(secs) : QStringLiteral("failed");
    }
    if (command == QLatin1String("maxRowsAnimalData")) {
        const int rows = session->maxRowsAnimalData(&ok);
        return ok ? QString::number(rows) : QStringLiteral("failed");
    }
    if (command == QLatin1String("exportTemperatureThresholds")) {
        session->exportTemperatureThresholds(&ok);
        return ok ? QStringLiteral("read") : QStringLiteral("failed");
    }
    if (command == QLatin1String("resetPendingBirthAnnouncements"))
        return session->resetPendingBirthAnnouncements() ? QStringLiteral("done") : QStringLiteral("failed");
    if (command == QLatin1String("exportAnimalData"))
        return QString::number(session->exportData());
    // Imports need an exported store, so the export runs first; its failure shows as "export" with
    // its code instead of an import code.
    if (command == QLatin1String("startAnimalImport") || command == QLatin1String("importAnimalData")
        || command == QLatin1String("importCalfDeregistrationsData")) {
        const qint8 read = session->exportData();
        return read != 0 ? QStringLiteral("export %1").arg(read) : QString::number(session->importData());
    }
    return QStringLiteral("unknown command ") + command;
}

} // namespace

void TestQuorvelDataSource::lateAnswerIsNotTheNextAnswer_data()
{
    QTest::addColumn<QString>("command");
    // The command's read time-out in ms; the device's answer is delayed by this plus 100 ms.
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("nextResult");

    // Each answer leaves just after the command's time-out, while or after the next request goes out.
    QTest::newRow("single command") << "getSystemTime" << 500 << "failed"
                                    << "maxRowsAnimalData"
                                    << "2000";
    QTest::newRow("single command, maximum") << "maxRowsAnimalData" << 500 << "failed"
                                             << "getSystemTime"
                                             << "1767225600";
    QTest::newRow("thresholds") << "exportTemperatureThresholds" << 2000 << "failed"
                                << "maxRowsAnimalData"
                                << "2000";
    // A late export answer gives code 2, the same as a silent device.
    QTest::newRow("animal export") << "exportAnimalData" << 2000 << "2"
                                   << "maxRowsAnimalData"
                                   << "2000";
    // This row waits more than 30 s for its delayed answer.
    QTest::newRow("notice reset") << "resetPendingBirthAnnouncements" << 30000 << "failed"
                                  << "maxRowsAnimalData"
                                  << "2000";
    // Late answers give the same codes as silent ones: 13 for the import start, 12 for an animal,
    // 23 for the calf table.
    QTest::newRow("import start") << "startAnimalImport" << 5000 << "13"
                                  << "maxRowsAnimalData"
                                  << "2000";
    QTest::newRow("animal import") << "importAnimalData" << 4000 << "12"
                                   << "maxRowsAnimalData"
                                   << "2000";
    QTest::newRow("calf table import") << "importCalfDeregistrationsData" << 4000 << "23"
                                       << "maxRowsAnimalData"
                                       << "2000";
}

void TestQuorvelDataSource::lateAnswerIsNotTheNextAnswer()
{
    QFETCH(QString, command);
    QFETCH(int, timeoutMs);
    QFETCH(QString, result);
    QFETCH(QString, next);
    QFETCH(QString, nextResult);

    // Only the first occurrence is delayed, so the next command is answered on time.
    const QJsonObject late = fault(command, "delay", {{"occurrence", 1}, {"ms", timeoutMs + 100}});
    QVERIFY(startDevice(withFaults(QJsonObject{{"clock", 1767225600}}, {late})));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);

    QCOMPARE(runStep(session, command), result);
    QVERIFY2(warned(expand(QStringLiteral("Reading from port %1: no data available"))),
             qPrintable(capturedWarnings.join('\n')));
    // The next command gets its own answer, not the late one that arrived around its request.
    QCOMPARE(runStep(session, next), nextResult);
    // The late answer was read and dropped: the receive trace still holds every byte the device sent.
    endSessionAndCheckTraces();
}

void TestQuorvelDataSource::answerWaitingBeforeRequestIsDropped()
{
    // Later than the quiet time after the time-out: the answer waits on the line until the next request.
    const QJsonObject late = fault("getSystemTime", "delay", {{"occurrence", 1}, {"ms", 1500}});
    QVERIFY(startDevice(withFaults(QJsonObject{{"clock", 1767225600}}, {late})));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);

    QCOMPARE(runStep(session, "getSystemTime"), QStringLiteral("failed"));
    // Waits up to 10 s until the device has sent the late answer, so it lies unread on the line
    // when the next request goes out.
    QTRY_VERIFY_WITH_TIMEOUT(sim->sent().contains("{\"getSystemTime\":"), 10000);
    QCOMPARE(runStep(session, "maxRowsAnimalData"), QStringLiteral("2000"));
    endSessionAndCheckTraces();
}

void TestQuorvelDataSource::lineClosedMidSession()
{
    // The device closes the line after 5 bytes of its answer.
    QVERIFY(startDevice(withFaults(QJsonObject(), {fault("getSystemTime", "close", {{"after", 5}})})));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    bool ok = true;
    QCOMPARE(session->getSystemTime(&ok), 0u);
    QVERIFY(!ok);
    const QString readFailure = QStringLiteral("Failed to read data from port %1, error: ").arg(serialPortName);
    QVERIFY2(!capturedWarnings.filter(readFailure).isEmpty(), qPrintable(capturedWarnings.join('\n')));
    // The session stays usable as an object: later commands fail the same way instead of hanging or crashing.
    QCOMPARE(session->maxRowsAnimalData(&ok), 0);
    QVERIFY(!ok);
    // An export on the closed line gives code 2, like a silent device.
    QCOMPARE(int(session->exportData()), 2);
}

void TestQuorvelDataSource::oversizedAnswerIsRefused()
{
    QByteArray huge = R"({"resetPendingBirthAnnouncements":"done","pad":")";
    // The padding alone is as long as the session's maximum answer, so the whole answer exceeds
    // it.
    huge += QByteArray(int(QuorvelDataSource::maximumAnswerSize), 'x');
    huge += R"("})";
    // The reset's long time-out leaves the device time to build so large an answer.
    const QString command = QStringLiteral("resetPendingBirthAnnouncements");
    QVERIFY(startDevice(withFaults(QJsonObject{{"herd", QJsonObject{{"animals", 0}}}},
                                   {fault(command, "raw", {{"value", QString::fromLatin1(huge)}}),
                                    fault(command, "chunks", {{"size", 65536}, {"gapMs", 0}})})));
    // The scenario keeps its own QString copy, so the byte array can be freed.
    huge.clear();
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    // An answer over the maximum is refused with the same warning as an object that never
    // completes.
    QVERIFY(!session->resetPendingBirthAnnouncements());
    QVERIFY2(warned("JSON object was not received completely"), qPrintable(capturedWarnings.join('\n')));
}

void TestQuorvelDataSource::piecewiseAnswers_data()
{
    QTest::addColumn<Faults>("faults");
    // Whether raw line feeds from the faults end up in the receive trace.
    QTest::addColumn<bool>("lineFeeds");

    // Each gap stays below the 2000 ms of the export, the whole answer takes longer.
    QTest::newRow("chunks") << Faults{fault("exportAnimalData", "chunks", {{"size", 1500}, {"gapMs", 150}})} << false;
    QTest::newRow("raw line feeds") << Faults{fault("exportAnimalData", "rawlf", {{"every", 7}})} << true;
    // Combines both faults, and sends the calf table in 3-byte pieces 100 ms apart, each gap below
    // its read time-out.
    QTest::newRow("chunks with raw line feeds")
        << Faults{fault("exportAnimalData", "chunks", {{"size", 333}, {"gapMs", 20}}),
                  fault("exportAnimalData", "rawlf", {{"every", 5}}),
                  fault("exportCalfDeregistrationsData", "chunks", {{"size", 3}, {"gapMs", 100}}),
                  fault("exportCalfDeregistrationsData", "rawlf", {{"every", 1}})}
        << true;
}

void TestQuorvelDataSource::piecewiseAnswers()
{
    QFETCH(Faults, faults);
    QFETCH(bool, lineFeeds);

    QJsonObject scenario = withFaults(QJsonObject(), faults);
    scenario["calfRows"] = QJsonArray{calfRow(2023, 5, 1), calfRow(2024, 7, 0)};
    // Meta "2.1" with 6 animals of 40 measurements each.
    QVERIFY(startDevice(scenario, "2.1", 6, 40));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 0);
    QCOMPARE(int(session->numberOfAnimals()), 6);
    bool found = false;
    // The 2024 row of the calf table arrived whole despite the pieces.
    QVERIFY(session->findCalfDeregistrationsRow(&found, 2024));
    QVERIFY(found);
    QVERIFY2(capturedWarnings.isEmpty(), qPrintable(capturedWarnings.join('\n')));
    endSessionAndCheckTraces();
    // The trace keeps the answer exactly as it arrived, raw line feeds included.
    QCOMPARE(readFile(work->filePath("cdc_rx.log")).contains('\n'), lineFeeds);
}

void TestQuorvelDataSource::exportCodes_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<int>("code");
    // Animals in the store after exportData; animals read before a failing one stay loaded.
    QTest::addColumn<int>("animalsLoaded");
    QTest::addColumn<QString>("warning");

    const QJsonObject plain;
    auto with = [](const QJsonArray& faults) { return withFaults(QJsonObject(), faults); };
    const QString noList = QStringLiteral("JSON object does not contain an animal list!");

    QTest::newRow("all read") << plain << 0 << 3 << QString();
    QTest::newRow("empty herd") << QJsonObject{{"herd", QJsonObject{{"animals", 0}}}} << 0 << 0 << QString();
    // A silent or cut-off animal answer gives code 2 and loads nothing.
    QTest::newRow("animals silent") << with({fault("exportAnimalData", "silence")}) << 2 << 0
                                    << QStringLiteral("Reading from port %1: no data available");
    QTest::newRow("animals cut off") << with(
        {fault("exportAnimalData", "raw", {{"value", R"({"meta":"1.1.1","animals":[)"}})})
                                     << 2 << 0 << QStringLiteral("JSON object was not received completely");
    // A missing, null or non-array animal list gives 7.
    QTest::newRow("no animal list") << with({fault("exportAnimalData", "missing")}) << 7 << 0 << noList;
    QTest::newRow("animal list null") << with({fault("exportAnimalData", "null")}) << 7 << 0 << noList;
    QTest::newRow("animal list not an array") << with({fault("exportAnimalData", "mistyped")}) << 7 << 0 << noList;
    // An animal without a usable ID gives 5; the first animal stays loaded.
    QTest::newRow("second animal without id")
        << with({fault("exportAnimalData", "missing", {{"element", 2}, {"member", "animalID"}})}) << 5 << 1
        << QStringLiteral("JSON animal object does not contain animal ID.");
    QTest::newRow("second animal with empty id")
        << with({fault("exportAnimalData", "null", {{"element", 2}, {"member", "animalID"}})}) << 5 << 1
        << QStringLiteral("JSON animal object does not contain animal ID.");
    // Missing data gives 6, keeping the two animals before it.
    QTest::newRow("third animal without data")
        << with({fault("exportAnimalData", "missing", {{"element", 3}, {"member", "data"}})}) << 6 << 2
        << QStringLiteral("JSON animal object does not contain animal data.");
    QTest::newRow("first animal with null data")
        << with({fault("exportAnimalData", "null", {{"element", 1}, {"member", "data"}})}) << 6 << 0
        << QStringLiteral("JSON animal object does not contain animal data.");
    // An own animal list replaces the generated herd. Animal 4's file has an unusable header
    // length; only one of the two animals ends up in the store.
    QTest::newRow("animal the store refuses")
        << QJsonObject{{"animals", QJsonArray{QJsonObject{{"animalID", 4}, {"file", unusableAnimalFile()}},
                                              QJsonObject{{"animalID", 7}}}}}
        << 6 << 1 << QStringLiteral("Animal 4 of the device could not be loaded.");
    QTest::newRow("header shorter than its revision's fields")
        << QJsonObject{{"animals", QJsonArray{QJsonObject{{"animalID", 7}},
                                              QJsonObject{{"animalID", 9}, {"file", unusableAnimalFile(40)}}}}}
        << 6 << 1 << QStringLiteral("Animal 9 of the device could not be loaded.");
    // Calf table failures keep all three animals: 2 when silent, 4 for an array, 6 when data is
    // missing or cannot be decoded.
    QTest::newRow("calf table silent") << with({fault("exportCalfDeregistrationsData", "silence")}) << 2 << 3
                                       << QStringLiteral("Reading from port %1: no data available");
    QTest::newRow("calf table array")
        << with({fault("exportCalfDeregistrationsData", "wrongroot")}) << 4 << 3
        << QStringLiteral("Expected JSON array for calf deregistrations to be a JSON object. It actually isn't: 4");
    QTest::newRow("calf table without data")
        << with({fault("exportCalfDeregistrationsData", "missing")}) << 6 << 3
        << QStringLiteral("JSON object for calf deregistrations does not contain any data sets.");
    QTest::newRow("calf table undecodable")
        << with({fault("exportCalfDeregistrationsData", "text", {{"value", "@@@"}})}) << 6 << 3
        << QStringLiteral("Calf deregistrations of the device could not be loaded.");
}

void TestQuorvelDataSource::exportCodes()
{
    QFETCH(QJsonObject, scenario);
    QFETCH(int, code);
    QFETCH(int, animalsLoaded);
    QFETCH(QString, warning);

    QVERIFY(startDevice(scenario));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), code);
    QCOMPARE(int(session->numberOfAnimals()), animalsLoaded);
    if (warning.isEmpty())
        QVERIFY2(capturedWarnings.isEmpty(), qPrintable(capturedWarnings.join('\n')));
    else
        QVERIFY2(warned(expand(warning)), qPrintable(capturedWarnings.join('\n')));
    endSessionAndCheckTraces();
    QVERIFY2(sim->violations().isEmpty(), qPrintable(sim->violations().join('\n')));
}

void TestQuorvelDataSource::exportWithWrongRootRaises()
{
    QVERIFY(startDevice(withFaults(QJsonObject(), {fault("exportAnimalData", "wrongroot")})));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    // Unlike the single commands, a wrong root in the export answer raises instead of returning a
    // code.
    QVERIFY_EXCEPTION_THROWN(session->exportAnimalData(), std::runtime_error);
    endSessionAndCheckTraces();
}

void TestQuorvelDataSource::exportGoesOnWithoutDeviceTime()
{
    QVERIFY(startDevice(withFaults(QJsonObject(), {fault("getSystemTime", "silence")})));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    // The missing device time only warns; the export still returns 0 with all three animals.
    QCOMPARE(int(session->exportAnimalData()), 0);
    QVERIFY(warned("Could not retrieve system time!"));
    QCOMPARE(int(session->numberOfAnimals()), 3);
    endSessionAndCheckTraces();
}

void TestQuorvelDataSource::failedAnimalExportSendsNoCalfRequest()
{
    QVERIFY(startDevice(withFaults(QJsonObject(), {fault("exportAnimalData", "missing")})));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 7);
    endSessionAndCheckTraces();
    // Once the animal export fails, the calf table is not even requested.
    QVERIFY(!sim->sessionReceived(1).contains("exportCalfDeregistrationsData"));
}

void TestQuorvelDataSource::closedPortCodes()
{
    serialPortName = work->filePath("never-opened");
    // Built without connecting: the port is configured but not open.
    QuorvelDataSource session;
    const QString notOpen = QStringLiteral("Serial port %1 not open!").arg(serialPortName);
    // Closed-port codes: 1 for every export, 11 for the animal import, 21 for the calf import.
    QCOMPARE(int(session.exportAnimalData()), 1);
    QCOMPARE(int(session.exportCalfDeregistrationsData()), 1);
    QCOMPARE(int(session.exportData()), 1);
    QCOMPARE(int(session.importAnimalData()), 11);
    QCOMPARE(int(session.importCalfDeregistrationsData()), 21);
    // importData reports the animal import's 11.
    QCOMPARE(int(session.importData()), 11);
    // Six calls, one warning each: exportData and importData stop at their first part.
    QCOMPARE(capturedWarnings.count(notOpen), 6);
}

void TestQuorvelDataSource::importCodes_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<int>("code");
    // confirmed is the simulator's count of animals it confirmed; calfSent tells whether the calf
    // table was sent at all.
    QTest::addColumn<int>("confirmed");
    QTest::addColumn<bool>("calfSent");

    auto with = [](const QJsonArray& faults) { return withFaults(QJsonObject(), faults); };
    auto answer = [](const QString& text) { return QJsonObject{{"importAnswer", text}}; };
    auto atAnimal = [](int k, const QString& kind) { return fault("importAnimalData", kind, {{"animal", k}}); };

    QTest::newRow("all written") << QJsonObject() << 0 << 3 << true;
    // "successful" is accepted within a longer answer and as the start of a longer word.
    QTest::newRow("words around the word") << answer("import successful.") << 0 << 3 << true;
    QTest::newRow("word with suffix") << answer("successfully imported") << 0 << 3 << true;
    // "unsuccessful" contains the word yet is refused: code 12, and no calf table is sent.
    QTest::newRow("negated word") << answer("unsuccessful") << 12 << 1 << false;
    QTest::newRow("start silent") << with({fault("startAnimalImport", "silence")}) << 13 << 0 << false;
    QTest::newRow("start array") << with({fault("startAnimalImport", "wrongroot")}) << 13 << 0 << false;
    QTest::newRow("first animal failed") << with({atAnimal(1, "failed")}) << 12 << 0 << false;
    // A capitalised answer at animal 2 stops the import with 12: the check is case-sensitive.
    QTest::newRow("second animal capitalised") << with({atAnimal(2, "Successful")}) << 12 << 2 << false;
    QTest::newRow("second animal silent") << with({atAnimal(2, "silence")}) << 12 << 1 << false;
    // Any calf table failure gives 23, after all three animals were confirmed.
    QTest::newRow("calf table failed") << with({fault("importCalfDeregistrationsData", "failed")}) << 23 << 3 << true;
    QTest::newRow("calf table capitalised")
        << with({fault("importCalfDeregistrationsData", "Successful")}) << 23 << 3 << true;
    QTest::newRow("calf table silent") << with({fault("importCalfDeregistrationsData", "silence")}) << 23 << 3 << true;
}

void TestQuorvelDataSource::importCodes()
{
    QFETCH(QJsonObject, scenario);
    QFETCH(int, code);
    QFETCH(int, confirmed);
    QFETCH(bool, calfSent);

    QVERIFY(startDevice(scenario));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 0);
    QCOMPARE(int(session->importData()), code);
    endSessionAndCheckTraces();
    const QJsonObject lastImport = sim->state().value("lastImport").toObject();
    QCOMPARE(lastImport.value("confirmed").toInt(), confirmed);
    QCOMPARE(sim->sessionReceived(1).contains("importCalfDeregistrationsData"), calfSent);
    // A stopped import leaves fewer animals than announced; the device notes that, and only that.
    const QStringList violations = sim->violations().filter(QRegularExpression("^((?!announced).)*$"));
    QVERIFY2(violations.isEmpty(), qPrintable(violations.join('\n')));
}

namespace {

void recordSignal(int signalNumber)
{
    // Records the signal through RunInterruption, as the program's own handler does.
    RunInterruption::record(signalNumber);
}

// Delivers SIGTERM to the calling thread, where a handler records it as the program's own handler does, once
// the device has received the given bytes.
class SignalOnReceipt
{
public:
    SignalOnReceipt(const DeviceSimulator& device, const QByteArray& bytes)
    {
        struct sigaction action
        { };
        // Installs the recording handler for SIGTERM and keeps the previous one for the
        // destructor.
        action.sa_handler = recordSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &previous);
        const pthread_t target = pthread_self();
        // The thread polls the device's received bytes every 10 ms for up to 20 s, then signals
        // the constructing thread whether or not the bytes arrived. device is captured by
        // reference and must outlive the object.
        signaller = std::thread([&device, bytes, target] {
            QElapsedTimer waited;
            waited.start();
            while (!device.received().contains(bytes) && waited.elapsed() < 20000)
                QThread::msleep(10);
            pthread_kill(target, SIGTERM);
        });
    }
    ~SignalOnReceipt()
    {
        // Joined first, so the signal has been delivered before the previous handler comes back.
        signaller.join();
        sigaction(SIGTERM, &previous, nullptr);
        // Clears the recorded request so later tests do not see it.
        RunInterruption::reset();
    }

private:
    struct sigaction previous
    { };
    std::thread signaller;
};

} // namespace

void TestQuorvelDataSource::interruptionWaitsForWriteBack()
{
    // The second animal's answer comes late, so that the signal arrives while the write-back is under way.
    QVERIFY(
        startDevice(withFaults(QJsonObject(), {fault("importAnimalData", "delay", {{"animal", 2}, {"ms", 1000}})})));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 0);
    {
        SignalOnReceipt signal(*sim, "importAnimalData");
        // The write-back runs to its end despite the signal: import code 0 and one warning.
        QCOMPARE(int(session->importData()), 0);
        QVERIFY(RunInterruption::isRequested());
        QCOMPARE(capturedWarnings.filter("Interrupted while the device's files are written back").size(), 1);
        // Once the device holds its herd again, the next step ends the run.
        bool ok = false;
        QVERIFY_EXCEPTION_THROWN(session->getSystemTime(&ok), RunInterruption::Interrupted);
    }
    endSessionAndCheckTraces();
    const QJsonObject lastImport = sim->state().value("lastImport").toObject();
    // All three animals confirmed and the calf table received, so the device holds a whole herd.
    QCOMPARE(lastImport.value("confirmed").toInt(), 3);
    QVERIFY(lastImport.value("calfReceived").toBool());
    QVERIFY2(sim->violations().isEmpty(), qPrintable(sim->violations().join('\n')));
}

void TestQuorvelDataSource::interruptionBeforeWriteBackSendsNothing()
{
    QVERIFY(startDevice());
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 0);
    // Records SIGTERM before the import starts.
    RunInterruption::record(SIGTERM);
    QVERIFY_EXCEPTION_THROWN(session->importData(), RunInterruption::Interrupted);
    // Cleared before the session ends, so its closing steps are not interrupted.
    RunInterruption::reset();
    endSessionAndCheckTraces();
    // An interruption before the write-back sends nothing, not even the import start.
    QVERIFY(!sim->sessionReceived(1).contains("startAnimalImport"));
}

void TestQuorvelDataSource::importOfEmptyStore()
{
    QVERIFY(startDevice(QJsonObject{{"herd", QJsonObject{{"animals", 0}}}}, "2.0"));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 0);
    QCOMPARE(int(session->numberOfAnimals()), 0);
    QCOMPARE(int(session->importAnimalData()), 0);
    endSessionAndCheckTraces();
    const QByteArray requests = sim->sessionReceived(1);
    // The import start carries the meta followed by the animal count: "2.0" with 0 animals gives
    // "2.0.0".
    QVERIFY(requests.contains("{ \"cmd\": \"startAnimalImport\",\n\"meta\": \"2.0.0\" }\n"));
    QVERIFY(!requests.contains("importAnimalData"));
    QVERIFY2(sim->violations().isEmpty(), qPrintable(sim->violations().join('\n')));
}

void TestQuorvelDataSource::importStopsAtThirdAnimal()
{
    QVERIFY(
        startDevice(withFaults(QJsonObject(), {fault("importAnimalData", "failed", {{"animal", 3}})}), "1.1", 5, 4));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 0);
    QCOMPARE(int(session->importData()), 12);
    endSessionAndCheckTraces();
    const QJsonObject lastImport = sim->state().value("lastImport").toObject();
    // Three animals were sent, two confirmed; then the import stops with 12 and no calf table.
    QCOMPARE(lastImport.value("received").toInt(), 3);
    QCOMPARE(lastImport.value("confirmed").toInt(), 2);
    QVERIFY(!lastImport.value("calfReceived").toBool());
    QCOMPARE(sim->sessionReceived(1).count("importAnimalData"), 3);
    QVERIFY(!sim->sessionReceived(1).contains("importCalfDeregistrationsData"));
}

void TestQuorvelDataSource::unconvertibleFileIsNotSent_data()
{
    QTest::addColumn<int>("animals");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("warning");

    // The first animal of the generated herd in visual-ID order has visual ID 1001.
    const QString animalWarning = QStringLiteral("Animal 1001 could not be prepared for the transfer to the device; "
                                                 "nothing was sent, the device keeps its herd.");
    const QString calfWarning = QStringLiteral("Calf deregistrations could not be prepared for the transfer to the "
                                               "device; nothing was sent, the device keeps its herd.");
    // Encoding 7 has no encoder: every conversion fails. Without encoding the text holds the file's zero bytes.
    QTest::newRow("animal") << 2 << 7 << 12 << animalWarning;
    // Without animals only the calf table is converted, so its failure gives 23.
    QTest::newRow("calf table") << 0 << 7 << 23 << calfWarning;
    QTest::newRow("animal without encoding") << 2 << 0 << 12 << animalWarning;
    QTest::newRow("calf table without encoding") << 0 << 0 << 23 << calfWarning;
}

// A file whose transport text comes out empty, or holds a zero byte that ends the printed text early, would
// reach the device as an empty or cut "data" string. Every text is checked before startAnimalImport empties the
// device's store: nothing is sent at all.
void TestQuorvelDataSource::unconvertibleFileIsNotSent()
{
    QFETCH(int, animals);
    QFETCH(int, encoding);
    QFETCH(int, code);
    QFETCH(QString, warning);

    QVERIFY(startDevice(QJsonObject{{"herd", QJsonObject{{"animals", animals}, {"measurements", 3}}}}));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 0);
    // Changed after the export, so only the conversion for the write-back is affected.
    setEncodingType(encoding);
    setCompressionType(0);
    QCOMPARE(int(session->importData()), code);
    QVERIFY2(warned(warning), qPrintable(capturedWarnings.join('\n')));
    endSessionAndCheckTraces();
    QVERIFY(!sim->sessionReceived(1).contains("startAnimalImport"));
    QVERIFY(!sim->sessionReceived(1).contains("importCalfDeregistrationsData"));
    // The device still holds every animal it started with.
    QCOMPARE(sim->animals().size(), animals);
}

void TestQuorvelDataSource::herdOverTheDeviceMaximum_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<int>("code");

    auto maximum = [](int rows) { return QJsonObject{{"maxRowsAnimalData", rows}}; };
    // Three animals with room for two gives 12; room for exactly three gives 0.
    QTest::newRow("room for two") << maximum(2) << 12;
    QTest::newRow("room for three") << maximum(3) << 0;
    // A device that does not tell its maximum gets the herd as before.
    QTest::newRow("no maximum told") << maximum(0) << 0;
    // A silent maximum query still sends the herd and gives 0.
    QTest::newRow("maximum not answered") << withFaults(maximum(2000), {fault("maxRowsAnimalData", "silence")}) << 0;
}

// The device empties its store at startAnimalImport: a herd larger than its maximum is not sent at all.
void TestQuorvelDataSource::herdOverTheDeviceMaximum()
{
    QFETCH(QJsonObject, scenario);
    QFETCH(int, code);

    QVERIFY(startDevice(scenario, "1.1", 3, 2));
    // Records the device files before the session, for the comparison at the end.
    QVERIFY(sim->snapshot());
    const QMap<QString, QByteArray> before = deviceFiles(*sim);
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 0);
    QCOMPARE(int(session->importData()), code);
    const QString warning = QStringLiteral("The herd of 3 animals does not fit into the device, which holds at most 2 "
                                           "animals; nothing was sent, the device keeps its herd.");
    // The warning appears only in the row that refuses the herd, which is the row with room for
    // two.
    QCOMPARE(warned(warning), code != 0);
    endSessionAndCheckTraces();
    const QByteArray received = sim->sessionReceived(1);
    // The maximum is asked once, after the calf export has finished.
    QCOMPARE(received.count("{\"cmd\":\"maxRowsAnimalData\"}"), 1);
    QVERIFY(received.indexOf("maxRowsAnimalData") > received.indexOf("exportCalfDeregistrationsData"));
    QCOMPARE(received.contains("startAnimalImport"), code == 0);
    // In every row the device files end as they began: either nothing was sent or the herd was
    // sent back unchanged.
    QCOMPARE(deviceFiles(*sim), before);
    QVERIFY2(sim->violations().isEmpty(), qPrintable(sim->violations().join('\n')));
}

// The send step writes the texts made and checked before, not the files as they are by then.
void TestQuorvelDataSource::writeBackSendsWhatWasPrepared()
{
    QVERIFY(startDevice(QJsonObject{{"calfRows", QJsonArray{calfRow(2024, 7, 0)}}}, "2.1", 3, 4));
    QVERIFY(sim->snapshot());
    const QMap<QString, QByteArray> before = deviceFiles(*sim);
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 0);
    PreparedHerd herd;
    QCOMPARE(int(session->prepareWriteBack(&herd)), 0);
    // The prepared herd carries encoding 2 and compression 1, matching the device's "2.1" rather
    // than the encoding 1 set in init.
    QCOMPARE(herd.encodingType, 2);
    QCOMPARE(herd.compressionType, 1);
    QCOMPARE(int(herd.animals.size()), 3);
    QVERIFY(!herd.calfTableText.isEmpty());
    // Removes every exported animal file after preparing, so sending them would find nothing.
    for (const QString& name : QDir(animalsDirectory).entryList({"*.bin"}, QDir::Files))
        QVERIFY(QFile::remove(QDir(animalsDirectory).filePath(name)));
    // Changed after preparing; the send must keep the prepared encoding.
    setEncodingType(1);
    QCOMPARE(int(session->sendWriteBack(herd)), 0);
    endSessionAndCheckTraces();
    QVERIFY2(sim->violations().isEmpty(), qPrintable(sim->violations().join('\n')));
    QCOMPARE(deviceFiles(*sim), before);
    QCOMPARE(sim->state().value("calfRows").toArray(), QJsonArray{calfRow(2024, 7, 0)});
    // Meta "2.1" with 3 animals is sent as "2.1.3".
    QVERIFY(sim->sessionReceived(1).contains("\"meta\": \"2.1.3\" }\n"));
}

void TestQuorvelDataSource::drainFailure_data()
{
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("code");

    // The device stops reading after its answer to the animal named, for longer than the 10 s drain wait.
    QTest::newRow("animal not drained") << Faults{fault("importAnimalData", "noread", {{"animal", 1}, {"ms", 11500}})}
                                        << 12;
    // With 2 animals, a stall after the last one hits the calf table: 22 if it is answered, 23 if
    // it is not.
    QTest::newRow("calf table not drained, answered")
        << Faults{fault("importAnimalData", "noread", {{"animal", 2}, {"ms", 11500}})} << 22;
    QTest::newRow("calf table not drained, not answered")
        << Faults{fault("importAnimalData", "noread", {{"animal", 2}, {"ms", 11500}}),
                  fault("importCalfDeregistrationsData", "silence")}
        << 23;
}

void TestQuorvelDataSource::drainFailure()
{
    QFETCH(Faults, faults);
    QFETCH(int, code);

    QVERIFY(startDevice(withFaults(QJsonObject(), faults), "1.0", 2, 10));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 0);
    QCOMPARE(int(session->importData()), code);
    // Every row warns that not all bytes could be written.
    QVERIFY2(warned("Not all bytes could be written to serial port."), qPrintable(capturedWarnings.join('\n')));
}

void TestQuorvelDataSource::unchangedWriteBack_data()
{
    QTest::addColumn<QString>("meta");
    QTest::addColumn<int>("animals");
    QTest::addColumn<int>("measurements");

    // The meta selects the transfer form as the row names say: 1 for base64, 2 for yEnc, a
    // trailing 1 for LZO.
    QTest::newRow("base64 with LZO") << "1.1" << 4 << 60;
    QTest::newRow("base64 without LZO") << "1.0" << 4 << 60;
    QTest::newRow("yEnc with LZO") << "2.1" << 4 << 60;
    QTest::newRow("yEnc without LZO") << "2.0" << 4 << 60;
    // Full files: each import object is larger than what the line buffers.
    QTest::newRow("full files, base64 without LZO") << "1.0" << 2 << 582;
    QTest::newRow("full files, yEnc without LZO") << "2.0" << 2 << 582;
    QTest::newRow("full files, yEnc with LZO") << "2.1" << 2 << 582;
}

void TestQuorvelDataSource::unchangedWriteBack()
{
    QFETCH(QString, meta);
    QFETCH(int, animals);
    QFETCH(int, measurements);

    QJsonObject scenario;
    scenario["calfRows"] = QJsonArray{calfRow(2023, 5, 1), calfRow(2024, 7, 0)};
    QVERIFY(startDevice(scenario, meta, animals, measurements));
    QVERIFY(sim->snapshot());
    const QMap<QString, QByteArray> before = deviceFiles(*sim);
    // One file per animal, counted before the session.
    QCOMPARE(before.size(), animals);
    const QByteArray calfBefore = readFile(QDir(sim->deviceFilesDirectory()).filePath("calfdreg/calfdreg.bin"));

    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 0);
    QCOMPARE(int(session->importData()), 0);
    endSessionAndCheckTraces();
    QVERIFY2(sim->violations().isEmpty(), qPrintable(sim->violations().join('\n')));
    // Exactly one import reached its end.
    QCOMPARE(sim->state().value("importsCompleted").toInt(), 1);
    QCOMPARE(deviceFiles(*sim), before);
    QCOMPARE(readFile(QDir(sim->deviceFilesDirectory()).filePath("calfdreg/calfdreg.bin")), calfBefore);
    // The import start names meta and animal count, e.g. "1.1.4".
    QVERIFY(
        sim->sessionReceived(1).contains(QStringLiteral("\"meta\": \"%1.%2\" }\n").arg(meta).arg(animals).toLatin1()));
}

void TestQuorvelDataSource::lookupsFollowTheStore()
{
    QVERIFY(startDevice(QJsonObject(), "1.1", 3, 2));
    QuorvelDataSource* session = connectSession();
    QVERIFY(session);
    QCOMPARE(int(session->exportData()), 0);

    // The generated herd: animal i has transponder 982000000000000 + 7919 i and national ID 276000900000000 + i.
    bool found = false;
    AnimalHeader* second = session->findAnimalByInternalId(&found, 2);
    QVERIFY(found);
    QVERIFY(second);
    // Animal 2's transponder is 982000000000000 + 15838 = 982000000015838.
    QCOMPARE(session->findAnimalByRfid(&found, 982000000000000ull + 2 * 7919), second);
    QVERIFY(found);
    QCOMPARE(session->findAnimalByNaisId(&found, 276000900000002ull), second);
    QVERIFY(found);
    // Only IDs 1 to 3 exist, so national ID ending in 9 finds nothing and clears found.
    QVERIFY(session->findAnimalByNaisId(&found, 276000900000009ull) == nullptr);
    QVERIFY(!found);

    // Deleting animal 2 removes it from all three lookups.
    QVERIFY(session->deleteAnimal(2));
    QCOMPARE(int(session->numberOfAnimals()), 2);
    QVERIFY(session->findAnimalByInternalId(&found, 2) == nullptr);
    QVERIFY(!found);
    QVERIFY(session->findAnimalByNaisId(&found, 276000900000002ull) == nullptr);
    QVERIFY(!found);
    QVERIFY(session->findAnimalByRfid(&found, 982000000000000ull + 2 * 7919) == nullptr);
    QVERIFY(!found);

    animalHeader_t header;
    // Zeroed first, so only the three fields set below differ from 0.
    memset(&header, 0, sizeof header);
    header.naisId = 276000900000077ull;
    header.rfidID = 982000000000777ull;
    header.visualId = 77;
    const int newId = session->addAnimal(header);
    // The new animal gets 4, not the freed 2.
    QCOMPARE(newId, 4);
    QCOMPARE(int(session->numberOfAnimals()), 3);
    AnimalHeader* added = session->findAnimalByNaisId(&found, 276000900000077ull);
    QVERIFY(found);
    QVERIFY(added);
    QCOMPARE(session->findAnimalByInternalId(&found, newId), added);
    QCOMPARE(session->findAnimalByRfid(&found, 982000000000777ull), added);

    // A walk over the store sees exactly the records the lookups see.
    int walked = 0;
    bool ok = false;
    // The walk ends when ok turns false; each animal it reaches must be the one its internal ID
    // finds.
    for (AnimalHeader* animal = session->firstAnimal(&ok); ok; animal = session->nextAnimal(&ok)) {
        bool indexed = false;
        QCOMPARE(session->findAnimalByInternalId(&indexed, int(animal->getUINT32Value(AnimalHeader::internalId))),
                 animal);
        ++walked;
    }
    // Three: the two left after the deletion plus the added one.
    QCOMPARE(walked, 3);
    endSessionAndCheckTraces();
}

void TestQuorvelDataSource::devicePrintfCutsLongText()
{
    QVERIFY(startDevice());
    QVERIFY(connectSession());
    const QByteArray text(300, 'a');
    // 300 characters are cut to 255, and the call returns the count written.
    QCOMPARE(devicePrintf("%s", text.constData()), 255);
    // "42-x" is 4 characters.
    QCOMPARE(devicePrintf("%d-%s", 42, "x"), 4);
    // Ending the session closes the send trace, which is read next.
    QuorvelDataSource::destroyInstance();
    const QByteArray trace = readFile(work->filePath("cdc_tx.log"));
    // The two outputs follow each other in the trace, and no 256th 'a' was sent.
    QVERIFY(trace.contains(QByteArray(255, 'a') + "42-x"));
    QVERIFY(!trace.contains(QByteArray(256, 'a')));
    // Without a session nothing is printed, and no session is opened for it.
    QCOMPARE(devicePrintf("%s", "late"), -1);
}

QTEST_GUILESS_MAIN(TestQuorvelDataSource)
#include "tst_quorveldatasource.moc"
