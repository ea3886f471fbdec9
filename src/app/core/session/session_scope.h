#pragma once

#include "core/events/event_bus.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <memory>

// What a signed-in session leaves behind and sign-out must forget. Each holder
// of such state enrols a clearing step at its stage when it is built; sign-out
// runs the steps stage by stage, in enrolment order within a stage. The
// enrolment ends with the returned subscription.
class SessionScope
{
public:
    // The order sign-out forgets things in.
    enum class Stage { syncState = 10, drafts = 20, uploads = 30, sequence = 40 };
    using Step = std::function<QCoro::Task<>()>;

    SessionScope();
    ~SessionScope();
    SessionScope(const SessionScope &) = delete;
    SessionScope &operator=(const SessionScope &) = delete;

    [[nodiscard]] EventSubscription enrol(Stage stage, QString name, Step step);
    // For steps that finish at once.
    [[nodiscard]] EventSubscription enrol(Stage stage, QString name, std::function<void()> step);

    // Runs every step in order. The first failure stops the walk and is rethrown.
    [[nodiscard]] QCoro::Task<> clearAll();
    // Runs the steps of one stage again (a late draft saved by a closing view).
    [[nodiscard]] QCoro::Task<> clearStage(Stage stage);

    QStringList enrolled() const;

private:
    struct Entry
    {
        Stage stage;
        QString name;
        Step step;
    };
    struct State
    {
        quint64 nextId = 1;
        std::map<quint64, Entry> entries;
    };
    QCoro::Task<> run(std::optional<Stage> only);

    std::shared_ptr<State> _state;
};
