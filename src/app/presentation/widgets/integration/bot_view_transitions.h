#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class QObject;

// The short transitions of the painted bot views, read on the process clock
// while a view paints: a value easing toward its target, and how far the
// switch to a new identity has come. `started` is told when a transition
// begins, so the owner can run its ticker only while one runs.
class BotViewTransitions
{
public:
    // Eases on the clock of `context` (Clock::of), the object it animates.
    explicit BotViewTransitions(std::function<void()> started = {}, const QObject *context = nullptr)
        : _started(std::move(started))
        , _context(context)
    {
    }

    // The value of `key` now, easing out (cubic) over `durationMs` toward
    // `target` from wherever it stood when the target changed. A key seen for
    // the first time starts from `initial`, or at its target without one.
    qreal value(const QString &key, qreal target, qint64 durationMs, std::optional<qreal> initial = std::nullopt);
    // 0..1: how far the switch to `identity` under `key` has come over
    // `durationMs`; 1 for the identity a key is first seen with.
    qreal switched(const QString &key, const QString &identity, qint64 durationMs);
    // Whether any transition is still under way.
    bool isRunning() const;
    // Forgets the keys that begin with `prefix`.
    void forget(const QString &prefix);

private:
    struct Ease
    {
        qreal from = 0;
        qreal target = 0;
        qint64 startMs = 0;
        qint64 durationMs = 0;
    };
    struct Switch
    {
        QString identity;
        qint64 startMs = 0;
        qint64 durationMs = 0;
    };

    void began(qint64 endMs);

    std::function<void()> _started;
    const QObject *_context = nullptr;
    QHash<QString, Ease> _eases;
    QHash<QString, Switch> _switches;
    qint64 _runningUntil = 0;
};
