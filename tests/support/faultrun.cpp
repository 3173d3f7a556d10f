/*
 * Runs robustness cases on a DeviceRunBench: the program is run against a faulted simulator, and
 * the test then checks what was lost, changed or leaked. The constructor puts the registry
 * address, its time-out and both logins into the runner's environment. startDevice() starts the
 * simulator, forces a snapshot and keeps the device files and state as the before picture.
 * storeDifferences(), animalsGone() and nationalIdBefore() compare against that picture. Each
 * run() adds the device port while the simulator runs, then scans the output and the bench's
 * directories for the passwords and collects hits in leaks. Static helpers build matching herd
 * data, compare measurement timestamps and read the sharding and report variables.
 */
#include "faultrun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

// Passwords with characters that quoting, URL encoding or a careless split would change, so that a leak shows up
// however it was written.
const char defaultDatabasePassword[] = "db-Pw&%41 ä-unlogged";
const char defaultRegistryPassword[] = "hit-Pw&%42 ö-unlogged";

} // namespace

FaultRun::FaultRun()
{
    // Nothing of a robustness run may leave this machine: the registry's address is a closed loopback port unless
    // a test gives its stand-in's.
    bench.runner.setEnvironmentValue(QStringLiteral("QV_HIT_SERVICE_URL"), QStringLiteral("https://127.0.0.1:9"));
    bench.runner.setEnvironmentValue(QStringLiteral("QV_HIT_TIMEOUT"), QStringLiteral("10"));
    // Both logins go through the setters, so their passwords are also kept for secrets(); a test
    // may call the setters again before run().
    setDatabaseLogin(QStringLiteral("qvrobust"), QString::fromUtf8(defaultDatabasePassword));
    setRegistryPassword(QString::fromUtf8(defaultRegistryPassword));
}

void FaultRun::setDatabaseLogin(const QString& user, const QString& password)
{
    // Kept so that secrets() searches for the password actually in use, not only the default.
    dbPassword = password;
    bench.runner.setEnvironmentValue(QStringLiteral("TEVIK_DB_USER"), user);
    bench.runner.setEnvironmentValue(QStringLiteral("TEVIK_DB_PW"), password);
}

void FaultRun::setRegistryPassword(const QString& password)
{
    hitPassword = password;
    bench.runner.setEnvironmentValue(QStringLiteral("QV_HIT_TEST_PIN"), password);
    // Without a terminal the prompt reads standard input; a rejected password is asked for again.
    const QByteArray line = password.toUtf8() + '\n';
    // Four copies answer the first prompt and up to three repeated prompts after rejections.
    bench.runner.setStandardInput(line + line + line + line);
}

bool FaultRun::startDevice(const QJsonObject& scenario, const QStringList& faults)
{
    DeviceSimulator& simulator = bench.device;
    // The snapshot makes the simulator write its device files now, so the before picture holds the
    // scenario's starting data.
    if (!bench.start(scenario, faults) || !simulator.snapshot()) {
        error = simulator.lastError();
        return false;
    }
    before = readStore(simulator.deviceFilesDirectory());
    stateBefore = simulator.state();
    // An empty store leaves nothing to compare a run against, so it counts as a failed setup.
    if (before.isEmpty()) {
        error = QStringLiteral("the simulator wrote no device files");
        return false;
    }
    return true;
}

ProgramResult FaultRun::run(const QStringList& arguments, int timeoutMs)
{
    QStringList all = arguments;
    // The port is added only while the simulator runs; after stopDevice() or without startDevice()
    // the program runs with no device.
    if (bench.device.isRunning())
        all << QStringLiteral("--quorvel-port") << bench.device.portPath();
    const ProgramResult result = bench.runner.run(all, timeoutMs);
    // Every run is scanned, so leaks accumulates over all runs of this object.
    searchSecrets(result);
    return result;
}

bool FaultRun::stopDevice()
{
    if (!bench.device.stop()) {
        error = bench.device.lastError();
        return false;
    }
    return true;
}

int FaultRun::fullExitCode(const ProgramResult& result)
{
    // POSIX keeps the low 8 bits of the status; the exit line names the whole code.
    static const QRegularExpression exitLine(QStringLiteral("Exiting program, return code: (-?[0-9]+)\\."));
    // The last exit line wins. A line naming -3 gives -3 where the process status holds only 253;
    // without such a line the status code stands.
    QRegularExpressionMatchIterator it = exitLine.globalMatch(QString::fromUtf8(result.out));
    int code = result.exitCode;
    while (it.hasNext())
        code = it.next().captured(1).toInt();
    return code;
}

bool FaultRun::fullMatrix()
{
    return qEnvironmentVariable("QV_ROBUSTNESS") == QLatin1String("full");
}

bool FaultRun::inShard(int caseIndex)
{
    // Reads "index/count". For example, "1/4" keeps cases 1, 5, 9 and so on; a missing or
    // malformed value, or a count of 0 or 1, keeps every case.
    const QStringList shard = qEnvironmentVariable("QV_ROBUSTNESS_SHARD").split(QLatin1Char('/'));
    if (shard.size() != 2)
        return true;
    const int index = shard.at(0).toInt();
    const int count = shard.at(1).toInt();
    return count <= 1 || caseIndex % count == index;
}

QMap<QString, QByteArray> FaultRun::readStore(const QString& directory)
{
    QMap<QString, QByteArray> files;
    const QDir root(directory);
    QDirIterator it(directory, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are paths relative to the root, including subdirectories, so two readings of the
        // same tree compare key by key.
        files.insert(root.relativeFilePath(path), readFile(path));
    }
    return files;
}

QMap<QString, QByteArray> FaultRun::storeNow() const
{
    return readStore(bench.device.deviceFilesDirectory());
}

QStringList FaultRun::storeDifferences() const
{
    const QMap<QString, QByteArray> now = storeNow();
    QStringList differences;
    // Each file of the startDevice snapshot is reported once, as gone or changed, and each new
    // file as added; for example, "3.bin gone".
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (!now.contains(it.key()))
            differences << it.key() + QStringLiteral(" gone");
        else if (now.value(it.key()) != it.value())
            differences << it.key() + QStringLiteral(" changed");
    }
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (!before.contains(it.key()))
            differences << it.key() + QStringLiteral(" added");
    }
    return differences;
}

QList<uint> FaultRun::animalsGone() const
{
    // Only top-level files named with digits and .bin count as animals; a key in a subdirectory
    // contains a slash and does not match.
    static const QRegularExpression animalFile(QStringLiteral("^([0-9]+)\\.bin$"));
    const QMap<QString, QByteArray> now = storeNow();
    QList<uint> gone;
    for (const QString& name : before.keys()) {
        const QRegularExpressionMatch match = animalFile.match(name);
        if (match.hasMatch() && !now.contains(name))
            gone << match.captured(1).toUInt();
    }
    return gone;
}

quint64 FaultRun::nationalIdBefore(uint animalId) const
{
    // Looks the animal up in the state saved by startDevice; the result is 0 when the animal was
    // not there.
    for (const QJsonValue& value : stateBefore.value(QStringLiteral("animals")).toArray()) {
        const QJsonObject animal = value.toObject();
        if (animal.value(QStringLiteral("animalID")).toDouble() == animalId)
            return quint64(
                animal.value(QStringLiteral("header")).toObject().value(QStringLiteral("naisId")).toDouble());
    }
    return 0;
}

// Herd index i counts from 1; for example, 3 gives 276000900000003, the same ID that
// feederRowsForHerd and importFileForHerd use.
quint64 FaultRun::simulatedNationalId(int index)
{
    // The simulator's herd: national ID 276000900000000 + i, transponder 982000000000000 + 7919 i.
    return 276000900000000ULL + quint64(index);
}

QString FaultRun::feederRowsForHerd(int animals)
{
    QStringList rows;
    for (int i = 1; i <= animals; ++i) {
        // Each row mirrors simulator animal i: transponder i*7919 with country 982, visual number
        // 1000+i, national ID, sex i%2 and type 1+i%3. For example, i=2 gives (2, 15838, 982,
        // 1002, 276000900000002, 0, 3).
        rows << QStringLiteral("(%1, %2, 982, %3, %4, %5, %6)")
                    .arg(i)
                    .arg(i * 7919)
                    .arg(1000 + i)
                    .arg(simulatedNationalId(i))
                    .arg(i % 2)
                    .arg(1 + i % 3);
    }
    // Setting the sequence to 100 makes the database hand out IDs above 100 for rows inserted
    // later.
    return QStringLiteral("INSERT INTO rest.animal(tiere_id, responder_nr, laendercode, tier_nr, ohrmarken_id, sex, "
                          "animal_type) VALUES %1; SELECT setval('rest.animal_tiere_id_seq', 100);")
        .arg(rows.join(QStringLiteral(", ")));
}

QByteArray FaultRun::importFileForHerd(int animals)
{
    QJsonArray list;
    for (int i = 1; i <= animals; ++i) {
        // Each animal gets one rating with body weight 41000+i. Its rfid and animal-id repeat the
        // herd's transponder and national ID, which doubles hold exactly at this size.
        const QJsonArray ratings{QJsonObject{{"timestamp", "2026-01-02T08:00:00"}, {"bodyWeight", 41000 + i}}};
        list << QJsonObject{{"sex", 1 + i % 2},
                            {"birthday", "2026-01-01T06:00:00"},
                            {"visualID", 1000 + i},
                            {"multiple", 1},
                            {"isPerished", false},
                            {"isRegistered", true},
                            {"rfid", double(982000000000000ULL + quint64(i) * 7919)},
                            {"animal-id", double(simulatedNationalId(i))},
                            {"ratings", ratings}};
    }
    return QJsonDocument(QJsonObject{{"animals", list}, {"version", "0.12.0"}}).toJson();
}

QStringList FaultRun::temporaryLeftovers() const
{
    // Unlike the bench's leftInSystemTemp, this includes hidden entries, so dot files a run leaves
    // behind count too.
    return QDir(bench.systemTemp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

QList<QByteArray> FaultRun::secrets() const
{
    QList<QByteArray> found;
    // Each password yields three byte forms; with the default passwords' non-ASCII letters, the
    // UTF-8 and Latin-1 forms differ.
    for (const QString& secret : {dbPassword, hitPassword}) {
        found << secret.toUtf8();
        // The forms a URL query or a Latin-1 stream would give it.
        found << QUrl::toPercentEncoding(secret);
        found << secret.toLatin1();
    }
    return found;
}

void FaultRun::searchSecrets(const ProgramResult& result)
{
    const QList<QByteArray> forms = secrets();
    for (const QByteArray& form : forms) {
        // Records where a secret was found, not which secret, so the entries are stream names and
        // file paths.
        if (result.out.contains(form))
            leaks << QStringLiteral("stdout");
        if (result.err.contains(form))
            leaks << QStringLiteral("stderr");
    }
    // Only the program's working, target and system temporary directories are searched, not the
    // simulator's directory.
    for (const QString& directory : {bench.work.path(), bench.target.path(), bench.systemTemp.path()})
        searchSecretsIn(directory);
    // A stream or file is listed once, even when several forms or several runs hit it.
    leaks.removeDuplicates();
}

void FaultRun::searchSecretsIn(const QString& directory)
{
    const QList<QByteArray> forms = secrets();
    QDirIterator it(directory, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray content = readFile(path);
        for (const QByteArray& form : forms) {
            if (content.contains(form))
                leaks << path;
        }
    }
}

void FaultRun::report(const QString& category, const QString& name, int documentedCode, int exitCode, int animalsLost,
                      int measurementsLost) const
{
    // Reporting happens only when QV_ROBUSTNESS_REPORT names a file; if it cannot be opened, the
    // line is dropped without notice.
    const QString path = qEnvironmentVariable("QV_ROBUSTNESS_REPORT");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QJsonObject line{{"category", category},         {"case", name},
                           {"documented", documentedCode}, {"exitCode", exitCode},
                           {"animalsLost", animalsLost},   {"measurementsLost", measurementsLost}};
    // One write per line: appends of several test processes do not interleave.
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

QJsonObject FaultRun::scenarioFromState(const QJsonObject& scenario, const QJsonObject& state)
{
    // The herd key is removed and the animals are listed one by one with their headers and
    // measurements. Together with the calf rows and the clock, a new simulator starts from the
    // saved state.
    QJsonObject later = scenario;
    later.remove(QStringLiteral("herd"));
    QJsonArray animals;
    for (const QJsonValue& value : state.value(QStringLiteral("animals")).toArray()) {
        const QJsonObject animal = value.toObject();
        animals << QJsonObject{{"animalID", animal.value(QStringLiteral("animalID"))},
                               {"header", animal.value(QStringLiteral("header"))},
                               {"measurements", animal.value(QStringLiteral("measurements"))}};
    }
    later.insert(QStringLiteral("animals"), animals);
    later.insert(QStringLiteral("calfRows"), state.value(QStringLiteral("calfRows")));
    later.insert(QStringLiteral("clock"), state.value(QStringLiteral("clock")));
    return later;
}

QMap<quint64, QList<quint32>> FaultRun::measurementTimes(const QJsonArray& animals)
{
    QMap<quint64, QList<quint32>> times;
    for (const QJsonValue& value : animals) {
        const QJsonObject animal = value.toObject();
        // Keyed by national ID rather than device animal ID; animals sharing a national ID share
        // one list, and each list is sorted.
        const quint64 naisId = quint64(animal.value("header").toObject().value("naisId").toDouble());
        QList<quint32>& list = times[naisId];
        for (const QJsonValue& measurement : animal.value("measurements").toArray())
            list << quint32(measurement.toObject().value("timestamp").toDouble());
        std::sort(list.begin(), list.end());
    }
    return times;
}

int FaultRun::animalsMissing(const QMap<quint64, QList<quint32>>& before, const QMap<quint64, QList<quint32>>& after)
{
    int missing = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        missing += after.contains(it.key()) ? 0 : 1;
    return missing;
}

int FaultRun::measurementsMissing(const QMap<quint64, QList<quint32>>& before,
                                  const QMap<quint64, QList<quint32>>& after)
{
    int missing = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        // Each timestamp removes one match from a copy, so duplicates count separately. Before
        // [5,5,9] against after [5,9] is one missing, and an animal absent from after loses all of
        // its measurements.
        QList<quint32> left = after.value(it.key());
        for (quint32 time : it.value()) {
            if (!left.removeOne(time))
                ++missing;
        }
    }
    return missing;
}

QString FaultRun::keptWriteBackDirectory() const
{
    // The kept write-backs live under the runner's data home, so each bench has its own.
    return QDir(bench.runner.dataHome()).filePath(QStringLiteral("qvSynchronizer/pending-write-back"));
}

QStringList FaultRun::keptWriteBacks() const
{
    QStringList generations;
    // Matches herd-* directories at any depth and returns their paths relative to the kept
    // directory, sorted; the list is empty when that directory does not exist.
    QDirIterator it(keptWriteBackDirectory(), {QStringLiteral("herd-*")}, QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        generations << QDir(keptWriteBackDirectory()).relativeFilePath(it.next());
    generations.sort();
    return generations;
}
