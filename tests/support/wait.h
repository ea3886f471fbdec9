#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QCoro/QCoroTask>

#include "task_probe.h"

#include <functional>
#include <optional>

// Runs the event loop until `condition` holds, for real I/O (loopback sockets)
// that virtual time cannot drive. The limit only guards against a hang.
inline bool waitUntil(const std::function<bool()> &condition, int limitMs = 5000)
{
    QDeadlineTimer deadline(limitMs);
    // processEvents with a time limit ignores WaitForMoreEvents and spins a
    // core when nothing is pending; block for the next event first (woken at
    // least every 20 ms so the limit is looked at again), then run everything
    // it set off before the condition is looked at.
    QTimer wake;
    wake.start(20);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Starts a task and runs the event loop until it finishes; returns its value,
// or none when it failed or did not finish in time.
template<typename T>
std::optional<T> runTask(QCoro::Task<T> task, int limitMs = 5000)
{
    auto probe = startTask(std::move(task));
    waitUntil([&] { return probe.done(); }, limitMs);
    return probe.value();
}

// Whether the task finished without an error in time.
inline bool runTask(QCoro::Task<> task, int limitMs = 5000)
{
    auto probe = startTask(std::move(task));
    return waitUntil([&] { return probe.done(); }, limitMs) && probe.succeeded();
}
