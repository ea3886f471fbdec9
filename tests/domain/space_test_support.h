/*
 * Starts coroutines that a test can leave suspended while it moves time, and collects the events
 * of a bus for later queries. A runner coroutine awaits the task and writes to state it shares
 * with the returned probe, so the test should see done() before it reads an outcome.
 */
#pragma once

#include "core/events/event_bus.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

// Keeps a started coroutine alive and records how it ended, so a test can
// drive virtual time and look at the outcome afterwards.
template <typename T> struct SpaceTaskProbe
{
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    std::shared_ptr<QCoro::Task<>> keeper;

    bool done() const { return *finished; }
    // Valid only after the task ended without an error; until then the optional is empty and must
    // not be dereferenced.
    const T &result() const { return **value; }
};

template <typename T> SpaceTaskProbe<T> startSpaceTask(QCoro::Task<T> task)
{
    SpaceTaskProbe<T> probe;
    // The task and the probe are parameters, not captures: the coroutine frame keeps its own
    // copies, which outlive this local lambda.
    auto runner = [](QCoro::Task<T> t, SpaceTaskProbe<T> p) -> QCoro::Task<> {
        try {
            p.value->emplace(co_await std::move(t));
        } catch (...) {
            *p.error = std::current_exception();
        }
        *p.finished = true;
    };
    // The runner copies the probe before keeper is set, so the coroutine does not own itself
    // through a reference cycle.
    probe.keeper = std::make_shared<QCoro::Task<>>(runner(std::move(task), probe));
    return probe;
}

struct SpaceVoidProbe
{
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    std::shared_ptr<QCoro::Task<>> keeper;
    bool done() const { return *finished; }
};

// Without a value to store, success shows as done() with a null error.
inline SpaceVoidProbe startSpaceTask(QCoro::Task<> task)
{
    SpaceVoidProbe probe;
    auto runner = [](QCoro::Task<> t, SpaceVoidProbe p) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            *p.error = std::current_exception();
        }
        *p.finished = true;
    };
    probe.keeper = std::make_shared<QCoro::Task<>>(runner(std::move(task), probe));
    return probe;
}

// Every event of the bus, in delivery order.
class SpaceEventRecorder
{
public:
    explicit SpaceEventRecorder(EventBus &bus)
        : _subscription(bus.events([this](const AppEventPtr &event) { events.push_back(event); }))
    {
    }

    // The pointers refer to events held by this recorder, so they must not outlive it.
    template <typename E> std::vector<const E *> all() const
    {
        std::vector<const E *> found;
        for (const auto &event : events) {
            if (auto *typed = dynamic_cast<const E *>(event.get()))
                found.push_back(typed);
        }
        return found;
    }
    template <typename E> const E *last() const
    {
        const auto found = all<E>();
        return found.empty() ? nullptr : found.back();
    }
    QStringList names() const
    {
        QStringList list;
        for (const auto &event : events)
            list << event->className();
        return list;
    }

    std::vector<AppEventPtr> events;

private:
    // Declared after events, so the list exists before the first delivery and the subscription
    // ends before the list is destroyed.
    EventSubscription _subscription;
};
