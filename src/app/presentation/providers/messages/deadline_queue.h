#pragma once

#include "core/time/clock.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <utility>

// Many keyed deadlines on one clock timer, armed for the earliest of them: a
// burst of arrivals must not leave one pending timer per message. Scheduling
// a key again replaces its deadline.
class DeadlineQueue
{
public:
    DeadlineQueue(Clock &clock, QObject *owner);
    DeadlineQueue(const DeadlineQueue &) = delete;
    DeadlineQueue &operator=(const DeadlineQueue &) = delete;

    void schedule(const QString &key, qint64 delayMs, std::function<void()> onDue);
    // False when the key had no deadline.
    bool cancel(const QString &key);
    void clear();

    bool contains(const QString &key) const { return _entries.contains(key); }
    int size() const { return static_cast<int>(_entries.size()); }

private:
    struct Entry
    {
        qint64 due = 0;
        quint64 order = 0;
        std::function<void()> onDue;
    };
    using Slot = std::pair<qint64, quint64>;

    void rearm();
    void fireDue();

    QHash<QString, Entry> _entries;
    std::map<Slot, QString> _byDue;
    quint64 _nextOrder = 0;
    Clock &_clock;
    Timer _timer;
    qint64 _armedFor = -1;
};
