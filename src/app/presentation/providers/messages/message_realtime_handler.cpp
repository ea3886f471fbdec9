#include "presentation/providers/messages/message_realtime_handler.h"

#include "core/async/task_launcher.h"
#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/entities/agent_run_metadata.h"
#include "domain/events/bot_message_events.h"
#include "domain/events/message_events.h"
#include "presentation/providers/messages/message_delivery_helper.h"
#include "presentation/providers/messages/message_reactions_handler.h"
#include "presentation/providers/messages_provider.h"

#include <QStringList>

namespace {

QString realtimeSetText(const QSet<QString> &ids)
{
    QStringList list(ids.cbegin(), ids.cend());
    list.sort();
    return QStringLiteral("{") + list.join(QStringLiteral(", ")) + QStringLiteral("}");
}

} // namespace

MessageRealtimeHandler::MessageRealtimeHandler(MessagesProvider &store)
    : _store(store)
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
    if (_store._currentConversationId.isEmpty() || message.conversationId() != _store._currentConversationId)
        return;
    // Already shown (the send reply came first, or a repeat) or already
    // counted in its parent's thread summary: nothing to do twice.
    if (_store._messagesById.contains(message.id()) || _store._countedReplyIds.contains(message.id()))
        return;
    // The server's copy of a send whose reply never came.
    const bool dropped = _store.dropSupersededLocal(message);

    if (message.parentMessageId()) {
        if (const std::optional<Message> parent = _store.getMessageById(*message.parentMessageId())) {
            if (parent->thread()) {
                _store._countedReplyIds.insert(message.id());
                ThreadInfo::Changes threadChanges;
                threadChanges.replyCount = parent->thread()->replyCount() + 1;
                threadChanges.lastAuthorId = message.authorId();
                Message::Changes changes;
                changes.thread = parent->thread()->copyWith(threadChanges);
                _store.replaceMessage(parent->copyWith(changes));
            }
            if (parent->thread() || parent->isSystem()) {
                _store.notifyStateChanged();
                return;
            }
        }
    }
    insertMessage(message);
    if (dropped)
        _store.notifyStateChanged();
}

void MessageRealtimeHandler::insertMessage(const Message &incoming)
{
    if (_store._messagesById.contains(incoming.id()))
        return;
    const Message message = _store.internalEnrichMessageAuthorFromMemberCache(incoming);
    _store.insertNewest(message);
    _store.noteServerCopy(message);
    applyPendingConfirmations();
    _store.markAsNew(message.id());
    _store.notifyStateChanged();
    if (_store._isActive) {
        launchTask(&_store, _store.markAsRead(message.conversationId(), message.msgIndex()), "mark as read");
    }
}

// ---- delivery and reads -------------------------------------------------------------

std::optional<std::pair<QString, QString>> MessageRealtimeHandler::deliveryTarget(
    const server::Field<QString> &messageId, const server::Field<QString> &conversationId,
    const server::Field<QString> &recipientId) const
{
    const std::optional<QString> &message = messageId.read();
    if (!message)
        return std::nullopt;
    const std::optional<QString> &conversation = conversationId.read();
    const std::optional<QString> &recipient = recipientId.read();
    if (!conversation || *conversation != _store._currentConversationId || !recipient)
        return std::nullopt;
    return std::make_pair(*message, *recipient);
}

void MessageRealtimeHandler::handleMessageDelivered(const server::MessageDelivered &event)
{
    if (const auto target = deliveryTarget(event.messageId, event.conversationId, event.recipientId)) {
        _store._deliveryHelper->updateDeliveryStatus(
            target->first, target->second, MessageStatus::delivered, event.deliveredAt);
    }
}

void MessageRealtimeHandler::handleMessageRead(const server::MessageRead &event)
{
    if (const auto target = deliveryTarget(event.messageId, event.conversationId, event.recipientId)) {
        _store._deliveryHelper->updateDeliveryStatus(
            target->first, target->second, MessageStatus::read, std::nullopt, event.readAt);
    }
}

void MessageRealtimeHandler::handleMessageFailed(const server::MessageFailed &event)
{
    if (const auto target = deliveryTarget(event.messageId, event.conversationId, event.recipientId)) {
        _store._deliveryHelper->updateDeliveryStatus(target->first, target->second, MessageStatus::failed, std::nullopt,
            std::nullopt, event.failedAt, event.errorMessage.read());
    }
}

void MessageRealtimeHandler::handleConversationRead(const server::ConversationRead &event)
{
    const std::optional<QString> &conversationId = event.conversationId.read();
    const std::optional<QString> &readerId = event.readerId.read();
    const std::optional<qint64> &index = event.lastReadIndex.read();
    if (!conversationId || !readerId || !index)
        return;
    const int lastReadIndex = static_cast<int>(std::clamp<qint64>(*index, -1, Message::kMaxMsgIndex));
    if (*conversationId == _store._currentConversationId)
        processMainConversationRead(*readerId, lastReadIndex, event.readAt);
    else
        processThreadRead(*conversationId, *readerId, lastReadIndex);
}

void MessageRealtimeHandler::processMainConversationRead(
    const QString &readerId, int lastReadIndex, const std::optional<QDateTime> &readAt)
{
    if (_store._currentUserId && readerId == *_store._currentUserId && _store._lastReadIndex < lastReadIndex)
        _store._lastReadIndex = lastReadIndex;
    const QDateTime readTime = readAt.value_or(Clock::instance().now());
    bool changedAny = false;
    for (qsizetype i = 0; i < _store._messages.size(); ++i) {
        const Message &message = _store._messages[i];
        if (message.msgIndex() > lastReadIndex)
            continue;
        std::optional<QList<DeliveryStatus>> statuses = message.deliveryStatuses();
        bool changed = false;
        if (statuses) {
            for (DeliveryStatus &entry : *statuses) {
                if (entry.recipientId() != readerId)
                    continue;
                if (entry.status() != MessageStatus::read) {
                    DeliveryStatus::Changes entryChanges;
                    entryChanges.readAt = readTime;
                    entry = entry.copyWith(MessageStatus::read, entryChanges);
                    changed = true;
                }
                break;
            }
        }
        MessageStatus status = message.status();
        if (status != MessageStatus::read && readerId != message.authorId()) {
            status = MessageStatus::read;
            changed = true;
        }
        if (!changed)
            continue;
        Message::Changes changes;
        changes.status = status;
        changes.deliveryStatuses = statuses;
        const Message updated = message.copyWith(changes);
        _store._messages[i] = updated;
        _store._messagesById.insert(updated.id(), updated);
        changedAny = true;
    }
    if (changedAny)
        _store.notifyStateChanged();
}

void MessageRealtimeHandler::processThreadRead(
    const QString &conversationId, const QString &readerId, int lastReadIndex)
{
    if (!_store._currentUserId || readerId != *_store._currentUserId)
        return;
    for (const Message &message : std::as_const(_store._messages)) {
        if (!message.thread() || message.thread()->threadId() != conversationId)
            continue;
        if (message.thread()->lastReadIndex() >= lastReadIndex)
            return;
        ThreadInfo::Changes threadChanges;
        threadChanges.lastReadIndex = lastReadIndex;
        threadChanges.unreadCount = 0;
        Message::Changes changes;
        changes.thread = message.thread()->copyWith(threadChanges);
        _store.replaceMessage(message.copyWith(changes));
        consoleDebug(lcPresentation(),
            QStringLiteral("MessagesProvider: Updated thread read index for %1: %2 (unreadCount cleared)")
                .arg(conversationId)
                .arg(lastReadIndex));
        _store.notifyStateChanged();
        return;
    }
}

// ---- edits and deletions ------------------------------------------------------------

bool MessageRealtimeHandler::shouldIgnoreAgentRunEdit(const Message &stored, const std::optional<QString> &newMetadata,
    bool invalidMetadata, bool metadataGiven, const QString &newText)
{
    const std::optional<AgentRunMetadata> storedRun = AgentRunMetadata::tryParse(stored.botMetadataJson());
    if (!storedRun)
        return false;
    if (invalidMetadata)
        return true;
    if (!metadataGiven || newMetadata == stored.botMetadataJson() || !newMetadata || newMetadata->isEmpty())
        return false;
    const std::optional<AgentRunMetadata> newRun = AgentRunMetadata::tryParse(newMetadata);
    if (!newRun)
        return true;
    if (newRun->sequence() < storedRun->sequence())
        return true;
    if (storedRun->isTerminal() && !newRun->isTerminal())
        return true;
    if (newRun->sequence() != storedRun->sequence())
        return false;
    const bool sameState = newRun->status() == storedRun->status() && newRun->statusText() == storedRun->statusText()
        && newRun->isTerminal() == storedRun->isTerminal() && newRun->errorCode() == storedRun->errorCode();
    return !(newText == stored.text() && sameState);
}

void MessageRealtimeHandler::handleMessageEdited(const server::MessageEdited &event)
{
    const std::optional<QString> &messageId = event.messageId.read();
    const std::optional<QString> &conversationId = event.conversationId.read();
    const std::optional<QString> &text = event.text.read();
    const std::optional<QList<MentionDetail>> &mentionDetails = event.mentionDetails.read();
    if (!messageId || !conversationId || *conversationId != _store._currentConversationId || !text) {
        if (event.message)
            handleMessageEdited(*event.message);
        return;
    }

    std::optional<QList<FileAttachment>> attachments;
    std::optional<QList<MemeAttachment>> memes;
    if (const std::optional<MessageAttachments> &lists = event.attachments.read()) {
        attachments = lists->files;
        memes = lists->memes;
    }

    const bool metadataGiven = event.botMetadataGiven;
    const bool invalidMetadata = event.botMetadataInvalid;
    const std::optional<Message> stored = _store.getMessageById(*messageId);
    if (!stored)
        return;

    std::optional<QString> newMetadata = stored->botMetadataJson();
    FieldUpdate<QString> metadataUpdate;
    FieldUpdate<QString> severityUpdate;
    if (!metadataGiven) {
        if (event.severityGiven)
            severityUpdate = FieldUpdate<QString>(event.severity);
    } else if (!invalidMetadata) {
        if (event.botMetadataJson && !event.botMetadataJson->isEmpty())
            newMetadata = event.botMetadataJson;
        else
            newMetadata.reset();
        metadataUpdate = FieldUpdate<QString>(newMetadata);
        severityUpdate = event.severity && !event.severity->isEmpty() ? FieldUpdate<QString>(event.severity)
                                                                      : FieldUpdate<QString>(std::nullopt);
    }

    if (shouldIgnoreAgentRunEdit(*stored, newMetadata, invalidMetadata, metadataGiven && !invalidMetadata, *text)) {
        consoleDebug(
            lcPresentation(), QStringLiteral("MessagesProvider: ignored stale agent_run edit for ") + *messageId);
        return;
    }
    Message::Changes changes;
    changes.text = *text;
    changes.editedAt = event.editedAt;
    changes.mentionDetails = mentionDetails;
    changes.attachments = attachments;
    changes.memeAttachments = memes;
    changes.botMetadataJson = metadataUpdate;
    changes.severity = severityUpdate;
    _store.replaceMessage(stored->copyWith(changes));
    _store.notifyStateChanged();
    if (metadataGiven && _store._deps.bus)
        _store._deps.bus->publish<InteractiveMessageReplacedEvent>(*messageId, *conversationId);
}

void MessageRealtimeHandler::handleMessageDeleted(const server::MessageDeleted &event)
{
    const std::optional<QString> &messageId = event.messageId.read();
    const std::optional<QString> &conversationId = event.conversationId.read();
    if (!messageId || !conversationId || *conversationId != _store._currentConversationId) {
        if (event.message)
            handleMessageDeleted(*event.message);
        return;
    }
    const std::optional<Message> message = _store.getMessageById(*messageId);
    if (!message)
        return;
    _store._serverDeletedIds.insert(*messageId);
    Message::Changes changes;
    changes.text = QString();
    changes.isDeleted = true;
    changes.attachments = QList<FileAttachment>();
    _store.replaceMessage(message->copyWith(changes));
    _store.notifyStateChanged();
    if (_store._deps.bus)
        _store._deps.bus->publish<InteractiveMessageDeletedEvent>(*messageId, *conversationId);
}

// ---- mentions, thread summaries, attachments, palettes ------------------------------------

void MessageRealtimeHandler::handleMentionRead(const server::MessageMentionRead &event)
{
    const std::optional<QString> &messageId = event.messageId.read();
    const std::optional<QString> &conversationId = event.conversationId.read();
    if (!messageId || !conversationId || *conversationId != _store._currentConversationId)
        return;
    const bool added = !_store._readMentionIds.contains(*messageId);
    _store._readMentionIds.insert(*messageId);
    if (added && _store._deps.bus)
        _store._deps.bus->publish<MentionReadEvent>(*messageId, *conversationId);
    _store.notifyStateChanged();
}

void MessageRealtimeHandler::handleMessageUpdate(const server::MessageUpdate &event)
{
    const std::optional<QString> &messageId = event.messageId.read();
    const std::optional<QString> &conversationId = event.conversationId.read();
    // A "thread" of another kind fails here; a summary that does not read, once the message is found.
    const bool hasThread = event.thread.read().has_value();
    if (!messageId || !conversationId || *conversationId != _store._currentConversationId || !hasThread)
        return;
    const std::optional<Message> message = _store.getMessageById(*messageId);
    if (!message)
        return;
    const ThreadInfo thread = *event.threadInfo.read();
    Message::Changes changes;
    changes.thread = thread;
    _store.replaceMessage(message->copyWith(changes));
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
    ThreadInfo::Fields fields;
    fields.threadId = *threadId;
    fields.title = event.title.readOr(QStringLiteral("Thread"));
    const std::optional<Message> root = _store.getMessageById(*rootId);
    if (!root)
        return;
    // A fresh summary: the copy keeps an earlier one only when given none.
    Message::Fields messageFields = root->fields();
    messageFields.thread = ThreadInfo(std::move(fields));
    _store.replaceMessage(Message(std::move(messageFields)));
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
    consoleDebug(lcPresentation(),
        QStringLiteral("[AttachmentUpdated] messageId=%1, fileId=%2, status=%3, conv=%4, currentConv=%5")
            .arg(messageId.value_or(none), fileId.value_or(none), status.value_or(none), conversationId.value_or(none),
                _store._currentConversationId.isEmpty() ? none : _store._currentConversationId));
    if (!messageId || !fileId || !status || !conversationId || *conversationId != _store._currentConversationId)
        return;
    const std::optional<Message> message = _store.getMessageById(*messageId);
    if (!message)
        return;
    const FileAttachmentStatus newStatus = file_attachment_status::fromString(status);
    QList<FileAttachment> attachments = message->attachments();
    for (FileAttachment &attachment : attachments) {
        if (attachment.fileId() != *fileId)
            continue;
        attachment = attachment.copyWith(newStatus, width ? std::optional<int>(static_cast<int>(*width)) : std::nullopt,
            height ? std::optional<int>(static_cast<int>(*height)) : std::nullopt);
    }
    Message::Changes changes;
    changes.attachments = attachments;
    _store.replaceMessage(message->copyWith(changes));
    _store.notifyStateChanged();
}

void MessageRealtimeHandler::handleReactionUpdated(const server::MessageReactionUpdated &event)
{
    _store._reactionsHandler->handleReactionUpdated(event);
}

void MessageRealtimeHandler::handlePresetsUpdated(const server::MessageReactionPresetsUpdated &event)
{
    const std::optional<QString> &spaceId = event.spaceId.read();
    if (!spaceId)
        return;
    _store._reactionsHandler->clearPresetsCache(*spaceId);
}

// ---- upload confirmations ------------------------------------------------------------

void MessageRealtimeHandler::handleLocalUploadConfirmed(const QString &fileId)
{
    consoleDebug(lcPresentation(),
        QStringLiteral("[UploadConfirm] handleLocalUploadConfirmed: fileId=%1, messages=%2")
            .arg(fileId)
            .arg(_store._messages.size()));
    for (const Message &message : std::as_const(_store._messages)) {
        bool hit = false;
        QList<FileAttachment> attachments = message.attachments();
        for (FileAttachment &attachment : attachments) {
            if (attachment.fileId() == fileId && attachment.status() == FileAttachmentStatus::uploading) {
                attachment = attachment.copyWith(FileAttachmentStatus::ready);
                hit = true;
            }
        }
        if (!hit)
            continue;
        const QString id = message.id();
        Message::Changes changes;
        changes.attachments = attachments;
        _store.replaceMessage(message.copyWith(changes));
        consoleDebug(lcPresentation(),
            QStringLiteral("[UploadConfirm] Updated message %1, attachment %2 → ready").arg(id, fileId));
        _store.notifyStateChanged();
        return;
    }
    _pendingConfirmations.insert(fileId);
    consoleDebug(lcPresentation(),
        QStringLiteral("[UploadConfirm] Message not found, cached fileId=%1 (pending: %2)")
            .arg(fileId)
            .arg(_pendingConfirmations.size()));
}

bool MessageRealtimeHandler::applyPendingConfirmations()
{
    if (_pendingConfirmations.isEmpty() || _store._messages.isEmpty())
        return false;
    const Message newest = _store._messages.first();
    QSet<QString> taken;
    QList<FileAttachment> attachments = newest.attachments();
    for (FileAttachment &attachment : attachments) {
        if (attachment.status() == FileAttachmentStatus::uploading
            && _pendingConfirmations.contains(attachment.fileId())) {
            taken.insert(attachment.fileId());
            attachment = attachment.copyWith(FileAttachmentStatus::ready);
        }
    }
    if (taken.isEmpty())
        return false;
    Message::Changes changes;
    changes.attachments = attachments;
    _store.replaceMessage(newest.copyWith(changes));
    for (const QString &fileId : std::as_const(taken))
        _pendingConfirmations.remove(fileId);
    return true;
}

void MessageRealtimeHandler::clearPendingConfirmations()
{
    if (_pendingConfirmations.isEmpty())
        return;
    consoleDebug(lcPresentation(),
        QStringLiteral("[UploadConfirm] clearPendingConfirmations: clearing %1 fileIds: %2")
            .arg(_pendingConfirmations.size())
            .arg(realtimeSetText(_pendingConfirmations)));
    _pendingConfirmations.clear();
}
