#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// Runs the event loop until `condition` holds, for real I/O (loopback sockets)
// that virtual time cannot drive. The limit only guards against a hang.
inline bool waitUntil(const std::function<bool()> &condition, int limitMs = 5000)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Starts a task and runs the event loop until it finishes; returns its value.
template<typename T>
std::optional<T> runTask(QCoro::Task<T> task, int limitMs = 5000)
{
    std::optional<T> result;
    bool done = false;
    auto wrapper = [](QCoro::Task<T> t, std::optional<T> *out, bool *flag) -> QCoro::Task<> {
        *out = co_await std::move(t);
        *flag = true;
    }(std::move(task), &result, &done);
    waitUntil([&] { return done; }, limitMs);
    return result;
}

inline bool runTask(QCoro::Task<> task, int limitMs = 5000)
{
    bool done = false;
    auto wrapper = [](QCoro::Task<> t, bool *flag) -> QCoro::Task<> {
        co_await std::move(t);
        *flag = true;
    }(std::move(task), &done);
    return waitUntil([&] { return done; }, limitMs);
}
