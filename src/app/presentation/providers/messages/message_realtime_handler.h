#pragma once

#include "domain/entities/message.h"
#include "domain/events/message_server_events.h"

#include <QSet>
#include <QString>

#include <optional>

class MessagesProvider;

// Applies the server's message events to one message store: those of its
// current conversation (thread creation and palette changes for any), and
// keeps upload confirmations that came before their message. Reading a key
// whose value was of the wrong kind throws, which fails the frame for this
// store only.
class MessageRealtimeHandler
{
public:
    explicit MessageRealtimeHandler(MessagesProvider &store);

    void handleMessageNew(const server::MessageNew &event);
    void handleMessageDelivered(const server::MessageDelivered &event);
    void handleMessageRead(const server::MessageRead &event);
    void handleMessageFailed(const server::MessageFailed &event);
    void handleConversationRead(const server::ConversationRead &event);
    void handleMessageEdited(const server::MessageEdited &event);
    void handleMessageDeleted(const server::MessageDeleted &event);
    void handleMentionRead(const server::MessageMentionRead &event);
    void handleMessageUpdate(const server::MessageUpdate &event);
    void handleThreadCreated(const server::ThreadCreated &event);
    void handleAttachmentUpdated(const server::MessageAttachmentUpdated &event);
    void handleReactionUpdated(const server::MessageReactionUpdated &event);
    void handlePresetsUpdated(const server::MessageReactionPresetsUpdated &event);

    void handleLocalUploadConfirmed(const QString &fileId);
    // Whether the newest message was changed.
    bool applyPendingConfirmations();
    void clearPendingConfirmations();
    const QSet<QString> &pendingConfirmations() const { return _pendingConfirmations; }

private:
    void insertMessage(const Message &message);
    // The message and the recipient of a delivery frame for this store's
    // conversation; none when the store ignores the frame.
    std::optional<std::pair<QString, QString>> deliveryTarget(const server::Field<QString> &messageId,
        const server::Field<QString> &conversationId, const server::Field<QString> &recipientId) const;
    void processMainConversationRead(
        const QString &readerId, int lastReadIndex, const std::optional<QDateTime> &readAt);
    void processThreadRead(const QString &conversationId, const QString &readerId, int lastReadIndex);
    static bool shouldIgnoreAgentRunEdit(const Message &stored, const std::optional<QString> &newMetadata,
        bool invalidMetadata, bool metadataGiven, const QString &newText);

    MessagesProvider &_store;
    QSet<QString> _pendingConfirmations;
};
