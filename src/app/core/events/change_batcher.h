#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

// Coalesces a holder's notifications: any number of marks in one event-loop
// turn lead to one call of `notify` when the loop comes back, so a burst of
// server events repaints once. The call is dropped when the owner is gone.
class ChangeBatcher
{
public:
    ChangeBatcher(QObject *owner, std::function<void()> notify)
        : _owner(owner)
        , _notify(std::move(notify))
    {
    }
    ChangeBatcher(const ChangeBatcher &) = delete;
    ChangeBatcher &operator=(const ChangeBatcher &) = delete;

    void mark()
    {
        if (_scheduled || !_owner)
            return;
        _scheduled = true;
        QMetaObject::invokeMethod(
            _owner,
            [this] {
                _scheduled = false;
                _notify();
            },
            Qt::QueuedConnection);
    }

    bool isPending() const { return _scheduled; }

private:
    QPointer<QObject> _owner;
    std::function<void()> _notify;
    bool _scheduled = false;
};
