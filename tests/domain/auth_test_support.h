/*
 * Lets ordinary synchronous tests run QCoro coroutines and read their outcome. startTask wraps a
 * task in a runner that stores the value or exception in shared state, and runNow builds on it for
 * tasks that finish at once, rethrowing a stored exception in the test.
 */
#pragma once

#include <QString>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Starts a coroutine and keeps it alive; the test then drives time (virtual
// clock) and inspects the outcome.
template<typename T>
struct TaskProbe
{
    // The runner works on its own copy of the probe, so the outcome sits behind shared pointers
    // that both copies see.
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    std::shared_ptr<QCoro::Task<>> keeper;

    bool done() const { return *finished; }
    // Valid only after the task has finished without an error; before that the optional is empty.
    const T &result() const { return **value; }
};

template<typename T>
TaskProbe<T> startTask(QCoro::Task<T> task)
{
    TaskProbe<T> probe;
    // The task and probe are parameters and not captures, because parameters live in the coroutine
    // frame while this local lambda is gone once startTask returns.
    auto runner = [](QCoro::Task<T> t, TaskProbe<T> p) -> QCoro::Task<> {
        try {
            p.value->emplace(co_await std::move(t));
        } catch (...) {
            *p.error = std::current_exception();
        }
        *p.finished = true;
    };
    // The runner received its copy before keeper was set, so the coroutine does not own itself and
    // can be freed with the last probe.
    probe.keeper = std::make_shared<QCoro::Task<>>(runner(std::move(task), probe));
    return probe;
}

struct VoidProbe
{
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    std::shared_ptr<QCoro::Task<>> keeper;
    bool done() const { return *finished; }
};

// Separate overload, since std::optional cannot hold void.
inline VoidProbe startTask(QCoro::Task<> task)
{
    VoidProbe probe;
    auto runner = [](QCoro::Task<> t, VoidProbe p) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            *p.error = std::current_exception();
        }
        *p.finished = true;
    };
    probe.keeper = std::make_shared<QCoro::Task<>>(runner(std::move(task), probe));
    return probe;
}

// Runs a coroutine that completes without waiting on time; returns its value.
template<typename T>
T runNow(QCoro::Task<T> task)
{
    auto probe = startTask(std::move(task));
    // Checked first, because an unfinished task has neither a value nor an error to report.
    if (!probe.done())
        throw std::logic_error("task did not complete synchronously");
    if (*probe.error)
        std::rethrow_exception(*probe.error);
    return probe.result();
}

inline void runNow(QCoro::Task<> task)
{
    auto probe = startTask(std::move(task));
    if (!probe.done())
        throw std::logic_error("task did not complete synchronously");
    if (*probe.error)
        std::rethrow_exception(*probe.error);
}
