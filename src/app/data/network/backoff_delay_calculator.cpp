/*
 * Computes waits as pure arithmetic: two grow exponentially per attempt up to a caller's cap, and
 * one is derived from a token's lifetime. Randomness is passed in, so equal arguments give equal
 * results.
 */
#include "data/network/backoff_delay_calculator.h"

#include <algorithm>
#include <cmath>

namespace {
// initial * multiplier^(attempt-1), computed in floating point so large
// attempts saturate at the cap instead of overflowing.
double exponential(int attempt, double initialMs, double multiplier)
{
    // Attempts of 1 or less all yield the initial delay.
    return initialMs * std::pow(multiplier, std::max(0, attempt - 1));
}
} // namespace

BackoffDelayCalculator::ms BackoffDelayCalculator::websocketReconnectDelay(
    int attempt, double random, ms initialDelay, ms maxDelay, double multiplier)
{
    const double maxMs = static_cast<double>(maxDelay.count());
    const double base
        = std::min(std::floor(exponential(attempt, static_cast<double>(initialDelay.count()), multiplier)), maxMs);
    // A random value in 0..1 shifts the base by up to 25% either way: base 1000 gives 750 to 1250.
    const double jittered = std::round(base + (random - 0.5) * 2.0 * 0.25 * base);
    // Jitter can push a capped base past the cap, so it is clamped again. The 100 ms floor drops
    // to a smaller cap because std::clamp needs low <= high.
    const double clamped = std::clamp(jittered, std::min(100.0, maxMs), maxMs);
    return ms(static_cast<long long>(clamped));
}

BackoffDelayCalculator::ms BackoffDelayCalculator::authRetryDelay(
    int attempt, ms initialDelay, ms maxDelay, double multiplier)
{
    const double raw = std::round(exponential(attempt, static_cast<double>(initialDelay.count()), multiplier));
    // Clamped while still a double, since casting an out-of-range value to an integer is
    // undefined.
    const double clamped = std::clamp(raw, 0.0, static_cast<double>(maxDelay.count()));
    return ms(static_cast<long long>(clamped));
}

BackoffDelayCalculator::ms BackoffDelayCalculator::tokenRefreshDelay(int lifetimeSeconds, ms lead)
{
    if (lifetimeSeconds <= 30)
        return ms(0);
    const long long leadSeconds = std::chrono::duration_cast<std::chrono::seconds>(lead).count();
    // With a 60 s lead, a lifetime of 3600 gives 3540, 80 gives 30, and 40 gives 10.
    const long long seconds
        = std::min<long long>(std::max<long long>(lifetimeSeconds - leadSeconds, 30), lifetimeSeconds - 30);
    return std::chrono::seconds(seconds);
}
