#pragma once

#include "core/errors/api_exception.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

// Generic retry rule for requests.
struct RetryPolicy
{
    int maxAttempts = 3;
    std::chrono::milliseconds initialDelay{2000};
    double multiplier = 2.0;
    std::chrono::milliseconds maxDelay{16000};
    bool useJitter = false;

    // Delay before retry number `attempt` (1-based) after `failure`.
    std::chrono::milliseconds getRetryDelay(int attempt, const ApiException &failure) const;

    // Runs `operation` up to maxAttempts times (see getRetryDelay for waits).
    template<typename T>
    QCoro::Task<T> execute(std::function<QCoro::Task<T>()> operation) const;
};

// Whether `execute` may retry after this failure.
bool isRetryableTransportFailure(const ApiException &failure);
// Logs the retry line and waits on the process clock.
QCoro::Task<> waitBeforeRetry(const RetryPolicy &policy, int attempt, const ApiException &failure);
[[noreturn]] void throwRetryExhausted(int maxAttempts);

template<typename T>
QCoro::Task<T> RetryPolicy::execute(std::function<QCoro::Task<T>()> operation) const
{
    if (maxAttempts <= 0)
        throwRetryExhausted(maxAttempts);
    for (int attempt = 1;; ++attempt) {
        ApiExceptionPtr failure;
        try {
            co_return co_await operation();
        } catch (const ApiException &e) {
            if (attempt >= maxAttempts || !isRetryableTransportFailure(e))
                throw;
            failure = e.clone();
        }
        co_await waitBeforeRetry(*this, attempt, *failure);
    }
}
