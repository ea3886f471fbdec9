#pragma once

#include "core/time/clock.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>

// Clock for tests: time stands still until advance() moves it. Timers due on
// the way fire in time order, and queued events run after each one.
class VirtualClock final : public Clock
{
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::LocalTime));
    ~VirtualClock() override;

    QDateTime now() const override;
    qint64 elapsedMs() const override { return _elapsedMs; }
    TimerId schedule(qint64 delayMs, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    // Moves time forward by `ms`, firing due timers and draining posted events.
    void advance(qint64 ms);
    // Runs queued events and zero-delay timers without moving time.
    void settle();
    int pendingTimers() const { return static_cast<int>(_timers.size()); }
    // Milliseconds until the next timer, or -1.
    qint64 nextDueIn() const;
    // Whether some timer falls due exactly `ms` from now; other timers may
    // come first.
    bool hasTimerDueIn(qint64 ms) const;

private:
    struct Key
    {
        qint64 due;
        TimerId id;
        bool operator<(const Key &o) const { return due != o.due ? due < o.due : id < o.id; }
    };
    QDateTime _start;
    qint64 _elapsedMs = 0;
    TimerId _nextId = 1;
    std::map<Key, std::function<void()>> _timers;
    std::map<TimerId, qint64> _dueById;
};

// Installs a VirtualClock for the lifetime of the object.
class ScopedVirtualClock
{
public:
    ScopedVirtualClock() { Clock::setInstance(&clock); }
    ~ScopedVirtualClock() { Clock::setInstance(nullptr); }
    VirtualClock clock;
};

// One turn of the event loop: a zero-delay timer on the process clock.
inline QCoro::Task<> yieldOnce()
{
    co_await delay(0);
}
