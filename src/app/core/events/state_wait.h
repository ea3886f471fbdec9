#pragma once

#include "core/time/clock.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

// An awaitable wait on a holder's state: the condition is checked now and
// again every time the holder announces a change, until it holds, the time
// limit on the process clock passes, or the holder goes away. Replaces
// polling a flag with a delay between looks.
class StateWait : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kNoLimit = -1;

    // True once `ready` holds; false when `limitMs` passed first or `owner` went away.
    template <typename Owner, typename Signal>
    [[nodiscard]] static QCoro::Task<bool> until(
        Owner *owner, Signal changed, std::function<bool()> ready, qint64 limitMs = kNoLimit)
    {
        if (ready())
            co_return true;
        if (!owner)
            co_return false;
        // Announcements reach the waiting coroutine through a relay that
        // lives in its frame, as `delay` keeps its timer: the resume comes
        // queued to the relay, on the next loop turn.
        StateWait relay;
        QObject::connect(owner, changed, &relay, [&relay] { emit relay.woken(); });
        QObject::connect(owner, &QObject::destroyed, &relay, [&relay] {
            relay._ownerGone = true;
            emit relay.woken();
        });
        if (limitMs >= 0)
            relay._limit->start(limitMs);
        for (;;) {
            co_await qCoro(&relay, &StateWait::woken);
            if (relay._ownerGone)
                co_return false;
            if (ready())
                co_return true;
            if (relay._timedOut)
                co_return false;
        }
    }

signals:
    void woken();

private:
    StateWait()
        : _limit(new Timer(this))
    {
        _limit->setSingleShot(true);
        connect(_limit, &Timer::timeout, this, [this] {
            _timedOut = true;
            emit woken();
        });
    }

    Timer *_limit;
    bool _ownerGone = false;
    bool _timedOut = false;
};
