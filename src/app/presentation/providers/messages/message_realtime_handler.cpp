#include "presentation/providers/messages/message_realtime_handler.h"

#include "core/events/event_bus.h"
#include "core/json/json_read.h"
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

std::optional<QDateTime> MessageRealtimeHandler::parseTimestamp(const QJsonValue &value)
{
    if (value.isString()) {
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!parsed.isValid())
            return std::nullopt;
        return parsed.toLocalTime();
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonValue seconds = object.value(QStringLiteral("seconds"));
        if (!json::isWholeNumber(seconds))
            return std::nullopt;
        const QJsonValue nanos = object.value(QStringLiteral("nanos"));
        const qint64 extraMs = json::isWholeNumber(nanos) ? static_cast<qint64>(nanos.toDouble()) / 1000000 : 0;
        const qint64 ms = static_cast<qint64>(seconds.toDouble()) * 1000 + extraMs;
        return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    }
    return std::nullopt;
}

void MessageRealtimeHandler::handleEvent(const QString &type, const QJsonObject &payload)
{
    if (type == QLatin1String("message.new")) {
        const QJsonValue inner = payload.value(QStringLiteral("message"));
        handleMessageNew(payload, Message::fromJson(inner.isObject() ? inner.toObject() : payload));
    } else if (type == QLatin1String("message.delivered") || type == QLatin1String("message.read")
        || type == QLatin1String("message.failed")) {
        handleDeliveryEvent(payload, type);
    } else if (type == QLatin1String("conversation.read")) {
        handleConversationRead(payload);
    } else if (type == QLatin1String("message.edited")) {
        handleMessageEdited(payload);
    } else if (type == QLatin1String("message.deleted")) {
        handleMessageDeleted(payload);
    } else if (type == QLatin1String("message.mention_read")) {
        handleMentionRead(payload);
    } else if (type == QLatin1String("message.update")) {
        handleMessageUpdate(payload);
    } else if (type == QLatin1String("thread.created")) {
        handleThreadCreated(payload);
    } else if (type == QLatin1String("message.attachment_updated")) {
        handleAttachmentUpdated(payload);
    } else if (type == QLatin1String("message.reaction.updated")) {
        _store._reactionsHandler->handleReactionUpdated(payload);
    } else if (type == QLatin1String("message.reaction.presets.updated")) {
        handlePresetsUpdated(payload);
    }
}

// ---- new messages ---------------------------------------------------------------

void MessageRealtimeHandler::handleMessageNew(const QJsonObject &, const std::optional<Message> &decoded)
{
    if (!decoded)
        return;
    const Message &message = *decoded;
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
        auto mark = _store.markAsRead(message.conversationId(), message.msgIndex());
        Q_UNUSED(mark)
    }
}

// ---- delivery and reads -------------------------------------------------------------

void MessageRealtimeHandler::handleDeliveryEvent(const QJsonObject &payload, const QString &type)
{
    const std::optional<QString> messageId = json::optionalString(payload, QStringLiteral("message_id"));
    if (!messageId)
        return;
    const std::optional<QString> conversationId = json::optionalString(payload, QStringLiteral("conversation_id"));
    const std::optional<QString> recipientId = json::optionalString(payload, QStringLiteral("recipient_id"));
    if (!conversationId || *conversationId != _store._currentConversationId || !recipientId)
        return;
    MessageDeliveryHelper &delivery = *_store._deliveryHelper;
    if (type == QLatin1String("message.delivered")) {
        delivery.updateDeliveryStatus(*messageId, *recipientId, MessageStatus::delivered,
            parseTimestamp(payload.value(QStringLiteral("delivered_at"))));
    } else if (type == QLatin1String("message.read")) {
        delivery.updateDeliveryStatus(*messageId, *recipientId, MessageStatus::read, std::nullopt,
            parseTimestamp(payload.value(QStringLiteral("read_at"))));
    } else {
        delivery.updateDeliveryStatus(*messageId, *recipientId, MessageStatus::failed, std::nullopt, std::nullopt,
            parseTimestamp(payload.value(QStringLiteral("failed_at"))),
            json::optionalString(payload, QStringLiteral("error_message")));
    }
}

void MessageRealtimeHandler::handleConversationRead(const QJsonObject &payload)
{
    const std::optional<QString> conversationId = json::optionalString(payload, QStringLiteral("conversation_id"));
    const std::optional<QString> readerId = json::optionalString(payload, QStringLiteral("reader_id"));
    const std::optional<qint64> index = json::optionalWholeNumber(payload, QStringLiteral("last_read_index"));
    if (!conversationId || !readerId || !index)
        return;
    const int lastReadIndex = static_cast<int>(std::clamp<qint64>(*index, -1, Message::kMaxMsgIndex));
    if (*conversationId == _store._currentConversationId)
        processMainConversationRead(*readerId, lastReadIndex, parseTimestamp(payload.value(QStringLiteral("read_at"))));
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

void MessageRealtimeHandler::handleMessageEdited(const QJsonObject &payload)
{
    const std::optional<QString> messageId = json::optionalString(payload, QStringLiteral("message_id"));
    const std::optional<QString> conversationId = json::optionalString(payload, QStringLiteral("conversation_id"));
    const std::optional<QString> text = json::optionalString(payload, QStringLiteral("text"));
    const std::optional<QDateTime> editedAt = parseTimestamp(payload.value(QStringLiteral("edited_at")));
    std::optional<QList<MentionDetail>> mentionDetails;
    if (const std::optional<QJsonArray> list = json::optionalArray(payload, QStringLiteral("mention_details"))) {
        QList<MentionDetail> details;
        for (const QJsonValue &entry : *list)
            details.append(MentionDetail::fromJson(entry.toObject()));
        mentionDetails = details;
    }
    if (!messageId || !conversationId || *conversationId != _store._currentConversationId || !text) {
        const QJsonValue inner = payload.value(QStringLiteral("message"));
        if (inner.isObject())
            handleMessageEdited(inner.toObject());
        return;
    }

    std::optional<QList<FileAttachment>> attachments;
    std::optional<QList<MemeAttachment>> memes;
    if (const std::optional<QJsonArray> list = json::optionalArray(payload, QStringLiteral("attachments"))) {
        attachments.emplace();
        memes.emplace();
        for (const QJsonValue &entry : *list) {
            if (!entry.isObject())
                continue;
            const QJsonObject object = entry.toObject();
            if (object.value(QStringLiteral("type")).toString() == QLatin1String("meme"))
                memes->append(MemeAttachment::fromJson(object));
            else
                attachments->append(FileAttachment::fromJson(object));
        }
    }

    const QString metadataKey = QStringLiteral("bot_metadata_json");
    const bool metadataGiven = payload.contains(metadataKey);
    const QJsonValue metadataValue = payload.value(metadataKey);
    const bool invalidMetadata = metadataGiven && !metadataValue.isString() && !metadataValue.isNull();
    const std::optional<Message> stored = _store.getMessageById(*messageId);
    if (!stored)
        return;

    std::optional<QString> newMetadata = stored->botMetadataJson();
    FieldUpdate<QString> metadataUpdate;
    FieldUpdate<QString> severityUpdate;
    const QJsonValue severityValue = payload.value(QStringLiteral("severity"));
    if (!metadataGiven) {
        if (payload.contains(QStringLiteral("severity")))
            severityUpdate = severityValue.isString() ? FieldUpdate<QString>(severityValue.toString())
                                                      : FieldUpdate<QString>(std::nullopt);
    } else if (!invalidMetadata) {
        if (metadataValue.isString() && !metadataValue.toString().isEmpty())
            newMetadata = metadataValue.toString();
        else
            newMetadata.reset();
        metadataUpdate = FieldUpdate<QString>(newMetadata);
        severityUpdate = severityValue.isString() && !severityValue.toString().isEmpty()
            ? FieldUpdate<QString>(severityValue.toString())
            : FieldUpdate<QString>(std::nullopt);
    }

    if (shouldIgnoreAgentRunEdit(*stored, newMetadata, invalidMetadata, metadataGiven && !invalidMetadata, *text)) {
        consoleDebug(
            lcPresentation(), QStringLiteral("MessagesProvider: ignored stale agent_run edit for ") + *messageId);
        return;
    }
    Message::Changes changes;
    changes.text = *text;
    changes.editedAt = editedAt;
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

void MessageRealtimeHandler::handleMessageDeleted(const QJsonObject &payload)
{
    const std::optional<QString> messageId = json::optionalString(payload, QStringLiteral("message_id"));
    const std::optional<QString> conversationId = json::optionalString(payload, QStringLiteral("conversation_id"));
    if (!messageId || !conversationId || *conversationId != _store._currentConversationId) {
        const QJsonValue inner = payload.value(QStringLiteral("message"));
        if (inner.isObject())
            handleMessageDeleted(inner.toObject());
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

void MessageRealtimeHandler::handleMentionRead(const QJsonObject &payload)
{
    const std::optional<QString> messageId = json::optionalString(payload, QStringLiteral("message_id"));
    const std::optional<QString> conversationId = json::optionalString(payload, QStringLiteral("conversation_id"));
    if (!messageId || !conversationId || *conversationId != _store._currentConversationId)
        return;
    const bool added = !_store._readMentionIds.contains(*messageId);
    _store._readMentionIds.insert(*messageId);
    if (added && _store._deps.bus)
        _store._deps.bus->publish<MentionReadEvent>(*messageId, *conversationId);
    _store.notifyStateChanged();
}

void MessageRealtimeHandler::handleMessageUpdate(const QJsonObject &payload)
{
    const std::optional<QString> messageId = json::optionalString(payload, QStringLiteral("message_id"));
    const std::optional<QString> conversationId = json::optionalString(payload, QStringLiteral("conversation_id"));
    const std::optional<QJsonObject> threadJson = json::optionalObject(payload, QStringLiteral("thread"));
    if (!messageId || !conversationId || *conversationId != _store._currentConversationId || !threadJson)
        return;
    const std::optional<Message> message = _store.getMessageById(*messageId);
    if (!message)
        return;
    const ThreadInfo thread = ThreadInfo::fromJson(*threadJson);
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

void MessageRealtimeHandler::handleThreadCreated(const QJsonObject &payload)
{
    const std::optional<QString> rootId = json::optionalString(payload, QStringLiteral("root_message_id"));
    const std::optional<QString> threadId = json::optionalString(payload, QStringLiteral("thread_id"));
    if (!rootId || !threadId)
        return;
    ThreadInfo::Fields fields;
    fields.threadId = *threadId;
    fields.title = json::optionalString(payload, QStringLiteral("title")).value_or(QStringLiteral("Thread"));
    const std::optional<Message> root = _store.getMessageById(*rootId);
    if (!root)
        return;
    // A fresh summary: the copy keeps an earlier one only when given none.
    Message::Fields messageFields = root->fields();
    messageFields.thread = ThreadInfo(std::move(fields));
    _store.replaceMessage(Message(std::move(messageFields)));
    _store.notifyStateChanged();
}

void MessageRealtimeHandler::handleAttachmentUpdated(const QJsonObject &payload)
{
    const std::optional<QString> messageId = json::optionalString(payload, QStringLiteral("message_id"));
    const std::optional<QString> conversationId = json::optionalString(payload, QStringLiteral("conversation_id"));
    const std::optional<QString> fileId = json::optionalString(payload, QStringLiteral("file_id"));
    const std::optional<QString> status = json::optionalString(payload, QStringLiteral("status"));
    const std::optional<qint64> width = json::optionalInteger(payload, QStringLiteral("width"));
    const std::optional<qint64> height = json::optionalInteger(payload, QStringLiteral("height"));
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

void MessageRealtimeHandler::handlePresetsUpdated(const QJsonObject &payload)
{
    const std::optional<QString> spaceId = json::optionalString(payload, QStringLiteral("space_id"));
    if (!spaceId)
        return;
    _store._reactionsHandler->clearPresetsCache(*spaceId);
    if (_store._deps.bus)
        _store._deps.bus->publish<PresetsUpdatedEvent>(*spaceId);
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
