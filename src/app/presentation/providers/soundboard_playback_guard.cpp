/*
 * Turns wait times into deadlines on the clock's elapsed time and reads back what is left of them.
 */
#include "presentation/providers/soundboard_playback_guard.h"

#include "core/time/clock.h"

void SoundboardPlaybackGuard::apply(QHash<QString, qint64> &deadlines, const QString &roomId, Millis duration) const
{
    // A zero or negative wait is ignored and does not shorten an earlier deadline.
    if (duration.count() <= 0)
        return;
    // A new wait replaces the old one: 3000 ms applied at 10000 gives 13000, so 500 remain at
    // 12500.
    deadlines.insert(roomId, _clock.elapsedMs() + duration.count());
}

SoundboardPlaybackGuard::Millis SoundboardPlaybackGuard::remaining(
    const QHash<QString, qint64> &deadlines, const QString &roomId) const
{
    const auto found = deadlines.constFind(roomId);
    if (found == deadlines.constEnd())
        return Millis(0);
    // Past deadlines stay in the map and read as 0.
    return Millis(std::max<qint64>(0, *found - _clock.elapsedMs()));
}

bool SoundboardPlaybackGuard::hasActiveTimers() const
{
    const qint64 now = _clock.elapsedMs();
    for (const QHash<QString, qint64> *deadlines : { &_cooldowns, &_busy }) {
        for (const qint64 deadline : *deadlines) {
            if (deadline > now)
                return true;
        }
    }
    return false;
}

void SoundboardPlaybackGuard::reset()
{
    _inFlight.clear();
    _cooldowns.clear();
    _busy.clear();
}
