#pragma once

#include "domain/entities/user_profile_change.h"
#include "domain/events/message_server_events.h"

#include <QSet>
#include <QString>

class EventBus;
class MessageDeliveryHelper;
class MessageReactionsHandler;
class MessageTimeline;
class MessagesProvider;

// Hands the server's message frames to one message store: its timeline
// applies those of the current conversation (thread creation and palette
// changes for any), this handler notifies, marks arrivals and reads, and
// tells other areas on the event bus. Reading a key whose value was of the
// wrong kind throws, which fails the frame for this store only.
class MessageRealtimeHandler
{
public:
    MessageRealtimeHandler(MessagesProvider &store, MessageTimeline &timeline, EventBus &bus,
        MessageDeliveryHelper &delivery, MessageReactionsHandler &reactions);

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
    void handleProfileChanged(const UserProfileChange &change);

    void handleLocalUploadConfirmed(const QString &fileId);
    // Whether the newest message was changed.
    bool applyPendingConfirmations();
    void clearPendingConfirmations();
    const QSet<QString> &pendingConfirmations() const;

private:
    // The message and the recipient of a delivery frame for this store's
    // conversation; none when the store ignores the frame.
    std::optional<std::pair<QString, QString>> deliveryTarget(const server::Field<QString> &messageId,
        const server::Field<QString> &conversationId, const server::Field<QString> &recipientId) const;

    MessagesProvider &_store;
    MessageTimeline &_timeline;
    EventBus &_bus;
    MessageDeliveryHelper &_delivery;
    MessageReactionsHandler &_reactions;
};
