#include "presentation/providers/messages/message_actions_handler.h"

#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/errors/ephemeral_command_exception.h"
#include "domain/events/bot_message_events.h"
#include "domain/outgoing/outgoing_queue.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "domain/use_cases/messages/send_retry_data.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages/message_delivery_helper.h"
#include "presentation/providers/messages/message_fields.h"
#include "presentation/providers/messages/message_realtime_handler.h"
#include "presentation/providers/messages_provider.h"

#include <QUuid>

#include <exception>

namespace {

const QString kPendingPrefix = QStringLiteral("pending:");
const QString kNoSpaceContext = QStringLiteral("Cannot create chat: space context missing");
const QString kCreateFailed = QStringLiteral("Failed to create direct chat");

} // namespace

MessageActionsHandler::MessageActionsHandler(MessagesProvider &store, std::shared_ptr<SendMessageUseCase> send,
    std::shared_ptr<EditMessageUseCase> edit, std::shared_ptr<DeleteMessageUseCase> remove)
    : _store(store)
    , _send(std::move(send))
    , _edit(std::move(edit))
    , _delete(std::move(remove))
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
    QPointer<MessagesProvider> self(&_store);
    if (_store._disposed)
        co_return false;
    _actionError.reset();
    // The send is on its way out under the id a failed one keeps in the list.
    const QString localId = MessagesProvider::kLocalPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    _store._outgoing->draft(localId, OutgoingItem::Kind::message, conversationId, &_store);
    const auto endsBeforeSending = [this, &localId](const QString &reason, ErrorKind kind) {
        _actionError = reason;
        _store._outgoing->fail(localId, OutgoingFailure { kind, reason, OutgoingFate::refused });
        _store._outgoing->forget(localId);
        _store.notifyStateChanged();
    };

    if (conversationId.startsWith(kPendingPrefix)) {
        const QString peerId = conversationId.mid(kPendingPrefix.size());
        const std::optional<Conversation> &selected = _store._selectedConversation;
        const QString name = selected ? selected->name() : QStringLiteral("Chat");
        const QString spaceId = selected ? selected->spaceId() : QString();
        if (spaceId.isEmpty()) {
            endsBeforeSending(kNoSpaceContext, ErrorKind::invalid);
            co_return false;
        }
        QPointer<ConversationsProvider> conversations = _store._conversationsProvider;
        std::optional<Conversation> created;
        if (conversations) {
            auto create = conversations->createDirectConversation(name, peerId, spaceId);
            created = co_await create;
            if (!MessagesProvider::alive(self))
                co_return false;
        }
        if (!created || !conversations) {
            endsBeforeSending(
                conversations && conversations->createError() ? *conversations->createError() : kCreateFailed,
                ErrorKind::refused);
            co_return false;
        }
        const QString pendingId = conversationId;
        conversationId = created->id();
        // Only when the placeholder is still shown: the user may have moved on.
        if (_store._currentConversationId == pendingId) {
            _store._currentConversationId = conversationId;
            conversations->selectConversation(conversationId, false);
        }
    }

    const quint64 epoch = _store._epoch;
    auto useCase = _send;
    _store._outgoing->send(localId);
    auto request = useCase->execute(conversationId, text, attachments, mentionDetails, parentMessageId);
    const Result<SendMessageResult> result = co_await request;
    if (!MessagesProvider::alive(self))
        co_return result.isSuccess();

    if (result.isSuccess()) {
        const Message &stored = result.data()->message;
        _store._outgoing->confirm(localId, stored.id());
        if (stored.conversationId() != conversationId || !_store.isCurrent(conversationId, epoch))
            co_return true;
        const Message message = _store.internalEnrichMessageAuthorFromMemberCache(stored);
        if (!_store._messagesById.contains(message.id())) {
            _store.insertNewest(message);
            _store.markAsNew(message.id());
        }
        _store._realtimeHandler->applyPendingConfirmations();
        _store._deliveryHelper->updateMyDeliveryStatus(message.id(), MessageStatus::sent);
        if (const std::optional<Message> held = _store.getMessageById(message.id()))
            _store.trackUploadingAttachments(*held);
        if (parentMessageId)
            countReply(message, *parentMessageId);
        _store.notifyStateChanged();
        co_return true;
    }

    const ApiException &error = result.error();
    if (const auto *ephemeral = dynamic_cast<const EphemeralCommandException *>(&error)) {
        // Taken by the server, answered to the sender alone.
        _store._outgoing->confirm(localId);
        if (_store._deps.bus) {
            _store._deps.bus->publish<SlashCommandEphemeralEvent>(
                ephemeral->content(), ephemeral->conversationId(), ephemeral->threadId());
        }
        co_return true;
    }
    bool retryDisabled = false;
    if (const auto *deleted = dynamic_cast<const RecipientDeletedException *>(&error)) {
        if (_store._conversationsProvider)
            _store._conversationsProvider->markCompanionDeleted(deleted->conversationId());
        retryDisabled = true;
    }
    _actionError = error.message();
    _store._outgoing->fail(localId, OutgoingFailure::of(error));
    // Never into another conversation than the one the send was for.
    if (_store._currentUserId && _store.isCurrent(conversationId, epoch))
        insertLocalFailure(localId, conversationId, text, attachments, mentionDetails, parentMessageId, retryDisabled);
    else
        _store._outgoing->forget(localId);
    _store.notifyStateChanged();
    co_return false;
}

void MessageActionsHandler::countReply(const Message &sent, const QString &parentMessageId)
{
    // The server's echo of the same reply may have counted it already.
    if (_store._countedReplyIds.contains(sent.id()))
        return;
    const std::optional<Message> parent = _store.getMessageById(parentMessageId);
    if (!parent || !parent->thread())
        return;
    _store._countedReplyIds.insert(sent.id());
    const ThreadInfo &thread = *parent->thread();
    ThreadInfo::Changes threadChanges;
    threadChanges.replyCount = thread.replyCount() + 1;
    threadChanges.lastReadIndex = thread.replyCount();
    threadChanges.lastAuthorId = sent.authorId();
    Message::Changes changes;
    changes.thread = thread.copyWith(threadChanges);
    _store.replaceMessage(parent->copyWith(changes));
    consoleDebug(lcPresentation(),
        QStringLiteral("MessageActionsHandler: Optimistically updated parent thread info for ") + parentMessageId);
}

void MessageActionsHandler::insertLocalFailure(const QString &localId, const QString &conversationId,
    const QString &text, const std::optional<AttachmentEntries> &attachments,
    const std::optional<QList<MentionDetail>> &mentionDetails, const std::optional<QString> &parentMessageId,
    bool retryDisabled)
{
    Message::Fields fields;
    fields.id = localId;
    fields.conversationId = conversationId;
    fields.msgIndex = _store._messages.isEmpty() ? 1 : _store._messages.first().msgIndex() + 1;
    fields.authorId = *_store._currentUserId;
    fields.authorName = _store._memberUsernames.value(fields.authorId);
    fields.text = text;
    fields.mentionDetails = mentionDetails.value_or(QList<MentionDetail>());
    fields.parentMessageId = parentMessageId;
    fields.sentAt = Clock::instance().now();
    fields.status = MessageStatus::failed;
    fields.systemData = send_retry::systemData(attachments, retryDisabled);
    // What became of the send stays with its item in the outgoing queue.
    _store.insertNewest(Message(std::move(fields)));
}

QCoro::Task<bool> MessageActionsHandler::editMessage(QString messageId, QString text, bool attachmentsChanged,
    std::optional<AttachmentEntries> attachmentEntries, std::optional<QList<FileAttachment>> attachments,
    std::optional<QList<MemeAttachment>> memeAttachments, std::optional<QList<MentionDetail>> mentionDetails)
{
    QPointer<MessagesProvider> self(&_store);
    if (_store._disposed || _store._currentConversationId.isEmpty())
        co_return false;
    _actionError.reset();
    const QString conversationId = _store._currentConversationId;
    const std::optional<Message> before = _store.getMessageById(messageId);
    std::optional<Message> changed;
    if (before) {
        Message::Changes changes;
        changes.text = text;
        changes.mentionDetails = mentionDetails;
        changes.editedAt = Clock::instance().now();
        if (attachmentsChanged) {
            changes.attachments = attachments;
            changes.memeAttachments = memeAttachments;
        }
        changed = before->copyWith(changes);
        _store.replaceMessage(*changed);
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
    if (before) {
        if (const std::optional<Message> current = _store.getMessageById(messageId)) {
            const bool deletedByServer = _store._serverDeletedIds.contains(messageId) || current->isDeleted();
            _store.replaceMessage(message_fields::rollBack(*current, *before, *changed, deletedByServer));
        }
    }
    _store.notifyStateChanged();
    co_return false;
}

QCoro::Task<> MessageActionsHandler::deleteMessage(QString messageId)
{
    QPointer<MessagesProvider> self(&_store);
    if (_store._disposed)
        co_return;
    _actionError.reset();
    const std::optional<Message> before = _store.getMessageById(messageId);
    std::optional<Message> changed;
    if (before) {
        Message::Changes changes;
        changes.text = QString();
        changes.isDeleted = true;
        changes.attachments = QList<FileAttachment>();
        changed = before->copyWith(changes);
        _store.replaceMessage(*changed);
        _store.notifyStateChanged();
    }
    auto useCase = _delete;
    auto request = useCase->execute(messageId);
    const VoidResult result = co_await request;
    if (!MessagesProvider::alive(self) || result.isSuccess())
        co_return;
    _actionError = result.error().message();
    if (before) {
        if (const std::optional<Message> current = _store.getMessageById(messageId)) {
            const bool deletedByServer = _store._serverDeletedIds.contains(messageId);
            _store.replaceMessage(message_fields::rollBack(*current, *before, *changed, deletedByServer));
        }
    }
    _store.notifyStateChanged();
}

QCoro::Task<> MessageActionsHandler::retryMessage(QString messageId)
{
    if (_store._disposed)
        co_return;
    const std::optional<Message> message = _store.getMessageById(messageId);
    if (!message || !_store._currentUserId || message->authorId() != *_store._currentUserId)
        co_return;
    const std::optional<AttachmentEntries> entries = send_retry::attachmentsOf(*message);
    _store.removeMessage(messageId);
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
    if (_store._disposed || _isRetryingFailed)
        co_return;
    QPointer<MessagesProvider> self(&_store);
    _isRetryingFailed = true;
    std::exception_ptr failure;
    try {
        QStringList ids;
        if (_store._currentUserId) {
            for (auto it = _store._messages.crbegin(); it != _store._messages.crend(); ++it) {
                if (it->status() == MessageStatus::failed && it->authorId() == *_store._currentUserId
                    && _store.isAutoResendable(it->id()))
                    ids << it->id();
            }
        }
        if (!ids.isEmpty()) {
            consolePrint(
                lcPresentation(), QStringLiteral("MessageActionsHandler: Retrying %1 failed messages").arg(ids.size()));
            for (const QString &id : std::as_const(ids)) {
                auto retry = retryMessage(id);
                co_await std::move(retry);
                if (!MessagesProvider::alive(self))
                    co_return;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _isRetryingFailed = false;
    if (failure)
        std::rethrow_exception(failure);
}
