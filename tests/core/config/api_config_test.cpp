#include "core/config/api_config.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Sets or clears QUORVELIN_WS_URL for one test and restores it afterwards.
class ScopedServerEnv
{
public:
    explicit ScopedServerEnv(const std::optional<QByteArray> &value)
        : _had(qEnvironmentVariableIsSet(kName))
        , _old(qgetenv(kName))
    {
        if (value)
            qputenv(kName, *value);
        else
            qunsetenv(kName);
    }
    ~ScopedServerEnv()
    {
        if (_had)
            qputenv(kName, _old);
        else
            qunsetenv(kName);
    }

private:
    static constexpr const char *kName = "QUORVELIN_WS_URL";
    bool _had;
    QByteArray _old;
};
} // namespace

TEST(ApiConfigTest, HttpBaseUrlFromWebSocketAddress)
{
    const std::vector<std::pair<QString, QString>> cases {
        { "wss://api.example.org/ws", "https://api.example.org" },
        { "wss://api.example.org:8443/ws", "https://api.example.org:8443" },
        { "ws://127.0.0.1:8080/ws", "http://127.0.0.1:8080" },
        { "wss://api.example.org/socket", "https://api.example.org/socket" },
        { "wss://api.example.org/ws/v2", "https://api.example.org/ws/v2" },
        { "wss://api.example.org/edge/ws", "https://api.example.org/edge" },
        { "wss://api.example.org/wss", "https://api.example.org/wss" },
        { "https://api.example.org", "https://api.example.org" },
    };
    for (const auto &[ws, http] : cases) {
        ApiConfig config = ApiConfig::production(ws);
        EXPECT_EQ(config.httpBaseUrl(), http) << ws.toStdString();
    }
}

TEST(ApiConfigTest, TextForm)
{
    ApiConfig config = ApiConfig::production(QStringLiteral("wss://api.example.org/ws"));
    EXPECT_EQ(config.toString(),
        QStringLiteral("ApiConfig(wsUrl: wss://api.example.org/ws, isDevelopment: false, "
                       "connectTimeout: 15s, requestTimeout: 45s)"));
    config.isDevelopment = true;
    config.connectTimeout = 1999ms;
    EXPECT_EQ(config.toString(),
        QStringLiteral("ApiConfig(wsUrl: wss://api.example.org/ws, isDevelopment: true, "
                       "connectTimeout: 1s, requestTimeout: 45s)"));
}

TEST(ApiConfigTest, ProductionFallsBackToTheBuiltInSecureAddress)
{
    const QString fallback = ApiConfig::production().wsUrl;
    EXPECT_EQ(fallback, ApiConfig::defaultWsUrl());
    EXPECT_TRUE(fallback.startsWith(QLatin1String("wss://")));
    EXPECT_TRUE(fallback.endsWith(QLatin1String("/ws")));
    EXPECT_EQ(ApiConfig::production(QStringLiteral("ws://localhost:9000/ws")).wsUrl,
        QStringLiteral("ws://localhost:9000/ws"));
}

TEST(ApiConfigTest, ResolveServerUrlFromOptionThenEnvironmentThenDefault)
{
    const QString app = QStringLiteral("quorvelin");
    const QString fromOption = QStringLiteral("ws://127.0.0.1:8080/ws");
    const QString fromEnv = QStringLiteral("wss://staging.example.org/ws");
    struct Case
    {
        const char *name;
        QStringList arguments;
        std::optional<QByteArray> env;
        QString expected;
    };
    const std::vector<Case> cases {
        { "option with separate value", { app, "--server", fromOption }, std::nullopt, fromOption },
        { "option with equals", { app, "--server=" + fromOption }, std::nullopt, fromOption },
        { "option wins over environment", { app, "--server", fromOption }, fromEnv.toUtf8(), fromOption },
        { "environment", { app }, fromEnv.toUtf8(), fromEnv },
        { "option without value is ignored", { app, "--server" }, fromEnv.toUtf8(), fromEnv },
        { "empty environment", { app }, QByteArray(), ApiConfig::defaultWsUrl() },
        { "nothing given", { app }, std::nullopt, ApiConfig::defaultWsUrl() },
    };
    for (const auto &c : cases) {
        ScopedServerEnv env(c.env);
        EXPECT_EQ(ApiConfig::resolveServerUrl(c.arguments), c.expected) << c.name;
    }
}
