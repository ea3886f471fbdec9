/*
 * Tracks outgoing files and messages as small state machines in one hash keyed by local id. A
 * draft puts an item in; the later steps go through one shared path that asks the transition
 * table, changes the item and then emits a copy of it. Confirmation removes the item, while a
 * failed one stays until it is forgotten or drafted again. Items may be tied to an owner, whose
 * destruction drops them without a signal.
 */
#include "domain/outgoing/outgoing_queue.h"

#include "core/errors/api_exception.h"
#include "core/network/network_exception.h"

QString outgoingStateName(OutgoingState state)
{
    switch (state) {
    case OutgoingState::drafted:
        return QStringLiteral("drafted");
    case OutgoingState::uploading:
        return QStringLiteral("uploading");
    case OutgoingState::sent:
        return QStringLiteral("sent");
    case OutgoingState::confirmed:
        return QStringLiteral("confirmed");
    case OutgoingState::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

OutgoingFailure OutgoingFailure::of(const ApiException &error)
{
    OutgoingFailure failure;
    failure.kind = error.kind();
    failure.text = error.message();
    switch (failure.kind) {
    // The cast gives null when an error of network kind is not a NetworkException; such an error
    // counts as maybeStored, the cautious answer.
    case ErrorKind::network: {
        // Only a link that was down before the request went out is certain
        // not to have delivered it.
        const auto *network = dynamic_cast<const NetworkException *>(&error);
        failure.fate = network && network->beforeSending() ? OutgoingFate::neverLeft : OutgoingFate::maybeStored;
        break;
    }
    case ErrorKind::timeout:
        failure.fate = OutgoingFate::maybeStored;
        break;
    default:
        failure.fate = OutgoingFate::refused;
        break;
    }
    return failure;
}

// The whole transition table, free of side effects. A file may run drafted, uploading, sent,
// confirmed; a message skips uploading, which is why send accepts both earlier states. Confirmed
// and failed take no step but restart.
std::optional<OutgoingState> OutgoingQueue::next(OutgoingState from, OutgoingStep step)
{
    using S = OutgoingState;
    switch (step) {
    case OutgoingStep::upload:
        return from == S::drafted ? std::optional(S::uploading) : std::nullopt;
    case OutgoingStep::progress:
        // Uploading leads to itself, so repeated reports pass, but one arriving after send or fail
        // gets none and is dropped.
        return from == S::uploading ? std::optional(S::uploading) : std::nullopt;
    case OutgoingStep::send:
        return from == S::drafted || from == S::uploading ? std::optional(S::sent) : std::nullopt;
    case OutgoingStep::confirm:
        return from == S::sent ? std::optional(S::confirmed) : std::nullopt;
    case OutgoingStep::fail:
        return from == S::confirmed || from == S::failed ? std::nullopt : std::optional(S::failed);
    case OutgoingStep::restart:
        return S::drafted;
    }
    return std::nullopt;
}

void OutgoingQueue::draft(
    const QString &localId, OutgoingItem::Kind kind, const QString &conversationId, QObject *owner)
{
    Held held;
    held.item.localId = localId;
    held.item.kind = kind;
    held.item.conversationId = conversationId;
    held.owner = owner;
    if (owner)
        watchOwner(owner);
    // Copied before the move below empties `held`; the signal then carries this copy. Inserting
    // under an existing id replaces the old entry whole, its owner included.
    const OutgoingItem item = held.item;
    _items.insert(localId, std::move(held));
    emit changed(item);
}

// Shared path of every step after the draft. `change` runs only once the table has accepted the
// step, so a refused one leaves the item untouched and emits nothing.
template <typename Change>
std::optional<OutgoingItem> OutgoingQueue::apply(const QString &localId, OutgoingStep step, Change change)
{
    const auto it = _items.find(localId);
    if (it == _items.end())
        return std::nullopt;
    const std::optional<OutgoingState> to = next(it->item.state, step);
    if (!to)
        return std::nullopt;
    it->item.state = *to;
    change(it->item);
    // The copy must come before the erase, which invalidates `it`. Emitting last also lets a
    // connected slot draft or forget items without harming this call.
    const OutgoingItem item = it->item;
    // Confirmed work needs no more following.
    if (item.state == OutgoingState::confirmed)
        _items.erase(it);
    emit changed(item);
    return item;
}

std::optional<OutgoingItem> OutgoingQueue::upload(
    const QString &localId, const QString &fileId, const QString &fileKind)
{
    return apply(localId, OutgoingStep::upload, [&](OutgoingItem &item) {
        item.fileId = fileId;
        item.fileKind = fileKind;
        item.progress = 0.0;
    });
}

std::optional<OutgoingItem> OutgoingQueue::progress(const QString &localId, double fraction)
{
    return apply(localId, OutgoingStep::progress, [&](OutgoingItem &item) { item.progress = fraction; });
}

std::optional<OutgoingItem> OutgoingQueue::send(const QString &localId)
{
    return apply(localId, OutgoingStep::send, [](OutgoingItem &) {});
}

std::optional<OutgoingItem> OutgoingQueue::confirm(const QString &localId, std::optional<QString> serverId)
{
    return apply(localId, OutgoingStep::confirm, [&](OutgoingItem &item) {
        item.progress = 1.0;
        // Without a server id, as when a file is confirmed, the field keeps what it held.
        if (serverId)
            item.serverId = std::move(serverId);
    });
}

std::optional<OutgoingItem> OutgoingQueue::fail(const QString &localId, OutgoingFailure failure)
{
    return apply(localId, OutgoingStep::fail, [&](OutgoingItem &item) {
        item.progress = 0.0;
        item.failure = std::move(failure);
    });
}

void OutgoingQueue::forget(const QString &localId)
{
    _items.remove(localId);
}

void OutgoingQueue::forgetOwnedBy(const QObject *owner)
{
    // Items drafted without an owner hold null, so a null argument would otherwise match and
    // remove all of them.
    if (!owner)
        return;
    _items.removeIf([owner](QHash<QString, Held>::iterator it) { return it->owner == owner; });
}

std::optional<OutgoingItem> OutgoingQueue::item(const QString &localId) const
{
    const auto it = _items.constFind(localId);
    if (it == _items.constEnd())
        return std::nullopt;
    return it->item;
}

// Returns copies in the hash's unspecified order. A null owner selects the items that have none.
QList<OutgoingItem> OutgoingQueue::itemsOwnedBy(const QObject *owner) const
{
    QList<OutgoingItem> owned;
    for (const Held &held : _items) {
        if (held.owner == owner)
            owned << held.item;
    }
    return owned;
}

void OutgoingQueue::watchOwner(QObject *owner)
{
    // One connection per owner is enough, however many items it drafts.
    if (_watchedOwners.contains(owner))
        return;
    _watchedOwners.append(owner);
    // The pointer serves only as an address to compare, as the owner is already being destroyed.
    // Removing it from the list lets a later object at the same address be watched anew.
    connect(owner, &QObject::destroyed, this, [this, owner] {
        _watchedOwners.removeAll(owner);
        forgetOwnedBy(owner);
    });
}

#include "moc_outgoing_queue.cpp"
