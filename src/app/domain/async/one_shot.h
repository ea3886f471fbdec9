#pragma once

#include "core/time/clock.h"

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

// A value delivered once to every coroutine waiting for it. A waiter may give
// up after a time-out on the process clock; it then receives none. Copies
// share the same state. Waiters are resumed inside complete(), in order.
template<typename T>
class OneShot
{
public:
    OneShot()
        : _state(std::make_shared<State>())
    {
    }

    bool isDone() const { return _state->value.has_value(); }
    const std::optional<T> &value() const { return _state->value; }

    // Returns false when a value was already delivered.
    bool complete(T value) const
    {
        auto state = _state; // a resumed waiter may drop the last other copy
        if (state->value)
            return false;
        state->value.emplace(std::move(value));
        auto waiters = std::move(state->waiters);
        state->waiters.clear();
        for (const auto &waiter : waiters) {
            if (waiter->resumed)
                continue;
            waiter->resumed = true;
            if (waiter->timer)
                Clock::instance().cancel(waiter->timer);
            waiter->handle.resume();
        }
        return true;
    }

    // The value, or none when `timeoutMs` passes first (negative: no limit).
    auto wait(qint64 timeoutMs) const
    {
        struct Awaiter
        {
            std::shared_ptr<State> state;
            qint64 timeoutMs;
            std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();

            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> handle)
            {
                waiter->handle = handle;
                if (timeoutMs >= 0) {
                    waiter->timer = Clock::instance().schedule(timeoutMs, [w = waiter] {
                        if (w->resumed)
                            return;
                        w->resumed = true;
                        w->timer = 0;
                        w->handle.resume();
                    });
                }
                state->waiters.push_back(waiter);
            }
            std::optional<T> await_resume() const { return state->value; }
        };
        return Awaiter{_state, timeoutMs};
    }

private:
    struct Waiter
    {
        std::coroutine_handle<> handle;
        bool resumed = false;
        Clock::TimerId timer = 0;
    };
    struct State
    {
        std::optional<T> value;
        std::vector<std::shared_ptr<Waiter>> waiters;
    };
    std::shared_ptr<State> _state;
};
