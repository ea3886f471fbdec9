/*
 * Moves a number to its target with a single-shot timer that each frame rearms. Progress comes
 * from the clock time since the start, not from a count of frames, so a late frame catches up.
 */
#include "presentation/utils/clock_tween.h"

#include "core/time/clock.h"

#include <algorithm>

ClockTween::ClockTween(double value, QObject *parent)
    : QObject(parent)
    , _timer(new Timer(this))
    , _value(value)
    , _to(value)
{
    _timer->setSingleShot(true);
    connect(_timer, &Timer::timeout, this, &ClockTween::onFrame);
}

bool ClockTween::isRunning() const
{
    return _timer->isActive();
}

void ClockTween::animateTo(double target, qint64 durationMs, QEasingCurve::Type curve)
{
    _timer->stop();
    _to = target;
    if (durationMs <= 0 || target == _value) {
        setValue(target);
        emit finished();
        return;
    }
    _from = _value;
    _curve = QEasingCurve(curve);
    _durationMs = durationMs;
    _startMs = Clock::of(this).elapsedMs();
    _timer->start(std::min(kFrameMs, durationMs));
}

void ClockTween::setValue(double value)
{
    _timer->stop();
    _to = value;
    if (value == _value)
        return;
    _value = value;
    emit valueChanged(_value);
}

void ClockTween::onFrame()
{
    const qint64 elapsed = Clock::of(this).elapsedMs() - _startMs;
    const double t = std::clamp(double(elapsed) / double(_durationMs), 0.0, 1.0);
    _value = t >= 1.0 ? _to : _from + (_to - _from) * _curve.valueForProgress(t);
    // The wait is cut to the time left: a 40 ms run has frames at 16, 32 and 40 ms. The timer is
    // rearmed before the signal, so a slot that calls setValue can still stop it.
    if (t < 1.0)
        _timer->start(std::min(kFrameMs, _durationMs - elapsed));
    emit valueChanged(_value);
    if (t >= 1.0)
        emit finished();
}

#include "moc_clock_tween.cpp"
