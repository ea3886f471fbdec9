/*
 * Runs keyed callbacks at their deadlines from one single-shot timer. schedule(), cancel() and
 * clear() keep _entries, looked up by key, in step with _byDue, sorted by due time, and finish
 * with rearm(), which sets the timer for the first slot. When it fires, fireDue() removes what is
 * due, rearms and then runs the callbacks.
 */
#include "presentation/providers/messages/deadline_queue.h"

#include <algorithm>
#include <vector>

DeadlineQueue::DeadlineQueue(Clock &clock, QObject *owner)
    : _clock(clock)
    , _timer(clock, owner)
{
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &Timer::timeout, &_timer, [this] {
        _armedFor = -1;
        fireDue();
    });
}

void DeadlineQueue::schedule(const QString &key, qint64 delayMs, std::function<void()> onDue)
{
    cancel(key);
    const qint64 due = _clock.elapsedMs() + std::max<qint64>(0, delayMs);
    // The rising number keeps slots unique when two keys share a due time, and makes those fire in
    // the order they were scheduled.
    const quint64 order = _nextOrder++;
    _entries.insert(key, Entry { due, order, std::move(onDue) });
    _byDue.emplace(Slot { due, order }, key);
    rearm();
}

bool DeadlineQueue::cancel(const QString &key)
{
    auto it = _entries.find(key);
    if (it == _entries.end())
        return false;
    _byDue.erase(Slot { it->due, it->order });
    _entries.erase(it);
    rearm();
    return true;
}

void DeadlineQueue::clear()
{
    _entries.clear();
    _byDue.clear();
    rearm();
}

void DeadlineQueue::rearm()
{
    if (_byDue.empty()) {
        _timer.stop();
        _armedFor = -1;
        return;
    }
    const qint64 earliest = _byDue.begin()->first.first;
    // A timer already set for this moment is left alone: with 500 armed, adding 800 restarts
    // nothing.
    if (_timer.isActive() && _armedFor == earliest)
        return;
    _armedFor = earliest;
    _timer.start(std::max<qint64>(0, earliest - _clock.elapsedMs()));
}

void DeadlineQueue::fireDue()
{
    // Take every due entry first: a callback may schedule or cancel others.
    const qint64 now = _clock.elapsedMs();
    std::vector<std::function<void()>> due;
    while (!_byDue.empty() && _byDue.begin()->first.first <= now) {
        const QString key = _byDue.begin()->second;
        _byDue.erase(_byDue.begin());
        due.push_back(std::move(_entries[key].onDue));
        _entries.remove(key);
    }
    rearm();
    for (auto &callback : due)
        callback();
}
