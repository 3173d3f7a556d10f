// The HI-Tier login and query against an HTTP server inside the test: the query's form, the password prompt and
// its repeats, the decision on error answers, cancelled input, test mode, and settings refused before any prompt.
// Standard input is a pipe holding what the user types; the prompt goes to standard output.
#include "hitier/hitendpoints.h"
#include "hitier/hitrestclient.h"
#include "hitier/hitrestinterface.h"
#include "support/capturinghttpserver.h"
#include "support/stdoutcapture.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using Answer = CapturingHttpServer::Answer;
using Request = CapturingHttpServer::Request;

namespace {

// The only pin the default responder in init accepts; a query with any other pin gets the 403
// rejection body.
const QString rightPassword = QStringLiteral("richtig");
// Passed as a number to HitRestInterface; queryForm sends the same digits as a string and expects
// them back in the bnr parameter.
const quint64 premisesId = 276091234567890ULL;
// Shaped as the interface expects error answers: an array of objects with plausi and text. Each
// text is logged as a warning, so tests that trigger this answer expect "PIN falsch". Plausi 224
// is the value that errorAnswers shows leads to a new prompt.
const QByteArray rejection = "[{\"plausi\":224,\"text\":\"PIN falsch\"}]";
// Smallest success body; tests compare the emitted answer to it byte for byte.
const QByteArray answerDocument = "{\"daten\":{\"BTR_D\":[]}}";

// Standard input replaced by a pipe that holds exactly the given text, for the life of the object.
class TypedInput
{
public:
    explicit TypedInput(const QByteArray& text)
    {
        std::fflush(stdin);
        // Keeps a duplicate of the real standard input so the destructor can put it back with
        // dup2.
        saved = ::dup(STDIN_FILENO);
        int fds[2];
        // If the pipe cannot be made, standard input stays as it was, and the destructor still
        // restores the saved duplicate.
        if (::pipe(fds) != 0)
            return;
        // The whole text is written before the write end is closed, so a reader sees the typed
        // lines and then end of file. Empty text gives end of file at the first read, which
        // endOfInputCancels relies on.
        if (!text.isEmpty() && ::write(fds[1], text.constData(), size_t(text.size())) != text.size())
            qWarning("could not fill the input pipe");
        ::close(fds[1]);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        // Clears end-of-file and error flags that an earlier read left on the stdin stream;
        // without this, stream reads could report end of input before touching the new pipe.
        std::clearerr(stdin);
    }
    ~TypedInput()
    {
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
        // Clears the flags again so the next test starts reading the restored descriptor afresh.
        std::clearerr(stdin);
    }

private:
    int saved = -1;
};

QString pinOf(const Request& request)
{
    // Decodes fully so the pin compares as typed: "%26%20%25%C3%A4%20x" gives "& %ä x".
    return QUrlQuery(QString::fromLatin1(request.query())).queryItemValue(QStringLiteral("pin"), QUrl::FullyDecoded);
}

bool isQuery(const Request& request)
{
    // Matches only the data query; the service check to basePath + "/api/hit" does not end this
    // way and is left out.
    return request.path().endsWith("/api/hit/BTR_D");
}

} // namespace

class TestHitRestInterface : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void queryForm_data();
    void queryForm();
    void failedServiceCheckOnlyWarns();
    void wrongThenRightPassword();
    void rejectedFourTimes();
    void errorAnswers_data();
    void errorAnswers();
    void endOfInputCancels();
    void testMode_data();
    void testMode();
    void timeOutEndsTheQuery();
    void settingsRefusedBeforeAnyPrompt_data();
    void settingsRefusedBeforeAnyPrompt();
    void serviceAddresses_data();
    void serviceAddresses();

private:
    // Everything one login emitted. Both signals are collected so a test can detect a second
    // signal or a mix of answer and error.
    struct Outcome
    {
        // JSON strings from hitRestInterfaceSlot, normally at most one.
        QStringList answers;
        // Codes from hitRestInterfaceSlotE, such as RequestFailed or PasswordCancelled.
        QList<qlonglong> codes;
        // Standard output captured while the login ran; the prompts are counted here.
        QByteArray printed;
    };
    // Runs one login to its end with the given typed input; the server answers with answerFor.
    Outcome login(const QByteArray& typed, bool testMode = false);
    // The server's recorded requests filtered to data queries, in the order the server lists them.
    QList<Request> queries() const;

    // Made anew in init and deleted in cleanup, so recorded requests never carry over between
    // tests.
    CapturingHttpServer* server = nullptr;
};

void TestHitRestInterface::init()
{
    server = new CapturingHttpServer(this);
    QVERIFY(server->listen());
    // Points the code under test at the local server; serviceAddresses accepts plain http only for
    // loopback hosts such as this one.
    qputenv(HitEndpoints::serviceUrlVariable, server->baseUrl().toUtf8());
    // Data rows set these variables with qputenv; clearing them here keeps a time-out, CA file or
    // test pin from leaking into the next test.
    qunsetenv(HitEndpoints::timeoutVariable);
    qunsetenv(HitEndpoints::caFileVariable);
    qunsetenv(HitRestInterface::testPinVariable);
    // Default answers: the service check always gets 200 with "{}", and a query succeeds only with
    // the right pin.
    server->setResponder([](const Request& request) {
        if (!isQuery(request))
            return Answer::reply(200, "{}", "OK");
        return pinOf(request) == rightPassword ? Answer::reply(200, answerDocument, "OK")
                                               : Answer::reply(403, rejection, "Forbidden");
    });
}

void TestHitRestInterface::cleanup()
{
    delete server;
    server = nullptr;
    // Runs deleteLater calls posted during the test now, so no deferred object outlives the server
    // into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QList<Request> TestHitRestInterface::queries() const
{
    QList<Request> found;
    for (const Request& request : server->requests()) {
        if (isQuery(request))
            found << request;
    }
    return found;
}

TestHitRestInterface::Outcome TestHitRestInterface::login(const QByteArray& typed, bool testMode)
{
    Outcome outcome;
    // The input pipe and stdout capture are declared before the interface, so they exist for every
    // prompt and read and are torn down only after the interface is destroyed.
    TypedInput input(typed);
    StdoutCapture capture;
    HitRestInterface login(premisesId, testMode, nullptr);
    connect(&login, &HitRestInterface::hitRestInterfaceSlot, this,
            [&outcome](const QString& json) { outcome.answers << json; });
    connect(&login, &HitRestInterface::hitRestInterfaceSlotE, this,
            [&outcome](qlonglong code) { outcome.codes << code; });
    login.startRequest();
    // Waits up to 30 s for the first signal of either kind.
    if (!QTest::qWaitFor([&outcome] { return !outcome.answers.isEmpty() || !outcome.codes.isEmpty(); }, 30000))
        qWarning("the login ended in no signal");
    // The extra wait lets a duplicate or second signal arrive, so the exact comparisons in the
    // tests would catch it.
    QTest::qWait(100); // a second outcome would come now
    // Taken before the interface is destroyed, while the capture still holds everything printed.
    outcome.printed = capture.take();
    return outcome;
}

void TestHitRestInterface::queryForm_data()
{
    // Test mode selects the base path: /HitTest3 instead of /HitCom3.
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<QByteArray>("basePath");
    QTest::newRow("registry") << false << QByteArray("/HitCom3");
    QTest::newRow("test instance") << true << QByteArray("/HitTest3");
}

void TestHitRestInterface::queryForm()
{
    QFETCH(bool, testMode);
    QFETCH(QByteArray, basePath);
    // Everything succeeds, so both the service check and the query are answered.
    server->setResponder([](const Request&) { return Answer::reply(200, answerDocument, "OK"); });
    HitRestClient client(testMode, nullptr);
    QSignalSpy answers(&client, &HitRestClient::hitRequestSignal);
    // An empty second argument and a pin with '&', a space, '%' and a non-ASCII letter test the
    // query's encoding.
    client.request(QStringLiteral("276091234567890"), QStringLiteral(""), QString::fromUtf8("& %ä x"));
    QVERIFY(answers.wait(20000));
    // Two requests are expected: the service check and the query.
    QVERIFY(server->waitForRequests(2));
    QCOMPARE(answers.first().first().toString(), QString::fromLatin1(answerDocument));

    // C locale and a fixed pattern give a two-digit day and month and a four-digit year, whatever
    // the system locale; the same day is both bounds.
    const QByteArray today = QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd.MM.yyyy")).toLatin1();
    // Compared in encoded form, so the percent-encoding of the column list is part of the check.
    const QByteArray columns = "%23BESTREG%28" + today + "%3B" + today
                               + "%3BBNR15%2FLOM%3BGEB_DATR%3BRASSE%3BGESCHL_R%3BLOM_MUT%3BLOM5%3BDAT_EIN%29";
    QByteArrayList targets;
    for (const Request& request : server->requests()) {
        targets << request.target;
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.header("User-Agent"), QByteArray("Rest-Client"));
        QVERIFY(request.body.isEmpty());
    }
    // The check and the query may be recorded in either order; after sorting, "/api/hit" comes
    // first because it is a prefix of the query target.
    std::sort(targets.begin(), targets.end());
    // The pin must use %20 for spaces, not '+', and UTF-8 bytes for the non-ASCII letter.
    QCOMPARE(targets, (QByteArrayList{basePath + "/api/hit",
                                      basePath + "/api/hit/BTR_D?columns=" + columns
                                          + "&condition=&bnr=276091234567890&mbn=&pin=%26%20%25%C3%A4%20x"}));
}

void TestHitRestInterface::failedServiceCheckOnlyWarns()
{
    server->setResponder([](const Request& request) {
        // Only the service check fails; the query still succeeds.
        return isQuery(request) ? Answer::reply(200, answerDocument, "OK") : Answer::reply(503, "", "Unavailable");
    });
    HitRestClient client(false, nullptr);
    QSignalSpy answers(&client, &HitRestClient::hitRequestSignal);
    // The failed check only logs a warning of this form and does not stop the query.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QNetworkReply::\\w+Error \".+\"$")));
    client.request(QStringLiteral("276091234567890"), QStringLiteral(""), rightPassword);
    QVERIFY(answers.wait(20000));
    // QTRY because the check may finish after the answer was emitted.
    QTRY_COMPARE(server->requests().size(), 2);
    QTest::qWait(100);
    QCOMPARE(answers.size(), 1);
}

void TestHitRestInterface::wrongThenRightPassword()
{
    QTest::ignoreMessage(QtWarningMsg, "PIN falsch");
    // The third line is never read, because the second pin is accepted.
    const Outcome outcome = login("falsch\nrichtig\nzuviel\n");
    QCOMPARE(outcome.answers, QStringList{QString::fromLatin1(answerDocument)});
    QVERIFY(outcome.codes.isEmpty());
    const QList<Request> sent = queries();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(pinOf(sent.at(0)), QStringLiteral("falsch"));
    QCOMPARE(pinOf(sent.at(1)), rightPassword);
    QCOMPARE(outcome.printed.count("Please enter HI-Tier password:\n"), 2);
    // The typed password must not be echoed to standard output.
    QVERIFY(!outcome.printed.contains("falsch\n"));
}

void TestHitRestInterface::rejectedFourTimes()
{
    for (int i = 0; i < 4; ++i)
        QTest::ignoreMessage(QtWarningMsg, "PIN falsch");
    // Four rejections end the login with RequestFailed; the correct fifth line is never read or
    // sent.
    const Outcome outcome = login("a\nb\nc\nd\nrichtig\n");
    QCOMPARE(outcome.codes, QList<qlonglong>{HitRestInterface::RequestFailed});
    QVERIFY(outcome.answers.isEmpty());
    QCOMPARE(queries().size(), 4);
    QCOMPARE(outcome.printed.count("Please enter HI-Tier password:"), 4);
}

void TestHitRestInterface::errorAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Warnings are expected in the listed order.
    QTest::addColumn<QStringList>("warnings"); // a leading "^" makes a pattern of it
    QTest::addColumn<int>("queries");
    QTest::addColumn<bool>("answered");

    // Only plausi 224 leads to a new prompt; any other error ends the login after one query.
    QTest::newRow("another check failed") << 403 << QByteArray("[{\"plausi\":17,\"text\":\"Betrieb unbekannt\"}]")
                                          << QStringList{"Betrieb unbekannt"} << 1 << false;
    QTest::newRow("no plausi") << 403 << QByteArray("[{\"text\":\"Fehler\"}]") << QStringList{"Fehler"} << 1 << false;
    // A missing text is logged as an empty warning.
    QTest::newRow("no text") << 403 << QByteArray("[{\"plausi\":3}]") << QStringList{""} << 1 << false;
    QTest::newRow("rejection among other messages: both logged, one new prompt")
        << 403 << QByteArray("[{\"plausi\":224,\"text\":\"PIN falsch\"},{\"plausi\":5,\"text\":\"Hinweis\"}]")
        << QStringList{"PIN falsch", "Hinweis"} << 2 << true;
    // Several rejections in one answer still cause just one new prompt.
    QTest::newRow("two rejections: one new prompt")
        << 403 << QByteArray("[{\"plausi\":224,\"text\":\"A\"},{\"plausi\":224,\"text\":\"B\"}]")
        << QStringList{"A", "B"} << 2 << true;
    // An array with no objects logs nothing and ends the login.
    QTest::newRow("empty array") << 403 << QByteArray("[]") << QStringList{} << 1 << false;
    QTest::newRow("array without objects") << 403 << QByteArray("[1,\"x\",null]") << QStringList{} << 1 << false;
    QTest::newRow("object root") << 403 << QByteArray("{\"plausi\":224}") << QStringList{"^Error 201: .+"} << 1
                                 << false;
    QTest::newRow("no JSON") << 500 << QByteArray("<html>Störung</html>") << QStringList{"^Error 401: .+"} << 1
                             << false;
    QTest::newRow("no body") << 404 << QByteArray() << QStringList{"^Error 203: .+"} << 1 << false;
    // A text of the wrong type stops processing with an assertion warning, so even plausi 224 gets
    // no new prompt.
    QTest::newRow("text of the wrong type")
        << 403 << QByteArray("[{\"text\":5,\"plausi\":224}]") << QStringList{"^assertion failed: "} << 1 << false;
    // Earlier entries are still logged before processing stops at the wrong type.
    QTest::newRow("plausi of the wrong type, after a message")
        << 403 << QByteArray("[{\"text\":\"erst\",\"plausi\":1},{\"text\":\"dann\",\"plausi\":\"224\"}]")
        << QStringList{"erst", "dann", "^assertion failed: "} << 1 << false;
}

void TestHitRestInterface::errorAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, warnings);
    QFETCH(int, queries);
    QFETCH(bool, answered);
    int answeredQueries = 0;
    // Counts queries so that only the first query gets the row's answer.
    server->setResponder([&answeredQueries, status, body](const Request& request) {
        if (!isQuery(request))
            return Answer::reply(200, "{}", "OK");
        // The first query gets the error answer; a repeated one is let through.
        return ++answeredQueries == 1 ? Answer::reply(status, body, "Status")
                                      : Answer::reply(200, answerDocument, "OK");
    });
    for (const QString& warning : warnings) {
        if (warning.startsWith(QLatin1Char('^')))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        else
            QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
    }
    // The first line gets the error answer; the second line is sent only if the interface prompts
    // again, which is what queries == 2 shows.
    const Outcome outcome = login("falsch\nrichtig\n");
    QCOMPARE(this->queries().size(), queries);
    if (answered) {
        QCOMPARE(outcome.answers.size(), 1);
        QVERIFY(outcome.codes.isEmpty());
    } else {
        QVERIFY(outcome.answers.isEmpty());
        QCOMPARE(outcome.codes, QList<qlonglong>{HitRestInterface::RequestFailed});
    }
}

void TestHitRestInterface::endOfInputCancels()
{
    const Outcome outcome = login("");
    QCOMPARE(outcome.codes, QList<qlonglong>{HitRestInterface::PasswordCancelled});
    // The service check is made only after a password was read.
    QVERIFY(server->requests().isEmpty()); // no query, and no service check either
    QVERIFY(outcome.printed.contains("Please enter HI-Tier password:"));

    // After a rejection the next prompt can be cancelled too.
    QTest::ignoreMessage(QtWarningMsg, "PIN falsch");
    // A second login in the same test. queries() counts since init, and the first login sent none,
    // so exactly one query is expected.
    const Outcome second = login("falsch\n");
    QCOMPARE(second.codes, QList<qlonglong>{HitRestInterface::PasswordCancelled});
    QCOMPARE(queries().size(), 1);
}

void TestHitRestInterface::testMode_data()
{
    QTest::addColumn<QByteArray>("testPin");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QStringList>("pins");
    QTest::addColumn<int>("prompts");
    // A test pin from the variable is tried first, without a prompt.
    QTest::newRow("test user's password first")
        << QByteArray("richtig") << QByteArray("") << QStringList{"richtig"} << 0;
    // If the test pin is rejected, the interface falls back to the prompt.
    QTest::newRow("rejected test password, then the prompt")
        << QByteArray("alt") << QByteArray("richtig\n") << QStringList{"alt", "richtig"} << 1;
    QTest::newRow("without the setting, asks")
        << QByteArray() << QByteArray("richtig\n") << QStringList{"richtig"} << 1;
}

void TestHitRestInterface::testMode()
{
    QFETCH(QByteArray, testPin);
    QFETCH(QByteArray, typed);
    QFETCH(QStringList, pins);
    QFETCH(int, prompts);
    // An empty value leaves the variable unset by init.
    if (!testPin.isEmpty())
        qputenv(HitRestInterface::testPinVariable, testPin);
    if (pins.size() > 1)
        QTest::ignoreMessage(QtWarningMsg, "PIN falsch");
    const Outcome outcome = login(typed, true);
    QCOMPARE(outcome.answers.size(), 1);
    QStringList sent;
    for (const Request& request : queries()) {
        sent << pinOf(request);
        // In test mode every query goes to the test base path.
        QVERIFY(request.path().startsWith("/HitTest3/"));
    }
    QCOMPARE(sent, pins);
    QCOMPARE(outcome.printed.count("Please enter HI-Tier password:"), prompts);
}

void TestHitRestInterface::timeOutEndsTheQuery()
{
    // The value's unit is not shown; it only needs to expire well within login's 30 s wait.
    qputenv(HitEndpoints::timeoutVariable, "1");
    server->setResponder(
        [](const Request& request) { return isQuery(request) ? Answer::hang() : Answer::reply(200, "{}", "OK"); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error 5: .+")));
    const Outcome outcome = login("richtig\n");
    QCOMPARE(outcome.codes, QList<qlonglong>{HitRestInterface::RequestFailed});
}

void TestHitRestInterface::settingsRefusedBeforeAnyPrompt_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    // Plain http is accepted only for loopback hosts, so this address is refused.
    QTest::newRow("plain http to another host")
        << QByteArray(HitEndpoints::serviceUrlVariable) << QByteArray("http://www3.hi-tier.de");
    QTest::newRow("time-out that is no number") << QByteArray(HitEndpoints::timeoutVariable) << QByteArray("zwei");
    QTest::newRow("time-out of 0") << QByteArray(HitEndpoints::timeoutVariable) << QByteArray("0");
    QTest::newRow("CA file that does not exist")
        << QByteArray(HitEndpoints::caFileVariable) << QByteArray("/nonexistent/ca.pem");
}

void TestHitRestInterface::settingsRefusedBeforeAnyPrompt()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    qputenv(variable.constData(), value);
    // The warning has to name the offending variable.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QString::fromLatin1(variable)));
    const Outcome outcome = login("richtig\n");
    QCOMPARE(outcome.codes, QList<qlonglong>{HitRestInterface::RequestFailed});
    // Settings are checked before the prompt and before any request is sent.
    QVERIFY(!outcome.printed.contains("Please enter HI-Tier password:"));
    QVERIFY(server->requests().isEmpty());
}

void TestHitRestInterface::serviceAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("usable");
    // An empty value stands for the built-in default address.
    QTest::newRow("default") << "" << true;
    QTest::newRow("https with port") << "https://hit.example:8443" << true;
    // A bare trailing slash counts as no path and is accepted.
    QTest::newRow("trailing slash") << "https://hit.example/" << true;
    QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080" << true;
    QTest::newRow("http on 127.1.2.3") << "http://127.1.2.3" << true;
    QTest::newRow("http on ::1") << "http://[::1]:8080" << true;
    // The host check ignores case but wants exactly localhost, as the next rows show.
    QTest::newRow("http on localhost") << "http://LocalHost:8080" << true;
    QTest::newRow("http elsewhere") << "http://192.168.1.5" << false;
    QTest::newRow("http on a name ending in localhost") << "http://localhost.example.org" << false;
    QTest::newRow("another scheme") << "ftp://hit.example" << false;
    // Only scheme, host and an optional port are allowed; the base path is added by the code.
    QTest::newRow("with a path") << "https://hit.example/HitCom3" << false;
    QTest::newRow("with a query") << "https://hit.example?x=1" << false;
    QTest::newRow("with a user") << "https://user:pw@hit.example" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("no address at all") << "hit.example" << false;
}

void TestHitRestInterface::serviceAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, usable);
    qputenv(HitEndpoints::serviceUrlVariable, address.toUtf8());
    // An empty problem text means the address is usable.
    QCOMPARE(HitEndpoints::settingsProblem().isEmpty(), usable);
    if (address.isEmpty())
        QCOMPARE(HitEndpoints::serviceAddress(), QStringLiteral("https://www3.hi-tier.de"));
}

// The tests need an event loop and networking but no GUI.
QTEST_GUILESS_MAIN(TestHitRestInterface)
#include "tst_hitrestinterface.moc"
