#pragma once

#include "core/events/change_set.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

// Coalesces a holder's notifications: any number of marks in one event-loop
// turn lead to one call of `notify` when the loop comes back, so a burst of
// server events repaints once. The call is dropped when the owner is gone.
//
// A holder that says what changed records it in the set `mark` returns; the
// set gathered over the turn goes to `deliver` and starts empty again.
class ChangeBatcher
{
public:
    ChangeBatcher(QObject *owner, std::function<void()> notify)
        : _owner(owner)
        , _deliver([notify = std::move(notify)](const ChangeSet &) { notify(); })
    {
    }
    ChangeBatcher(QObject *owner, std::function<void(const ChangeSet &)> deliver)
        : _owner(owner)
        , _deliver(std::move(deliver))
    {
    }
    ChangeBatcher(const ChangeBatcher &) = delete;
    ChangeBatcher &operator=(const ChangeBatcher &) = delete;

    ChangeSet &mark()
    {
        if (!_scheduled && _owner) {
            _scheduled = true;
            QMetaObject::invokeMethod(
                _owner,
                [this] {
                    _scheduled = false;
                    const ChangeSet batch = std::move(_pending);
                    _pending.clear();
                    _deliver(batch);
                },
                Qt::QueuedConnection);
        }
        return _pending;
    }

    bool isPending() const { return _scheduled; }
    // What the current turn has gathered so far.
    const ChangeSet &pending() const { return _pending; }

private:
    QPointer<QObject> _owner;
    std::function<void(const ChangeSet &)> _deliver;
    ChangeSet _pending;
    bool _scheduled = false;
};
