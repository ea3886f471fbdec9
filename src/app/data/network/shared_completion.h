#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

// A one-shot value that any number of coroutines can co_await. The first
// complete() wins and resumes every waiter in order; later calls are ignored.
// Copies share the same state.
template <typename T> class SharedCompletion
{
public:
    SharedCompletion()
        : _state(std::make_shared<State>())
    {
    }

    bool isDone() const { return _state->value.has_value(); }

    // Returns false when a value was already set.
    bool complete(T value) const
    {
        if (_state->value)
            return false;
        _state->value.emplace(std::move(value));
        // Waiters may complete or drop other completions; keep ours alive.
        auto keep = _state;
        auto waiters = std::move(keep->waiters);
        keep->waiters.clear();
        for (auto handle : waiters)
            handle.resume();
        return true;
    }

    auto operator co_await() const
    {
        struct Awaiter
        {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
            T await_resume() const { return *state->value; }
        };
        return Awaiter { _state };
    }

private:
    struct State
    {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    std::shared_ptr<State> _state;
};
