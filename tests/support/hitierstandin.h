#pragma once

#include "childprocess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

// Runs the HI-Tier service stand-in (tools/hitier_standin.py) on a free loopback port for one test and reads
// back the requests it recorded. Each stand-in has its own temporary directory and its own certificate.
class HitierStandIn
{
public:
    HitierStandIn();
    ~HitierStandIn();

    HitierStandIn(const HitierStandIn&) = delete;
    HitierStandIn& operator=(const HitierStandIn&) = delete;

    // Takes effect with the next start().
    void setScenario(const QJsonObject& scenario);
    void setTls(bool on);

    bool start(int timeoutMs = 30000);
    bool stop(int timeoutMs = 15000);

    // The service address for QV_HIT_SERVICE_URL: http://127.0.0.1:port, or https://localhost:port with TLS.
    QString serviceAddress() const;
    quint16 port() const { return listeningPort; }
    // The self-signed certificate of the TLS mode, for QV_HIT_CA_FILE.
    QString certificateFile() const { return certificate; }
    QString lastError() const { return error; }

    // Every record in order: the requests ("kind": "request") and TLS handshakes it refused ("tls-error").
    QJsonArray records() const;
    QJsonArray requests() const;
    // The requests of the animal query (path .../api/hit/BTR_D) only.
    QJsonArray queries() const;

    static QString scriptPath();

private:
    QTemporaryDir dir;
    ChildProcess process;
    QJsonObject scenario;
    bool tls = false;
    quint16 listeningPort = 0;
    QString certificate;
    QString error;
};
