/*
 * Works out the server address and derives the HTTP base from it. resolveServerUrl picks the
 * address, and production puts the one it is given into a configuration whose other values keep
 * their defaults.
 */
#include "core/config/api_config.h"

#include "core/config/launch_options.h"

#include <QProcessEnvironment>

namespace {
// Cuts off fractions: 1500 ms gives 1.
qint64 timeoutSeconds(std::chrono::milliseconds d)
{
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}
} // namespace

QString ApiConfig::defaultWsUrl()
{
    return QStringLiteral("wss://api.quorvelin.app/ws");
}

QString ApiConfig::resolveServerUrl(const QStringList &arguments)
{
    // The launch option wins over the environment, where an empty variable counts as unset.
    if (auto fromArguments = launch_options::value(arguments, launch_options::server()))
        return *fromArguments;
    const QString fromEnv = qEnvironmentVariable("QUORVELIN_WS_URL");
    return fromEnv.isEmpty() ? defaultWsUrl() : fromEnv;
}

ApiConfig ApiConfig::production(const QString &wsUrl)
{
    ApiConfig config;
    config.wsUrl = wsUrl.isEmpty() ? defaultWsUrl() : wsUrl;
    return config;
}

QString ApiConfig::httpBaseUrl() const
{
    QString url = wsUrl;
    if (int i = url.indexOf(QLatin1String("wss://")); i >= 0)
        url.replace(i, 6, QStringLiteral("https://"));
    if (int i = url.indexOf(QLatin1String("ws://")); i >= 0)
        url.replace(i, 5, QStringLiteral("http://"));
    if (url.endsWith(QLatin1String("/ws")))
        url.chop(3);
    return url;
}

QString ApiConfig::toString() const
{
    return QStringLiteral("ApiConfig(wsUrl: %1, isDevelopment: %2, connectTimeout: %3s, requestTimeout: %4s)")
        .arg(wsUrl, isDevelopment ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(timeoutSeconds(connectTimeout))
        .arg(timeoutSeconds(requestTimeout));
}
