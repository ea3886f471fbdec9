#pragma once

#include "core/errors/error_kind.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class ApiException;

// Where one outgoing item stands. A file goes drafted (waiting for its file
// id), uploading (file id known, body travelling), sent (body in storage,
// confirmation under way), confirmed. A message goes drafted (the send has
// started, nothing has left yet), sent (the request is out), confirmed (the
// server stored it). Either may end failed instead.
enum class OutgoingState { drafted, uploading, sent, confirmed, failed };
// "drafted", "uploading", ... for logs and test names.
QString outgoingStateName(OutgoingState state);

// What can happen to an item; `OutgoingQueue::next` says which states take it.
enum class OutgoingStep { upload, progress, send, confirm, fail, restart };

// Whether a failed send may have reached the server anyway.
enum class OutgoingFate {
    neverLeft, // the link was down before the request went out: safe to send again
    maybeStored, // lost or timed out after it went out: the server may hold it
    refused, // answered or refused before sending: sending again changes nothing
};

struct OutgoingFailure
{
    ErrorKind kind = ErrorKind::unexpected;
    // What the user is told: the error's own message.
    QString text;
    OutgoingFate fate = OutgoingFate::refused;

    static OutgoingFailure of(const ApiException &error);
    bool operator==(const OutgoingFailure &) const = default;
};

struct OutgoingItem
{
    enum class Kind { file, message };

    QString localId;
    Kind kind = Kind::message;
    QString conversationId;
    OutgoingState state = OutgoingState::drafted;
    double progress = 0.0;
    // A file's, once storage is reserved, with its kind ("image", ...).
    std::optional<QString> fileId;
    std::optional<QString> fileKind;
    // A message's id on the server, once stored.
    std::optional<QString> serverId;
    std::optional<OutgoingFailure> failure;
};

// Everything on its way out, keyed by the client's local id: the files of the
// attachment trays (under the attachment's id) and the messages being sent
// (under the "local_" id a failed one keeps in its list). The upload engine
// and the send path move the items; the trays and the message stores follow
// them. A step that the item's state does not take is ignored, so a late
// report can never move an item back. Confirmed items are announced and then
// forgotten; failed ones stay until their owner lets them go.
class OutgoingQueue : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The state `step` leads to from `from`; none when it does not apply.
    static std::optional<OutgoingState> next(OutgoingState from, OutgoingStep step);

    // A new item, or an existing one started over (its file id, progress and
    // failure cleared). `owner` (optional) ties the item to a holder: its
    // items go when it is destroyed or calls `forgetOwnedBy`.
    void draft(
        const QString &localId, OutgoingItem::Kind kind, const QString &conversationId, QObject *owner = nullptr);
    // Each gives the item as the step left it; none, and nothing changes,
    // when the item is unknown or its state does not take the step.
    std::optional<OutgoingItem> upload(const QString &localId, const QString &fileId, const QString &fileKind);
    std::optional<OutgoingItem> progress(const QString &localId, double fraction);
    std::optional<OutgoingItem> send(const QString &localId);
    std::optional<OutgoingItem> confirm(const QString &localId, std::optional<QString> serverId = std::nullopt);
    std::optional<OutgoingItem> fail(const QString &localId, OutgoingFailure failure);

    void forget(const QString &localId);
    void forgetOwnedBy(const QObject *owner);

    std::optional<OutgoingItem> item(const QString &localId) const;
    QList<OutgoingItem> itemsOwnedBy(const QObject *owner) const;
    bool contains(const QString &localId) const { return _items.contains(localId); }
    int size() const { return static_cast<int>(_items.size()); }

signals:
    // After every step taken (and after a draft).
    void changed(const OutgoingItem &item);

private:
    struct Held
    {
        OutgoingItem item;
        const QObject *owner = nullptr;
    };

    template <typename Change>
    std::optional<OutgoingItem> apply(const QString &localId, OutgoingStep step, Change change);
    void watchOwner(QObject *owner);

    QHash<QString, Held> _items;
    QList<const QObject *> _watchedOwners;
};
