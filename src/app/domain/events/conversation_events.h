#pragma once

#include "core/events/app_event.h"
#include "domain/entities/conversation.h"
#include "domain/entities/conversation_sync_item.h"
#include "domain/entities/direct_chat.h"

#include <QList>
#include <QSet>
#include <QString>

// The complete list of a space's chats, channels and voice channels.
struct ConversationsLoadedEvent
{
    QString spaceId;
    QList<Conversation> conversations;
};

inline QString textForm(const ConversationsLoadedEvent &event)
{
    return QStringLiteral("ConversationsLoadedEvent(spaceId: %1, count: %2)")
        .arg(event.spaceId)
        .arg(event.conversations.size());
}

// One sync page: the changed conversations and every id the space still has.
struct ConversationsSyncedEvent
{
    QString spaceId;
    QList<ConversationSyncItem> conversations;
    QSet<QString> allConversationIds;
};

inline QString textForm(const ConversationsSyncedEvent &event)
{
    return QStringLiteral("ConversationsSyncedEvent(spaceId: %1, changed: %2, total: %3)")
        .arg(event.spaceId)
        .arg(event.conversations.size())
        .arg(event.allConversationIds.size());
}

// A conversation was renamed.
struct ConversationUpdatedEvent
{
    Conversation conversation;
};

inline QString textForm(const ConversationUpdatedEvent &event)
{
    return QStringLiteral("ConversationUpdatedEvent(id: %1)").arg(event.conversation.id());
}

// A conversation was removed; the space id is empty when it is not known.
struct ConversationDeletedEvent
{
    QString conversationId;
    QString spaceId;
};

inline QString textForm(const ConversationDeletedEvent &event)
{
    return QStringLiteral("ConversationDeletedEvent(id: %1, spaceId: %2)").arg(event.conversationId, event.spaceId);
}

// The complete direct-chat list of a space.
struct DirectChatsLoadedEvent
{
    QString spaceId;
    QList<DirectChat> chats;
};

inline QString textForm(const DirectChatsLoadedEvent &event)
{
    return QStringLiteral("DirectChatsLoadedEvent(spaceId: %1, count: %2)").arg(event.spaceId).arg(event.chats.size());
}

// A call started in, or a room was made for, a conversation the client does
// not know yet.
struct DirectChatCreatedByCallEvent
{
    QString conversationId;
    QString spaceId;
};

inline QString textForm(const DirectChatCreatedByCallEvent &event)
{
    return QStringLiteral("DirectChatCreatedByCallEvent(conversationId: %1, spaceId: %2)")
        .arg(event.conversationId, event.spaceId);
}

// The voice channels of a space after a load or a change of the list: the
// call state holder learns the channel ids and their running rooms from it.
struct VoiceChannelsLoadedEvent
{
    QString spaceId;
    QList<Conversation> voiceChannels;
};

inline QString textForm(const VoiceChannelsLoadedEvent &event)
{
    return QStringLiteral("VoiceChannelsLoadedEvent(spaceId: %1, count: %2)")
        .arg(event.spaceId)
        .arg(event.voiceChannels.size());
}
