/*
 * Runs an HTTP exchange through the worker's own QNetworkAccessManager. It settles the variable
 * layout, builds a query, form or multipart body, and reads the reply in parts up to
 * maxResponseSize. When a transfer timeout is set, a timer also bounds the whole answer. The flags
 * replyTooLarge and answerTooSlow are shared by readReplyPart, that timer and on_manager_finished;
 * execute resets them together with response and the error fields. on_manager_finished fixes
 * error_type and error_str, with the request query stripped from the network layer's text, and
 * then emits on_execution_finished with the worker.
 */
#include "hitier/rest/resthttprequestworker.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkSession>
QT_WARNING_POP
#include <QRandomGenerator>
#include <QSet>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace Rest {

// Shared by all workers; when set, networkRequest copies it into each request, and when null the
// network layer's default applies.
QSslConfiguration* RestHttpRequestWorker::sslDefaultConfiguration = nullptr;

namespace {

const QByteArray lineEnd = QByteArrayLiteral("\r\n");

QByteArray percentEncoded(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

// Pairs come in QMap key order: {"b": "x y", "a": "1"} gives "a=1&b=x%20y".
QByteArray encodedPairs(const QMap<QString, QString>& vars)
{
    QByteArray pairs;
    for (auto it = vars.constBegin(); it != vars.constEnd(); ++it) {
        if (!pairs.isEmpty())
            pairs += '&';
        pairs += percentEncoded(it.key()) + '=' + percentEncoded(it.value());
    }
    return pairs;
}

// Printable ASCII other than backslash and slash can go into the quoted form; any control or
// non-ASCII byte forces the extended form as well.
bool isPlainAttributeByte(char byte)
{
    const unsigned char c = static_cast<unsigned char>(byte);
    return c >= 0x20 && c <= 0x7E && byte != '\\' && byte != '/';
}

// Only these bytes pass into the extended form unescaped; all others become %XX.
bool isAlphanumeric(char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

// Checked before opening, so a file part without a name, or with a missing or unreadable file, is
// left out instead of failing the request.
bool fileCanBeSent(const RestHttpRequestInputFileElement& element)
{
    if (element.local_filename.isEmpty() || element.variable_name.isEmpty())
        return false;
    const QFileInfo info(element.local_filename);
    return info.exists() && info.isFile() && info.isReadable();
}

// Every spelling of a query that the network layer can print: each encoding choice of QUrl, and the text as the
// caller wrote it, encoded and decoded.
QStringList querySpellings(const QUrl& url, const QString& urlText)
{
    QSet<QString> spellings;
    const QUrl::ComponentFormattingOption choices[] = {QUrl::EncodeSpaces, QUrl::EncodeUnicode, QUrl::EncodeDelimiters,
                                                       QUrl::EncodeReserved, QUrl::DecodeReserved};
    const int choiceCount = int(sizeof(choices) / sizeof(choices[0]));
    // Five options give 32 masks, so every combination of them is printed once; the set drops the
    // duplicates.
    for (int mask = 0; mask < (1 << choiceCount); ++mask) {
        QUrl::ComponentFormattingOptions options = QUrl::PrettyDecoded;
        for (int i = 0; i < choiceCount; ++i) {
            if (mask & (1 << i))
                options |= choices[i];
        }
        spellings.insert(url.query(options));
    }
    spellings.insert(url.query(QUrl::FullyDecoded));
    spellings.insert(url.query(QUrl::FullyEncoded));
    const int mark = urlText.indexOf(QLatin1Char('?'));
    if (mark >= 0) {
        QString written = urlText.mid(mark + 1);
        const int fragment = written.indexOf(QLatin1Char('#'));
        if (fragment >= 0)
            written.truncate(fragment);
        spellings.insert(written);
        spellings.insert(QUrl::fromPercentEncoding(written.toUtf8()));
    }
    // An empty spelling would turn "?" + query into a bare "?", and the first removal pass would
    // then delete every question mark in the text.
    spellings.remove(QString());
    QStringList ordered = spellings.values();
    // The longest first, so that no shorter spelling leaves a piece of a longer one behind.
    std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return ordered;
}

// Qt registers its network session pointer type lazily, from whichever thread first needs it; when the main thread
// and a manager's network thread do so at the same moment, Qt prints "Type conversion already registered" on the
// console, in the middle of the password dialog. Registering it once, before the first manager starts a thread,
// leaves nothing to race for.
int registerNetworkSessionPointerType()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return qRegisterMetaType<QSharedPointer<QNetworkSession>>();
    QT_WARNING_POP
}

QNetworkAccessManager* newNetworkAccessManager(QObject* parent)
{
    // A function-local static is initialised once, even with concurrent callers, so the
    // registration runs before the first manager exists.
    static const int sessionPointerType = registerNetworkSessionPointerType();
    Q_UNUSED(sessionPointerType)
    return new QNetworkAccessManager(parent);
}

} // namespace

RestHttpRequestWorker::RestHttpRequestWorker(QObject* parent)
    : QObject(parent),
      manager(newNetworkAccessManager(this)),
      randomGenerator(new QRandomGenerator(static_cast<quint32>(QDateTime::currentSecsSinceEpoch())))
{
    // The manager is created with the worker as parent, so it is deleted together with the worker.
    connect(manager, &QNetworkAccessManager::finished, this, &RestHttpRequestWorker::on_manager_finished);
}

RestHttpRequestWorker::~RestHttpRequestWorker()
{
    delete randomGenerator;
}

// Example: the name "Ä.txt" keeps ".txt" in the plain form and needs the extended one, giving
// filename=".txt"; filename*=utf-8''%C3%84%2Etxt.
QString RestHttpRequestWorker::http_attribute_encode(QString attribute_name, QString input)
{
    const QByteArray bytes = input.toUtf8();
    QByteArray plain;
    bool extendedNeeded = false;
    for (const char byte : bytes) {
        if (!isPlainAttributeByte(byte)) {
            extendedNeeded = true;
            continue;
        }
        if (byte == '"')
            plain += '\\';
        plain += byte;
    }
    const QString plainForm = QStringLiteral("%1=\"%2\"").arg(attribute_name, QString::fromUtf8(plain));
    // An empty plain text, from empty input or from input with no plain bytes, also gets the
    // extended form; empty input yields name=""; name*=utf-8''.
    if (!extendedNeeded && !plain.isEmpty())
        return plainForm;
    QByteArray extended;
    for (const char byte : bytes) {
        if (isAlphanumeric(byte))
            extended += byte;
        else
            extended += '%' + QByteArray::number(static_cast<unsigned char>(byte), 16).toUpper().rightJustified(2, '0');
    }
    return plainForm + QStringLiteral("; %1*=utf-8''%2").arg(attribute_name, QString::fromLatin1(extended));
}

QByteArray RestHttpRequestWorker::multipartBody(RestHttpRequestInput* input, const QString& boundary)
{
    const QByteArray delimiter = "--" + boundary.toUtf8();
    QByteArray body;
    for (auto it = input->vars.constBegin(); it != input->vars.constEnd(); ++it) {
        body += delimiter + lineEnd;
        body += "Content-Disposition: form-data; " + http_attribute_encode(QStringLiteral("name"), it.key()).toUtf8()
                + lineEnd;
        body += "Content-Type: text/plain" + lineEnd;
        body += lineEnd;
        body += it.value().toUtf8() + lineEnd;
    }
    // Taken by non-const reference because an empty request_filename is filled in here and stays
    // filled in the caller's input.
    for (RestHttpRequestInputFileElement& element : input->files) {
        if (!fileCanBeSent(element))
            continue;
        QFile file(element.local_filename);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (element.request_filename.isEmpty()) {
            element.request_filename = QFileInfo(element.local_filename).fileName();
            if (element.request_filename.isEmpty())
                element.request_filename = QStringLiteral("file");
        }
        body += delimiter + lineEnd;
        body += QStringLiteral("Content-Disposition: form-data; %1; %2")
                    .arg(http_attribute_encode(QStringLiteral("name"), element.variable_name),
                         http_attribute_encode(QStringLiteral("filename"), element.request_filename))
                    .toUtf8()
                + lineEnd;
        if (!element.mime_type.isEmpty())
            body += "Content-Type: " + element.mime_type.toUtf8() + lineEnd;
        body += "Content-Transfer-Encoding: binary" + lineEnd;
        body += lineEnd;
        body += file.readAll() + lineEnd;
        file.close();
    }
    // The closing delimiter ends in "--" and is not followed by a line end.
    body += delimiter + "--";
    return body;
}

void RestHttpRequestWorker::execute(RestHttpRequestInput* input)
{
    QByteArray body;
    response.clear();
    error_type = QNetworkReply::NoError;
    error_str.clear();
    replyTooLarge = false;
    answerTooSlow = false;

    // Files force MULTIPART whatever layout the caller chose, and the variables then go as text
    // parts.
    if (!input->files.isEmpty())
        input->var_layout = MULTIPART;
    else if (input->var_layout == NOT_SET)
        input->var_layout = (input->http_method == QLatin1String("GET") || input->http_method == QLatin1String("HEAD"))
                                ? ADDRESS
                                : URL_ENCODED;

    QString boundary;
    bool formBody = false;
    if (input->var_layout == ADDRESS || input->var_layout == URL_ENCODED) {
        if (!input->vars.isEmpty()) {
            body = encodedPairs(input->vars);
            if (input->var_layout == ADDRESS) {
                input->url_str += QLatin1Char('?') + QString::fromUtf8(body);
                body.clear();
            }
            // Also true for ADDRESS, where the body is now empty; it marks the body as not JSON
            // when networkRequest picks the Content-Type.
            formBody = true;
        }
    } else {
        // The time and a random number make the boundary differ from run to run.
        boundary = QStringLiteral("__-----------------------") + QString::number(QDateTime::currentSecsSinceEpoch())
                   + QString::number(randomGenerator->generate());
        body = multipartBody(input, boundary);
        formBody = true;
    }

    // The given body replaces the built one, but the layout and formBody stay as computed above,
    // and networkRequest chooses the Content-Type from them.
    if (!input->request_body.isEmpty()) {
        qDebug() << "got a request body";
        body = input->request_body;
    }

    const QNetworkRequest request = networkRequest(input, body, formBody, boundary);
    QNetworkReply* reply = send(request, input->http_method, body);
    // Reading in parts lets the size cap abort a large reply early instead of buffering all of it.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { readReplyPart(reply); });
    // With transfer_timeout 30000 and the factor of ten, the whole answer is bounded at 300000 ms.
    if (input->transfer_timeout > 0)
        limitWholeAnswer(reply, qint64(input->transfer_timeout) * wholeAnswerTimeoutFactor);
}

// The transfer time-out bounds only the gap between two pieces of the answer: an answer that arrives a byte at a
// time would keep the run waiting for ever.
void RestHttpRequestWorker::limitWholeAnswer(QNetworkReply* reply, qint64 milliseconds)
{
    // Clamped because singleShot takes an int: 300000 stays, while anything above 2147483647 is
    // cut to it.
    wholeAnswerMs = std::min<qint64>(milliseconds, std::numeric_limits<int>::max());
    // A coarse timer may fire up to 5 % early: the bound is the one the user set, never less.
    QTimer::singleShot(int(wholeAnswerMs), Qt::PreciseTimer, reply, [this, reply] {
        if (reply->isFinished())
            return;
        answerTooSlow = true;
        // abort makes the reply finish, and on_manager_finished turns it into the time-out error
        // because answerTooSlow is set.
        reply->abort();
    });
}

QNetworkRequest RestHttpRequestWorker::networkRequest(RestHttpRequestInput* input, const QByteArray& body,
                                                      bool formBody, const QString& boundary)
{
    // Both the text and the parsed URL are kept, so withoutRequestQuery can find the query in
    // either spelling.
    requestUrlText = input->url_str;
    requestUrl = QUrl(input->url_str, QUrl::TolerantMode);
    QNetworkRequest request(requestUrl);
    if (sslDefaultConfiguration)
        request.setSslConfiguration(*sslDefaultConfiguration);
    // A redirect could carry the query, and with it a password, to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (input->transfer_timeout > 0)
        request.setTransferTimeout(input->transfer_timeout);
    // Set before the caller's headers, so a User-Agent among them replaces this one.
    request.setRawHeader("User-Agent", "Rest-Client");
    for (auto it = input->headers.constBegin(); it != input->headers.constEnd(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());

    // Only a body that does not come from the form layouts is labelled JSON; otherwise the layout
    // decides, and ADDRESS gets no Content-Type.
    if (!body.isEmpty() && !formBody)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    else if (input->var_layout == URL_ENCODED)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    else if (input->var_layout == MULTIPART)
        request.setHeader(QNetworkRequest::ContentTypeHeader, "multipart/form-data; boundary=" + boundary.toUtf8());
    return request;
}

QNetworkReply* RestHttpRequestWorker::send(const QNetworkRequest& request, const QString& method,
                                           const QByteArray& body)
{
    if (method == QLatin1String("GET"))
        return manager->get(request);
    if (method == QLatin1String("POST"))
        return manager->post(request, body);
    if (method == QLatin1String("PUT"))
        return manager->put(request, body);
    if (method == QLatin1String("HEAD"))
        return manager->head(request);
    if (method == QLatin1String("DELETE"))
        return manager->deleteResource(request);
    // Any other verb goes out as a custom request carrying the body.
    return manager->sendCustomRequest(request, method.toLatin1(), body);
}

void RestHttpRequestWorker::readReplyPart(QNetworkReply* reply)
{
    // A reply that was aborted or ran out of time is closed: nothing is left to read.
    if (replyTooLarge || !reply->isOpen())
        return;
    const QByteArray part = reply->readAll();
    // Written as a subtraction so the sum cannot overflow: with a limit of 100, 90 bytes held and
    // a part of 20, 90 > 80, so the reply is dropped and aborted.
    if (response.size() > maxResponseSize - part.size()) {
        replyTooLarge = true;
        response.clear();
        reply->abort();
        return;
    }
    response += part;
}

void RestHttpRequestWorker::on_manager_finished(QNetworkReply* reply)
{
    error_type = reply->error();
    // Reads what readyRead has not yet delivered; this is skipped after an abort, when nothing is
    // left to read.
    if (!replyTooLarge && !answerTooSlow)
        readReplyPart(reply);
    // The size error wins when both flags are set.
    if (replyTooLarge) {
        error_type = QNetworkReply::OperationCanceledError;
        error_str = QStringLiteral("The reply is larger than %1 bytes.").arg(maxResponseSize);
    } else if (answerTooSlow) {
        // What arrived of it is no answer.
        response.clear();
        error_type = QNetworkReply::OperationCanceledError;
        // A limit of 300000 ms is reported as "300 s".
        error_str = tr("The whole reply did not arrive within %1 s.").arg(wholeAnswerMs / 1000.0);
    } else {
        error_str = withoutRequestQuery(reply->errorString());
    }
    // Deleted later because the reply is still emitting the finished signal that led here.
    reply->deleteLater();
    // Emitted only after error_type, error_str and response are final, so receivers see the
    // finished state.
    emit on_execution_finished(this);
}

// The error text of the network layer can quote the request URL with its query; the query goes, in whatever
// spelling it appears.
QString RestHttpRequestWorker::withoutRequestQuery(const QString& text) const
{
    QString cleaned = text;
    const QStringList spellings = querySpellings(requestUrl, requestUrlText);
    for (const QString& query : spellings)
        cleaned.remove(QLatin1Char('?') + query);
    for (const QString& query : spellings)
        cleaned.remove(query);
    return cleaned;
}

} // namespace Rest
