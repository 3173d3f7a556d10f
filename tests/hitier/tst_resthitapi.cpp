// The HI-Tier REST operations against an HTTP server inside the test: the URL each builds, its verb and body, and
// the signals with the objects they carry.
#include "hitier/rest/resthitapi.h"
#include "hitier/rest/resthitrawinput.h"
#include "hitier/rest/resthitresult.h"
#include "hitier/rest/resthttprequestworker.h"
#include "support/capturinghttpserver.h"

#include <QPointer>
#include <QtTest>

#include <functional>

using namespace Rest;
using Answer = CapturingHttpServer::Answer;
using Request = CapturingHttpServer::Request;

namespace {

// What the signals of one call delivered, in order.
struct Delivered
{
    // Names of the signals received, in order, so that a missing signal or an extra one shows.
    QStringList signalNames;
    QString text;
    // Starts true, so the test's check that a summary came fails if no success or error handler
    // ran.
    bool summaryNull = true;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    // The text the Full signal received, which comes after the error handler has appended to it.
    QString errorTextOfFull;
};

// Keeps each string alive in keep for the whole test; the returned pointer stays valid when the
// vector grows, because only the unique_ptrs move, not the strings.
QString* text(std::vector<std::unique_ptr<QString>>& keep, const char* value)
{
    keep.push_back(std::make_unique<QString>(QString::fromUtf8(value)));
    return keep.back().get();
}

} // namespace

class TestRestHitApi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void animalQueryUrl_data();
    void animalQueryUrl();
    void otherOperations_data();
    void otherOperations();
    void defaultHeadersReachEveryRequest();
    void answersBySignal_data();
    void answersBySignal();
    void objectsGoWithTheEventLoop();
    void deletedApiGivesUpItsRequests();

private:
    void connectQuery(RestHitApi& api, Delivered* delivered);

    CapturingHttpServer* server = nullptr;
};

void TestRestHitApi::init()
{
    // Each test function gets a fresh server; if listen fails, the test function stops before it
    // runs.
    server = new CapturingHttpServer(this);
    QVERIFY(server->listen());
}

void TestRestHitApi::cleanup()
{
    delete server;
    server = nullptr;
    // Objects queued with deleteLater, such as request workers, are destroyed now rather than
    // surviving into the next test function.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestRestHitApi::animalQueryUrl_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QStringList>("texts"); // columns, condition, subcodes, format, bnr, mbn, pin, mandant, act,
                                            // cid, cacheSecret; "-" for absent
    QTest::addColumn<int>("cacheTimeout");
    QTest::addColumn<QByteArray>("target");

    // One "-" for each of the eleven texts means a null pointer for that argument, which leaves
    // its parameter out.
    QStringList none;
    for (int i = 0; i < 11; ++i)
        none << QStringLiteral("-");
    QTest::newRow("no parameters") << "BTR_D" << none << 0 << QByteArray("/HitCom3/api/hit/BTR_D");
    QStringList query = none;
    query[0] = QStringLiteral("#BESTREG(05.03.2024;05.03.2024;BNR15/LOM;GEB_DATR;RASSE;GESCHL_R;LOM_MUT;LOM5;DAT_EIN)");
    // A null QString is still a present argument, so its key is written with nothing after '=', as
    // "condition=" and "mbn=" show in the target.
    query[1] = QString();
    query[4] = QStringLiteral("276000000000001");
    query[5] = QString();
    query[6] = QStringLiteral("geheim");
    QTest::newRow("the HI-Tier animal query")
        << "BTR_D" << query << 0
        << QByteArray(
               "/HitCom3/api/hit/BTR_D?columns=%23BESTREG%2805.03.2024%3B05.03.2024%3BBNR15%2FLOM%3BGEB_DATR"
               "%3BRASSE%3BGESCHL_R%3BLOM_MUT%3BLOM5%3BDAT_EIN%29&condition=&bnr=276000000000001&mbn=&pin=geheim");
    QStringList encoded = none;
    encoded[4] = QStringLiteral("1");
    // Space becomes %20, '/' %2F, 'ä' its UTF-8 bytes %C3%A4, and '&', '=' and '%' are escaped,
    // while '~' stays as it is.
    encoded[6] = QString::fromUtf8("a b/ä~&=%");
    QTest::newRow("values encoded") << "BTR_D" << encoded << 0
                                    << QByteArray("/HitCom3/api/hit/BTR_D?bnr=1&pin=a%20b%2F%C3%A4~%26%3D%25");
    QStringList every = QStringList{"c", "o", "s", "f", "b", "m", "p", "md", "a", "ci", "cs"};
    // A non-zero cache time-out is written between cid and cacheSecret; with 0, as in the other
    // rows, this query leaves it out.
    QTest::newRow("every parameter in order, cache time-out negative")
        << "BTR_D" << every << -15
        << QByteArray("/HitCom3/api/hit/BTR_D?columns=c&condition=o&subcodes=s&format=f&bnr=b&mbn=m&pin=p&mandant=md"
                      "&act=a&cid=ci&cacheTimeout=-15&cacheSecret=cs");
    // When the entity already carries a query, the further parameters are joined with '&'; only
    // bnr is given here, taken from the encoded row.
    QTest::newRow("entity with a query of its own") << "BTR_D?x=1" << QStringList(encoded.mid(0, 5) + none.mid(5)) << 0
                                                    << QByteArray("/HitCom3/api/hit/BTR_D?x=1&bnr=1");
}

void TestRestHitApi::animalQueryUrl()
{
    QFETCH(QString, entity);
    QFETCH(QStringList, texts);
    QFETCH(int, cacheTimeout);
    QFETCH(QByteArray, target);

    std::vector<std::unique_ptr<QString>> keep;
    QList<QString*> arguments;
    for (const QString& value : texts)
        arguments << (value == QLatin1String("-") ? nullptr : text(keep, value.toUtf8().constData()));
    RestHitApi api(server->baseUrl(), QStringLiteral("/HitCom3"));
    QString entityText = entity;
    api.hitGetComplexHITP(&entityText, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4],
                          arguments[5], arguments[6], arguments[7], arguments[8], arguments[9], cacheTimeout,
                          arguments[10]);
    // A GET must carry no body.
    QVERIFY(server->waitForRequests(1));
    QCOMPARE(server->requests().first().method, QByteArray("GET"));
    QCOMPARE(server->requests().first().target, target);
    QVERIFY(server->requests().first().body.isEmpty());
}

void TestRestHitApi::otherOperations_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("withBody");

    // Unlike the animal query, these operations always send cacheTimeout, even as 0, and an empty
    // mandant as "mandant=".
    const QByteArray session = "bnr=b&mbn=m&pin=p&mandant=&act=a&cid=c&cacheTimeout=0&cacheSecret=s";
    QTest::newRow("service check") << 0 << QByteArray("GET") << QByteArray("/HitTest3/api/hit") << false;
    QTest::newRow("post for entity") << 1 << QByteArray("POST")
                                     << "/HitTest3/api/hit/GEBURT?subcodes=1&aktion=I&partitionierung=&" + session
                                     << true;
    QTest::newRow("post mixed pairs") << 2 << QByteArray("POST")
                                      << "/HitTest3/api/hit/mixed?subcodes=1&aktion=I&partitionierung=&" + session
                                      << true;
    QTest::newRow("put for entity") << 3 << QByteArray("PUT") << "/HitTest3/api/hit/GEBURT?subcodes=1&" + session
                                    << true;
    QTest::newRow("put mixed pairs") << 4 << QByteArray("PUT") << "/HitTest3/api/hit/mixed?subcodes=1&" + session
                                     << true;
    // Storno is passed a body but must send none.
    QTest::newRow("storno sends no body")
        << 5 << QByteArray("DELETE") << "/HitTest3/api/hit/GEBURT?subcodes=1&" + session << false;
    QTest::newRow("terminate session") << 6 << QByteArray("DELETE")
                                       << QByteArray("/HitTest3/api/hit/session?bnr=b&mbn=m&cacheSecret=s") << false;
}

void TestRestHitApi::otherOperations()
{
    QFETCH(int, operation);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(bool, withBody);

    std::vector<std::unique_ptr<QString>> keep;
    QString* entity = text(keep, "GEBURT");
    QString* subcodes = text(keep, "1");
    QString* aktion = text(keep, "I");
    QString* empty = text(keep, "");
    QString* bnr = text(keep, "b");
    QString* mbn = text(keep, "m");
    QString* pin = text(keep, "p");
    QString* act = text(keep, "a");
    QString* cid = text(keep, "c");
    QString* secret = text(keep, "s");
    RestHitRawInput body;
    body.setBnr(new QString(QStringLiteral("276")));

    RestHitApi api(server->baseUrl(), QStringLiteral("/HitTest3"));
    // ignoreMessage swallows the expected debug line, and Qt Test fails the function if the line
    // never arrives, so each of operations 1 to 5 must log it.
    if (operation != 0 && operation != 6)
        QTest::ignoreMessage(QtDebugMsg, "got a request body");
    // Indexed by the operation column, in the order of the rows above.
    const std::function<void()> calls[] = {
        [&] { api.hitIsServiceAvailable(); },
        [&] { api.hitPostForEntity(entity, body, subcodes, aktion, empty, bnr, mbn, pin, empty, act, cid, 0, secret); },
        [&] { api.hitPostMixedPairs(body, subcodes, aktion, empty, bnr, mbn, pin, empty, act, cid, 0, secret); },
        [&] { api.hitPutForEntity(entity, body, subcodes, bnr, mbn, pin, empty, act, cid, 0, secret); },
        [&] { api.hitPutMixedPairs(body, subcodes, bnr, mbn, pin, empty, act, cid, 0, secret); },
        [&] { api.hitStorno(entity, body, subcodes, bnr, mbn, pin, empty, act, cid, 0, secret); },
        [&] { api.hitTerminateSession(bnr, mbn, secret); },
    };
    calls[operation]();
    QVERIFY(server->waitForRequests(1));
    const Request& sent = server->requests().first();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.target, target);
    if (withBody) {
        // The body must be exactly the model's asJson text in UTF-8, sent as application/json.
        QCOMPARE(sent.body, body.asJson().toUtf8());
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    } else {
        QVERIFY(sent.body.isEmpty());
    }
}

void TestRestHitApi::defaultHeadersReachEveryRequest()
{
    // The default constructor leaves host, base path and headers to be set on the public members
    // before any call.
    RestHitApi api;
    api.host = server->baseUrl();
    api.basePath = QStringLiteral("/HitCom3");
    api.defaultHeaders.insert(QStringLiteral("X-Mandant"), QStringLiteral("7"));
    api.hitIsServiceAvailable();
    api.hitIsServiceAvailable();
    QVERIFY(server->waitForRequests(2));
    // Both requests must carry the added header as well as the client's User-Agent.
    for (const Request& sent : server->requests()) {
        QCOMPARE(sent.header("X-Mandant"), QByteArray("7"));
        QCOMPARE(sent.header("User-Agent"), QByteArray("Rest-Client"));
    }
}

void TestRestHitApi::connectQuery(RestHitApi& api, Delivered* delivered)
{
    // On success only the summary arrives; its JSON text is recorded for comparison.
    connect(&api, &RestHitApi::hitGetComplexHITPSignal, this, [delivered](RestObject* summary) {
        delivered->signalNames << QStringLiteral("success");
        delivered->summaryNull = summary == nullptr;
        delivered->text = summary ? summary->asJson() : QString();
    });
    connect(&api, &RestHitApi::hitGetComplexHITPSignalE, this,
            [delivered](RestObject* summary, QNetworkReply::NetworkError error, QString& errorText) {
                delivered->signalNames << QStringLiteral("error");
                delivered->summaryNull = summary == nullptr;
                delivered->text = summary ? summary->asJson() : QString();
                delivered->error = error;
                delivered->errorText = errorText;
                // The receivers share the handler's copy of the text.
                errorText += QStringLiteral(" (seen)");
            });
    // The Full signal comes after the error signal and receives the worker together with the text
    // the error handler changed.
    connect(&api, &RestHitApi::hitGetComplexHITPSignalEFull, this,
            [delivered](RestHttpRequestWorker* worker, QNetworkReply::NetworkError, QString& errorText) {
                delivered->signalNames << (worker ? QStringLiteral("error with worker") : QStringLiteral("no worker"));
                delivered->errorTextOfFull = errorText;
            });
}

void TestRestHitApi::answersBySignal_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("signalNames");
    QTest::addColumn<QString>("text");

    const QStringList success{"success"};
    // A failure must raise the error signal and then the Full signal, and never the success
    // signal.
    const QStringList failure{"error", "error with worker"};
    QTest::newRow("answer") << 200 << QByteArray("{\"daten\":{}}") << success << "{\"daten\":{}}";
    // An empty body or one that is no JSON still counts as success, and its raw text is passed on
    // unchanged.
    QTest::newRow("empty answer") << 200 << QByteArray() << success << "";
    QTest::newRow("answer that is no JSON") << 200 << QByteArray("<html>") << success << "<html>";
    // A zero byte is passed on with the rest, for the answer's reader to refuse: nothing after it is dropped.
    QTest::newRow("answer with a NUL byte")
        << 200 << QByteArray("[1]\0[2]", 7) << success << QString::fromUtf8("[1]\0[2]", 7);
    QTest::newRow("401 keeps its body") << 401 << QByteArray("[{\"plausi\":224}]") << failure << "[{\"plausi\":224}]";
    QTest::newRow("404 without body") << 404 << QByteArray() << failure << "";
    QTest::newRow("500 in UTF-8") << 500 << QByteArray("Störung") << failure << QString::fromUtf8("Störung");
}

void TestRestHitApi::answersBySignal()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, signalNames);
    QFETCH(QString, text);
    // Every request gets the row's status, body and reason phrase.
    server->setResponder([status, body](const Request&) { return Answer::reply(status, body, "Status"); });
    RestHitApi api(server->baseUrl(), QStringLiteral("/HitCom3"));
    Delivered delivered;
    connectQuery(api, &delivered);
    QString entity = QStringLiteral("BTR_D");
    // Only the entity is given, so the request carries no query.
    api.hitGetComplexHITP(&entity, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, 0, nullptr);
    QTRY_VERIFY(!delivered.signalNames.isEmpty());
    // After the first signal, 50 ms more of the event loop let any late signal arrive, so the
    // whole list is compared.
    QTest::qWait(50);
    QCOMPARE(delivered.signalNames, signalNames);
    // A summary object comes with failures too, not only with success.
    QVERIFY(!delivered.summaryNull);
    QCOMPARE(delivered.text, text);
    if (status != 200) {
        QVERIFY(delivered.error != QNetworkReply::NoError);
        // The Full signal's text equals the error handler's text plus " (seen)", which shows that
        // both received the same QString.
        QCOMPARE(delivered.errorTextOfFull, delivered.errorText + QStringLiteral(" (seen)"));
    }
}

void TestRestHitApi::objectsGoWithTheEventLoop()
{
    // For this operation a 404 is expected to bring a null summary to the error signal.
    server->setResponder([](const Request&) { return Answer::reply(404, "nein", "Not Found"); });
    RestHitApi api(server->baseUrl(), QStringLiteral("/HitCom3"));
    QPointer<RestHttpRequestWorker> worker;
    bool summaryNull = false;
    connect(&api, &RestHitApi::hitIsServiceAvailableSignalE, this,
            [&summaryNull](RestObject* summary, QNetworkReply::NetworkError, QString&) { summaryNull = !summary; });
    connect(&api, &RestHitApi::hitIsServiceAvailableSignalEFull, this,
            [&worker](RestHttpRequestWorker* w, QNetworkReply::NetworkError, QString&) {
                worker = w;
                QVERIFY(!worker.isNull()); // alive while the receivers run
            });
    api.hitIsServiceAvailable();
    QTRY_VERIFY(summaryNull);
    // QTRY keeps the event loop running until the deferred deletion of the worker clears the
    // QPointer.
    QTRY_VERIFY(worker.isNull());
}

void TestRestHitApi::deletedApiGivesUpItsRequests()
{
    // The server never answers, so the request is still open when the API object is destroyed.
    server->setResponder([](const Request&) { return Answer::hang(); });
    bool reported = false;
    {
        RestHitApi api(server->baseUrl(), QStringLiteral("/HitCom3"));
        connect(&api, &RestHitApi::hitIsServiceAvailableSignalE, this,
                [&reported](RestObject*, QNetworkReply::NetworkError, QString&) { reported = true; });
        api.hitIsServiceAvailable();
        QVERIFY(server->waitForRequests(1));
    }
    // 100 ms of the event loop give any late error report the chance to arrive.
    QTest::qWait(100);
    QVERIFY(!reported); // and nothing is left behind for the leak check
}

QTEST_GUILESS_MAIN(TestRestHitApi)
#include "tst_resthitapi.moc"
