/*
 * Wraps one RestHitApi. The constructor points it at the configured address and base path, sets
 * the time-out and the process-wide TLS default, forwards the API's four signals to private slots
 * and starts an availability check. request sends the animal query. The API's success or error
 * signal for that query becomes hitRequestSignal or hitRequestSignalE, each carrying the reply
 * body as text. The client deletes the API object on destruction.
 */
#include "hitier/hitrestclient.h"

#include "hitier/hitendpoints.h"
#include "hitier/rest/resthitapi.h"
#include "hitier/rest/resthttprequestworker.h"
#include "hitier/rest/restobject.h"

#include <QDate>
#include <QLocale>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHitRestClient, "tevnet.qvSynchronizer.qvtools.hitrestclient")

HitRestClient::HitRestClient(bool testMode, QObject* parent)
    : QObject(parent),
      api(new Rest::RestHitApi()),
      entity(QStringLiteral("BTR_D")),
      condition(QStringLiteral(""))
{
    api->host = HitEndpoints::serviceAddress();
    api->basePath = testMode ? HitEndpoints::testBasePath : HitEndpoints::basePath;
    api->transferTimeout = HitEndpoints::transferTimeoutMs();
    // This is a static of the worker, so it applies to every later request in the process. It is
    // null when no CA setting is given.
    Rest::RestHttpRequestWorker::sslDefaultConfiguration = HitEndpoints::sslConfiguration();
    connect(api, &Rest::RestHitApi::hitIsServiceAvailableSignal, this, &HitRestClient::hitIsServiceAvailableSignal);
    connect(api, &Rest::RestHitApi::hitIsServiceAvailableSignalE, this, &HitRestClient::hitIsServiceAvailableSignalE);
    connect(api, &Rest::RestHitApi::hitGetComplexHITPSignal, this, &HitRestClient::hitGetComplexHITPSignal);
    connect(api, &Rest::RestHitApi::hitGetComplexHITPSignalE, this, &HitRestClient::hitGetComplexHITPSignalE);
    // Its answer reaches only the logging slots below.
    api->hitIsServiceAvailable();
}

HitRestClient::~HitRestClient()
{
    delete api;
}

void HitRestClient::request(const QString& bnr, const QString& mbn, const QString& pin)
{
    // ASCII digits whatever the system locale: the service reads the dates.
    const QString today = QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd.MM.yyyy"));
    // Both placeholders of the column template receive today's date.
    QString columns = HitEndpoints::columnTemplate.arg(today, today);
    QString premises = bnr;
    QString user = mbn;
    // These are local copies, because the API takes non-const pointers.
    QString password = pin;
    api->hitGetComplexHITP(&entity, &columns, &condition, nullptr, nullptr, &premises, &user, &password, nullptr,
                           nullptr, nullptr, 0, nullptr);
    // Once the call has returned, this copy's characters are overwritten with zeros.
    password.fill(QChar(0));
}

QString HitRestClient::replyText(Rest::RestObject* summary)
{
    // A missing summary gives an empty text, so the signals always carry a string.
    return summary ? summary->asJson() : QString();
}

void HitRestClient::hitIsServiceAvailableSignal(Rest::RestObject* summary)
{
    Q_UNUSED(summary)
    qCDebug(lcHitRestClient) << "Hit is available.";
}

void HitRestClient::hitIsServiceAvailableSignalE(Rest::RestObject* summary, QNetworkReply::NetworkError error_type,
                                                 QString& error_str)
{
    Q_UNUSED(summary)
    qCWarning(lcHitRestClient) << error_type << error_str;
}

void HitRestClient::hitGetComplexHITPSignal(Rest::RestObject* summary)
{
    emit hitRequestSignal(replyText(summary));
}

void HitRestClient::hitGetComplexHITPSignalE(Rest::RestObject* summary, QNetworkReply::NetworkError error_type,
                                             QString& error_str)
{
    // The error enum is widened to qlonglong for the outgoing signal.
    emit hitRequestSignalE(replyText(summary), static_cast<qlonglong>(error_type), error_str);
}
