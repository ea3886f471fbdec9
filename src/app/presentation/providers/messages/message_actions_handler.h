/*
 * Joins a message store, its timeline and an outgoing queue with the use cases for sending,
 * editing and deleting, and offers the work as coroutines. What a caller needs beyond a returned
 * value is kept as state and read through getters: an error text and a retry flag. Collaborators
 * taken by reference or raw pointer are not owned and have to outlive this object, while the use
 * cases are shared.
 */
#pragma once

#include "domain/entities/message.h"
#include "domain/repositories/message_repository.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class DeleteMessageUseCase;
class DirectChatDirectory;
class EditMessageUseCase;
class EventBus;
class MessageDeliveryHelper;
class MessageTimeline;
class MessagesProvider;
class OutgoingQueue;
class SendMessageUseCase;

// The user's changes to messages: send (creating a pending direct chat
// first), edit and delete (shown at once, taken back when refused), re-send
// of one failed message and of all after a reconnect.
class MessageActionsHandler
{
public:
    MessageActionsHandler(MessagesProvider &store, MessageTimeline &timeline, OutgoingQueue &outgoing, EventBus &bus,
        MessageDeliveryHelper &delivery, std::shared_ptr<SendMessageUseCase> send,
        std::shared_ptr<EditMessageUseCase> edit, std::shared_ptr<DeleteMessageUseCase> remove,
        DirectChatDirectory *directChats);

    // Arguments are taken by value because a coroutine keeps its parameters in its own frame: a
    // reference could dangle once the caller's string is gone after the first suspension.
    [[nodiscard]] QCoro::Task<bool> sendMessage(QString conversationId, QString text,
        std::optional<AttachmentEntries> attachments, std::optional<QList<MentionDetail>> mentionDetails,
        std::optional<QString> parentMessageId);
    [[nodiscard]] QCoro::Task<bool> editMessage(QString messageId, QString text, bool attachmentsChanged,
        std::optional<AttachmentEntries> attachmentEntries, std::optional<QList<FileAttachment>> attachments,
        std::optional<QList<MemeAttachment>> memeAttachments, std::optional<QList<MentionDetail>> mentionDetails);
    [[nodiscard]] QCoro::Task<> deleteMessage(QString messageId);
    [[nodiscard]] QCoro::Task<> retryMessage(QString messageId);
    [[nodiscard]] QCoro::Task<> retryFailedMessages();

    // Returns a reference into this object, so copy the value if it has to survive a clear().
    const std::optional<QString> &actionError() const { return _actionError; }
    bool isRetryingFailed() const { return _isRetryingFailed; }
    // Drops only the error text. The retry flag keeps its value, so clearing in the middle of a
    // re-send does not make isRetryingFailed() report it as finished.
    void clear() { _actionError.reset(); }

    static bool isRetryDisabled(const Message &message);

private:
    void insertLocalFailure(const QString &localId, const QString &conversationId, const QString &text,
        const std::optional<AttachmentEntries> &attachments, const std::optional<QList<MentionDetail>> &mentionDetails,
        const std::optional<QString> &parentMessageId, bool retryDisabled);
    void countReply(const Message &sent, const QString &parentMessageId);

    MessagesProvider &_store;
    MessageTimeline &_timeline;
    OutgoingQueue &_outgoing;
    EventBus &_bus;
    MessageDeliveryHelper &_delivery;
    std::shared_ptr<SendMessageUseCase> _send;
    std::shared_ptr<EditMessageUseCase> _edit;
    std::shared_ptr<DeleteMessageUseCase> _delete;
    // None outside the main chat store: a placeholder chat cannot be created there.
    DirectChatDirectory *_directChats;
    std::optional<QString> _actionError;
    bool _isRetryingFailed = false;
};
