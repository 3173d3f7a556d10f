// The HTTP request worker against an HTTP server inside the test: what reaches the wire for each verb, variable
// layout and body, multipart bodies, the reply and error fields, the password-free error text, the reply size
// limit, the transfer time-out and redirects.
#include "hitier/rest/resthttprequestworker.h"
#include "support/capturinghttpserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Rest;
using Answer = CapturingHttpServer::Answer;
using Request = CapturingHttpServer::Request;

// Registers the worker pointer type with Qt's meta-type system, so that QVariant-based tools such
// as QSignalSpy can hold the argument of the worker's finished signal.
Q_DECLARE_METATYPE(Rest::RestHttpRequestWorker*)

namespace {

using Pairs = QList<QPair<QString, QString>>;

// Builds a map from the pairs; a later pair with the same key replaces an earlier one. The map
// iterates its keys sorted, so {b,2},{a,x y} reach the worker as a then b. That is the order the
// expected target "?a=x%20y&b=2" shows.
QMap<QString, QString> mapOf(const Pairs& pairs)
{
    QMap<QString, QString> map;
    for (const auto& pair : pairs)
        map.insert(pair.first, pair.second);
    return map;
}

// The outcome of one exchange as the worker reported it.
struct Outcome
{
    // How many times the finished signal arrived; every test expects exactly one.
    int reports = 0;
    // The worker's response bytes, copied while the worker still exists.
    QByteArray response;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
};

// Starts one request and turns the worker's single finished signal into an Outcome. The worker
// deletes itself through deleteLater after reporting. Events run while waiting, so the server in
// the same thread can answer. After the first report the helper keeps the loop running 50 ms
// longer, so that a duplicate signal would raise reports to 2 and fail the tests'
// QCOMPARE(reports, 1).
Outcome runWorker(RestHttpRequestInput* input, int timeoutMs = 20000)
{
    Outcome outcome;
    auto* worker = new RestHttpRequestWorker();
    // The fields are copied before deleteLater, because the worker is gone once control returns to
    // the event loop.
    QObject::connect(worker, &RestHttpRequestWorker::on_execution_finished, [&outcome](RestHttpRequestWorker* w) {
        ++outcome.reports;
        outcome.response = w->response;
        outcome.error = w->error_type;
        outcome.errorText = w->error_str;
        // deleteLater rather than delete, so the worker is not destroyed while it is still
        // emitting its own signal.
        w->deleteLater();
    });
    worker->execute(input);
    // qWaitFor returns false once timeoutMs passes without a report. The helper only warns; the
    // caller's check of reports then fails.
    if (!QTest::qWaitFor([&outcome] { return outcome.reports > 0; }, timeoutMs))
        qWarning("the worker reported nothing in time");
    QTest::qWait(50); // a second signal would come now
    return outcome;
}

} // namespace

// Runs the worker against a CapturingHttpServer that records every request it receives and answers
// through a replaceable responder. Each *_data slot feeds rows to the slot of the same name.
class TestRestHttpRequestWorker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestForms_data();
    void requestForms();
    void multipartVariables();
    void multipartFiles();
    void attributeEncoding_data();
    void attributeEncoding();
    void errorStatusKeepsTheBody();
    void transportFailures_data();
    void transportFailures();
    void errorTextHoldsNoQuery_data();
    void errorTextHoldsNoQuery();
    void replyAboveTheSizeLimit();
    void transferTimeOut();
    void wholeAnswerTimeOut_data();
    void wholeAnswerTimeOut();
    void redirectIsNotFollowed();

private:
    // Created anew around every test function and data row by init, and deleted by cleanup, so
    // recorded requests and responders never carry over.
    CapturingHttpServer* server = nullptr;
};

void TestRestHttpRequestWorker::init()
{
    // The test object is the parent, but cleanup deletes the server explicitly before the next row
    // starts.
    server = new CapturingHttpServer(this);
    QVERIFY(server->listen());
}

// Deleting the server drops its recorded requests and responder. Sending the pending
// DeferredDelete events then destroys workers whose deleteLater has not run yet, so none outlives
// the row it belongs to.
void TestRestHttpRequestWorker::cleanup()
{
    delete server;
    server = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each row gives the input (verb, variable layout, variables, headers, body) and what the server
// must see. Every URL already carries the query "q=%26", which has to reach the wire untouched. In
// the GET rows the variables are appended after a second '?'.
void TestRestHttpRequestWorker::requestForms_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("layout");
    QTest::addColumn<Pairs>("vars");
    QTest::addColumn<Pairs>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("wireMethod");
    QTest::addColumn<QByteArray>("wireTarget");
    QTest::addColumn<QByteArray>("wireBody");
    QTest::addColumn<QByteArray>("contentType"); // null: no such header
    QTest::addColumn<QByteArray>("userAgent");

    const QByteArray form = "application/x-www-form-urlencoded";
    const QByteArray json = "application/json";
    // A null array means the Content-Type header must be absent. The empty QByteArray() used for
    // bodies is compared only by content.
    const QByteArray none;
    const QByteArray client = "Rest-Client";
    QTest::newRow("GET as the queries send it")
        << "GET" << int(NOT_SET) << Pairs() << Pairs() << QByteArray() << QByteArray("GET") << QByteArray("/p?q=%26")
        << QByteArray() << none << client;
    // The variables end up sorted, and the space is sent as %20.
    QTest::newRow("GET variables go into the URL")
        << "GET" << int(NOT_SET) << Pairs{{"b", "2"}, {"a", "x y"}} << Pairs() << QByteArray() << QByteArray("GET")
        << QByteArray("/p?q=%26?a=x%20y&b=2") << QByteArray() << none << client;
    // The form body is percent-encoded UTF-8: "ä" becomes the two bytes %C3%A4.
    QTest::newRow("POST variables form the body")
        << "POST" << int(NOT_SET) << Pairs{{"a", "1"}, {"b", "ä"}} << Pairs() << QByteArray() << QByteArray("POST")
        << QByteArray("/p?q=%26") << QByteArray("a=1&b=%C3%A4") << form << client;
    // Even an empty POST is sent with the form content type.
    QTest::newRow("POST without anything")
        << "POST" << int(NOT_SET) << Pairs() << Pairs() << QByteArray() << QByteArray("POST") << QByteArray("/p?q=%26")
        << QByteArray() << form << client;
    QTest::newRow("POST with a request body")
        << "POST" << int(NOT_SET) << Pairs() << Pairs() << QByteArray("{}") << QByteArray("POST")
        << QByteArray("/p?q=%26") << QByteArray("{}") << json << client;
    // The raw body is sent instead of the form, yet the content type stays the form type when
    // variables are present.
    QTest::newRow("request body replaces the form")
        << "POST" << int(NOT_SET) << Pairs{{"a", "1"}} << Pairs() << QByteArray("{\"x\":1}") << QByteArray("POST")
        << QByteArray("/p?q=%26") << QByteArray("{\"x\":1}") << form << client;
    QTest::newRow("PUT with a request body")
        << "PUT" << int(NOT_SET) << Pairs() << Pairs() << QByteArray("[1]") << QByteArray("PUT")
        << QByteArray("/p?q=%26") << QByteArray("[1]") << json << client;
    // The body is not sent for DELETE, while the JSON content type header still is.
    QTest::newRow("DELETE sends no body")
        << "DELETE" << int(NOT_SET) << Pairs() << Pairs() << QByteArray("{}") << QByteArray("DELETE")
        << QByteArray("/p?q=%26") << QByteArray() << json << client;
    // The verb is sent exactly as written, with no case folding, and it carries the variables as a
    // form body like POST.
    QTest::newRow("lower-case get is a custom verb")
        << "get" << int(NOT_SET) << Pairs{{"a", "1"}} << Pairs() << QByteArray() << QByteArray("get")
        << QByteArray("/p?q=%26") << QByteArray("a=1") << form << client;
    QTest::newRow("custom verb with a body")
        << "PATCH" << int(NOT_SET) << Pairs() << Pairs() << QByteArray("{}") << QByteArray("PATCH")
        << QByteArray("/p?q=%26") << QByteArray("{}") << json << client;
    // The ADDRESS layout moves PUT variables into the URL and sends no content type.
    QTest::newRow("PUT with variables in the address")
        << "PUT" << int(ADDRESS) << Pairs{{"a", "1"}} << Pairs() << QByteArray() << QByteArray("PUT")
        << QByteArray("/p?q=%26?a=1") << QByteArray() << none << client;
    // A header named User-Agent replaces the default "Rest-Client". The non-ASCII value of the
    // second header is checked byte for byte in requestForms.
    QTest::newRow("headers, one replacing the user agent")
        << "GET" << int(NOT_SET) << Pairs() << Pairs{{"User-Agent", "Test/1"}, {"X-Zwei", "ä"}} << QByteArray()
        << QByteArray("GET") << QByteArray("/p?q=%26") << QByteArray() << none << QByteArray("Test/1");
    // A non-empty body sets the JSON content type, which overrides a Content-Type given among the
    // headers.
    QTest::newRow("content type of the body wins over a header")
        << "POST" << int(NOT_SET) << Pairs() << Pairs{{"Content-Type", "text/plain"}} << QByteArray("{}")
        << QByteArray("POST") << QByteArray("/p?q=%26") << QByteArray("{}") << json << client;
}

// Sends one request per row and compares the single recorded request field by field. The reply is
// always "{}", the server's default answer for these rows.
void TestRestHttpRequestWorker::requestForms()
{
    QFETCH(QString, method);
    QFETCH(int, layout);
    QFETCH(Pairs, vars);
    QFETCH(Pairs, headers);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, wireMethod);
    QFETCH(QByteArray, wireTarget);
    QFETCH(QByteArray, wireBody);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, userAgent);

    RestHttpRequestInput input(server->baseUrl() + QStringLiteral("/p?q=%26"), method);
    input.var_layout = HttpRequestVarLayout(layout);
    input.vars = mapOf(vars);
    input.headers = mapOf(headers);
    input.request_body = body;
    if (!body.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, "got a request body");
    const Outcome outcome = runWorker(&input);
    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.error, QNetworkReply::NoError);
    QCOMPARE(outcome.response, QByteArray("{}"));

    QCOMPARE(server->requests().size(), 1);
    const Request& sent = server->requests().first();
    QCOMPARE(sent.method, wireMethod);
    QCOMPARE(sent.target, wireTarget);
    QCOMPARE(sent.body, wireBody);
    QCOMPARE(sent.header("Content-Type"), contentType);
    // The header value alone cannot tell an absent header from an empty one, so presence is
    // compared separately against the null marker.
    QCOMPARE(sent.hasHeader("Content-Type"), !contentType.isNull());
    QCOMPARE(sent.header("User-Agent"), userAgent);
    // Every header given by the row, except Content-Type whose winner is checked above, must
    // arrive with its value encoded as UTF-8.
    for (const auto& header : headers) {
        if (header.first != QLatin1String("Content-Type"))
            QCOMPARE(QString::fromUtf8(sent.header(header.first.toUtf8())), header.second);
    }
}

// The boundary is read back from the Content-Type header, since only its fixed prefix and a
// minimum length are known beforehand. The body is then compared exactly: one part with a
// text/plain type, and a closing delimiter with a trailing "--" and no CRLF after it.
void TestRestHttpRequestWorker::multipartVariables()
{
    RestHttpRequestInput input(server->baseUrl() + QStringLiteral("/upload"), QStringLiteral("POST"));
    input.var_layout = MULTIPART;
    input.add_var(QStringLiteral("n"), QStringLiteral("v"));
    runWorker(&input);
    QCOMPARE(server->requests().size(), 1);
    const Request& sent = server->requests().first();
    const QByteArray contentType = sent.header("Content-Type");
    QVERIFY2(contentType.startsWith("multipart/form-data; boundary=__-----------------------"), contentType);
    const QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
    QVERIFY(boundary.size() > 25);
    QCOMPARE(sent.body, "--" + boundary
                            + "\r\nContent-Disposition: form-data; name=\"n\"\r\n"
                              "Content-Type: text/plain\r\n\r\nv\r\n--"
                            + boundary + "--");
}

// Four files are added: a missing path, a directory, and the same real file twice. Only the two
// readable entries appear in the body, in the order they were added.
void TestRestHttpRequestWorker::multipartFiles()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("kälber.csv")));
    // The explicit length of 7 is needed because the literal contains a NUL. The CR, LF, NUL and
    // 0xFF bytes show that file content passes through unchanged as binary.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a;b\r\n\x00\xff", 7) == 7);
    file.close();

    RestHttpRequestInput input(server->baseUrl() + QStringLiteral("/upload"), QStringLiteral("POST"));
    input.add_file(QStringLiteral("missing"), dir.filePath(QStringLiteral("none.csv")), QString(), QString());
    input.add_file(QStringLiteral("directory"), dir.path(), QString(), QString());
    input.add_file(QStringLiteral("datei"), file.fileName(), QString(), QStringLiteral("text/csv"));
    input.add_file(QStringLiteral("zweite"), file.fileName(), QStringLiteral("x.csv"), QString());
    runWorker(&input);
    // Adding a file switches the layout to multipart even though the test never set it.
    QCOMPARE(input.var_layout, MULTIPART);
    // The third entry had no request file name, so it took the file's own name.
    QCOMPARE(input.files.at(2).request_filename, QStringLiteral("kälber.csv"));

    const Request& sent = server->requests().first();
    const QByteArray boundary = sent.header("Content-Type").mid(sent.header("Content-Type").indexOf('=') + 1);
    // "kälber.csv" yields a plain filename without the ä, plus filename* carrying the full UTF-8
    // name (ä as %C3%A4, '.' as %2E). "x.csv" keeps only the plain form. Only the entry with an
    // explicit MIME type gets a Content-Type line.
    const QByteArray expected = "--" + boundary
                                + "\r\nContent-Disposition: form-data; name=\"datei\"; filename=\"klber.csv\"; "
                                  "filename*=utf-8''k%C3%A4lber%2Ecsv"
                                  "\r\nContent-Type: text/csv\r\nContent-Transfer-Encoding: binary\r\n\r\n"
                                + QByteArray("a;b\r\n\x00\xff", 7) + "\r\n--" + boundary
                                + "\r\nContent-Disposition: form-data; name=\"zweite\"; filename=\"x.csv\"\r\n"
                                  "Content-Transfer-Encoding: binary\r\n\r\n"
                                + QByteArray("a;b\r\n\x00\xff", 7) + "\r\n--" + boundary + "--";
    QCOMPARE(sent.body, expected);
}

// The plain quoted form keeps printable ASCII and escapes double quotes. When characters had to be
// dropped (slash, non-ASCII, tab, backslash), or the value is empty, a name*=utf-8'' form follows
// that percent-encodes everything except letters and digits.
void TestRestHttpRequestWorker::attributeEncoding_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("plain") << "name"
                           << "field1"
                           << "name=\"field1\"";
    QTest::newRow("slash") << "filename"
                           << "a/b.txt"
                           << "filename=\"ab.txt\"; filename*=utf-8''a%2Fb%2Etxt";
    QTest::newRow("umlaut") << "filename" << QString::fromUtf8("ä.txt")
                            << "filename=\".txt\"; filename*=utf-8''%C3%A4%2Etxt";
    QTest::newRow("empty") << "name"
                           << ""
                           << "name=\"\"; name*=utf-8''";
    QTest::newRow("tab") << "name"
                         << "a\tb"
                         << "name=\"ab\"; name*=utf-8''a%09b";
    QTest::newRow("double quote stays plain") << "name"
                                              << "say \"hi\""
                                              << "name=\"say \\\"hi\\\"\"";
    QTest::newRow("backslash") << "name"
                               << "a\\b"
                               << "name=\"ab\"; name*=utf-8''a%5Cb";
}

void TestRestHttpRequestWorker::attributeEncoding()
{
    QFETCH(QString, name);
    QFETCH(QString, input);
    QFETCH(QString, encoded);
    RestHttpRequestWorker worker;
    // The encoder is called directly; it does not need a request.
    QCOMPARE(worker.http_attribute_encode(name, input), encoded);
}

// A 404 is reported as ContentNotFoundError, but the reply body still reaches the caller, so a
// server's error document stays readable.
void TestRestHttpRequestWorker::errorStatusKeepsTheBody()
{
    server->setResponder([](const Request&) { return Answer::reply(404, "[{\"plausi\":1}]", "Not Found"); });
    RestHttpRequestInput input(server->baseUrl() + QStringLiteral("/missing"), QStringLiteral("GET"));
    const Outcome outcome = runWorker(&input);
    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.error, QNetworkReply::ContentNotFoundError);
    QCOMPARE(outcome.response, QByteArray("[{\"plausi\":1}]"));
    QVERIFY(!outcome.errorText.isEmpty());
}

void TestRestHttpRequestWorker::transportFailures_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("connection refused") << true;
    QTest::newRow("connection dropped") << false;
}

// Two ways for the connection itself to fail: nobody listening, or a server that closes the socket
// without answering. Both must produce an error, an empty response, and an error text without the
// pin value from the URL.
void TestRestHttpRequestWorker::transportFailures()
{
    QFETCH(bool, refused);
    QString url = server->baseUrl() + QStringLiteral("/x?pin=geheim");
    if (refused) {
        // A port that was free a moment ago and has no listener now.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1/x?pin=geheim").arg(probe.serverPort());
    } else {
        server->setResponder([](const Request&) { return Answer::drop(); });
    }
    RestHttpRequestInput input(url, QStringLiteral("GET"));
    const Outcome outcome = runWorker(&input);
    QCOMPARE(outcome.reports, 1);
    QVERIFY(outcome.error != QNetworkReply::NoError);
    QVERIFY(outcome.response.isEmpty());
    QVERIFY(!outcome.errorText.contains(QStringLiteral("geheim")));
}

void TestRestHttpRequestWorker::errorTextHoldsNoQuery_data()
{
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("status text of the server") << QByteArray("Not Found");
    QTest::newRow("status text quoting the request") << QByteArray();
}

// The password mixes '&', a space, '%' and 'ä', so its raw and percent-encoded spellings differ in
// every way a query can be written.
void TestRestHttpRequestWorker::errorTextHoldsNoQuery()
{
    QFETCH(QByteArray, reason);
    const QString password = QString::fromUtf8("P& %ä 1");
    const QByteArray encodedPassword = QUrl::toPercentEncoding(password);
    // A server may echo the request into its status text; the worker must not pass it on.
    server->setResponder([reason](const Request& request) {
        // The empty-reason row makes the status text repeat the full request target, including the
        // password.
        return Answer::reply(404, "kaputt", reason.isEmpty() ? "Not Found " + request.target : reason);
    });
    const QString url = server->baseUrl() + QStringLiteral("/HitCom3/api/hit/BTR_D?bnr=276000000000001&pin=")
                        + QString::fromLatin1(encodedPassword);
    RestHttpRequestInput input(url, QStringLiteral("GET"));
    const Outcome outcome = runWorker(&input);
    QCOMPARE(outcome.error, QNetworkReply::ContentNotFoundError);
    // Proves the password really went out on the wire, so its absence from the error text below
    // means something.
    QVERIFY(server->requests().first().target.endsWith("pin=" + encodedPassword));
    // The path must stay in the error text, so only the query part is removed.
    QVERIFY2(outcome.errorText.contains(QStringLiteral("/HitCom3/api/hit/BTR_D")), qPrintable(outcome.errorText));
    // Neither values nor key names such as "pin" and "bnr=" may appear: the whole query has to be
    // gone.
    for (const QString& spelling :
         {password, QString::fromLatin1(encodedPassword), QStringLiteral("P&"), QStringLiteral("%25"),
          QStringLiteral("pin"), QStringLiteral("bnr="), QString::fromUtf8("ä 1"), QStringLiteral("%C3%A4")})
        QVERIFY2(!outcome.errorText.contains(spelling), qPrintable(outcome.errorText));
}

// The reply is one byte larger than maxResponseSize. The worker must cancel, hand over nothing,
// and name the limit in its error text. The 120 s wait allows for sending so large a body.
void TestRestHttpRequestWorker::replyAboveTheSizeLimit()
{
    const QByteArray body(RestHttpRequestWorker::maxResponseSize + 1, ' ');
    server->setResponder([&body](const Request&) { return Answer::reply(200, body, "OK"); });
    RestHttpRequestInput input(server->baseUrl() + QStringLiteral("/large"), QStringLiteral("GET"));
    const Outcome outcome = runWorker(&input, 120000);
    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
    QVERIFY(outcome.response.isEmpty());
    QVERIFY2(outcome.errorText.contains(QString::number(RestHttpRequestWorker::maxResponseSize)),
             qPrintable(outcome.errorText));
}

void TestRestHttpRequestWorker::transferTimeOut()
{
    // The server accepts the request and never answers, so only the 300 ms transfer time-out can
    // end the exchange.
    server->setResponder([](const Request&) { return Answer::hang(); });
    RestHttpRequestInput input(server->baseUrl() + QStringLiteral("/slow?pin=geheim"), QStringLiteral("GET"));
    input.transfer_timeout = 300;
    const Outcome outcome = runWorker(&input);
    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
    QVERIFY(!outcome.errorText.contains(QStringLiteral("geheim")));
}

// The row values mean: a 20-byte body at 50 ms per byte takes about 1 s, within 10 × 200 ms = 2 s.
// A 200-byte body takes about 10 s.
void TestRestHttpRequestWorker::wholeAnswerTimeOut_data()
{
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<bool>("inTime");
    // A byte every 50 ms never lets the 200 ms between two pieces run out; ten times that bounds the whole answer.
    QTest::newRow("arrives within ten times the time-out") << 20 << true;
    QTest::newRow("still dripping after ten times the time-out") << 200 << false;
}

void TestRestHttpRequestWorker::wholeAnswerTimeOut()
{
    QFETCH(int, bodyBytes);
    QFETCH(bool, inTime);
    // Two brackets around bodyBytes − 2 blanks make the body exactly bodyBytes long, and valid
    // JSON.
    const QByteArray body = "[" + QByteArray(bodyBytes - 2, ' ') + "]";
    server->setResponder([&body](const Request&) { return Answer::drip(body, 50); });
    RestHttpRequestInput input(server->baseUrl() + QStringLiteral("/drip?pin=geheim"), QStringLiteral("GET"));
    input.transfer_timeout = 200;
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = runWorker(&input);
    QCOMPARE(outcome.reports, 1);
    if (inTime) {
        QCOMPARE(outcome.error, QNetworkReply::NoError);
        QCOMPARE(outcome.response, body);
        return;
    }
    QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
    // The cancel must come at the 2 s bound on the whole answer, long before the roughly 10 s drip
    // would end. The upper bound of 9000 ms leaves room for slow test machines.
    QVERIFY2(timer.elapsed() >= 2000 && timer.elapsed() < 9000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(outcome.response.isEmpty()); // a part of an answer is no answer
    // "2 s" is ten times the 200 ms transfer time-out, written in seconds.
    QVERIFY2(outcome.errorText.contains(QStringLiteral("within 2 s")), qPrintable(outcome.errorText));
    QVERIFY(!outcome.errorText.contains(QStringLiteral("geheim")));
}

// Every answer is a 302, and only /start names a target. A followed redirect would therefore show
// up as a second recorded request.
void TestRestHttpRequestWorker::redirectIsNotFollowed()
{
    server->setResponder([](const Request& request) {
        Answer answer = Answer::reply(302, "", "Found");
        if (request.path() == "/start")
            answer.headers.append(CapturingHttpServer::Header("Location", "/elsewhere?pin=geheim"));
        return answer;
    });
    RestHttpRequestInput input(server->baseUrl() + QStringLiteral("/start?pin=geheim"), QStringLiteral("GET"));
    runWorker(&input);
    // Gives a follow-up request time to reach the server after the worker has already reported.
    QTest::qWait(200);
    QCOMPARE(server->requests().size(), 1);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRestHttpRequestWorker)
#include "tst_resthttprequestworker.moc"
