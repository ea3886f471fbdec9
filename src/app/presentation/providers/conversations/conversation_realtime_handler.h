#pragma once

#include "presentation/providers/thread_provider.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <optional>

class ConversationsProvider;
class VoicePresenceUpdatedEvent;
class VoiceSyncedEvent;

// Applies the server's conversation-level events to the conversation store:
// counters and direct-chat previews of new messages, reads on other devices,
// created, renamed and deleted conversations, server counts, reactions to the
// user's messages, thread pins, titles and unread replies; and the live state
// of voice channels. Owned by the store. A payload value of the wrong kind
// throws, which fails this handler for that frame only.
class ConversationRealtimeHandler
{
public:
    explicit ConversationRealtimeHandler(ConversationsProvider &store);

    void setThreadProvider(ThreadProvider *threadProvider) { _threadProvider = threadProvider; }
    ThreadProvider *threadProvider() const { return _threadProvider; }

    void handleMessageNew(const QJsonObject &payload);
    void handleConversationRead(const QJsonObject &payload);
    void handleConversationCreated(const QJsonObject &payload);
    void handleConversationUpdated(const QJsonObject &payload);
    void handleConversationDeleted(const QJsonObject &payload);
    void handleUnreadCounts(const QJsonObject &payload);
    void handleReactionForAttention(const QJsonObject &payload);
    void handleMessageUpdateForThreads(const QJsonObject &payload);

    // Voice channels.
    void updateVoiceChannelRuntime(const QString &conversationId, bool active, const std::optional<QString> &roomId);
    void updateVoiceChannelPresence(const VoicePresenceUpdatedEvent &event);
    void applyVoiceSync(const VoiceSyncedEvent &event);

private:
    // False when no direct chat has the id.
    bool updateDirectChatFallback(const QString &conversationId, const QJsonObject &message);
    void updateDirectChatLastMessage(const QString &conversationId, const QJsonObject &message);
    void reloadCurrentSpace();

    ConversationsProvider &_store;
    QPointer<ThreadProvider> _threadProvider;
};
