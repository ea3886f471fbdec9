/*
 * Runs delayed callbacks on single-shot Qt timers, kept by id until they fire or are cancelled;
 * they need a running event loop.
 */
#include "local_server/server_clock.h"

#include <QTimer>

namespace local_server {

SystemServerClock::~SystemServerClock()
{
    qDeleteAll(_timers);
}

QDateTime SystemServerClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

ServerClock::TimerId SystemServerClock::schedule(qint64 delayMs, std::function<void()> callback)
{
    const TimerId id = _nextId++;
    auto *timer = new QTimer(&_context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, callback = std::move(callback)] {
        // Forgotten before the callback runs, so cancelling this id from inside it does nothing.
        _timers.remove(id);
        timer->deleteLater();
        callback();
    });
    _timers.insert(id, timer);
    // QTimer takes an int: a negative delay becomes 0, and the longest is 2147483647 ms, about
    // 24.8 days.
    timer->start(static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
    return id;
}

void SystemServerClock::cancel(TimerId id)
{
    if (QObject *timer = _timers.take(id)) {
        // Deletion waits for the event loop (processEvents alone never
        // deletes); stopped, the timer cannot fire until then.
        if (auto *t = qobject_cast<QTimer *>(timer))
            t->stop();
        timer->deleteLater();
    }
}

} // namespace local_server
