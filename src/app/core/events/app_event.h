#pragma once

#include <QString>

#include <memory>

// Base of every application event. Events are immutable values shared between
// listeners.
class AppEvent
{
public:
    virtual ~AppEvent() = default;
    virtual QString className() const = 0;
    virtual QString toString() const { return QStringLiteral("AppEvent(%1)").arg(className()); }
};

using AppEventPtr = std::shared_ptr<const AppEvent>;

// Declares className() for an event class.
#define QV_EVENT(Name) \
public: \
    QString className() const override { return QStringLiteral(#Name); }
