#pragma once

#include "core/events/event_bus.h"

#include <QStringList>

#include <memory>
#include <vector>

// Every event of a bus, in delivery order. The bus delivers on the event loop:
// drive it (virtual clock, settle, waitUntil) before looking.
class EventRecorder
{
public:
    explicit EventRecorder(EventBus &bus)
        : _subscription(bus.events([this](const AppEventPtr &event) { events.push_back(event); }))
    {
    }

    template <typename E> std::vector<std::shared_ptr<const E>> all() const
    {
        std::vector<std::shared_ptr<const E>> found;
        for (const auto &event : events) {
            // Shares the ownership of the bus's record of the event.
            if (const E *typed = event->as<E>())
                found.push_back(std::shared_ptr<const E>(event, typed));
        }
        return found;
    }
    template <typename E> std::shared_ptr<const E> last() const
    {
        const auto found = all<E>();
        return found.empty() ? nullptr : found.back();
    }
    template <typename E> int count() const { return static_cast<int>(all<E>().size()); }
    QStringList names() const
    {
        QStringList list;
        for (const auto &event : events)
            list << event->className();
        return list;
    }
    void clear() { events.clear(); }

    std::vector<AppEventPtr> events;

private:
    EventSubscription _subscription;
};
