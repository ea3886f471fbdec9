#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

// The one source of "now" and of delays for the whole application. Production
// runs on the system clock; tests install a virtual clock and advance it, so
// long back-offs and time-outs run in milliseconds.
class Clock
{
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    // Current wall-clock time (local time spec).
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds, for measuring intervals.
    virtual qint64 elapsedMs() const = 0;

    // Runs `callback` once after `delayMs`; returns an id for `cancel`.
    virtual TimerId schedule(qint64 delayMs, std::function<void()> callback) = 0;
    virtual void cancel(TimerId id) = 0;

    static Clock &instance();
    // Gives `root` and everything below it `clock` (nullptr takes it off), so a
    // window or a screen under test runs on a clock of its own.
    static void attach(QObject *root, Clock *clock);
    // The clock attached nearest up `object`'s parent chain, else the process clock.
    static Clock &of(const QObject *object);
    // Replaces the process clock; passing nullptr restores the system clock.
    static void setInstance(Clock *clock);
    // Changes whenever the process clock is replaced; timers armed on an
    // older clock must not cancel ids on the new one.
    static quint64 epoch();

    // Expires with the clock, for timers that outlive the one they were armed on.
    std::weak_ptr<void> liveness() const { return _alive; }

private:
    std::shared_ptr<void> _alive = std::make_shared<char>();
};

// QTimer look-alike driven by the clock of its parent (Clock::of), looked up
// whenever it is armed; a pending timeout moves over when its parent widget is
// moved under another clock.
class Timer : public QObject
{
    Q_OBJECT
public:
    explicit Timer(QObject *parent = nullptr);
    // Runs on `clock` whatever its parent.
    explicit Timer(Clock &clock, QObject *parent = nullptr);
    ~Timer() override;

    void setInterval(qint64 ms) { _intervalMs = ms; }
    qint64 interval() const { return _intervalMs; }
    void setSingleShot(bool singleShot) { _singleShot = singleShot; }
    bool isSingleShot() const { return _singleShot; }
    bool isActive() const { return _active; }

    void start();
    void start(qint64 ms);
    void stop();

    // Calls `callback` once after `delayMs` on `context`'s clock unless
    // `context` is destroyed first.
    static void singleShot(qint64 delayMs, QObject *context, std::function<void()> callback);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void timeout();

private:
    void arm(qint64 delayMs);
    void disarm();

    qint64 _intervalMs = 0;
    bool _singleShot = false;
    bool _active = false;
    Clock *_fixedClock = nullptr;
    // The clock the pending timer is armed on, while it lives.
    Clock *_armedClock = nullptr;
    std::weak_ptr<void> _armedAlive;
    qint64 _armedAtMs = 0;
    Clock::TimerId _timerId = 0;
    quint64 _generation = 0;
};

// Suspends the calling coroutine for `ms` on the process clock.
QCoro::Task<> delay(qint64 ms);
// Suspends the calling coroutine for `ms` on `clock`.
QCoro::Task<> delay(Clock &clock, qint64 ms);

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    qint64 elapsedMs() const override;
    TimerId schedule(qint64 delayMs, std::function<void()> callback) override;
    void cancel(TimerId id) override;

private:
    TimerId _nextId = 1;
    QHash<TimerId, QObject *> _timers;
};
