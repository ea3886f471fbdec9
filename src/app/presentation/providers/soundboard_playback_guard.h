/*
 * Keeps the three locks that can hold back a play request in a room, each on its own. The
 * in-flight mark is set and cleared by the caller, while cooldown and room-busy locks run out with
 * time and need no clearing.
 */
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>

class Clock;

// Per room: the play request in flight and the server's cooldown and
// room-busy deadlines (on the given clock's monotonic time).
class SoundboardPlaybackGuard
{
public:
    using Millis = std::chrono::milliseconds;

    explicit SoundboardPlaybackGuard(Clock &clock)
        : _clock(clock)
    {
    }

    void markInFlight(const QString &roomId) { _inFlight.insert(roomId); }
    void clearInFlight(const QString &roomId) { _inFlight.remove(roomId); }
    // This mark has no deadline, so each markInFlight needs a matching clearInFlight or a reset.
    bool isInFlight(const QString &roomId) const { return _inFlight.contains(roomId); }

    void applyCooldown(const QString &roomId, Millis duration) { apply(_cooldowns, roomId, duration); }
    void applyRoomBusy(const QString &roomId, Millis duration) { apply(_busy, roomId, duration); }
    Millis cooldownRemaining(const QString &roomId) const { return remaining(_cooldowns, roomId); }
    Millis roomBusyRemaining(const QString &roomId) const { return remaining(_busy, roomId); }
    bool isCoolingDown(const QString &roomId) const { return cooldownRemaining(roomId).count() > 0; }
    bool isRoomBusy(const QString &roomId) const { return roomBusyRemaining(roomId).count() > 0; }
    // Looks at the deadlines of all rooms and leaves out requests in flight.
    bool hasActiveTimers() const;
    void reset();

private:
    void apply(QHash<QString, qint64> &deadlines, const QString &roomId, Millis duration) const;
    Millis remaining(const QHash<QString, qint64> &deadlines, const QString &roomId) const;

    // Must outlive the guard and be the same clock throughout, since the deadlines are meaningful
    // only on its time.
    Clock &_clock;
    QSet<QString> _inFlight;
    QHash<QString, qint64> _cooldowns;
    QHash<QString, qint64> _busy;
};
