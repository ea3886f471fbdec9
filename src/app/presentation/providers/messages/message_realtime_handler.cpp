/*
 * Turns decoded server events into timeline changes. The usual path is to check the ids and the
 * conversation, let the timeline apply the event, and notify the store if the timeline reports a
 * change. Delivery frames go through the delivery helper and reaction frames through the reactions
 * handler, while edits, deletions and mention reads may also be published on the bus. Nothing is
 * caught here: an exception from reading a field passes up to the subscription wrapper in
 * MessagesProvider, which logs it. Upload confirmations take a separate path and may wait in the
 * timeline for their message.
 */
#include "presentation/providers/messages/message_realtime_handler.h"

#include "core/async/task_launcher.h"
#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/events/bot_message_events.h"
#include "domain/events/message_events.h"
#include "domain/stores/message_timeline.h"
#include "presentation/providers/messages/message_delivery_helper.h"
#include "presentation/providers/messages/message_reactions_handler.h"
#include "presentation/providers/messages_provider.h"

#include <QStringList>

namespace {

// A QSet has no fixed order, so the ids are sorted to make log lines comparable: b and a print as
// {a, b}.
QString realtimeSetText(const QSet<QString> &ids)
{
    QStringList list(ids.cbegin(), ids.cend());
    list.sort();
    return QStringLiteral("{") + list.join(QStringLiteral(", ")) + QStringLiteral("}");
}

} // namespace

MessageRealtimeHandler::MessageRealtimeHandler(MessagesProvider &store, MessageTimeline &timeline, EventBus &bus,
    MessageDeliveryHelper &delivery, MessageReactionsHandler &reactions)
    : _store(store)
    , _timeline(timeline)
    , _bus(bus)
    , _delivery(delivery)
    , _reactions(reactions)
{
}

// ---- new messages ---------------------------------------------------------------

void MessageRealtimeHandler::handleMessageNew(const server::MessageNew &event)
{
    if (!event.message)
        return;
    const Message &message = *event.message;
    // Ids and the index only: the payload holds the text, mentions and file links.
    consoleDebug(lcPresentation(),
        QStringLiteral("WebSocket: New message payload: message_id=%1, conversation_id=%2, msg_index=%3")
            .arg(message.id(), message.conversationId())
            .arg(message.msgIndex()));
    // The timeline decides what the message means, and the outcome tells which parts of the state
    // moved.
    const MessageTimeline::NewMessageOutcome outcome = _timeline.applyNewMessage(message);
    // The message was counted on its parent, so there is no row to mark as new or as read.
    if (outcome.parentCounted) {
        _store.notifyStateChanged();
        return;
    }
    if (outcome.inserted) {
        const Message &inserted = *outcome.message;
        // markAsNew sends no notification of its own; the call after it covers both the row and
        // its mark.
        _store.markAsNew(inserted.id());
        _store.notifyStateChanged();
        // While the pane is active the arrival is marked read at once. Messages that come while it
        // is inactive are caught up by MessagesProvider::activate, which marks the newest one.
        if (_store.isActive()) {
            launchTask(&_store, _store.markAsRead(inserted.conversationId(), inserted.msgIndex()), "mark as read");
        }
    }
    // A local copy may have been dropped without an insertion, and the list still has to refresh.
    if (outcome.droppedLocal)
        _store.notifyStateChanged();
}

// ---- delivery and reads -------------------------------------------------------------

std::optional<std::pair<QString, QString>> MessageRealtimeHandler::deliveryTarget(
    const server::Field<QString> &messageId, const server::Field<QString> &conversationId,
    const server::Field<QString> &recipientId) const
{
    // These references point into the event, which outlives the call; the pair returned below
    // holds copies.
    const std::optional<QString> &message = messageId.read();
    if (!message)
        return std::nullopt;
    const std::optional<QString> &conversation = conversationId.read();
    const std::optional<QString> &recipient = recipientId.read();
    // All three ids are needed, and the conversation must be the one on display. A missing field
    // gives the same empty result as a frame for another conversation.
    if (!conversation || *conversation != _timeline.conversationId() || !recipient)
        return std::nullopt;
    return std::make_pair(*message, *recipient);
}

void MessageRealtimeHandler::handleMessageDelivered(const server::MessageDelivered &event)
{
    if (const auto target = deliveryTarget(event.messageId, event.conversationId, event.recipientId)) {
        // The fourth argument is the delivery time; the read and failure handlers leave it empty
        // and fill later ones.
        _delivery.updateDeliveryStatus(target->first, target->second, MessageStatus::delivered, event.deliveredAt);
    }
}

void MessageRealtimeHandler::handleMessageRead(const server::MessageRead &event)
{
    if (const auto target = deliveryTarget(event.messageId, event.conversationId, event.recipientId)) {
        _delivery.updateDeliveryStatus(target->first, target->second, MessageStatus::read, std::nullopt, event.readAt);
    }
}

void MessageRealtimeHandler::handleMessageFailed(const server::MessageFailed &event)
{
    if (const auto target = deliveryTarget(event.messageId, event.conversationId, event.recipientId)) {
        // Both the delivery and the read time stay empty here, so the failure time and the error
        // text land in their own parameters.
        _delivery.updateDeliveryStatus(target->first, target->second, MessageStatus::failed, std::nullopt, std::nullopt,
            event.failedAt, event.errorMessage.read());
    }
}

void MessageRealtimeHandler::handleConversationRead(const server::ConversationRead &event)
{
    const std::optional<QString> &conversationId = event.conversationId.read();
    const std::optional<QString> &readerId = event.readerId.read();
    const std::optional<qint64> &index = event.lastReadIndex.read();
    if (!conversationId || !readerId || !index)
        return;
    // Clamped while still 64 bits wide, so a huge index becomes kMaxMsgIndex before the cast to
    // int instead of being cut. An index of -5 becomes -1.
    const int lastReadIndex = static_cast<int>(std::clamp<qint64>(*index, -1, Message::kMaxMsgIndex));
    if (*conversationId == _timeline.conversationId()) {
        // A frame without a time counts as read now, by the store's clock.
        const QDateTime readTime = event.readAt.value_or(_store.clock().now());
        if (_timeline.applyConversationRead(*readerId, lastReadIndex, readTime))
            _store.notifyStateChanged();
        // Returns even when nothing changed, so the current conversation is not also tried as a
        // thread.
        return;
    }
    // The conversation may be the thread of a root message in this store.
    if (_timeline.applyThreadRead(*conversationId, *readerId, lastReadIndex)) {
        consoleDebug(lcPresentation(),
            QStringLiteral("MessagesProvider: Updated thread read index for %1: %2 (unreadCount cleared)")
                .arg(*conversationId)
                .arg(lastReadIndex));
        _store.notifyStateChanged();
    }
}

// ---- edits and deletions ------------------------------------------------------------

void MessageRealtimeHandler::handleMessageEdited(const server::MessageEdited &event)
{
    const MessageTimeline::EditOutcome outcome = _timeline.applyEdit(event);
    // Only an applied edit goes on to the notification below. A stale run is logged and otherwise
    // treated like an ignored edit.
    switch (outcome.kind) {
    case MessageTimeline::EditOutcome::ignored:
        return;
    case MessageTimeline::EditOutcome::staleRun:
        consoleDebug(lcPresentation(),
            QStringLiteral("MessagesProvider: ignored stale agent_run edit for ") + outcome.messageId);
        return;
    case MessageTimeline::EditOutcome::applied:
        break;
    }
    _store.notifyStateChanged();
    // Published only when the edit carried metadata; a plain text edit ends with the notification.
    if (outcome.metadataGiven)
        _bus.publish<InteractiveMessageReplacedEvent>(outcome.messageId, outcome.conversationId);
}

void MessageRealtimeHandler::handleMessageDeleted(const server::MessageDeleted &event)
{
    // The pair holds the message id and the conversation id, in the order in which the event below
    // takes them. No pair means that nothing was deleted, so nobody is told.
    const std::optional<std::pair<QString, QString>> deleted = _timeline.applyDelete(event);
    if (!deleted)
        return;
    _store.notifyStateChanged();
    _bus.publish<InteractiveMessageDeletedEvent>(deleted->first, deleted->second);
}

// ---- mentions, thread summaries, attachments, palettes ------------------------------------

void MessageRealtimeHandler::handleMentionRead(const server::MessageMentionRead &event)
{
    const std::optional<QString> &messageId = event.messageId.read();
    const std::optional<QString> &conversationId = event.conversationId.read();
    if (!messageId || !conversationId || *conversationId != _timeline.conversationId())
        return;
    // The claim succeeds or fails in the timeline, and the bus event follows only a success, so a
    // mention already claimed is not announced again. The store is notified either way.
    if (_timeline.claimMentionRead(*messageId))
        _bus.publish<MentionReadEvent>(*messageId, *conversationId);
    _store.notifyStateChanged();
}

void MessageRealtimeHandler::handleMessageUpdate(const server::MessageUpdate &event)
{
    const std::optional<QString> &messageId = event.messageId.read();
    const std::optional<QString> &conversationId = event.conversationId.read();
    // A "thread" of another kind fails here; a summary that does not read, once the message is found.
    const bool hasThread = event.thread.read().has_value();
    if (!messageId || !conversationId || *conversationId != _timeline.conversationId() || !hasThread)
        return;
    // Comes before the summary is decoded, so an update for a message that is not held ends
    // quietly whatever its summary looks like.
    if (!_timeline.contains(*messageId))
        return;
    const ThreadInfo thread = *event.threadInfo.read();
    _timeline.applyThreadSummary(*messageId, thread);
    consoleDebug(
        lcPresentation(), QStringLiteral("MessagesProvider: Received message.update for message ") + *messageId);
    consoleDebug(lcPresentation(),
        QStringLiteral("  - thread: replies=%1, unread=%2, lastReadIndex=%3, lastAuthorId=%4")
            .arg(thread.replyCount())
            .arg(thread.unreadCount())
            .arg(thread.lastReadIndex())
            .arg(thread.lastAuthorId().value_or(QStringLiteral("null"))));
    _store.notifyStateChanged();
}

void MessageRealtimeHandler::handleThreadCreated(const server::ThreadCreated &event)
{
    const std::optional<QString> &rootId = event.rootMessageId.read();
    const std::optional<QString> &threadId = event.threadId.read();
    if (!rootId || !threadId)
        return;
    // A frame without a title gives the thread the name "Thread".
    const QString title = event.title.readOr(QStringLiteral("Thread"));
    if (_timeline.applyThreadCreated(*rootId, *threadId, title))
        _store.notifyStateChanged();
}

void MessageRealtimeHandler::handleAttachmentUpdated(const server::MessageAttachmentUpdated &event)
{
    const std::optional<QString> &messageId = event.messageId.read();
    const std::optional<QString> &conversationId = event.conversationId.read();
    const std::optional<QString> &fileId = event.fileId.read();
    const std::optional<QString> &status = event.status.read();
    const std::optional<qint64> &width = event.width.read();
    const std::optional<qint64> &height = event.height.read();
    const QString none = QStringLiteral("null");
    // This refers to the timeline's own id, which may be empty when no conversation is open; the
    // log then prints null.
    const QString &current = _timeline.conversationId();
    consoleDebug(lcPresentation(),
        QStringLiteral("[AttachmentUpdated] messageId=%1, fileId=%2, status=%3, conv=%4, currentConv=%5")
            .arg(messageId.value_or(none), fileId.value_or(none), status.value_or(none), conversationId.value_or(none),
                current.isEmpty() ? none : current));
    // The log line above is written first, so ignored frames can be traced as well. Size is
    // optional and is not checked here.
    if (!messageId || !fileId || !status || !conversationId || *conversationId != current)
        return;
    // Width and height are passed on independently, so a missing one reaches the timeline as no
    // value and not as zero.
    if (_timeline.applyAttachmentStatus(*messageId, *fileId, *status,
            width ? std::optional<int>(static_cast<int>(*width)) : std::nullopt,
            height ? std::optional<int>(static_cast<int>(*height)) : std::nullopt))
        _store.notifyStateChanged();
}

void MessageRealtimeHandler::handleProfileChanged(const UserProfileChange &change)
{
    if (_timeline.applyProfile(change))
        _store.notifyStateChanged();
}

void MessageRealtimeHandler::handleReactionUpdated(const server::MessageReactionUpdated &event)
{
    // The reactions handler does its own id and conversation checks, so none are made here.
    _reactions.handleReactionUpdated(event);
}

void MessageRealtimeHandler::handlePresetsUpdated(const server::MessageReactionPresetsUpdated &event)
{
    const std::optional<QString> &spaceId = event.spaceId.read();
    // Without a space id there is no palette to pick, and the other palettes are left cached.
    if (!spaceId)
        return;
    _reactions.clearPresetsCache(*spaceId);
}

// ---- upload confirmations ------------------------------------------------------------

void MessageRealtimeHandler::handleLocalUploadConfirmed(const QString &fileId)
{
    consoleDebug(lcPresentation(),
        QStringLiteral("[UploadConfirm] handleLocalUploadConfirmed: fileId=%1, messages=%2")
            .arg(fileId)
            .arg(_timeline.size()));
    // An id comes back when a held message had this file. Otherwise the upload finished before its
    // message was known, and the confirmation waits among the pending ones.
    if (const std::optional<QString> id = _timeline.confirmUpload(fileId)) {
        consoleDebug(lcPresentation(),
            QStringLiteral("[UploadConfirm] Updated message %1, attachment %2 → ready").arg(*id, fileId));
        _store.notifyStateChanged();
        return;
    }
    consoleDebug(lcPresentation(),
        QStringLiteral("[UploadConfirm] Message not found, cached fileId=%1 (pending: %2)")
            .arg(fileId)
            .arg(_timeline.pendingConfirmations().size()));
}

bool MessageRealtimeHandler::applyPendingConfirmations()
{
    // Sends no notification; the caller has to act on the returned flag.
    return _timeline.applyPendingConfirmations();
}

void MessageRealtimeHandler::clearPendingConfirmations()
{
    // A reference to the live set, so its size and ids are logged before the timeline empties it.
    const QSet<QString> &pending = _timeline.pendingConfirmations();
    if (pending.isEmpty())
        return;
    consoleDebug(lcPresentation(),
        QStringLiteral("[UploadConfirm] clearPendingConfirmations: clearing %1 fileIds: %2")
            .arg(pending.size())
            .arg(realtimeSetText(pending)));
    _timeline.clearPendingConfirmations();
}

const QSet<QString> &MessageRealtimeHandler::pendingConfirmations() const
{
    return _timeline.pendingConfirmations();
}
