#pragma once

#include "core/errors/api_exception.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

// Generic retry rule for requests.
struct RetryPolicy
{
    int maxAttempts = 3;
    std::chrono::milliseconds initialDelay { 2000 };
    double multiplier = 2.0;
    std::chrono::milliseconds maxDelay { 16000 };
    bool useJitter = false;

    // Delay before retry number `attempt` (1-based) after `failure`: a rate
    // limit's retry-after when it has one, else the capped exponential delay.
    std::chrono::milliseconds getRetryDelay(int attempt, const ApiException &failure) const;

    // Runs `operation` up to maxAttempts times. Only retryable transport
    // failures are retried; anything else is rethrown at once.
    template <typename T> QCoro::Task<T> execute(std::function<QCoro::Task<T>()> operation) const;
};

// Whether `execute` may retry after this failure.
bool isRetryableTransportFailure(const ApiException &failure);
// Logs the retry line and waits on the process clock.
QCoro::Task<> waitBeforeRetry(RetryPolicy policy, int attempt, ApiExceptionPtr failure);
[[noreturn]] void throwRetryExhausted(int maxAttempts);

template <typename T> QCoro::Task<T> RetryPolicy::execute(std::function<QCoro::Task<T>()> operation) const
{
    // Copied before the first suspension: the policy object may not outlive the retries.
    const RetryPolicy policy = *this;
    if (policy.maxAttempts <= 0)
        throwRetryExhausted(policy.maxAttempts);
    for (int attempt = 1;; ++attempt) {
        ApiExceptionPtr failure;
        try {
            co_return co_await operation();
        } catch (const ApiException &e) {
            if (attempt >= policy.maxAttempts || !isRetryableTransportFailure(e))
                throw;
            failure = e.clone();
        }
        co_await waitBeforeRetry(policy, attempt, failure);
    }
}
