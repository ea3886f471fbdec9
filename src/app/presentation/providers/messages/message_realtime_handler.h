#pragma once

#include "domain/entities/message.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <optional>

class MessagesProvider;

// Applies the server's message events to one message store: those of its
// current conversation (thread creation and palette changes for any), and
// keeps upload confirmations that came before their message.
class MessageRealtimeHandler
{
public:
    explicit MessageRealtimeHandler(MessagesProvider &store);

    // One frame: "type" and "payload". Unknown types are ignored.
    void handleEvent(const QString &type, const QJsonObject &payload);
    // "message.new" whose message the stream has already read (none when it did not read).
    void handleMessageNew(const QJsonObject &payload, const std::optional<Message> &message);
    void handleLocalUploadConfirmed(const QString &fileId);
    // Whether the newest message was changed.
    bool applyPendingConfirmations();
    void clearPendingConfirmations();
    const QSet<QString> &pendingConfirmations() const { return _pendingConfirmations; }

    static std::optional<QDateTime> parseTimestamp(const QJsonValue &value);

private:
    void insertMessage(const Message &message);
    void handleDeliveryEvent(const QJsonObject &payload, const QString &type);
    void handleConversationRead(const QJsonObject &payload);
    void processMainConversationRead(
        const QString &readerId, int lastReadIndex, const std::optional<QDateTime> &readAt);
    void processThreadRead(const QString &conversationId, const QString &readerId, int lastReadIndex);
    void handleMessageEdited(const QJsonObject &payload);
    void handleMessageDeleted(const QJsonObject &payload);
    void handleMentionRead(const QJsonObject &payload);
    void handleMessageUpdate(const QJsonObject &payload);
    void handleThreadCreated(const QJsonObject &payload);
    void handleAttachmentUpdated(const QJsonObject &payload);
    void handlePresetsUpdated(const QJsonObject &payload);
    static bool shouldIgnoreAgentRunEdit(const Message &stored, const std::optional<QString> &newMetadata,
        bool invalidMetadata, bool metadataGiven, const QString &newText);

    MessagesProvider &_store;
    QSet<QString> _pendingConfirmations;
};
