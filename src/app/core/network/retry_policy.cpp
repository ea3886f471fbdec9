/*
 * Works out how long to wait between tries and which failures earn another one. The loop in
 * RetryPolicy::execute asks isRetryableTransportFailure first, then awaits waitBeforeRetry, which
 * takes its delay from getRetryDelay.
 */
#include "core/network/retry_policy.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/network/network_exception.h"
#include "core/time/clock.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

std::chrono::milliseconds RetryPolicy::getRetryDelay(int attempt, const ApiException &failure) const
{
    // A server-given wait is returned as it is, with neither cap nor jitter.
    if (const auto *rateLimit = dynamic_cast<const RateLimitException *>(&failure);
        rateLimit && rateLimit->retryAfter())
        return *rateLimit->retryAfter();

    const double cap = static_cast<double>(maxDelay.count());
    // Capped before converting so a large attempt number cannot overflow.
    double ms = static_cast<double>(initialDelay.count()) * std::pow(multiplier, std::max(0, attempt - 1));
    // With the defaults, attempts 1 to 4 give 2000, 4000, 8000 and 16000 ms; attempt 5 would give
    // 32000 and is cut to 16000.
    if (!std::isfinite(ms) || ms > cap)
        ms = cap;
    ms = std::floor(ms);
    if (useJitter) {
        // The spread runs from -0.25 to just under 0.25 and applies after the cap, so 16000 ms
        // becomes 12000 to just under 20000.
        const double spread = (QRandomGenerator::global()->generateDouble() * 2.0 - 1.0) * 0.25;
        ms = std::max(0.0, std::floor(ms * (1.0 + spread)));
    }
    return std::chrono::milliseconds(static_cast<qint64>(ms));
}

bool isRetryableTransportFailure(const ApiException &failure)
{
    if (!failure.isRetryable())
        return false;
    // Being retryable is not enough: the failure must also be one of these four types.
    return dynamic_cast<const TimeoutException *>(&failure) || dynamic_cast<const ServerException *>(&failure)
        || dynamic_cast<const RateLimitException *>(&failure) || dynamic_cast<const NetworkException *>(&failure);
}

QCoro::Task<> waitBeforeRetry(RetryPolicy policy, int attempt, ApiExceptionPtr failure)
{
    // Policy and failure are parameters held by value, so they last through the wait below.
    const qint64 ms = policy.getRetryDelay(attempt, *failure).count();
    consolePrint(lcCore(),
        QStringLiteral("Retry attempt %1/%2 after %3ms: %4")
            .arg(attempt)
            .arg(policy.maxAttempts)
            .arg(ms)
            .arg(failure->message()));
    co_await delay(ms);
}

void throwRetryExhausted(int maxAttempts)
{
    throw UnknownApiException(QStringLiteral("Retry failed after %1 attempts").arg(maxAttempts));
}
