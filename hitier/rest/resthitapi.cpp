/*
 * Builds the service's REST calls and turns their answers into signals. Each operation composes
 * its URL from host, base path and path, adds its own query parameters and then the session
 * parameters, and hands the text to send, which starts a worker and connects the operation's
 * callback to its completion. Every callback goes through respond, which parses the answer with
 * the factory and emits either the operation's success signal or its two error signals.
 * workersInFlight holds the workers still waiting, so the destructor deletes only those.
 */
#include "hitier/rest/resthitapi.h"

#include "hitier/rest/restfactory.h"
#include "hitier/rest/resthelpers.h"
#include "hitier/rest/resthttprequestinput.h"
#include "hitier/rest/resthttprequestworker.h"
#include "hitier/rest/restobject.h"
#include "hitier/rest/restqobjectwrapper.h"

#include <QUrl>

namespace Rest {

namespace {

// Only the animal query parses its answer, as RestHitResult.
const QString resultType = QStringLiteral("RestHitResult");
// The factory makes nothing for this name, so every other operation's signals carry a null model.
const QString noResultType = QStringLiteral("RestObject");

// The query of an operation's URL. With skipAbsent (the animal query) a null text and a cacheTimeout of 0 leave
// their parameter out; the other operations send every parameter.
class Query
{
public:
    Query(const QString& url, bool skipAbsent) : text(url), skipAbsent(skipAbsent) { }

    // Without skipAbsent, a null text is still sent with an empty value, as in "&mandant=".
    Query& add(const char* name, QString* value)
    {
        if (!value && skipAbsent)
            return *this;
        return append(name, value ? stringValue(value) : QString());
    }

    Query& add(const char* name, qint32 value)
    {
        // 0 counts as absent only with skipAbsent; otherwise "cacheTimeout=0" is sent.
        if (value == 0 && skipAbsent)
            return *this;
        return append(name, stringValue(value));
    }

    QString text;

private:
    Query& append(const char* name, const QString& value)
    {
        // A "?" in the first position does not begin a query.
        text += text.indexOf(QLatin1Char('?')) > 0 ? QLatin1Char('&') : QLatin1Char('?');
        // Name and value are percent-encoded as UTF-8, so "a b&c" becomes "a%20b%26c" and cannot
        // end the parameter early.
        text += QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(name))) + QLatin1Char('=')
                + QString::fromLatin1(QUrl::toPercentEncoding(value));
        return *this;
    }

    bool skipAbsent;
};

// The session parameters that close the query of every operation.
Query& addSession(Query& query, QString* bnr, QString* mbn, QString* pin, QString* mandant, QString* act, QString* cid,
                  qint32 cacheTimeout, QString* cacheSecret)
{
    // These parameters are appended in this order, after the operation's own ones.
    return query.add("bnr", bnr)
        .add("mbn", mbn)
        .add("pin", pin)
        .add("mandant", mandant)
        .add("act", act)
        .add("cid", cid)
        .add("cacheTimeout", cacheTimeout)
        .add("cacheSecret", cacheSecret);
}

} // namespace

// host and basePath stay empty, so each URL is just the operation path.
RestHitApi::RestHitApi() : QObject(nullptr)
{
}

RestHitApi::RestHitApi(QString host, QString basePath) : QObject(nullptr), host(host), basePath(basePath)
{
}

RestHitApi::~RestHitApi()
{
    // Deleting a worker closes its reply; it reports nothing.
    const QSet<RestHttpRequestWorker*> pending = workersInFlight;
    // A worker whose answer has arrived was already removed in respond and scheduled with
    // deleteLater, so it is not deleted twice here.
    workersInFlight.clear();
    qDeleteAll(pending);
}

QString RestHitApi::operationUrl(const QString& path, QString* entity) const
{
    QString url = host + basePath + path;
    // Every "{entity}" is replaced, without encoding; with a null entity the placeholder stays in
    // the URL.
    if (entity)
        url.replace(QLatin1String("{entity}"), *entity);
    return url;
}

void RestHitApi::send(const QString& url, const QString& method, RestObject* body, Handler handler)
{
    // The worker stays in workersInFlight until respond removes it or the destructor deletes it.
    auto* worker = new RestHttpRequestWorker();
    workersInFlight.insert(worker);
    RestHttpRequestInput input(url, method);
    if (body)
        input.request_body = body->asJson().toUtf8();
    // The default headers are copied into each request as they stand when it is sent.
    for (auto it = defaultHeaders.constBegin(); it != defaultHeaders.constEnd(); ++it)
        input.headers.insert(it.key(), it.value());
    input.transfer_timeout = transferTimeout;
    // handler is one of the callbacks below; it receives this worker when the request ends.
    connect(worker, &RestHttpRequestWorker::on_execution_finished, this, handler);
    worker->execute(&input);
}

void RestHitApi::respond(RestHttpRequestWorker* worker, const QString& type, SuccessSignal success, ErrorSignal error,
                         ErrorFullSignal errorFull)
{
    // Removed first, so the destructor no longer deletes a worker that deleteLater will remove.
    workersInFlight.remove(worker);
    const QNetworkReply::NetworkError errorType = worker->error_type;
    QString errorText = worker->error_str;
    // The whole answer, a zero byte included: the answer's reader refuses it, where cutting the text there would
    // silently drop the rest of the registry's rows.
    const QByteArray& bytes = worker->response;
    // For "RestObject", create returns null, so summary may be null in every signal below.
    RestObject* summary = static_cast<RestObject*>(create(QString::fromUtf8(bytes.constData(), bytes.size()), type));

    auto* wrapper = new RestQObjectWrapper<RestObject*>(summary);
    wrapper->deleteLater();
    // deleteLater keeps the worker alive until control returns to the event loop, so directly
    // connected receivers can still read it from errorFull.
    worker->deleteLater();
    // Only NoError counts as success; on any other error, the error signal and then the full one
    // are emitted.
    if (errorType == QNetworkReply::NoError) {
        emit(this->*success)(summary);
        return;
    }
    emit(this->*error)(summary, errorType, errorText);
    emit(this->*errorFull)(worker, errorType, errorText);
}

void RestHitApi::hitGetComplexHITP(QString* entity, QString* columns, QString* condition, QString* subcodes,
                                   QString* format, QString* bnr, QString* mbn, QString* pin, QString* mandant,
                                   QString* act, QString* cid, qint32 cacheTimeout, QString* cacheSecret)
{
    // Only this operation skips absent parameters, so a null filter or a cacheTimeout of 0 leaves
    // its parameter out.
    Query query(operationUrl(QStringLiteral("/api/hit/{entity}"), entity), true);
    query.add("columns", columns).add("condition", condition).add("subcodes", subcodes).add("format", format);
    addSession(query, bnr, mbn, pin, mandant, act, cid, cacheTimeout, cacheSecret);
    // The callback named here decides which answer type and which signals this request ends in.
    send(query.text, QStringLiteral("GET"), nullptr, &RestHitApi::hitGetComplexHITPCallback);
}

void RestHitApi::hitIsServiceAvailable()
{
    // A plain GET of the base path, with no query and no session parameters.
    send(operationUrl(QStringLiteral("/api/hit"), nullptr), QStringLiteral("GET"), nullptr,
         &RestHitApi::hitIsServiceAvailableCallback);
}

void RestHitApi::hitPostForEntity(QString* entity, RestObject& body, QString* subcodes, QString* aktion,
                                  QString* partitionierung, QString* bnr, QString* mbn, QString* pin, QString* mandant,
                                  QString* act, QString* cid, qint32 cacheTimeout, QString* cacheSecret)
{
    Query query(operationUrl(QStringLiteral("/api/hit/{entity}"), entity), false);
    query.add("subcodes", subcodes).add("aktion", aktion).add("partitionierung", partitionierung);
    addSession(query, bnr, mbn, pin, mandant, act, cid, cacheTimeout, cacheSecret);
    // body is read only during this call, since send serializes it at once.
    send(query.text, QStringLiteral("POST"), &body, &RestHitApi::hitPostForEntityCallback);
}

void RestHitApi::hitPostMixedPairs(RestObject& body, QString* subcodes, QString* aktion, QString* partitionierung,
                                   QString* bnr, QString* mbn, QString* pin, QString* mandant, QString* act,
                                   QString* cid, qint32 cacheTimeout, QString* cacheSecret)
{
    Query query(operationUrl(QStringLiteral("/api/hit/mixed"), nullptr), false);
    query.add("subcodes", subcodes).add("aktion", aktion).add("partitionierung", partitionierung);
    addSession(query, bnr, mbn, pin, mandant, act, cid, cacheTimeout, cacheSecret);
    send(query.text, QStringLiteral("POST"), &body, &RestHitApi::hitPostMixedPairsCallback);
}

void RestHitApi::hitPutForEntity(QString* entity, RestObject& body, QString* subcodes, QString* bnr, QString* mbn,
                                 QString* pin, QString* mandant, QString* act, QString* cid, qint32 cacheTimeout,
                                 QString* cacheSecret)
{
    Query query(operationUrl(QStringLiteral("/api/hit/{entity}"), entity), false);
    query.add("subcodes", subcodes);
    addSession(query, bnr, mbn, pin, mandant, act, cid, cacheTimeout, cacheSecret);
    send(query.text, QStringLiteral("PUT"), &body, &RestHitApi::hitPutForEntityCallback);
}

void RestHitApi::hitPutMixedPairs(RestObject& body, QString* subcodes, QString* bnr, QString* mbn, QString* pin,
                                  QString* mandant, QString* act, QString* cid, qint32 cacheTimeout,
                                  QString* cacheSecret)
{
    Query query(operationUrl(QStringLiteral("/api/hit/mixed"), nullptr), false);
    query.add("subcodes", subcodes);
    addSession(query, bnr, mbn, pin, mandant, act, cid, cacheTimeout, cacheSecret);
    send(query.text, QStringLiteral("PUT"), &body, &RestHitApi::hitPutMixedPairsCallback);
}

void RestHitApi::hitStorno(QString* entity, RestObject& body, QString* subcodes, QString* bnr, QString* mbn,
                           QString* pin, QString* mandant, QString* act, QString* cid, qint32 cacheTimeout,
                           QString* cacheSecret)
{
    Query query(operationUrl(QStringLiteral("/api/hit/{entity}"), entity), false);
    query.add("subcodes", subcodes);
    addSession(query, bnr, mbn, pin, mandant, act, cid, cacheTimeout, cacheSecret);
    send(query.text, QStringLiteral("DELETE"), &body, &RestHitApi::hitStornoCallback);
}

// Sends only these three parameters and none of addSession's; a null one is sent empty.
void RestHitApi::hitTerminateSession(QString* bnr, QString* mbn, QString* cacheSecret)
{
    Query query(operationUrl(QStringLiteral("/api/hit/session"), nullptr), false);
    query.add("bnr", bnr).add("mbn", mbn).add("cacheSecret", cacheSecret);
    send(query.text, QStringLiteral("DELETE"), nullptr, &RestHitApi::hitTerminateSessionCallback);
}

void RestHitApi::hitGetComplexHITPCallback(RestHttpRequestWorker* worker)
{
    respond(worker, resultType, &RestHitApi::hitGetComplexHITPSignal, &RestHitApi::hitGetComplexHITPSignalE,
            &RestHitApi::hitGetComplexHITPSignalEFull);
}

void RestHitApi::hitIsServiceAvailableCallback(RestHttpRequestWorker* worker)
{
    // The answer is parsed as "RestObject", so the success and error signals carry a null model.
    respond(worker, noResultType, &RestHitApi::hitIsServiceAvailableSignal, &RestHitApi::hitIsServiceAvailableSignalE,
            &RestHitApi::hitIsServiceAvailableSignalEFull);
}

void RestHitApi::hitPostForEntityCallback(RestHttpRequestWorker* worker)
{
    respond(worker, noResultType, &RestHitApi::hitPostForEntitySignal, &RestHitApi::hitPostForEntitySignalE,
            &RestHitApi::hitPostForEntitySignalEFull);
}

void RestHitApi::hitPostMixedPairsCallback(RestHttpRequestWorker* worker)
{
    respond(worker, noResultType, &RestHitApi::hitPostMixedPairsSignal, &RestHitApi::hitPostMixedPairsSignalE,
            &RestHitApi::hitPostMixedPairsSignalEFull);
}

void RestHitApi::hitPutForEntityCallback(RestHttpRequestWorker* worker)
{
    respond(worker, noResultType, &RestHitApi::hitPutForEntitySignal, &RestHitApi::hitPutForEntitySignalE,
            &RestHitApi::hitPutForEntitySignalEFull);
}

void RestHitApi::hitPutMixedPairsCallback(RestHttpRequestWorker* worker)
{
    respond(worker, noResultType, &RestHitApi::hitPutMixedPairsSignal, &RestHitApi::hitPutMixedPairsSignalE,
            &RestHitApi::hitPutMixedPairsSignalEFull);
}

void RestHitApi::hitStornoCallback(RestHttpRequestWorker* worker)
{
    respond(worker, noResultType, &RestHitApi::hitStornoSignal, &RestHitApi::hitStornoSignalE,
            &RestHitApi::hitStornoSignalEFull);
}

void RestHitApi::hitTerminateSessionCallback(RestHttpRequestWorker* worker)
{
    respond(worker, noResultType, &RestHitApi::hitTerminateSessionSignal, &RestHitApi::hitTerminateSessionSignalE,
            &RestHitApi::hitTerminateSessionSignalEFull);
}

} // namespace Rest
