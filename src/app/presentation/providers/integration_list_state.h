#pragma once

#include "core/errors/result.h"
#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "core/session/session_scope.h"
#include "domain/events/server_event_stream.h"
#include "presentation/providers/integration_change.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// What the incoming and outgoing webhook holders keep alike: the list of the
// space loaded last with its load and error texts, the flags of the one
// change and the one test that may run, and the server's created, updated,
// deleted and disabled events folded in. The holder owns it; every change
// notifies once through its batcher.
template <typename Item> class IntegrationListState
{
public:
    IntegrationListState(QObject *owner, std::function<void()> notify)
        : batcher(owner, std::move(notify))
        , _owner(owner)
    {
    }

    QList<Item> items; // replaced on every change, never edited in place
    bool isLoading = false;
    std::optional<QString> error; // the last failed operation's message
    std::optional<QString> loadError; // the last load's only: what the list's error view shows
    std::optional<QString> currentSpaceId;
    bool isMutating = false;
    bool isTesting = false;
    ChangeBatcher batcher;

    // A created item of the current space is appended once; an updated one
    // replaces a listed item and nothing else; a deleted one leaves the list;
    // a disabled one is switched off with its reason.
    template <typename Created, typename Updated, typename Deleted, typename Disabled>
    void follow(ServerEventStream &events)
    {
        _subscriptions.push_back(events.on<Created>(
            [this](const Created &event) {
                if (currentSpaceId && event.webhook.spaceId == *currentSpaceId
                    && integration_change::appendIfMissing(items, event.webhook))
                    batcher.mark();
            },
            _owner));
        _subscriptions.push_back(events.on<Updated>(
            [this](const Updated &event) {
                if (items.contains(event.webhook))
                    replaceListed(event.webhook);
            },
            _owner));
        _subscriptions.push_back(events.on<Deleted>([this](const Deleted &event) { remove(event.webhookId); }, _owner));
        _subscriptions.push_back(events.on<Disabled>(
            [this](const Disabled &event) {
                QList<Item> next = items;
                for (Item &item : next) {
                    if (item.id == event.webhookId)
                        item = item.switchedOff(event.disabledReason);
                }
                items = std::move(next);
                batcher.mark();
            },
            _owner));
    }

    // Sign-out forgets the list, the errors and the space, and drops the
    // replies of loads started before it.
    void enrolIn(SessionScope &scope, const QString &name)
    {
        _sessionEnrolment = scope.enrol(SessionScope::Stage::syncState, name, [this] { clear(); });
    }

    void clear()
    {
        ++_epoch;
        items = {};
        error.reset();
        loadError.reset();
        currentSpaceId.reset();
        isLoading = false;
        batcher.mark();
    }

    void fail(const QString &message)
    {
        error = message;
        batcher.mark();
    }

    // Every listed item with the id of `item` becomes `item`.
    void replaceListed(const Item &item)
    {
        items = integration_change::replacedById(items, item);
        batcher.mark();
    }

    void remove(const QString &id)
    {
        items = integration_change::withoutId(items, id);
        batcher.mark();
    }

    // The list of `spaceId`; the reply of a load that a load for another
    // space (or a sign-out) has overtaken changes nothing. A failure keeps
    // the old list.
    QCoro::Task<> load(QString spaceId, std::function<QCoro::Task<Result<QList<Item>>>()> start)
    {
        QPointer<QObject> self(_owner);
        const quint64 epoch = _epoch;
        currentSpaceId = spaceId;
        isLoading = true;
        error.reset();
        loadError.reset();
        batcher.mark();
        QCoro::Task<Result<QList<Item>>> work = start();
        const Result<QList<Item>> result = co_await std::move(work);
        if (!self || epoch != _epoch || currentSpaceId != spaceId)
            co_return;
        if (result.isSuccess()) {
            items = *result.data();
        } else {
            error = result.error().message();
            loadError = error;
        }
        isLoading = false;
        batcher.mark();
    }

    // A change: refused at once while another runs (integration_change::run).
    template <typename R>
    QCoro::Task<std::optional<R>> change(std::function<QCoro::Task<Result<R>>()> start, bool keepError = false)
    {
        return integration_change::run<R>(_owner, isMutating, batcher, error, std::move(start), keepError);
    }

    // A change that makes an item: the `webhook` of its result is appended once.
    template <typename R> QCoro::Task<std::optional<R>> create(std::function<QCoro::Task<Result<R>>()> start)
    {
        QCoro::Task<std::optional<R>> work = change<R>(std::move(start));
        const std::optional<R> created = co_await std::move(work);
        if (created && integration_change::appendIfMissing(items, created->webhook))
            batcher.mark();
        co_return created;
    }

    // A change that deletes the item `id`, which leaves the list once it is done.
    QCoro::Task<bool> erase(QString id, std::function<QCoro::Task<Result<Unit>>()> start)
    {
        QCoro::Task<std::optional<Unit>> work = change<Unit>(std::move(start));
        const std::optional<Unit> deleted = co_await std::move(work);
        if (deleted)
            remove(id);
        co_return deleted.has_value();
    }

    // A test: one at a time, beside a running change.
    template <typename R> QCoro::Task<std::optional<R>> test(std::function<QCoro::Task<Result<R>>()> start)
    {
        return integration_change::run<R>(_owner, isTesting, batcher, error, std::move(start));
    }

    // A value read under no flag; a failure becomes the error.
    template <typename R> QCoro::Task<std::optional<R>> read(std::function<QCoro::Task<Result<R>>()> start)
    {
        QPointer<QObject> self(_owner);
        QCoro::Task<Result<R>> work = start();
        const Result<R> result = co_await std::move(work);
        if (!self)
            co_return std::nullopt;
        if (result.isFailure()) {
            fail(result.error().message());
            co_return std::nullopt;
        }
        co_return result.data();
    }

private:
    QObject *_owner;
    quint64 _epoch = 0; // moves on at sign-out
    std::vector<EventSubscription> _subscriptions;
    EventSubscription _sessionEnrolment;
};
