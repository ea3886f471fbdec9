#pragma once

#include "domain/entities/user_profile_change.h"
#include "domain/events/message_server_events.h"

#include <QDateTime>
#include <QString>

#include <optional>

class ConversationsProvider;
class EventBus;
class VoicePresenceUpdatedEvent;
class VoiceSyncedEvent;

// Hands the server's conversation-level events to the conversation store's
// lists and counters, which decide what changes (new messages, reads on
// other devices, created, renamed and deleted conversations, server counts,
// reactions to the user's messages, people's new names, the live state of
// voice channels), and does what follows: notifies, announces on the bus,
// tells the main pane, reloads. Thread unread replies stay with the store.
// Owned by the store. Reading a key whose value was of the wrong kind
// throws, which fails this handler for that frame only.
class ConversationRealtimeHandler
{
public:
    ConversationRealtimeHandler(ConversationsProvider &store, EventBus &bus);

    void handleMessageNew(const server::MessageNew &event);
    void handleConversationRead(const server::ConversationRead &event);
    void handleConversationCreated(const server::ConversationCreated &event);
    void handleConversationUpdated(const server::ConversationUpdated &event);
    void handleConversationDeleted(const server::ConversationDeleted &event);
    void handleUnreadCounts(const server::ConversationUnreadCounts &event);
    void handleReactionForAttention(const server::MessageReactionUpdated &event);
    void handleMessageUpdateForThreads(const server::MessageUpdate &event);
    // A person's new names and avatar on the direct chats with them and the
    // voice channels they show in.
    void handleProfileChanged(const UserProfileChange &change);

    // Voice channels.
    void updateVoiceChannelRuntime(const QString &conversationId, bool active, const std::optional<QString> &roomId);
    void updateVoiceChannelPresence(const VoicePresenceUpdatedEvent &event);
    void applyVoiceSync(const VoiceSyncedEvent &event);

private:
    void reloadCurrentSpace();
    QDateTime serverNow() const;

    ConversationsProvider &_store;
    EventBus &_bus;
};
