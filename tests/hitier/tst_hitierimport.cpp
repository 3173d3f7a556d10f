// hi-tier-import end to end: the real binary against the simulated device and the registry stand-in, checked by
// the exit code, what the program printed and logged, the requests the stand-in received and the device's traffic.
#include "model/runinterruption.h"
#include "support/devicesimulator.h"
#include "support/hitierstandin.h"
#include "support/programrunner.h"
#include "support/terminalsession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <csignal>

#include <sys/wait.h>

namespace {

const quint64 premisesId = 276091234567890ULL;
const QString rightPassword = QStringLiteral("richtig-123");

// Takes the query after '?' of a recorded request's path and returns its pin item fully
// percent-decoded, so it compares directly with the typed password, even one holding &, % or =.
QString pinOf(const QJsonValue& request)
{
    const QString path = request.toObject().value(QStringLiteral("path")).toString();
    return QUrlQuery(path.section(QLatin1Char('?'), 1)).queryItemValue(QStringLiteral("pin"), QUrl::FullyDecoded);
}

// Four device animals with the national IDs 276000900000001 to ...04; the fourth has a registration notice pending.
QJsonObject deviceScenario()
{
    // JSON numbers are doubles; 276091234567890 stays below 2^53, so it converts back exactly, as
    // do the national IDs used here.
    return QJsonObject{{"premisesId", double(premisesId)},
                       {"herd", QJsonObject{{"animals", 4}, {"measurements", 2}, {"seed", 5}}}};
}

// The three constants after it are registry animals the device does not hold.
const quint64 onDevice = 276000900000000ULL;
const quint64 newFemale = 276000312345678ULL;
const quint64 newMale = 276000312345679ULL;
const quint64 newUnknownSex = 276000312345680ULL;

// The dd.MM.yyyy form that --date-entrance filters with; the ISO form is shown to filter nothing.
QString daysAgo(int days)
{
    return QLocale::c().toString(QDate::currentDate().addDays(-days), QStringLiteral("dd.MM.yyyy"));
}

// The registry's animals: the first device animal (female, 11 days old) and three new ones: a female of 6 days
// that entered the farm 2 days ago, a male of 41 days and one of unknown sex of 101 days.
QJsonObject registryScenario()
{
    return QJsonObject{
        {"password", rightPassword},
        {"animals",
         QJsonArray{
             QJsonObject{{"LOM", double(onDevice + 1)}, {"GESCHL_R", 2}, {"bornDaysAgo", 10}, {"LOM5", "00777"}},
             QJsonObject{{"LOM", double(newFemale)},
                         {"GESCHL_R", 2},
                         {"bornDaysAgo", 5},
                         {"enteredDaysAgo", 2},
                         {"LOM5", "45678"},
                         {"RASSE", 1},
                         {"LOM_MUT", 276000398765432.0},
                         {"BNR15", double(premisesId)}},
             QJsonObject{{"LOM", double(newMale)}, {"GESCHL_R", 1}, {"bornDaysAgo", 40}, {"LOM5", "45679"}},
             QJsonObject{{"LOM", double(newUnknownSex)}, {"GESCHL_R", 0}, {"bornDaysAgo", 100}, {"LOM5", "45680"}}}}};
}

QList<quint64> nationalIdsOn(const DeviceSimulator& device)
{
    QList<quint64> ids;
    // Reads header.naisId of each device animal and sorts the list, so comparisons ignore the
    // device's storage order; callers sort their expected lists too.
    for (const QJsonValue animal : device.animals())
        ids << quint64(
            animal.toObject().value(QStringLiteral("header")).toObject().value(QStringLiteral("naisId")).toDouble());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Returns the first matching header, or an empty object whose values read as 0 or false and so
// fail the comparisons.
QJsonObject headerOf(const DeviceSimulator& device, quint64 naisId)
{
    for (const QJsonValue animal : device.animals()) {
        const QJsonObject header = animal.toObject().value(QStringLiteral("header")).toObject();
        if (quint64(header.value(QStringLiteral("naisId")).toDouble()) == naisId)
            return header;
    }
    return QJsonObject();
}

} // namespace

class TestHitierImport : public QObject
{
    Q_OBJECT

private:
    // Where the run waits when the signal comes: at the prompt on a pseudo-terminal, at the prompt
    // with standard input on a pipe, or for the registry's answer.
    enum class Wait { PromptOnTerminal, PromptOnPipe, Answer };

    // One simulated device, one registry stand-in and a working directory for the program.
    struct Bench
    {
        DeviceSimulator device;
        HitierStandIn registry;
        QTemporaryDir work;
        QTemporaryDir systemTemp;
        // Declared after work because members are built in declaration order; the runner takes
        // work's path as the program's working directory, where the log and traffic traces land.
        ProgramRunner runner{work.path()};

        // Points the program's temporary files at systemTemp, which leftNothingBehind() expects
        // empty.
        Bench() { runner.setEnvironmentValue(QStringLiteral("TMPDIR"), systemTemp.path()); }

        bool start(const QJsonObject& registryScenario = QJsonObject(), bool tls = false,
                   const QJsonObject& onTheDevice = deviceScenario())
        {
            device.setScenario(onTheDevice);
            registry.setScenario(registryScenario);
            registry.setTls(tls);
            if (!device.start() || !registry.start())
                return false;
            runner.setEnvironmentValue(QStringLiteral("QV_HIT_SERVICE_URL"), registry.serviceAddress());
            return true;
        }
        // The typed text is standard input in one piece; once it is used up the prompt meets end
        // of input, which the 501 cases rely on.
        ProgramResult run(const QByteArray& typed, const QStringList& options = {})
        {
            runner.setStandardInput(typed);
            return runner.run(
                QStringList{QStringLiteral("hi-tier-import"), QStringLiteral("--quorvel-port"), device.portPath()}
                + options);
        }
        QByteArray log() const { return readFile(work.filePath(QStringLiteral("qv_synchronizer.log"))); }
        // Everything the run left for a user to read: its streams, its log and its traffic traces.
        QByteArray everythingWritten(const ProgramResult& result) const
        {
            // Both streams, the log and both device traffic traces: the texts searched for
            // password leaks.
            return result.out + result.err + log() + readFile(work.filePath(QStringLiteral("cdc_rx.log")))
                   + readFile(work.filePath(QStringLiteral("cdc_tx.log")));
        }
        bool leftNothingBehind() const { return QDir(systemTemp.path()).isEmpty(); }
    };

private slots:
    void importOntoTheDevice_data();
    void importOntoTheDevice();
    void importedFields();
    void valueBeyondItsDeviceField();
    void matchedAnimalKeepsWhatTheRegistryDoesNotSay();
    void loginEndings_data();
    void loginEndings();
    void passwordNeverWritten();
    void https_data();
    void https();
    void plainHttpElsewhereRefusedBeforeThePrompt();
    void testModeUsesTheTestInstance();
    void germanTexts();
    void promptOnTerminal();
    void interrupted_data();
    void interrupted();
};

// Without --delete-missing the four device animals stay in every row, and the options only choose
// which of the three new registry animals, aged 6, 41 and 101 days, are added: --min-age 30 adds
// the male and the unknown one, --max-age 10 only the female.
void TestHitierImport::importOntoTheDevice_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<quint64>>("onTheDevice");

    const QList<quint64> herd{onDevice + 1, onDevice + 2, onDevice + 3, onDevice + 4};
    const QList<quint64> pendingAndMatched{onDevice + 1, onDevice + 4};
    QTest::newRow("every animal") << QStringList() << herd + QList<quint64>{newFemale, newMale, newUnknownSex};
    QTest::newRow("female only") << QStringList{"--female-only"} << herd + QList<quint64>{newFemale};
    QTest::newRow("male only") << QStringList{"--male-only"} << herd + QList<quint64>{newMale};
    QTest::newRow("both sex options import nothing") << QStringList{"--female-only", "--male-only"} << herd;
    QTest::newRow("at least 30 days") << QStringList{"--min-age", "30"}
                                      << herd + QList<quint64>{newMale, newUnknownSex};
    QTest::newRow("at most 10 days") << QStringList{"--max-age", "10"} << herd + QList<quint64>{newFemale};
    // "zehn" is no number and sets no maximum, while the minimum of 30 still applies.
    QTest::newRow("maximum that is no number limits nothing")
        << QStringList{"--min-age", "30", "--max-age", "zehn"} << herd + QList<quint64>{newMale, newUnknownSex};
    QTest::newRow("date of entrance") << QStringList{"--date-entrance", daysAgo(2)} << herd + QList<quint64>{newFemale};
    QTest::newRow("date of entrance in another form filters nothing")
        << QStringList{"--date-entrance", QDate::currentDate().addDays(-2).toString(Qt::ISODate)}
        << herd + QList<quint64>{newFemale, newMale, newUnknownSex};
    // The first device animal stays because the registry holds it and the fourth because of its
    // pending notice; the second and third are removed.
    QTest::newRow("delete missing: the device keeps what HI-Tier holds and pending notices")
        << QStringList{"--delete-missing"} << pendingAndMatched + QList<quint64>{newFemale, newMale, newUnknownSex};
    // With both sex options no registry row passes, so even the first animal counts as missing and
    // is removed; only the animal with a pending notice remains.
    QTest::newRow("delete missing with nothing imported")
        << QStringList{"--delete-missing", "--female-only", "--male-only"} << QList<quint64>{onDevice + 4};
    QTest::newRow("test instance") << QStringList{"--test"} << herd + QList<quint64>{newFemale, newMale, newUnknownSex};
}

void TestHitierImport::importOntoTheDevice()
{
    QFETCH(QStringList, options);
    QFETCH(QList<quint64>, onTheDevice);
    std::sort(onTheDevice.begin(), onTheDevice.end());
    Bench bench;
    QVERIFY(bench.start(registryScenario()));
    // Test mode takes its PIN from QV_HIT_TEST_PIN instead of the prompt.
    if (options.contains(QStringLiteral("--test")))
        bench.runner.setEnvironmentValue(QStringLiteral("QV_HIT_TEST_PIN"), rightPassword);
    const ProgramResult result = bench.run(rightPassword.toUtf8() + "\n", options);
    QVERIFY(result.finished);
    QVERIFY2(result.exitCode == 0, result.out.constData());
    QVERIFY(bench.device.stop());
    QCOMPARE(nationalIdsOn(bench.device), onTheDevice);
    QVERIFY2(bench.device.violations().isEmpty(), qPrintable(bench.device.violations().join('\n')));
    // Every option here works on the answer of one query.
    QCOMPARE(bench.registry.queries().size(), 1);
    QVERIFY(bench.leftNothingBehind());
    QVERIFY(!bench.everythingWritten(result).contains(rightPassword.toUtf8()));
}

// GESCHL_R 2 becomes gender 1 and 1 becomes 0, LOM5 the visual ID, LOM_MUT the mother's ID, and a
// birth five days ago the seconds from 1970 to that day's midnight UTC.
void TestHitierImport::importedFields()
{
    Bench bench;
    QVERIFY(bench.start(registryScenario()));
    const ProgramResult result = bench.run(rightPassword.toUtf8() + "\n");
    QVERIFY2(result.exitCode == 0, result.out.constData());
    QVERIFY(bench.device.stop());

    const QJsonObject calf = headerOf(bench.device, newFemale);
    QCOMPARE(calf.value(QStringLiteral("gender")).toInt(), 1);
    QCOMPARE(calf.value(QStringLiteral("visualId")).toInt(), 45678);
    QCOMPARE(calf.value(QStringLiteral("naisIdMother")).toDouble(), 276000398765432.0);
    QVERIFY(calf.value(QStringLiteral("flagBits")).toObject().value(QStringLiteral("isRegistered")).toBool());
    const QDate birth = QDate::currentDate().addDays(-5);
    QCOMPARE(qint64(calf.value(QStringLiteral("dateOfBirth")).toDouble()),
             QDateTime(birth, QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
    QCOMPARE(headerOf(bench.device, newMale).value(QStringLiteral("gender")).toInt(), 0);
    // A matched animal takes the registry's visual ID and keeps its measurements.
    const QJsonObject matched = headerOf(bench.device, onDevice + 1);
    QCOMPARE(matched.value(QStringLiteral("visualId")).toInt(), 777);
    // Record 1 keeps the two measurements the device scenario gave each animal.
    QCOMPARE(bench.device.animal(1).value(QStringLiteral("measurements")).toArray().size(), 2);
}

// A registry farm number beyond 32 bits would arrive on the device as 0: the animal is left out, with a warning that
// names it, and the others are imported.
void TestHitierImport::valueBeyondItsDeviceField()
{
    // Adds a fifth registry animal whose 11-digit LOM5 exceeds 4294967295.
    QJsonObject registry = registryScenario();
    QJsonArray animals = registry.value(QStringLiteral("animals")).toArray();
    animals.append(
        QJsonObject{{"LOM", double(newFemale + 10)}, {"GESCHL_R", 2}, {"bornDaysAgo", 3}, {"LOM5", "99999999999"}});
    registry.insert(QStringLiteral("animals"), animals);
    Bench bench;
    QVERIFY(bench.start(registry));
    const ProgramResult result = bench.run(rightPassword.toUtf8() + "\n");
    // Leaving the animal out is no error: the run still ends with 0.
    QVERIFY2(result.exitCode == 0, result.out.constData());
    const QByteArray warning =
        QStringLiteral("Animal %1 from HI-Tier: the value 99999999999 of LOM5 cannot be stored on "
                       "the Quorvel device; the animal is not imported.")
            .arg(newFemale + 10)
            .toUtf8();
    // The warning, with the animal's ID and the value, must reach both the printed output and the
    // log.
    QVERIFY2(result.out.contains(warning), result.out.constData());
    QVERIFY(bench.log().contains(warning));
    QVERIFY(bench.device.stop());
    QList<quint64> expected{onDevice + 1, onDevice + 2, onDevice + 3, onDevice + 4, newFemale, newMale, newUnknownSex};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(nationalIdsOn(bench.device), expected);
    QVERIFY2(bench.device.violations().isEmpty(), qPrintable(bench.device.violations().join('\n')));
}

// The registry's rows carry no drying-off and no calving data, and a row means the registry holds the animal.
void TestHitierImport::matchedAnimalKeepsWhatTheRegistryDoesNotSay()
{
    // A single device animal whose fields the registry rows do not carry, with a pending notice
    // and a visual ID of 7 that the registry's 777 will replace.
    const QJsonObject header{{"visualId", 7},
                             {"naisId", double(onDevice + 1)},
                             {"gender", 1},
                             {"isRegistrationNoticePending", true},
                             {"isDry", true},
                             {"naisIdMother", 276000000000001.0},
                             {"breed", 5},
                             {"calvingEase", 2},
                             {"destinationOfCalf", 3},
                             {"lactationNumber", 1},
                             {"reasonOfLeaving", 4}};
    Bench bench;
    QVERIFY(bench.start(registryScenario(), false,
                        QJsonObject{{"premisesId", double(premisesId)},
                                    {"animals", QJsonArray{QJsonObject{{"animalID", 1}, {"header", header}}}}}));
    const ProgramResult result = bench.run(rightPassword.toUtf8() + "\n");
    QVERIFY2(result.exitCode == 0, result.out.constData());
    QVERIFY(bench.device.stop());
    QVERIFY2(bench.device.violations().isEmpty(), qPrintable(bench.device.violations().join('\n')));

    const QJsonObject matched = headerOf(bench.device, onDevice + 1);
    QCOMPARE(matched.value(QStringLiteral("visualId")).toInt(), 777);
    const QJsonObject flags = matched.value(QStringLiteral("flagBits")).toObject();
    // The registry holding the animal clears the pending notice and sets the registered flag,
    // while the dry flag stays.
    QVERIFY(!flags.value(QStringLiteral("isRegistrationNoticePending")).toBool());
    QVERIFY(flags.value(QStringLiteral("isDry")).toBool());
    QVERIFY(flags.value(QStringLiteral("isRegistered")).toBool());
    // Fields the registry rows lack keep the device's values exactly.
    for (const char* field :
         {"naisIdMother", "breed", "calvingEase", "destinationOfCalf", "lactationNumber", "reasonOfLeaving"})
        QCOMPARE(matched.value(QLatin1String(field)), header.value(QLatin1String(field)));
}

void TestHitierImport::loginEndings_data()
{
    QTest::addColumn<QJsonObject>("registry");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("queries"); // -1: one or more
    QTest::addColumn<QStringList>("messages");

    const QString rejected = QStringLiteral("Die PIN ist falsch.\n");
    // After four rejected PINs the run ends with 502, so the fifth line, the right PIN, is never
    // sent.
    QTest::newRow("four rejected passwords")
        << QJsonObject() << QByteArray("a\nb\nc\nd\nrichtig-123\n") << QStringList() << 502 << 4
        << QStringList{rejected, rejected, rejected, rejected, "Exiting program, return code: 502.\n"};
    QTest::newRow("end of input at the prompt") << QJsonObject() << QByteArray() << QStringList() << 501 << 0
                                                << QStringList{"Exiting program, return code: 501.\n"};
    QTest::newRow("end of input after a rejection")
        << QJsonObject() << QByteArray("falsch\n") << QStringList() << 501 << 1
        << QStringList{rejected, "Exiting program, return code: 501.\n"};
    QTest::newRow("answer that is no JSON")
        << QJsonObject{{"queries", QJsonArray{QJsonObject{{"status", 200}, {"text", "<html>Wartung</html>"}}}}}
        << QByteArray("richtig-123\n") << QStringList() << 3 << 1
        << QStringList{"RapidJson failed to parse the document:\n",
                       "Failure when parsing data retrieved from HI Tier database.\n",
                       "Exiting program, return code: 3.\n"};
    // The literal pieces join into "276": LOM arrives as text instead of a number.
    QTest::newRow("answer with a member of the wrong type")
        << QJsonObject{{"queries",
                        QJsonArray{QJsonObject{
                            {"status", 200},
                            {"body", QJsonObject{{"daten",
                                                  QJsonObject{{"BTR_D", QJsonArray{QJsonObject{
                                                                            {"#BESTREG", QJsonArray{QJsonObject{{"LOM", "27"
                                                                                                                        "6"}}}}}}}}}}}}}}}
        << QByteArray("richtig-123\n") << QStringList() << 3 << 1
        << QStringList{"assertion failed: ", "Failure when parsing data retrieved from HI Tier database.\n"};
    // The text of the answer's entry is printed as it stands.
    QTest::newRow("another check failed")
        << QJsonObject{{"queries", QJsonArray{QJsonObject{
                                       {"status", 403},
                                       {"body", QJsonArray{QJsonObject{{"plausi", 17}, {"text", "BNR unbekannt"}}}}}}}}
        << QByteArray("richtig-123\n") << QStringList() << 502 << 1
        << QStringList{"BNR unbekannt\n", "Exiting program, return code: 502.\n"};
    QTest::newRow("server error page")
        << QJsonObject{{"queries", QJsonArray{QJsonObject{{"status", 500}, {"text", "<html>Fehler</html>"}}}}}
        << QByteArray("richtig-123\n") << QStringList() << 502 << 1 << QStringList{"Error 401: "};
    // The network layer sends a request again once when the connection closes before any answer.
    QTest::newRow("connection dropped") << QJsonObject{{"queries",
                                                        QJsonArray{QJsonObject{{"action", "drop"}, {"repeat", 5}}}}}
                                        << QByteArray("richtig-123\n") << QStringList() << 502 << -1
                                        << QStringList{"Error 2: "};
    QTest::newRow("no answer within the time-out")
        << QJsonObject{{"queries", QJsonArray{QJsonObject{{"action", "hang"}}}}} << QByteArray("richtig-123\n")
        << QStringList{"QV_HIT_TIMEOUT=2"} << 502 << 1 << QStringList{"Error 5: "};
    // A byte every 100 ms never lets the second between two pieces run out; the whole answer would take 30 s.
    QTest::newRow("an answer that drips past ten times the time-out")
        << QJsonObject{{"queries", QJsonArray{QJsonObject{
                                       {"status", 200}, {"text", QString(300, QLatin1Char(' '))}, {"dripMs", 100}}}}}
        << QByteArray("richtig-123\n") << QStringList{"QV_HIT_TIMEOUT=1"} << 502 << 1
        << QStringList{"Error 5: The whole reply did not arrive within 10 s.\n",
                       "Exiting program, return code: 502.\n"};
}

void TestHitierImport::loginEndings()
{
    QFETCH(QJsonObject, registry);
    QFETCH(QByteArray, typed);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(int, queries);
    QFETCH(QStringList, messages);

    Bench bench;
    QVERIFY2(bench.start(registry), qPrintable(bench.registry.lastError() + bench.device.lastError()));
    // Entries are NAME=value; splitting at the first '=' keeps any later '=' in the value.
    for (const QString& entry : environment)
        bench.runner.setEnvironmentValue(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    const ProgramResult result = bench.run(typed);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, posixCode(exitCode));
    if (queries >= 0)
        QCOMPARE(bench.registry.queries().size(), queries);
    else
        QVERIFY(!bench.registry.queries().isEmpty());

    const QString out = QString::fromUtf8(result.out);
    // Each message is searched from where the previous one ended, so the list checks order as well
    // as presence.
    int from = 0;
    for (const QString& message : messages) {
        const int at = out.indexOf(message, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing in order: ") + message + QStringLiteral("\n") + out));
        from = at + message.size();
    }
    // The log holds the program's own code, e.g. 502, while the process status is compared through
    // posixCode().
    QVERIFY(bench.log().contains(QStringLiteral("Exiting program, return code: %1.").arg(exitCode).toUtf8()));
    // The device session ends properly, and nothing is written to the device.
    QVERIFY(bench.device.received().contains("{\"cmd\":\"endSync\"}"));
    QVERIFY(!bench.device.received().contains("startAnimalImport"));
    QVERIFY(bench.leftNothingBehind());
}

void TestHitierImport::passwordNeverWritten()
{
    Bench bench;
    QVERIFY(bench.start());
    const QString first = QString::fromUtf8("Geh& %ä mein");
    const QString second = QString::fromUtf8("Zwei ß&x=1");
    const ProgramResult result = bench.run((first + QLatin1Char('\n') + second + QLatin1Char('\n')).toUtf8());
    QCOMPARE(result.exitCode, posixCode(501));
    QCOMPARE(bench.registry.queries().size(), 2);
    QCOMPARE(pinOf(bench.registry.queries().at(0)), first);
    QCOMPARE(pinOf(bench.registry.queries().at(1)), second);

    const QByteArray written = bench.everythingWritten(result);
    for (const QString& password : {first, second}) {
        // UTF-8, percent-encoded with spaces encoded or kept, Latin-1, and the first four
        // characters, which would show a partly masked copy.
        for (const QByteArray& spelling :
             {password.toUtf8(), QUrl::toPercentEncoding(password), QUrl::toPercentEncoding(password, " "),
              password.toLatin1(), password.left(4).toUtf8()})
            QVERIFY2(!written.contains(spelling), spelling.constData());
    }
    // The query item name must not appear either, so no logged URL carries a pin.
    QVERIFY(!written.contains("pin="));
}

void TestHitierImport::https_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("certificate trusted through QV_HIT_CA_FILE") << true;
    QTest::newRow("certificate not trusted") << false;
}

void TestHitierImport::https()
{
    QFETCH(bool, trusted);
    Bench bench;
    QVERIFY2(bench.start(QJsonObject(), true), qPrintable(bench.registry.lastError()));
    if (trusted)
        bench.runner.setEnvironmentValue(QStringLiteral("QV_HIT_CA_FILE"), bench.registry.certificateFile());
    const ProgramResult result = bench.run(rightPassword.toUtf8() + "\n");
    QVERIFY(result.finished);
    const QJsonArray records = bench.registry.records();
    if (trusted) {
        QCOMPARE(bench.registry.queries().size(), 1);
        QVERIFY(bench.registry.queries().first().toObject().value(QStringLiteral("tls")).toBool());
        QVERIFY2(result.exitCode == 0, result.out.constData());
    } else {
        QCOMPARE(result.exitCode, posixCode(502));
        QVERIFY(bench.registry.requests().isEmpty());
        bool refused = false;
        for (const QJsonValue record : records)
            refused |= record.toObject().value(QStringLiteral("kind")) == QLatin1String("tls-error");
        QVERIFY(refused);
        QVERIFY2(result.out.contains("Error 6: "), result.out.constData());
    }
}

void TestHitierImport::plainHttpElsewhereRefusedBeforeThePrompt()
{
    Bench bench;
    QVERIFY(bench.start());
    bench.runner.setEnvironmentValue(QStringLiteral("QV_HIT_SERVICE_URL"), QStringLiteral("http://192.0.2.7:8080"));
    const ProgramResult result = bench.run(rightPassword.toUtf8() + "\n");
    QCOMPARE(result.exitCode, posixCode(502));
    QVERIFY(!result.out.contains("Please enter HI-Tier password:"));
    QVERIFY2(result.out.contains("must use https"), result.out.constData());
    QVERIFY(bench.log().contains("must use https"));
    QVERIFY(bench.registry.requests().isEmpty());
}

// With --test the PIN comes from QV_HIT_TEST_PIN and no prompt appears; both requests go under
// /HitTest3/, and the query's bnr item names a fixed test premises, not the device's.
void TestHitierImport::testModeUsesTheTestInstance()
{
    Bench bench;
    QVERIFY(bench.start(QJsonObject{{"password", "testpin-123"}}));
    bench.runner.setEnvironmentValue(QStringLiteral("QV_HIT_TEST_PIN"), QStringLiteral("testpin-123"));
    const ProgramResult result = bench.run(QByteArray(), {QStringLiteral("--test")});
    QVERIFY(result.finished);
    QVERIFY(!result.out.contains("Please enter HI-Tier password:"));
    // The device's premises ID is asked only to tell the device apart for the kept write-back, never for the
    // registry, which is asked for the test premises (below).
    QVERIFY(bench.device.received().count("getPremisesId") <= 1);
    const QJsonArray requests = bench.registry.requests();
    QCOMPARE(requests.size(), 2);
    for (const QJsonValue request : requests)
        QVERIFY(request.toObject().value(QStringLiteral("path")).toString().startsWith(QLatin1String("/HitTest3/")));
    const QString path = bench.registry.queries().first().toObject().value(QStringLiteral("path")).toString();
    QVERIFY2(path.contains(QLatin1String("&bnr=276010000000001&")), qPrintable(path));
    QVERIFY(!bench.everythingWritten(result).contains("testpin-123"));
}

// A de_DE locale switches the printed texts to German. The bench is reused, so LANG stays set
// while a QV_HIT_TIMEOUT of -1 is refused with 502, not the end-of-input code 501.
void TestHitierImport::germanTexts()
{
    Bench bench;
    QVERIFY(bench.start());
    bench.runner.setEnvironmentValue(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    const ProgramResult prompt = bench.run(QByteArray());
    QCOMPARE(prompt.exitCode, posixCode(501));
    QVERIFY2(QString::fromUtf8(prompt.out).contains(QStringLiteral("Bitte geben Sie ihr Passwort bei HI-Tier ein:\n")),
             prompt.out.constData());

    bench.runner.setEnvironmentValue(QStringLiteral("QV_HIT_TIMEOUT"), QStringLiteral("-1"));
    const ProgramResult refused = bench.run(QByteArray());
    QCOMPARE(refused.exitCode, posixCode(502));
    QVERIFY2(QString::fromUtf8(refused.out).contains(QStringLiteral("muss eine ganze Zahl von Sekunden über 0 sein.")),
             refused.out.constData());
}

// The program hides typing on a terminal: each character echoes as '*', erase removes a star with
// backspace, space, backspace, and Ctrl-D at an empty prompt cancels with 501. The terminal's
// local mode flags must match their earlier values afterwards.
void TestHitierImport::promptOnTerminal()
{
    Bench bench;
    QVERIFY(bench.start());
    TerminalSession terminal;
    QVERIFY(
        terminal.start(ProgramRunner::binaryPath(),
                       {QStringLiteral("hi-tier-import"), QStringLiteral("--quorvel-port"), bench.device.portPath()},
                       {QStringLiteral("QV_HIT_SERVICE_URL=") + bench.registry.serviceAddress(),
                        QStringLiteral("TMPDIR=") + bench.systemTemp.path(),
                        QStringLiteral("XDG_DATA_HOME=") + bench.runner.dataHome(), QStringLiteral("LANG=C.UTF-8"),
                        QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("QV_HIT_TEST_PIN")},
                       bench.work.path()));
    // The terminal shows the program's newline as \r\n.
    const QByteArray prompt = "Please enter HI-Tier password:\r\n";
    QVERIFY(terminal.readUntil(prompt, 60000).endsWith(prompt));
    QVERIFY(terminal.waitForQuietMode());
    QVERIFY(terminal.type("geheim7\r"));
    // Seven characters echo as seven stars, then the rejection and a fresh prompt.
    const QByteArray firstAttempt = prompt + "*******\r\nDie PIN ist falsch.\r\n" + prompt;
    const QByteArray shown = terminal.readUntil(firstAttempt, 60000);
    QVERIFY2(shown.endsWith(firstAttempt), shown.constData());
    QVERIFY(terminal.waitForQuietMode());
    // Typed, erased, typed; Ctrl-D after text is a character.
    QVERIFY(terminal.type("x\x7fy\x04\r"));
    // x gives a star, DEL erases it with \b \b, then y and Ctrl-D give two stars; the PIN sent is
    // "y\x04".
    const QByteArray secondAttempt = prompt + "*\b \b**\r\nDie PIN ist falsch.\r\n" + prompt;
    const QByteArray shownAgain = terminal.readUntil(secondAttempt, 60000);
    QVERIFY2(shownAgain.endsWith(secondAttempt), shownAgain.constData());
    QVERIFY(terminal.waitForQuietMode());
    QVERIFY(terminal.type("\x04")); // Ctrl-D at the empty prompt cancels
    const QByteArray screen = terminal.readToEnd();
    const int status = terminal.waitForEnd();
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == posixCode(501), screen.constData());
    QCOMPARE(terminal.currentMode().c_lflag, terminal.initial.c_lflag);
    QVERIFY(!screen.contains("geheim7"));
    QCOMPARE(bench.registry.queries().size(), 2);
    QCOMPARE(pinOf(bench.registry.queries().at(0)), QStringLiteral("geheim7"));
    QCOMPARE(pinOf(bench.registry.queries().at(1)), QString::fromLatin1("y\x04"));
}

// Every signal is tried at the prompt on both a terminal and a pipe; while waiting for the answer
// only SIGTERM is tried.
void TestHitierImport::interrupted_data()
{
    QTest::addColumn<int>("wait"); // where the run waits when the signal comes
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("typed"); // Ctrl-C on the terminal, else kill()
    QTest::newRow("Ctrl-C at the prompt on a terminal") << int(Wait::PromptOnTerminal) << SIGINT << true;
    QTest::newRow("SIGTERM at the prompt on a terminal") << int(Wait::PromptOnTerminal) << SIGTERM << false;
    QTest::newRow("SIGHUP at the prompt on a terminal") << int(Wait::PromptOnTerminal) << SIGHUP << false;
    QTest::newRow("SIGINT at the prompt on a pipe") << int(Wait::PromptOnPipe) << SIGINT << false;
    QTest::newRow("SIGTERM at the prompt on a pipe") << int(Wait::PromptOnPipe) << SIGTERM << false;
    QTest::newRow("SIGHUP at the prompt on a pipe") << int(Wait::PromptOnPipe) << SIGHUP << false;
    QTest::newRow("SIGTERM while waiting for the answer") << int(Wait::Answer) << SIGTERM << false;
}

// The run waits in the event loop for the password or the answer; a signal there ends it at once through the exit
// road. A password that arrives after the signal is never sent.
void TestHitierImport::interrupted()
{
    QFETCH(int, wait);
    QFETCH(int, signal);
    QFETCH(bool, typed);
    Bench bench;
    // Every query hangs, so a run that reaches the registry waits there until the signal.
    QVERIFY(bench.start(QJsonObject{{"queries", QJsonArray{QJsonObject{{"action", "hang"}}}}}));
    const QByteArray prompt = "Please enter HI-Tier password:";
    QElapsedTimer sinceSignal;
    QByteArray screen;
    TerminalSession terminal;

    if (Wait(wait) == Wait::PromptOnPipe) {
        // Standard input stays open, so the run waits for the line instead of meeting end of
        // input, which would end it with 501.
        bench.runner.keepStandardInputOpen();
        QVERIFY(bench.runner.start(
            QStringList{QStringLiteral("hi-tier-import"), QStringLiteral("--quorvel-port"), bench.device.portPath()}));
        // On a pipe the prompt ends with a plain \n, not the terminal's \r\n.
        QVERIFY(bench.runner.waitForOutput(prompt + "\n"));
        QTest::qWait(300); // the run now waits for the line
        sinceSignal.start();
        QVERIFY(bench.runner.sendSignal(signal));
        // The end is awaited for up to 5 s; the password is written only after that.
        const bool endedAtOnce = bench.runner.waitForEnd(5000);
        // A password that comes late must find the run gone, or at least not be sent.
        bench.runner.writeStandardInput(rightPassword.toUtf8() + "\n");
        const ProgramResult result = bench.runner.finish();
        QVERIFY2(endedAtOnce, result.out.constData());
        // RunInterruption::exitCode gives the expected code for each signal, on a pipe and on a
        // terminal alike.
        QCOMPARE(result.exitCode, RunInterruption::exitCode(signal));
        screen = result.out;
    } else {
        // Only the answer case uses test mode, so that run takes its PIN from the environment and
        // goes straight to the registry.
        const bool testMode = Wait(wait) == Wait::Answer;
        const QStringList environment{QStringLiteral("QV_HIT_SERVICE_URL=") + bench.registry.serviceAddress(),
                                      QStringLiteral("TMPDIR=") + bench.systemTemp.path(),
                                      QStringLiteral("XDG_DATA_HOME=") + bench.runner.dataHome(),
                                      QStringLiteral("LANG=C.UTF-8"),
                                      QStringLiteral("QT_LOGGING_RULES"),
                                      testMode ? QStringLiteral("QV_HIT_TEST_PIN=") + rightPassword
                                               : QStringLiteral("QV_HIT_TEST_PIN")};
        QStringList arguments{QStringLiteral("hi-tier-import"), QStringLiteral("--quorvel-port"),
                              bench.device.portPath()};
        if (testMode)
            arguments << QStringLiteral("--test");
        QVERIFY(terminal.start(ProgramRunner::binaryPath(), arguments, environment, bench.work.path()));
        if (testMode) {
            QElapsedTimer waited;
            waited.start();
            while (bench.registry.queries().isEmpty() && waited.elapsed() < 60000)
                QTest::qWait(20);
            QCOMPARE(bench.registry.queries().size(), 1);
            sinceSignal.start();
            QCOMPARE(kill(terminal.pid, signal), 0);
        } else {
            QVERIFY(terminal.readUntil(prompt + "\r\n", 60000).endsWith(prompt + "\r\n"));
            QVERIFY(terminal.waitForQuietMode());
            // The two stars show the prompt is reading hidden input before the signal comes.
            QVERIFY(terminal.type("ab"));
            QVERIFY(terminal.readUntil("**").endsWith("**"));
            sinceSignal.start();
            if (typed)
                QVERIFY(terminal.type("\x03"));
            else
                QCOMPARE(kill(terminal.pid, signal), 0);
            // The rest of the password and Enter come after the signal; the query count checked
            // below must stay 0.
            QVERIFY(terminal.type("cd\r"));
        }
        screen = terminal.readToEnd();
        const int status = terminal.waitForEnd();
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == RunInterruption::exitCode(signal), screen.constData());
        QCOMPARE(terminal.currentMode().c_lflag, terminal.initial.c_lflag);
    }
    QVERIFY2(sinceSignal.elapsed() < 10000, qPrintable(QString::number(sinceSignal.elapsed())));
    QVERIFY2(screen.contains("The run was interrupted"), screen.constData());
    // Only the answer case reaches the registry, with its one query; at the prompt nothing is
    // sent, not even a late password.
    QCOMPARE(bench.registry.queries().size(), Wait(wait) == Wait::Answer ? 1 : 0);
    QVERIFY(bench.device.stop());
    // endSync must be the device's last command, and no import may have started.
    QVERIFY(bench.device.received().endsWith("{\"cmd\":\"endSync\"}"));
    QVERIFY(!bench.device.received().contains("startAnimalImport"));
    QVERIFY(bench.leftNothingBehind());
    QVERIFY(!screen.contains(rightPassword.toUtf8()) && !bench.log().contains(rightPassword.toUtf8()));
}

QTEST_GUILESS_MAIN(TestHitierImport)
#include "tst_hitierimport.moc"
