#pragma once

#include "core/events/app_event.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <type_traits>

class EventBus;

// Cancels its listener when destroyed or cancelled (move-only). The owner of
// the listeners supplies how an id is erased from its state and looked up.
class EventSubscription
{
public:
    using Erase = void (*)(void *state, quint64 id);
    using Contains = bool (*)(void *state, quint64 id);

    EventSubscription() = default;
    EventSubscription(std::weak_ptr<void> state, quint64 id, Erase erase, Contains contains);
    EventSubscription(EventSubscription &&other) noexcept;
    EventSubscription &operator=(EventSubscription &&other) noexcept;
    EventSubscription(const EventSubscription &) = delete;
    EventSubscription &operator=(const EventSubscription &) = delete;
    ~EventSubscription();

    void cancel();
    bool isActive() const;

private:
    std::weak_ptr<void> _state;
    quint64 _id = 0;
    Erase _erase = nullptr;
    Contains _contains = nullptr;
};

// One broadcast channel of application events. Delivery is asynchronous: emit
// queues the event for the listeners present at the call and returns at once.
class EventBus : public QObject
{
    Q_OBJECT
public:
    using Listener = std::function<void(const AppEventPtr &)>;

    EventBus();
    ~EventBus() override;

    static EventBus &instance();

    void emitEvent(AppEventPtr event);
    template <typename E> void emitEvent(E event) { emitEvent(AppEvent::of(std::move(event))); }

    // Publishes an E built from its fields, in their order.
    template <typename E, typename... Args> void publish(Args &&...args)
    {
        emitEvent(AppEvent::of(makeEvent<E>(std::forward<Args>(args)...)));
    }

    // Every event.
    [[nodiscard]] EventSubscription events(Listener listener, QObject *context = nullptr);

    // Events of class E or of its family; AppEvent stands for every event.
    template <typename E>
    [[nodiscard]] EventSubscription on(std::function<void(const E &)> listener, QObject *context = nullptr)
    {
        if constexpr (std::is_same_v<E, AppEvent>) {
            return events([l = std::move(listener)](const AppEventPtr &event) { l(*event); }, context);
        } else {
            return events(
                [l = std::move(listener)](const AppEventPtr &event) {
                    if (const E *typed = event->as<E>())
                        l(*typed);
                },
                context);
        }
    }

    int listenerCount() const;

private:
    struct Entry
    {
        Listener listener;
        QPointer<QObject> context;
        bool hasContext = false;
    };
    struct State
    {
        quint64 nextId = 1;
        std::map<quint64, Entry> listeners;
    };
    void deliver(quint64 id, const AppEventPtr &event);

    std::shared_ptr<State> _state;
};
