#pragma once

#include <QEasingCurve>
#include <QObject>

class Timer;

// A value moving from one number to another over a fixed time on the process
// clock, so tests drive animations with the virtual clock. Frames come about
// every 16 ms; the last frame lands exactly on the target.
class ClockTween : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kFrameMs = 16;

    explicit ClockTween(double value = 0.0, QObject *parent = nullptr);

    double value() const { return _value; }
    double target() const { return _to; }
    bool isRunning() const;

    // Starts from the current value; a zero duration jumps at once.
    void animateTo(double target, qint64 durationMs, QEasingCurve::Type curve);
    // Jumps to `value` and stops any animation.
    void setValue(double value);

signals:
    void valueChanged(double value);
    // The target was reached by an animation (not by setValue).
    void finished();

private:
    void onFrame();

    Timer *_timer = nullptr;
    double _value;
    double _from = 0.0;
    double _to = 0.0;
    qint64 _startMs = 0;
    qint64 _durationMs = 0;
    QEasingCurve _curve;
};
