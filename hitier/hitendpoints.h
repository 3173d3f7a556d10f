#pragma once

#include <QString>

class QSslConfiguration;

// Where and how the HI-Tier query client reaches the service. The service address and the transfer time-out are
// settings (environment variables); the paths and the column template are the service's own.
//
// The password travels in the query string, as the service expects it, so the address must be https; plain http
// is accepted only for a loopback host (127.0.0.0/8, ::1, localhost), where the tests run their stand-in.
class HitEndpoints
{
public:
    HitEndpoints() = delete;

    static constexpr const char* serviceUrlVariable = "QV_HIT_SERVICE_URL";
    static constexpr const char* timeoutVariable = "QV_HIT_TIMEOUT";
    static constexpr const char* caFileVariable = "QV_HIT_CA_FILE";
    static constexpr const char* defaultServiceAddress = "https://www3.hi-tier.de";
    static constexpr int defaultTimeoutSeconds = 120;

    static const QString testBasePath;
    static const QString basePath;
    static const QString columnTemplate;

    // Scheme, host and optional port, without a trailing "/".
    static QString serviceAddress();
    static int transferTimeoutMs();
    // The default TLS configuration with the certificates of the CA setting added; null without the setting.
    static QSslConfiguration* sslConfiguration();

    // A translated warning for the first setting that cannot be used, or an empty text when all can be used.
    static QString settingsProblem();
};
