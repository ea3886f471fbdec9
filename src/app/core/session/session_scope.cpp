/*
 * Keeps clearing steps in a shared state under rising ids and runs them by stage. Both enrol
 * overloads end in one map entry, which the returned subscription can erase, and clearAll and
 * clearStage both go through run. The walk works on a snapshot but checks each id against the live
 * map just before its step, so steps may change the enrolments as they go.
 */
#include "core/session/session_scope.h"

#include <QStringList>

#include <algorithm>
#include <vector>

SessionScope::SessionScope()
    : _state(std::make_shared<State>())
{
}

SessionScope::~SessionScope() = default;

EventSubscription SessionScope::enrol(Stage stage, QString name, Step step)
{
    const quint64 id = _state->nextId++;
    _state->entries.emplace(id, Entry { stage, std::move(name), std::move(step) });
    return EventSubscription(
        std::static_pointer_cast<void>(_state), id,
        [](void *state, quint64 entryId) { static_cast<State *>(state)->entries.erase(entryId); },
        [](void *state, quint64 entryId) { return static_cast<State *>(state)->entries.count(entryId) > 0; });
}

// Wraps the plain function in a coroutine, so an exception it throws travels in the task and
// reaches the caller of run like that of any other step.
EventSubscription SessionScope::enrol(Stage stage, QString name, std::function<void()> step)
{
    return enrol(stage, std::move(name), Step([step = std::move(step)]() -> QCoro::Task<> {
        step();
        co_return;
    }));
}

QCoro::Task<> SessionScope::clearAll()
{
    co_await run(std::nullopt);
}

QCoro::Task<> SessionScope::clearStage(Stage stage)
{
    co_await run(stage);
}

QCoro::Task<> SessionScope::run(std::optional<Stage> only)
{
    // Ordered once up front: a step may enrol or withdraw others while it runs.
    std::vector<std::pair<quint64, Entry>> steps;
    for (const auto &[id, entry] : _state->entries) {
        if (!only || entry.stage == *only)
            steps.emplace_back(id, entry);
    }
    // The map yields ids in enrolment order and the stable sort keeps it within a stage: ids 1
    // (drafts), 2 (syncState) and 3 (drafts) run as 2, 1, 3.
    std::stable_sort(steps.begin(), steps.end(), [](const auto &a, const auto &b) {
        return static_cast<int>(a.second.stage) < static_cast<int>(b.second.stage);
    });
    // From here on the walk does not touch this, so the scope may be destroyed while a step is
    // suspended; the remaining steps are then skipped.
    const std::weak_ptr<State> alive = _state;
    for (const auto &[id, entry] : steps) {
        const auto state = alive.lock();
        // A step withdrawn by an earlier one must not run, although the snapshot still holds it.
        if (!state || !state->entries.count(id))
            continue;
        Step step = entry.step;
        co_await step();
    }
}

QStringList SessionScope::enrolled() const
{
    std::vector<Entry> entries;
    for (const auto &[id, entry] : _state->entries)
        entries.push_back(entry);
    std::stable_sort(entries.begin(), entries.end(),
        [](const Entry &a, const Entry &b) { return static_cast<int>(a.stage) < static_cast<int>(b.stage); });
    QStringList names;
    for (const Entry &entry : entries)
        names << entry.name;
    return names;
}
