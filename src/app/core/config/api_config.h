#pragma once

#include "core/logging/api_logger.h"
#include "core/network/retry_policy.h"

#include <QString>

#include <chrono>

// The one configuration of the server connection and its timings.
struct ApiConfig
{
    using ms = std::chrono::milliseconds;

    QString wsUrl;
    ms connectTimeout{15000};
    ms requestTimeout{45000};
    ms heartbeatInterval{25000};
    ms staleConnectionThreshold{35000};
    RetryPolicy retryPolicy{};
    int maxReconnectAttempts = 10;
    ms reconnectInitialDelay{1000};
    ms reconnectMaxDelay{32000};
    double reconnectBackoffMultiplier = 2.0;
    ms syncSkipThreshold{3000};
    ms syncJitterMax{5000};
    int syncMaxPages = 5;
    ms syncRateLimitDelay{12000};
    bool isDevelopment = false;
    ApiLogger logger{LogLevel::error, false};
    QString builtInSoundsBase;
    ms stableConnectionPeriod{120000};
    int defaultTokenLifetimeSeconds = 900;
    int maxMessageLength = 4000;
    ms authRetryInitialDelay{5000};
    ms authRetryMaxDelay{60000};
    double authRetryMultiplier = 2.0;
    int maxAuthRetries = 20;
    ms tokenRefreshLead{120000};
    int circuitBreakerThreshold = 5;
    ms circuitBreakerWindow{900000};
    ms networkChangeDelay{2000};
    int maxRefreshFailures = 3;
    ms recoveryProbeDelay{300000};

    // The production configuration. The server address comes from the
    // QUORVELIN_WS_URL environment variable or the "--server" launch option
    // (see resolveServerUrl), with a built-in default.
    static ApiConfig production(const QString &wsUrl = QString());
    static QString defaultWsUrl();
    // "--server URL" / "--server=URL" in the arguments, else the environment, else the default.
    static QString resolveServerUrl(const QStringList &arguments);

    QString httpBaseUrl() const;
    QString toString() const;
};
