/*
 * Keeps simulated time as an offset from a fixed start and fires timers from a map ordered by due
 * time, then by id, so equal times fire in the order they were scheduled. A second map finds the
 * due time by id for cancelling, and both maps must change together.
 */
#include "virtual_clock.h"

#include <algorithm>

#include <QCoreApplication>

VirtualClock::VirtualClock(QDateTime start)
    : _start(std::move(start))
{
}

VirtualClock::~VirtualClock() = default;

QDateTime VirtualClock::now() const
{
    return _start.addMSecs(_elapsedMs);
}

Clock::TimerId VirtualClock::schedule(qint64 delayMs, std::function<void()> callback)
{
    const TimerId id = _nextId++;
    const qint64 due = _elapsedMs + std::max<qint64>(0, delayMs);
    _timers.emplace(Key{due, id}, std::move(callback));
    _dueById[id] = due;
    return id;
}

void VirtualClock::cancel(TimerId id)
{
    auto it = _dueById.find(id);
    if (it == _dueById.end())
        return;
    _timers.erase(Key{it->second, id});
    _dueById.erase(it);
}

void VirtualClock::settle()
{
    advance(0);
}

qint64 VirtualClock::nextDueIn() const
{
    if (_timers.empty())
        return -1;
    return _timers.begin()->first.due - _elapsedMs;
}

bool VirtualClock::hasTimerDueIn(qint64 ms) const
{
    return std::any_of(_timers.cbegin(), _timers.cend(),
        [due = _elapsedMs + ms](const auto &timer) { return timer.first.due == due; });
}

void VirtualClock::advance(qint64 ms)
{
    const qint64 target = _elapsedMs + std::max<qint64>(0, ms);
    for (int guard = 0; guard < 1000000; ++guard) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (_timers.empty() || _timers.begin()->first.due > target)
            break;
        // The timer leaves both maps before it runs, so its callback may schedule or cancel
        // freely. Time meanwhile stands at its due moment: with timers at 100 and 250,
        // advance(200) from 0 fires the first at 100, then stops at 200.
        auto node = _timers.extract(_timers.begin());
        _dueById.erase(node.key().id);
        _elapsedMs = node.key().due;
        node.mapped()();
    }
    _elapsedMs = target;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
