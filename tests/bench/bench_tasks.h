#pragma once

// Tasks and JSON for the benchmarks that drive the media client directly.

#include "bench_support.h"
#include "task_probe.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace bench_support {

// Runs the event loop until the task ends, asleep between events as the
// application's loop is (waitUntil polls without sleeping and would take a
// core from webrtcbin). False when it failed or took longer than `limitMs`.
template <typename T> bool finish(QCoro::Task<T> task, int limitMs = 30000)
{
    const auto probe = startTask(std::move(task));
    bool expired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&expired] { expired = true; });
    guard.start(limitMs);
    while (!probe.done() && !expired)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // The application's loop also deletes what was left to deleteLater (a
    // closed consumer's statistics timer); processEvents alone never does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return probe.succeeded();
}

} // namespace bench_support
