#pragma once

#include "core/errors/result.h"
#include "core/events/change_batcher.h"
#include "presentation/providers/integration_busy_scope.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// What the three integration holders share: one change at a time under a busy
// flag, and lists replaced (never edited in place) by id.
namespace integration_change {

// Runs `start` unless `busy` is on (then nothing, with nothing sent and the
// error untouched). The error is cleared first unless told to keep it, and
// set to the failure's message; the value comes back only on success and
// while the owner lives.
template <typename R>
QCoro::Task<std::optional<R>> run(QObject *owner, bool &busy, ChangeBatcher &batcher, std::optional<QString> &error,
    std::function<QCoro::Task<Result<R>>()> start, bool keepError = false)
{
    if (busy)
        co_return std::nullopt;
    QPointer<QObject> self(owner);
    IntegrationBusyScope scope(owner, busy, batcher);
    if (!keepError)
        error.reset();
    batcher.mark();
    QCoro::Task<Result<R>> work = start();
    const Result<R> result = co_await std::move(work);
    if (!self)
        co_return std::nullopt;
    if (result.isFailure()) {
        error = result.error().message();
        batcher.mark();
        co_return std::nullopt;
    }
    co_return result.data();
}

template <typename T> QList<T> withoutId(const QList<T> &items, const QString &id)
{
    QList<T> next;
    for (const T &item : items) {
        if (item.id != id)
            next.append(item);
    }
    return next;
}

// Every listed item with the id of `item` becomes `item`.
template <typename T> QList<T> replacedById(const QList<T> &items, const T &item)
{
    QList<T> next = items;
    for (T &listed : next) {
        if (listed.id == item.id)
            listed = item;
    }
    return next;
}

// `item` at the end unless its id is listed; whether it was added.
template <typename T> bool appendIfMissing(QList<T> &items, const T &item)
{
    if (items.contains(item))
        return false;
    QList<T> next = items;
    next.append(item);
    items = std::move(next);
    return true;
}

} // namespace integration_change
