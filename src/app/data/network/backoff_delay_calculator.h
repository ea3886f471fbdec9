#pragma once

#include <chrono>

// Delay formulas of the connection supervisor. Defaults are the production
// settings; the supervisor passes its configured values.
class BackoffDelayCalculator
{
public:
    using ms = std::chrono::milliseconds;

    BackoffDelayCalculator() = delete;

    // Delay before reconnect attempt `attempt` (from 1) of a cycle: the
    // exponential base with +/-25 % jitter from `random` in [0, 1), kept
    // within 100 ms .. `maxDelay`.
    static ms websocketReconnectDelay(
        int attempt, double random, ms initialDelay = ms(1000), ms maxDelay = ms(32000), double multiplier = 2.0);

    // Pause before reconnect cycle `attempt` (from 1); no jitter.
    static ms authRetryDelay(int attempt, ms initialDelay = ms(5000), ms maxDelay = ms(60000), double multiplier = 2.0);

    // When to refresh an access token that expires in `lifetimeSeconds`:
    // `lead` before expiry, but not sooner than 30 s from now and not later
    // than 30 s before expiry; at once for lifetimes of 30 s or less.
    static ms tokenRefreshDelay(int lifetimeSeconds, ms lead = ms(120000));
};
