#pragma once

#include "core/events/event_bus.h"

#include <QObject>

#include <functional>
#include <typeindex>

// The server's unsolicited frames as typed events: each frame is decoded once,
// into the plain struct its type maps to, and handed to the listeners of that
// struct in subscription order. Listeners run while the frame is processed.
class ServerEventStream
{
public:
    virtual ~ServerEventStream() = default;

    // Events of struct E. A listener with a context stops when the context goes.
    template <typename E>
    [[nodiscard]] EventSubscription on(std::function<void(const E &)> listener, QObject *context = nullptr)
    {
        return listen(
            std::type_index(typeid(E)),
            [l = std::move(listener)](const void *event) { l(*static_cast<const E *>(event)); }, context);
    }

protected:
    using RawListener = std::function<void(const void *event)>;
    virtual EventSubscription listen(std::type_index type, RawListener listener, QObject *context) = 0;
};
