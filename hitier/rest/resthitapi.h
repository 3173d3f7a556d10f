/*
 * Declares the client object whose public operations start requests and whose public callbacks
 * turn a finished worker into signals. The private member-pointer aliases fit the callbacks and
 * the three signal families. The shapes of send and respond let them take a callback or an
 * operation's signals as arguments. workersInFlight is the state shared between starting a request
 * and receiving its reply.
 */
#pragma once

#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QSet>
#include <QString>

namespace Rest {

// Forward declarations are enough here because this header uses both classes only through pointers
// and references.
class RestHttpRequestWorker;
class RestObject;

// The client side of the HI-Tier REST interface. Each operation builds its URL from host, basePath and its
// arguments, hands it to a new request worker and returns; its outcome arrives later from the event loop as the
// success signal, or as the error signal followed by the error signal with worker. The objects the signals carry
// are deleted when control returns to the event loop. Text arguments are optional only for hitGetComplexHITP,
// where a null pointer (and a cacheTimeout of 0) leaves the parameter out.
class RestHitApi : public QObject
{
    Q_OBJECT

public:
    RestHitApi();
    // Sets the two fields that every operation joins with its own path and arguments to form the
    // URL.
    RestHitApi(QString host, QString basePath);
    // Requests still in flight are given up; they report nothing.
    ~RestHitApi() override;

    // Read when each request is built, so a change affects only requests started after it.
    QString host;
    QString basePath;
    QMap<QString, QString> defaultHeaders;
    // Milliseconds without data after which a request fails; 0 leaves it to the network layer.
    int transferTimeout = 0;

    // Each text argument is passed as a pointer to a string the caller keeps; cacheTimeout is a
    // plain count and cacheSecret a pointer like the others.
    void hitGetComplexHITP(QString* entity, QString* columns, QString* condition, QString* subcodes, QString* format,
                           QString* bnr, QString* mbn, QString* pin, QString* mandant, QString* act, QString* cid,
                           qint32 cacheTimeout, QString* cacheSecret);
    void hitIsServiceAvailable();
    // The body is taken by reference, so the caller must pass an existing object even when it
    // carries nothing.
    void hitPostForEntity(QString* entity, RestObject& body, QString* subcodes, QString* aktion,
                          QString* partitionierung, QString* bnr, QString* mbn, QString* pin, QString* mandant,
                          QString* act, QString* cid, qint32 cacheTimeout, QString* cacheSecret);
    void hitPostMixedPairs(RestObject& body, QString* subcodes, QString* aktion, QString* partitionierung, QString* bnr,
                           QString* mbn, QString* pin, QString* mandant, QString* act, QString* cid,
                           qint32 cacheTimeout, QString* cacheSecret);
    void hitPutForEntity(QString* entity, RestObject& body, QString* subcodes, QString* bnr, QString* mbn, QString* pin,
                         QString* mandant, QString* act, QString* cid, qint32 cacheTimeout, QString* cacheSecret);
    void hitPutMixedPairs(RestObject& body, QString* subcodes, QString* bnr, QString* mbn, QString* pin,
                          QString* mandant, QString* act, QString* cid, qint32 cacheTimeout, QString* cacheSecret);
    void hitStorno(QString* entity, RestObject& body, QString* subcodes, QString* bnr, QString* mbn, QString* pin,
                   QString* mandant, QString* act, QString* cid, qint32 cacheTimeout, QString* cacheSecret);
    // Unlike the other operations that carry session data, it takes only premises, user and cache
    // secret, and no body or cacheTimeout.
    void hitTerminateSession(QString* bnr, QString* mbn, QString* cacheSecret);

    // Each callback has the Handler signature, so it can be named as a member pointer when a
    // request is sent and run with the worker once its reply is in.
    void hitGetComplexHITPCallback(RestHttpRequestWorker* worker);
    void hitIsServiceAvailableCallback(RestHttpRequestWorker* worker);
    void hitPostForEntityCallback(RestHttpRequestWorker* worker);
    void hitPostMixedPairsCallback(RestHttpRequestWorker* worker);
    void hitPutForEntityCallback(RestHttpRequestWorker* worker);
    void hitPutMixedPairsCallback(RestHttpRequestWorker* worker);
    void hitStornoCallback(RestHttpRequestWorker* worker);
    void hitTerminateSessionCallback(RestHttpRequestWorker* worker);

signals:
    // Success signals, one per operation, each carrying the operation's result object as a
    // RestObject pointer.
    void hitGetComplexHITPSignal(Rest::RestObject* summary);
    void hitIsServiceAvailableSignal(Rest::RestObject* summary);
    void hitPostForEntitySignal(Rest::RestObject* summary);
    void hitPostMixedPairsSignal(Rest::RestObject* summary);
    void hitPutForEntitySignal(Rest::RestObject* summary);
    void hitPutMixedPairsSignal(Rest::RestObject* summary);
    void hitStornoSignal(Rest::RestObject* summary);
    void hitTerminateSessionSignal(Rest::RestObject* summary);

    // The error text is passed by non-const reference, so a receiver can read it but should not
    // keep the reference beyond the call.
    void hitGetComplexHITPSignalE(Rest::RestObject* summary, QNetworkReply::NetworkError error_type,
                                  QString& error_str);
    void hitIsServiceAvailableSignalE(Rest::RestObject* summary, QNetworkReply::NetworkError error_type,
                                      QString& error_str);
    void hitPostForEntitySignalE(Rest::RestObject* summary, QNetworkReply::NetworkError error_type, QString& error_str);
    void hitPostMixedPairsSignalE(Rest::RestObject* summary, QNetworkReply::NetworkError error_type,
                                  QString& error_str);
    void hitPutForEntitySignalE(Rest::RestObject* summary, QNetworkReply::NetworkError error_type, QString& error_str);
    void hitPutMixedPairsSignalE(Rest::RestObject* summary, QNetworkReply::NetworkError error_type, QString& error_str);
    void hitStornoSignalE(Rest::RestObject* summary, QNetworkReply::NetworkError error_type, QString& error_str);
    void hitTerminateSessionSignalE(Rest::RestObject* summary, QNetworkReply::NetworkError error_type,
                                    QString& error_str);

    // The full variants hand out the worker itself, so a receiver can read the worker's own state,
    // such as the raw response, beyond the summary object.
    void hitGetComplexHITPSignalEFull(Rest::RestHttpRequestWorker* worker, QNetworkReply::NetworkError error_type,
                                      QString& error_str);
    void hitIsServiceAvailableSignalEFull(Rest::RestHttpRequestWorker* worker, QNetworkReply::NetworkError error_type,
                                          QString& error_str);
    void hitPostForEntitySignalEFull(Rest::RestHttpRequestWorker* worker, QNetworkReply::NetworkError error_type,
                                     QString& error_str);
    void hitPostMixedPairsSignalEFull(Rest::RestHttpRequestWorker* worker, QNetworkReply::NetworkError error_type,
                                      QString& error_str);
    void hitPutForEntitySignalEFull(Rest::RestHttpRequestWorker* worker, QNetworkReply::NetworkError error_type,
                                    QString& error_str);
    void hitPutMixedPairsSignalEFull(Rest::RestHttpRequestWorker* worker, QNetworkReply::NetworkError error_type,
                                     QString& error_str);
    void hitStornoSignalEFull(Rest::RestHttpRequestWorker* worker, QNetworkReply::NetworkError error_type,
                              QString& error_str);
    void hitTerminateSessionSignalEFull(Rest::RestHttpRequestWorker* worker, QNetworkReply::NetworkError error_type,
                                        QString& error_str);

private:
    using Handler = void (RestHitApi::*)(RestHttpRequestWorker*);
    using SuccessSignal = void (RestHitApi::*)(RestObject*);
    using ErrorSignal = void (RestHitApi::*)(RestObject*, QNetworkReply::NetworkError, QString&);
    using ErrorFullSignal = void (RestHitApi::*)(RestHttpRequestWorker*, QNetworkReply::NetworkError, QString&);

    // Takes the entity as the same kind of pointer that the entity operations receive, alongside
    // the operation's path.
    QString operationUrl(const QString& path, QString* entity) const;
    // Takes the body as a pointer while the operations take it by reference; the HTTP method is
    // passed as text.
    void send(const QString& url, const QString& method, RestObject* body, Handler handler);
    // Receives the three signals of one operation as member pointers, so one routine can emit
    // whichever one the outcome calls for.
    void respond(RestHttpRequestWorker* worker, const QString& type, SuccessSignal success, ErrorSignal error,
                 ErrorFullSignal errorFull);

    // Workers whose reply has not come yet; the destructor gives them up.
    QSet<RestHttpRequestWorker*> workersInFlight;
};

} // namespace Rest
