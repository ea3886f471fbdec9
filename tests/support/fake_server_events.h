/*
 * Hands typed events straight to their listeners, with no queue: listen stores each under a new
 * id, and push calls those of the matching type before it returns. The listeners live in a shared
 * State, which the subscription's callbacks also work on.
 */
#pragma once

#include "domain/events/server_event_stream.h"

#include <map>
#include <memory>
#include <typeindex>

// A server event stream the test feeds with typed events directly.
class FakeServerEvents : public ServerEventStream
{
public:
    template <typename E> void push(const E &event)
    {
        auto listeners = _state->listeners; // a listener may unsubscribe while it runs
        for (const auto &[id, entry] : listeners) {
            // Looks the id up again, since an earlier listener may have removed this one from the
            // live map. Types must match exactly; a listener for a base class is not called.
            if (entry.type == std::type_index(typeid(E)) && _state->listeners.count(id))
                entry.listener(&event);
        }
    }

    int listenerCount() const { return static_cast<int>(_state->listeners.size()); }

protected:
    EventSubscription listen(std::type_index type, RawListener listener, QObject *) override
    {
        // Ids are never reused, so an old subscription cannot erase a newer listener.
        const quint64 id = _state->nextId++;
        _state->listeners.emplace(id, Entry { type, std::move(listener) });
        return EventSubscription(
            std::static_pointer_cast<void>(_state), id,
            [](void *state, quint64 entryId) { static_cast<State *>(state)->listeners.erase(entryId); },
            [](void *state, quint64 entryId) { return static_cast<State *>(state)->listeners.count(entryId) > 0; });
    }

private:
    struct Entry
    {
        std::type_index type;
        RawListener listener;
    };
    struct State
    {
        quint64 nextId = 1;
        std::map<quint64, Entry> listeners;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};
