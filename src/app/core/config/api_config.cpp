#include "core/config/api_config.h"

#include <QProcessEnvironment>

namespace {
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
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--server") && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (arg.startsWith(QLatin1String("--server=")))
            return arg.mid(9);
    }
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
