#pragma once

#include "core/errors/api_exception.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Starts a coroutine and records how it ends, so a test can drive time (the
// virtual clock, or the event loop for real I/O) and look at the outcome
// afterwards. Copies share one record; the coroutine runs on when the test
// drops its probe.
template <typename T> class TaskProbe;

class TaskProbeBase
{
public:
    bool done() const { return _state->done; }
    bool failed() const { return _state->done && _state->error; }
    bool succeeded() const { return _state->done && !_state->error; }
    std::exception_ptr error() const { return _state->error; }

    // Rethrows the coroutine's exception, if it ended with one.
    void rethrowIfFailed() const
    {
        if (_state->error)
            std::rethrow_exception(_state->error);
    }

    // The kind of an ApiException ("TimeoutException"); empty for anything else.
    QString errorClass() const
    {
        try {
            rethrowIfFailed();
        } catch (const ApiException &e) {
            return e.className();
        } catch (...) {
        }
        return {};
    }
    // The message of an ApiException, or what() of any other exception.
    QString errorMessage() const
    {
        try {
            rethrowIfFailed();
        } catch (const ApiException &e) {
            return e.message();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
        }
        return {};
    }
    std::optional<QString> errorOriginal() const
    {
        try {
            rethrowIfFailed();
        } catch (const ApiException &e) {
            return e.originalError();
        } catch (...) {
        }
        return std::nullopt;
    }

protected:
    struct State
    {
        bool done = false;
        std::exception_ptr error;
    };
    explicit TaskProbeBase(std::shared_ptr<State> state)
        : _state(std::move(state))
    {
    }
    std::shared_ptr<State> _state;
};

template <typename T> class TaskProbe : public TaskProbeBase
{
public:
    explicit TaskProbe(QCoro::Task<T> task)
        : TaskProbeBase(std::make_shared<State>())
        , _value(std::make_shared<std::optional<T>>())
    {
        // Detached: the coroutine frame goes away by itself once it has finished.
        run(std::move(task), _state, _value);
    }

    const std::optional<T> &value() const { return *_value; }
    // The value of a task that has finished without an error.
    const T &result() const
    {
        if (!_value->has_value())
            throw std::logic_error("the task has no value");
        return **_value;
    }

private:
    static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State> state, std::shared_ptr<std::optional<T>> value)
    {
        try {
            value->emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<std::optional<T>> _value;
};

template <> class TaskProbe<void> : public TaskProbeBase
{
public:
    explicit TaskProbe(QCoro::Task<> task)
        : TaskProbeBase(std::make_shared<State>())
    {
        run(std::move(task), _state);
    }

private:
    static QCoro::Task<> run(QCoro::Task<> task, std::shared_ptr<State> state)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }
};

template <typename T> TaskProbe<T> startTask(QCoro::Task<T> task)
{
    return TaskProbe<T>(std::move(task));
}

// Runs a coroutine that completes without waiting on time or I/O; returns its
// value or rethrows its exception.
template <typename T> T runNow(QCoro::Task<T> task)
{
    auto probe = startTask(std::move(task));
    if (!probe.done())
        throw std::logic_error("task did not complete synchronously");
    probe.rethrowIfFailed();
    if constexpr (!std::is_void_v<T>)
        return probe.result();
}
