#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QString>

namespace Rest {
class RestHitApi;
class RestObject;
} // namespace Rest

// Sends one HI-Tier animal query: the animals registered at one premises, in the columns the HI-Tier data source
// reads, as of today. Exactly one of the two signals reports the query's outcome, from the event loop. On
// construction the client also checks whether the service is available; that answer is only logged.
class HitRestClient : public QObject
{
    Q_OBJECT

public:
    HitRestClient(bool testMode, QObject* parent);
    ~HitRestClient() override;

    // Called once per client.
    void request(const QString& bnr, const QString& mbn, const QString& pin);

signals:
    void hitRequestSignal(QString json);
    // json is the body of the failed reply (empty when there was none), errorCode its QNetworkReply::NetworkError.
    void hitRequestSignalE(QString json, qlonglong errorCode, QString errorString);

private slots:
    void hitIsServiceAvailableSignal(Rest::RestObject* summary);
    void hitIsServiceAvailableSignalE(Rest::RestObject* summary, QNetworkReply::NetworkError error_type,
                                      QString& error_str);
    void hitGetComplexHITPSignal(Rest::RestObject* summary);
    void hitGetComplexHITPSignalE(Rest::RestObject* summary, QNetworkReply::NetworkError error_type,
                                  QString& error_str);

private:
    static QString replyText(Rest::RestObject* summary);

    Rest::RestHitApi* api = nullptr;
    QString entity;
    QString condition;
};
