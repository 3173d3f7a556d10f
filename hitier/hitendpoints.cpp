/*
 * Turns three environment settings into the service address, the transfer time-out and the TLS
 * configuration the query client uses. settingsProblem checks them in a fixed order and reports
 * the first one that cannot be used. Every call reads the environment again, so a changed variable
 * counts from the next call on. sslConfiguration hands out a pointer to a single static object,
 * which each call that finds certificates overwrites.
 */
#include "hitier/hitendpoints.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

const QString HitEndpoints::testBasePath = QStringLiteral("/HitTest3");
const QString HitEndpoints::basePath = QStringLiteral("/HitCom3");
// Both %1 and %2 are filled with the day of the query.
const QString HitEndpoints::columnTemplate =
    QStringLiteral("#BESTREG(%1;%2;BNR15/LOM;GEB_DATR;RASSE;GESCHL_R;LOM_MUT;LOM5;DAT_EIN)");

namespace {

QString setting(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// "localhost" is matched by name in any case. Anything else must be a literal loopback address,
// because QHostAddress does not resolve names and yields null for them.
bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Only scheme, host and port: a path, query, fragment or user name would change where the requests go.
bool isPlainServiceAddress(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment()
           && (url.path().isEmpty() || url.path() == QLatin1String("/"));
}

// A whole number of seconds above 0, the default when unset; 0 when the text is no such number.
int timeoutSeconds()
{
    const QString text = setting(HitEndpoints::timeoutVariable);
    if (text.isEmpty())
        return HitEndpoints::defaultTimeoutSeconds;
    bool ok = false;
    // Base 10 is used, so "0x10" fails. The cap of 2000000 seconds keeps the product, 2000000000
    // ms, below the int limit of 2147483647.
    const int seconds = text.toInt(&ok, 10);
    // The network layer takes milliseconds as an int.
    return ok && seconds > 0 && seconds <= 2000000 ? seconds : 0;
}

QList<QSslCertificate> extraCertificates()
{
    const QString path = setting(HitEndpoints::caFileVariable);
    // An unreadable file, or one without PEM certificates, yields an empty list, which
    // settingsProblem reports.
    return path.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(path, QSsl::Pem);
}

} // namespace

QString HitEndpoints::serviceAddress()
{
    QString address = setting(serviceUrlVariable);
    if (address.isEmpty())
        address = QString::fromLatin1(defaultServiceAddress);
    // Only one trailing slash is removed. The result feeds both the request host and the checks in
    // settingsProblem.
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

int HitEndpoints::transferTimeoutMs()
{
    // An unusable time-out setting gives 0 ms here; settingsProblem is what reports it.
    return timeoutSeconds() * 1000;
}

QSslConfiguration* HitEndpoints::sslConfiguration()
{
    // The object is static because its address is handed out. Each call resets it to the defaults
    // before adding certificates, so certificates from earlier calls do not pile up.
    static QSslConfiguration configuration;
    const QList<QSslCertificate> certificates = extraCertificates();
    if (certificates.isEmpty())
        return nullptr;
    configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    return &configuration;
}

QString HitEndpoints::settingsProblem()
{
    // StrictMode makes malformed text invalid instead of silently corrected.
    const QUrl url(serviceAddress(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!isPlainServiceAddress(url) || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QCoreApplication::translate(
            "HitEndpoints", "The HI-Tier service address (QV_HIT_SERVICE_URL) is not usable: it must be scheme, host "
                            "and optional port, such as https://www3.hi-tier.de.");
    if (scheme == QLatin1String("http") && !isLoopbackHost(url.host()))
        return QCoreApplication::translate(
            "HitEndpoints", "The HI-Tier service address (QV_HIT_SERVICE_URL) must use https: plain http is accepted "
                            "for a loopback address only.");
    if (timeoutSeconds() == 0)
        return QCoreApplication::translate(
            "HitEndpoints", "The HI-Tier time-out (QV_HIT_TIMEOUT) must be a whole number of seconds above 0.");
    // An unset CA setting is no problem; only a set one that yields no certificate is.
    if (!setting(caFileVariable).isEmpty() && extraCertificates().isEmpty())
        return QCoreApplication::translate("HitEndpoints",
                                           "No CA certificate could be read from the file named by QV_HIT_CA_FILE.");
    return QString();
}
