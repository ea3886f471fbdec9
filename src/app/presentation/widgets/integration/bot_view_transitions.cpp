/*
 * Computes eased values and switch progress on demand from stored start times, so nothing is
 * stepped between calls. Each lookup reads the clock, finds its key and restarts the entry if the
 * target or identity changed. Motion that starts goes through began, which extends the single end
 * time isRunning compares with.
 */
#include "presentation/widgets/integration/bot_view_transitions.h"

#include "core/time/clock.h"

#include <QEasingCurve>

#include <algorithm>

namespace {

qreal progress(qint64 nowMs, qint64 startMs, qint64 durationMs)
{
    if (durationMs <= 0)
        return 1;
    return std::clamp(qreal(nowMs - startMs) / qreal(durationMs), qreal(0), qreal(1));
}

qreal easedValue(qreal from, qreal target, qreal t)
{
    // OutCubic covers most of the way early: from 0 to 100, t = 0.5 already gives 87.5.
    return from + (target - from) * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

} // namespace

qreal BotViewTransitions::value(const QString &key, qreal target, qint64 durationMs, std::optional<qreal> initial)
{
    const qint64 now = Clock::of(_context).elapsedMs();
    auto it = _eases.find(key);
    if (it == _eases.end()) {
        // Without an initial value a new key rests at its target, and began is not called.
        const qreal from = initial.value_or(target);
        it = _eases.insert(key, Ease { from, target, now, durationMs });
        if (from != target)
            began(now + durationMs);
    } else if (it->target != target) {
        // A new target sets off from where the value stands now.
        const qreal current = easedValue(it->from, it->target, progress(now, it->startMs, it->durationMs));
        *it = Ease { current, target, now, durationMs };
        began(now + durationMs);
    }
    return easedValue(it->from, it->target, progress(now, it->startMs, it->durationMs));
}

qreal BotViewTransitions::switched(const QString &key, const QString &identity, qint64 durationMs)
{
    const qint64 now = Clock::of(_context).elapsedMs();
    auto it = _switches.find(key);
    if (it == _switches.end()) {
        // Backdated by a full duration so the first identity counts as already switched in.
        _switches.insert(key, Switch { identity, now - durationMs, durationMs });
        return 1;
    }
    if (it->identity != identity) {
        *it = Switch { identity, now, durationMs };
        began(now + durationMs);
    }
    return progress(now, it->startMs, it->durationMs);
}

bool BotViewTransitions::isRunning() const
{
    return Clock::of(_context).elapsedMs() < _runningUntil;
}

void BotViewTransitions::forget(const QString &prefix)
{
    // _runningUntil is left alone, so isRunning can stay true until the dropped motion's end.
    _eases.removeIf([&](const auto &entry) { return entry.key().startsWith(prefix); });
    _switches.removeIf([&](const auto &entry) { return entry.key().startsWith(prefix); });
}

void BotViewTransitions::began(qint64 endMs)
{
    // The later end wins: a 140 ms fade begun during a 220 ms one must not shorten it.
    _runningUntil = std::max(_runningUntil, endMs);
    if (_started)
        _started();
}
