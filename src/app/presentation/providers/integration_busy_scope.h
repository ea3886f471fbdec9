#pragma once

#include "core/events/change_batcher.h"

#include <QObject>
#include <QPointer>

// Holds one of an integration holder's busy flags on for the length of a
// change and clears it (with a notification) on every way out, a throw
// included, unless the holder is already gone.
class IntegrationBusyScope
{
public:
    IntegrationBusyScope(QObject *owner, bool &flag, ChangeBatcher &batcher)
        : _owner(owner)
        , _flag(flag)
        , _batcher(batcher)
    {
        _flag = true;
    }
    ~IntegrationBusyScope()
    {
        if (!_owner)
            return;
        _flag = false;
        _batcher.mark();
    }
    IntegrationBusyScope(const IntegrationBusyScope &) = delete;
    IntegrationBusyScope &operator=(const IntegrationBusyScope &) = delete;

private:
    QPointer<QObject> _owner;
    bool &_flag;
    ChangeBatcher &_batcher;
};
