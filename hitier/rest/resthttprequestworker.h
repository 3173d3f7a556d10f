#pragma once

#include "hitier/rest/resthttprequestinput.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QRandomGenerator;
class QSslConfiguration;

namespace Rest {

// Carries out one HTTP exchange: execute sends the request and returns; on_execution_finished reports, from the
// event loop, the reply's body, error code and error text. The query of the request URL, which can carry a
// password, appears in no error text and no log line. Redirects are not followed.
class RestHttpRequestWorker : public QObject
{
    Q_OBJECT

public:
    explicit RestHttpRequestWorker(QObject* parent = nullptr);
    ~RestHttpRequestWorker() override;

    // A reply body beyond this size is not read further: the exchange fails.
    static constexpr int maxResponseSize = 64 * 1024 * 1024;
    // With a transfer time-out, the whole answer must have arrived within this many times it, or the exchange
    // fails as a time-out does.
    static constexpr int wholeAnswerTimeoutFactor = 10;

    // Applied to every request when set; the system's default TLS configuration otherwise.
    static QSslConfiguration* sslDefaultConfiguration;

    void execute(RestHttpRequestInput* input);

    // One parameter of a multipart part header, in the plain form %1="%2", or with the extended RFC 5987 form
    // after it when the plain form cannot carry the text.
    QString http_attribute_encode(QString attribute_name, QString input);

    QByteArray response;
    QNetworkReply::NetworkError error_type = QNetworkReply::NoError;
    QString error_str;

signals:
    void on_execution_finished(RestHttpRequestWorker* worker);

private slots:
    void on_manager_finished(QNetworkReply* reply);

private:
    QByteArray multipartBody(RestHttpRequestInput* input, const QString& boundary);
    QNetworkRequest networkRequest(RestHttpRequestInput* input, const QByteArray& body, bool formBody,
                                   const QString& boundary);
    QNetworkReply* send(const QNetworkRequest& request, const QString& method, const QByteArray& body);
    void readReplyPart(QNetworkReply* reply);
    void limitWholeAnswer(QNetworkReply* reply, qint64 milliseconds);
    QString withoutRequestQuery(const QString& text) const;

    QNetworkAccessManager* manager = nullptr;
    QRandomGenerator* randomGenerator = nullptr;
    QUrl requestUrl;
    QString requestUrlText;
    bool replyTooLarge = false;
    bool answerTooSlow = false;
    qint64 wholeAnswerMs = 0;
};

} // namespace Rest
