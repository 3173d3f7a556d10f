#include "hitierstandin.h"

#include "helperprocess.h"

#include <QFile>
#include <QJsonDocument>

HitierStandIn::HitierStandIn()
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
}

HitierStandIn::~HitierStandIn()
{
    if (process.state() != QProcess::NotRunning)
        stop();
}

QString HitierStandIn::scriptPath()
{
    return QStringLiteral(QV_TOOLS_DIR "/hitier_standin.py");
}

void HitierStandIn::setScenario(const QJsonObject& value)
{
    scenario = value;
}

void HitierStandIn::setTls(bool on)
{
    tls = on;
}

bool HitierStandIn::start(int timeoutMs)
{
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary directory");
        return false;
    }
    const QString scenarioPath = dir.filePath(QStringLiteral("scenario.json"));
    QFile file(scenarioPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(scenario).toJson()) < 0) {
        error = QStringLiteral("cannot write ") + scenarioPath;
        return false;
    }
    file.close();
    QStringList arguments{scriptPath(), QStringLiteral("--record-dir"), dir.filePath(QStringLiteral("records")),
                          QStringLiteral("--scenario"), scenarioPath};
    if (tls)
        arguments << QStringLiteral("--tls");
    process.setStandardErrorFile(dir.filePath(QStringLiteral("stderr.log")));
    // The ready line is split on spaces: "READY 40123 cert.pem" gives port 40123 and that
    // certificate path. The empty text of a failed start yields port 0, which is the failure test
    // below.
    const QList<QByteArray> words = HelperProcess::start(process, arguments, timeoutMs, &error).split(' ');
    listeningPort = quint16(words.value(1).toUInt());
    certificate = QString::fromLocal8Bit(words.value(2));
    if (listeningPort != 0)
        return true;
    QFile log(dir.filePath(QStringLiteral("stderr.log")));
    if (log.open(QIODevice::ReadOnly))
        error = QStringLiteral("stand-in ") + error + QString::fromUtf8(log.readAll());
    return false;
}

bool HitierStandIn::stop(int timeoutMs)
{
    return HelperProcess::stop(process, timeoutMs, &error);
}

QString HitierStandIn::serviceAddress() const
{
    return (tls ? QStringLiteral("https://localhost:%1") : QStringLiteral("http://127.0.0.1:%1")).arg(listeningPort);
}

QJsonArray HitierStandIn::records() const
{
    QFile file(dir.filePath(QStringLiteral("records/requests.jsonl")));
    QJsonArray records;
    if (!file.open(QIODevice::ReadOnly))
        return records;
    // Blank lines, such as the one after the last newline, are skipped. A line that is not a JSON
    // object still adds an empty object.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    }
    return records;
}

QJsonArray HitierStandIn::requests() const
{
    QJsonArray requests;
    for (const QJsonValue record : records()) {
        if (record.toObject().value(QStringLiteral("kind")) == QLatin1String("request"))
            requests.append(record);
    }
    return requests;
}

QJsonArray HitierStandIn::queries() const
{
    QJsonArray queries;
    for (const QJsonValue request : requests()) {
        const QString path = request.toObject().value(QStringLiteral("path")).toString();
        // The query string is cut off before matching, so ".../api/hit/BTR_D?x=1" still counts as
        // a query.
        if (path.section(QLatin1Char('?'), 0, 0).endsWith(QLatin1String("/api/hit/BTR_D")))
            queries.append(request);
    }
    return queries;
}
