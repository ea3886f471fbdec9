/*
 * Sends, edits, deletes and re-sends messages and keeps the timeline in line with the outcome.
 * Edits and deletes show at once and are rolled back if the server refuses; a send enters the
 * timeline only after the answer, as the stored message or as a local failed copy. Each send is
 * followed in the outgoing queue under its local id, from draft() to confirm(), fail() or
 * forget(). Retries take the failed copy out and go through sendMessage() again. Since the store
 * can vanish during an await, it is checked before members are used again.
 */
#include "presentation/providers/messages/message_actions_handler.h"

#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/errors/ephemeral_command_exception.h"
#include "domain/events/bot_message_events.h"
#include "domain/outgoing/outgoing_queue.h"
#include "domain/stores/message_timeline.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "domain/use_cases/messages/send_retry_data.h"
#include "presentation/providers/messages/direct_chat_directory.h"
#include "presentation/providers/messages/message_delivery_helper.h"
#include "presentation/providers/messages/message_fields.h"
#include "presentation/providers/messages/message_realtime_handler.h"
#include "presentation/providers/messages_provider.h"

#include <QUuid>

#include <exception>

namespace {

// A placeholder direct chat has this prefix and the other user's id as its conversation id:
// "pending:u42" stands for a chat with u42 that is yet to be created.
const QString kPendingPrefix = QStringLiteral("pending:");
const QString kNoSpaceContext = QStringLiteral("Cannot create chat: space context missing");
const QString kCreateFailed = QStringLiteral("Failed to create direct chat");

} // namespace

// directChats may be null: sends to a placeholder chat then end with kCreateFailed, and other
// sends work as usual.
MessageActionsHandler::MessageActionsHandler(MessagesProvider &store, MessageTimeline &timeline,
    OutgoingQueue &outgoing, EventBus &bus, MessageDeliveryHelper &delivery, std::shared_ptr<SendMessageUseCase> send,
    std::shared_ptr<EditMessageUseCase> edit, std::shared_ptr<DeleteMessageUseCase> remove,
    DirectChatDirectory *directChats)
    : _store(store)
    , _timeline(timeline)
    , _outgoing(outgoing)
    , _bus(bus)
    , _delivery(delivery)
    , _send(std::move(send))
    , _edit(std::move(edit))
    , _delete(std::move(remove))
    , _directChats(directChats)
{
}

bool MessageActionsHandler::isRetryDisabled(const Message &message)
{
    return send_retry::isDisabled(message);
}

QCoro::Task<bool> MessageActionsHandler::sendMessage(QString conversationId, QString text,
    std::optional<AttachmentEntries> attachments, std::optional<QList<MentionDetail>> mentionDetails,
    std::optional<QString> parentMessageId)
{
    // Watches the store on behalf of this handler, whose members are references into it and its
    // parts; after an await they are used only once the store is found alive.
    QPointer<MessagesProvider> self(&_store);
    if (_store.isDisposed())
        co_return false;
    _actionError.reset();
    // The send is on its way out under the id a failed one keeps in the list.
    const QString localId = MessagesProvider::kLocalPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    _outgoing.draft(localId, OutgoingItem::Kind::message, conversationId, &_store);
    // Ends a send that never reached the server. The queue item is failed and then forgotten, as
    // no failed copy goes into the list to keep it for; the reason remains in _actionError.
    const auto endsBeforeSending = [this, &localId](const QString &reason, ErrorKind kind) {
        _actionError = reason;
        _outgoing.fail(localId, OutgoingFailure { kind, reason, OutgoingFate::refused });
        _outgoing.forget(localId);
        _store.notifyStateChanged();
    };

    if (conversationId.startsWith(kPendingPrefix)) {
        const QString peerId = conversationId.mid(kPendingPrefix.size());
        // Name and space are copied before the await, because the selection may change while the
        // chat is being created. With nothing selected the space stays empty and the send ends
        // here.
        const std::optional<Conversation> &selected = _store.selectedConversation();
        const QString name = selected ? selected->name() : QStringLiteral("Chat");
        const QString spaceId = selected ? selected->spaceId() : QString();
        if (spaceId.isEmpty()) {
            endsBeforeSending(kNoSpaceContext, ErrorKind::invalid);
            co_return false;
        }
        // The conversation store was built before this store and outlives it.
        DirectChatDirectory *directory = _directChats;
        std::optional<Conversation> created;
        if (directory) {
            auto create = directory->createDirectConversation(name, peerId, spaceId);
            created = co_await create;
            if (!MessagesProvider::alive(self))
                co_return false;
        }
        // The directory's own error text is preferred; kCreateFailed covers a missing directory or
        // one that gives no reason.
        if (!created || !directory) {
            endsBeforeSending(
                directory && directory->createError() ? *directory->createError() : kCreateFailed, ErrorKind::refused);
            co_return false;
        }
        // The placeholder id is kept for the comparison below, as conversationId names the real
        // chat from here on, for the request and for the checks after it.
        const QString pendingId = conversationId;
        conversationId = created->id();
        // Only when the placeholder is still shown: the user may have moved on.
        if (_timeline.conversationId() == pendingId) {
            _timeline.setConversationId(conversationId);
            directory->selectCreatedDirectChat(conversationId);
        }
    }

    // Read after the placeholder has given way to the real chat. isCurrent() takes it later to
    // decide whether the answer may still touch the timeline.
    const quint64 epoch = _timeline.epoch();
    // The local shared_ptr keeps the use case alive through the await, even if this handler is
    // destroyed meanwhile.
    auto useCase = _send;
    _outgoing.send(localId);
    auto request = useCase->execute(conversationId, text, attachments, mentionDetails, parentMessageId);
    const Result<SendMessageResult> result = co_await request;
    // The outcome is still returned to the caller, but from the local result alone.
    if (!MessagesProvider::alive(self))
        co_return result.isSuccess();

    if (result.isSuccess()) {
        const Message &stored = result.data()->message;
        // Confirmed before the check on the conversation, so the queue item is settled even when
        // the user has moved on.
        _outgoing.confirm(localId, stored.id());
        if (stored.conversationId() != conversationId || !_store.isCurrent(conversationId, epoch))
            co_return true;
        const Message message = _timeline.enrich(stored);
        // The message may have reached the timeline by another way while the request ran;
        // inserting it again would show it twice.
        if (!_timeline.contains(message.id())) {
            _timeline.insertNewest(message);
            _store.markAsNew(message.id());
        }
        _timeline.applyPendingConfirmations();
        _delivery.updateMyDeliveryStatus(message.id(), MessageStatus::sent);
        // Read back from the timeline, because the steps above may have changed the held message
        // since the local copy was made.
        if (const std::optional<Message> held = _timeline.get(message.id()))
            _store.trackUploadingAttachments(*held);
        if (parentMessageId)
            countReply(message, *parentMessageId);
        _store.notifyStateChanged();
        co_return true;
    }

    const ApiException &error = result.error();
    if (const auto *ephemeral = dynamic_cast<const EphemeralCommandException *>(&error)) {
        // Taken by the server, answered to the sender alone.
        _outgoing.confirm(localId);
        _bus.publish<SlashCommandEphemeralEvent>(
            ephemeral->content(), ephemeral->conversationId(), ephemeral->threadId());
        co_return true;
    }
    bool retryDisabled = false;
    // Sending again can't help once the recipient is gone, so the failed copy carries the retry
    // ban in its systemData.
    if (const auto *deleted = dynamic_cast<const RecipientDeletedException *>(&error)) {
        if (_directChats)
            _directChats->markCompanionDeleted(deleted->conversationId());
        retryDisabled = true;
    }
    _actionError = error.message();
    // The item outlives the failure only together with a failed copy in the list, both under
    // localId. Without a signed-in user or in another conversation no copy is made, and the item
    // is forgotten.
    _outgoing.fail(localId, OutgoingFailure::of(error));
    // Never into another conversation than the one the send was for.
    if (_timeline.currentUserId() && _store.isCurrent(conversationId, epoch))
        insertLocalFailure(localId, conversationId, text, attachments, mentionDetails, parentMessageId, retryDisabled);
    else
        _outgoing.forget(localId);
    _store.notifyStateChanged();
    co_return false;
}

void MessageActionsHandler::countReply(const Message &sent, const QString &parentMessageId)
{
    if (_timeline.countSentReply(sent, parentMessageId)) {
        consoleDebug(lcPresentation(),
            QStringLiteral("MessageActionsHandler: Optimistically updated parent thread info for ") + parentMessageId);
    }
}

// Puts a failed copy of the send into the timeline, holding what retryMessage() needs to repeat
// it. The current user must be set: the id is read without a check.
void MessageActionsHandler::insertLocalFailure(const QString &localId, const QString &conversationId,
    const QString &text, const std::optional<AttachmentEntries> &attachments,
    const std::optional<QList<MentionDetail>> &mentionDetails, const std::optional<QString> &parentMessageId,
    bool retryDisabled)
{
    Message::Fields fields;
    fields.id = localId;
    fields.conversationId = conversationId;
    // Numbered one above the first message held, so 41 there gives 42 here; an empty timeline
    // starts at 1.
    fields.msgIndex = _timeline.isEmpty() ? 1 : _timeline.messages().first().msgIndex() + 1;
    fields.authorId = *_timeline.currentUserId();
    fields.authorName = _timeline.memberUsernames().value(fields.authorId);
    fields.text = text;
    fields.mentionDetails = mentionDetails.value_or(QList<MentionDetail>());
    fields.parentMessageId = parentMessageId;
    fields.sentAt = _store.clock().now();
    fields.status = MessageStatus::failed;
    fields.systemData = send_retry::systemData(attachments, retryDisabled);
    // What became of the send stays with its item in the outgoing queue.
    _timeline.insertLocalFailure(Message(std::move(fields)));
}

// Shows the edit before asking the server. A message not held in the timeline is still edited on
// the server, with nothing to show or roll back here.
QCoro::Task<bool> MessageActionsHandler::editMessage(QString messageId, QString text, bool attachmentsChanged,
    std::optional<AttachmentEntries> attachmentEntries, std::optional<QList<FileAttachment>> attachments,
    std::optional<QList<MemeAttachment>> memeAttachments, std::optional<QList<MentionDetail>> mentionDetails)
{
    QPointer<MessagesProvider> self(&_store);
    if (_store.isDisposed() || _timeline.conversationId().isEmpty())
        co_return false;
    _actionError.reset();
    // Copied, because the timeline may switch to another conversation during the await.
    const QString conversationId = _timeline.conversationId();
    const std::optional<Message> before = _timeline.get(messageId);
    std::optional<Message> changed;
    if (before) {
        Message::Changes changes;
        changes.text = text;
        changes.mentionDetails = mentionDetails;
        changes.editedAt = _store.clock().now();
        // A text-only edit leaves both fields unset in the changes, so the attachments are not
        // part of it.
        if (attachmentsChanged) {
            changes.attachments = attachments;
            changes.memeAttachments = memeAttachments;
        }
        changed = before->copyWith(changes);
        _timeline.replace(*changed);
        _store.notifyStateChanged();
    }
    auto useCase = _edit;
    auto request
        = useCase->execute(conversationId, messageId, text, attachmentEntries, attachmentsChanged, mentionDetails);
    const VoidResult result = co_await request;
    if (!MessagesProvider::alive(self))
        co_return result.isSuccess();
    if (result.isSuccess())
        co_return true;
    _actionError = result.error().message();
    // The message is fetched again, as it may have changed or left the list meanwhile. Passing the
    // current, earlier and edited states lets the rollback tell this edit from later updates.
    if (before) {
        if (const std::optional<Message> current = _timeline.get(messageId)) {
            const bool deletedByServer = _timeline.isServerDeleted(messageId) || current->isDeleted();
            _timeline.replace(message_fields::rollBack(*current, *before, *changed, deletedByServer));
        }
    }
    _store.notifyStateChanged();
    co_return false;
}

// Keeps the message in the list, emptied and marked deleted, while the request runs; a failure
// rolls that back and sets _actionError.
QCoro::Task<> MessageActionsHandler::deleteMessage(QString messageId)
{
    QPointer<MessagesProvider> self(&_store);
    if (_store.isDisposed())
        co_return;
    _actionError.reset();
    const std::optional<Message> before = _timeline.get(messageId);
    std::optional<Message> changed;
    if (before) {
        Message::Changes changes;
        changes.text = QString();
        changes.isDeleted = true;
        // An empty list, not an unset value: unset would mean that the attachments aren't being
        // changed.
        changes.attachments = QList<FileAttachment>();
        changed = before->copyWith(changes);
        _timeline.replace(*changed);
        _store.notifyStateChanged();
    }
    auto useCase = _delete;
    auto request = useCase->execute(messageId);
    const VoidResult result = co_await request;
    if (!MessagesProvider::alive(self) || result.isSuccess())
        co_return;
    _actionError = result.error().message();
    if (before) {
        if (const std::optional<Message> current = _timeline.get(messageId)) {
            // Unlike in editMessage(), isDeleted() proves nothing here, since the change above set
            // it; only the timeline's own record tells whether the server deleted the message.
            const bool deletedByServer = _timeline.isServerDeleted(messageId);
            _timeline.replace(message_fields::rollBack(*current, *before, *changed, deletedByServer));
        }
    }
    _store.notifyStateChanged();
}

// Accepts only the current user's own messages. It doesn't look at the status, so the caller picks
// a failed one.
QCoro::Task<> MessageActionsHandler::retryMessage(QString messageId)
{
    if (_store.isDisposed())
        co_return;
    const std::optional<Message> message = _timeline.get(messageId);
    if (!message || !_timeline.currentUserId() || message->authorId() != *_timeline.currentUserId())
        co_return;
    const std::optional<AttachmentEntries> entries = send_retry::attachmentsOf(*message);
    // Taken out before sending, so that the old copy doesn't stand beside the new message.
    // Everything needed comes from the local copy, and another failure inserts a fresh one under a
    // new local id.
    _timeline.remove(messageId);
    _store.notifyStateChanged();
    std::optional<QList<MentionDetail>> mentions;
    if (!message->mentionDetails().isEmpty())
        mentions = message->mentionDetails();
    auto send = sendMessage(message->conversationId(), message->text(), entries, mentions, message->parentMessageId());
    const bool sent = co_await send;
    Q_UNUSED(sent)
}

QCoro::Task<> MessageActionsHandler::retryFailedMessages()
{
    // The flag keeps a second run from starting while one is suspended, which could send the same
    // messages twice.
    if (_store.isDisposed() || _isRetryingFailed)
        co_return;
    QPointer<MessagesProvider> self(&_store);
    _isRetryingFailed = true;
    std::exception_ptr failure;
    try {
        // Ids are collected first because every retry removes from the timeline and may insert
        // into it, which would upset a walk over the live list.
        QStringList ids;
        if (const std::optional<QString> &me = _timeline.currentUserId()) {
            const QList<Message> &held = _timeline.messages();
            // The newest message comes first in the list, so walking it backwards re-sends in
            // writing order: m3, m2, m1 gives m1, m2, m3.
            for (auto it = held.crbegin(); it != held.crend(); ++it) {
                if (it->status() == MessageStatus::failed && it->authorId() == *me && _store.isAutoResendable(it->id()))
                    ids << it->id();
            }
        }
        if (!ids.isEmpty()) {
            consolePrint(
                lcPresentation(), QStringLiteral("MessageActionsHandler: Retrying %1 failed messages").arg(ids.size()));
            for (const QString &id : std::as_const(ids)) {
                // Each retry is awaited before the next starts, which keeps that order on the way
                // to the server.
                auto retry = retryMessage(id);
                co_await std::move(retry);
                if (!MessagesProvider::alive(self))
                    co_return;
            }
        }
    } catch (...) {
        // Held back until the flag is cleared; thrown straight on, it would leave
        // _isRetryingFailed set and block later runs.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _isRetryingFailed = false;
    if (failure)
        std::rethrow_exception(failure);
}
