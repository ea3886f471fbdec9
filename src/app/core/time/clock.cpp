/*
 * Supplies the current time and scheduled callbacks through replaceable clocks, and builds
 * restartable timers and awaitable delays on them. A clock is looked up per object first, then as
 * the process-wide instance, then as the system clock. Timer arms one callback at a time and marks
 * each arming with a generation number, so a callback from an earlier arming is ignored. When its
 * parent widget moves to a place with another clock, the remaining wait is carried over.
 */
#include "core/time/clock.h"

#include "core/utils/object_attachment.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

namespace {
Clock *g_clock = nullptr;
quint64 g_epoch = 0;

SystemClock &systemClock()
{
    static SystemClock clock;
    return clock;
}

ObjectAttachment &attachedClocks()
{
    // Never destroyed: objects may still look up their clock at exit.
    static auto *clocks = new ObjectAttachment();
    return *clocks;
}
} // namespace

Clock &Clock::instance()
{
    return g_clock ? *g_clock : systemClock();
}

void Clock::attach(QObject *root, Clock *clock)
{
    attachedClocks().attach(root, clock);
}

Clock &Clock::of(const QObject *object)
{
    if (void *clock = attachedClocks().find(object))
        return *static_cast<Clock *>(clock);
    return instance();
}

// Passing null brings the system clock back. The epoch advances on each call, even when the same
// clock is set again, but not when a clock is attached to an object.
void Clock::setInstance(Clock *clock)
{
    g_clock = clock;
    ++g_epoch;
}

quint64 Clock::epoch()
{
    return g_epoch;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::elapsedMs() const
{
    // Starts on the first call, which therefore returns about 0; only differences between readings
    // mean anything.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

Clock::TimerId SystemClock::schedule(qint64 delayMs, std::function<void()> callback)
{
    const TimerId id = _nextId++;
    auto *timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, cb = std::move(callback)] {
        // The id is dropped before the callback runs, so cancelling it from inside the callback
        // finds nothing. The QTimer is deleted later because its own signal is still being
        // delivered.
        _timers.remove(id);
        timer->deleteLater();
        cb();
    });
    _timers.insert(id, timer);
    // QTimer takes an int here: a negative delay becomes 0 and one above 2147483647 ms, about 24.8
    // days, is cut to that.
    timer->start(static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
    return id;
}

void SystemClock::cancel(TimerId id)
{
    if (QObject *timer = _timers.take(id))
        timer->deleteLater();
}

Timer::Timer(QObject *parent)
    : QObject(parent)
{
    // A widget moved under another window may find another clock there.
    if (parent && parent->isWidgetType())
        parent->installEventFilter(this);
}

Timer::Timer(Clock &clock, QObject *parent)
    : QObject(parent)
    , _fixedClock(&clock)
{
}

Timer::~Timer()
{
    stop();
}

void Timer::start(qint64 ms)
{
    _intervalMs = ms;
    start();
}

void Timer::start()
{
    stop();
    _active = true;
    arm(_intervalMs);
}

// Acts only on a running timer without a fixed clock whose parent now resolves to a different
// clock. If the old clock is gone its elapsed time cannot be read, so the full interval starts
// again. The event itself is never consumed.
bool Timer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ParentChange && watched == parent() && _active && _timerId != 0 && !_fixedClock
        && &Clock::of(parent()) != _armedClock) {
        // What is left of the wait carries over to the new clock.
        qint64 left = _intervalMs;
        if (!_armedAlive.expired())
            left = std::max<qint64>(0, _intervalMs - (_armedClock->elapsedMs() - _armedAtMs));
        disarm();
        arm(left);
    }
    return false;
}

void Timer::arm(qint64 delayMs)
{
    const quint64 generation = ++_generation;
    QPointer<Timer> self(this);
    Clock &clock = _fixedClock ? *_fixedClock : Clock::of(parent());
    _armedClock = &clock;
    _armedAlive = clock.liveness();
    // Backdated by the time already waited, so several moves add up. With a 1000 ms interval moved
    // after 300 ms, 700 is left and the start is set 300 ms back; a move 200 ms later finds 500
    // left.
    _armedAtMs = clock.elapsedMs() - (_intervalMs - delayMs);
    _timerId = clock.schedule(delayMs, [self, generation] {
        if (!self || !self->_active || self->_generation != generation)
            return;
        // The state is settled before the signal, and the signal comes last: a slot may then stop
        // or restart the timer, or delete it, without being overridden afterwards.
        self->_timerId = 0;
        if (self->_singleShot)
            self->_active = false;
        else
            self->arm(self->_intervalMs);
        emit self->timeout();
    });
}

void Timer::stop()
{
    disarm();
    _active = false;
}

void Timer::disarm()
{
    // Advancing the generation makes any callback still on its way do nothing.
    ++_generation;
    if (_timerId != 0) {
        // The clock may have been replaced and destroyed since.
        if (!_armedAlive.expired())
            _armedClock->cancel(_timerId);
        _timerId = 0;
        _armedClock = nullptr;
    }
}

void Timer::singleShot(qint64 delayMs, QObject *context, std::function<void()> callback)
{
    QPointer<QObject> guard(context);
    // Remembered separately because an empty guard alone cannot tell a deleted context from one
    // that was never given. Without a context the callback always runs when due.
    const bool hasContext = context != nullptr;
    Clock::of(context).schedule(delayMs, [guard, hasContext, cb = std::move(callback)] {
        if (hasContext && !guard)
            return;
        cb();
    });
}

QCoro::Task<> delay(qint64 ms)
{
    // The timer lives in the coroutine frame, so destroying the waiting coroutine also stops the
    // timer.
    Timer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer, &Timer::timeout);
}

QCoro::Task<> delay(Clock &clock, qint64 ms)
{
    // Bound to the given clock for the whole wait; no lookup takes place.
    Timer timer(clock);
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer, &Timer::timeout);
}

#include "moc_clock.cpp"
