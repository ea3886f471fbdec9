#pragma once

#include <QAnyStringView>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <type_traits>
#include <utility>

namespace task_launcher_detail {

// Writes "<owner>: <label> failed: <error>" to the core log.
void logFailure(const char *ownerName, const QString &label, const std::exception_ptr &error);

inline const char *nameOf(const QObject *owner)
{
    return owner ? owner->metaObject()->className() : nullptr;
}

template <typename T, typename Then>
QCoro::Task<> watch(QPointer<QObject> owner, const char *ownerName, QCoro::Task<T> task, QString label, Then then)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            if constexpr (std::is_invocable_v<Then>) {
                if (owner)
                    then();
            }
        } else {
            T value = co_await std::move(task);
            if constexpr (std::is_invocable_v<Then, T>) {
                if (owner)
                    then(std::move(value));
            } else if constexpr (std::is_invocable_v<Then>) {
                if (owner)
                    then();
            }
        }
    } catch (...) {
        logFailure(ownerName, label, std::current_exception());
    }
}

struct NoContinuation
{
};

} // namespace task_launcher_detail

// Runs a started task that nobody awaits. A failure escaping it is logged with
// the owner's class and `label` instead of vanishing. `then` runs after a
// normal end, and only while `owner` still lives; the task itself must guard
// any object it touches after a co_await.
template <typename T, typename Then>
void launchTask(QObject *owner, QCoro::Task<T> task, QAnyStringView label, Then then)
{
    auto run = task_launcher_detail::watch(QPointer<QObject>(owner), task_launcher_detail::nameOf(owner),
        std::move(task), label.toString(), std::move(then));
    Q_UNUSED(run) // runs on by itself once dropped
}

template <typename T> void launchTask(QObject *owner, QCoro::Task<T> task, QAnyStringView label)
{
    launchTask(owner, std::move(task), label, task_launcher_detail::NoContinuation {});
}

// For work started outside any QObject.
template <typename T> void launchTask(QCoro::Task<T> task, QAnyStringView label)
{
    launchTask(nullptr, std::move(task), label, task_launcher_detail::NoContinuation {});
}
