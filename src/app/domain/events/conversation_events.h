#pragma once

#include "core/events/app_event.h"
#include "domain/entities/conversation.h"
#include "domain/entities/conversation_sync_item.h"
#include "domain/entities/direct_chat.h"

#include <QList>
#include <QSet>
#include <QString>

// The complete list of a space's chats, channels and voice channels.
class ConversationsLoadedEvent : public AppEvent
{
    QV_EVENT(ConversationsLoadedEvent)
public:
    ConversationsLoadedEvent(QString space, QList<Conversation> list)
        : spaceId(std::move(space))
        , conversations(std::move(list))
    {
    }
    const QString spaceId;
    const QList<Conversation> conversations;
    QString toString() const override
    {
        return QStringLiteral("ConversationsLoadedEvent(spaceId: %1, count: %2)")
            .arg(spaceId)
            .arg(conversations.size());
    }
};

// One sync page: the changed conversations and every id the space still has.
class ConversationsSyncedEvent : public AppEvent
{
    QV_EVENT(ConversationsSyncedEvent)
public:
    ConversationsSyncedEvent(QString space, QList<ConversationSyncItem> changed, QSet<QString> allIds)
        : spaceId(std::move(space))
        , conversations(std::move(changed))
        , allConversationIds(std::move(allIds))
    {
    }
    const QString spaceId;
    const QList<ConversationSyncItem> conversations;
    const QSet<QString> allConversationIds;
    QString toString() const override
    {
        return QStringLiteral("ConversationsSyncedEvent(spaceId: %1, changed: %2, total: %3)")
            .arg(spaceId)
            .arg(conversations.size())
            .arg(allConversationIds.size());
    }
};

// A conversation was renamed.
class ConversationUpdatedEvent : public AppEvent
{
    QV_EVENT(ConversationUpdatedEvent)
public:
    explicit ConversationUpdatedEvent(Conversation updated)
        : conversation(std::move(updated))
    {
    }
    const Conversation conversation;
    QString toString() const override
    {
        return QStringLiteral("ConversationUpdatedEvent(id: %1)").arg(conversation.id());
    }
};

// A conversation was removed; the space id is empty when it is not known.
class ConversationDeletedEvent : public AppEvent
{
    QV_EVENT(ConversationDeletedEvent)
public:
    ConversationDeletedEvent(QString conversation, QString space)
        : conversationId(std::move(conversation))
        , spaceId(std::move(space))
    {
    }
    const QString conversationId;
    const QString spaceId;
    QString toString() const override
    {
        return QStringLiteral("ConversationDeletedEvent(id: %1, spaceId: %2)").arg(conversationId, spaceId);
    }
};

// The complete direct-chat list of a space.
class DirectChatsLoadedEvent : public AppEvent
{
    QV_EVENT(DirectChatsLoadedEvent)
public:
    DirectChatsLoadedEvent(QString space, QList<DirectChat> list)
        : spaceId(std::move(space))
        , chats(std::move(list))
    {
    }
    const QString spaceId;
    const QList<DirectChat> chats;
    QString toString() const override
    {
        return QStringLiteral("DirectChatsLoadedEvent(spaceId: %1, count: %2)").arg(spaceId).arg(chats.size());
    }
};

// A call started in, or a room was made for, a conversation the client does
// not know yet.
class DirectChatCreatedByCallEvent : public AppEvent
{
    QV_EVENT(DirectChatCreatedByCallEvent)
public:
    DirectChatCreatedByCallEvent(QString conversation, QString space)
        : conversationId(std::move(conversation))
        , spaceId(std::move(space))
    {
    }
    const QString conversationId;
    const QString spaceId;
    QString toString() const override
    {
        return QStringLiteral("DirectChatCreatedByCallEvent(conversationId: %1, spaceId: %2)")
            .arg(conversationId, spaceId);
    }
};

// The voice channels of a space after a load or a change of the list: the
// call state holder learns the channel ids and their running rooms from it.
class VoiceChannelsLoadedEvent : public AppEvent
{
    QV_EVENT(VoiceChannelsLoadedEvent)
public:
    VoiceChannelsLoadedEvent(QString space, QList<Conversation> channels)
        : spaceId(std::move(space))
        , voiceChannels(std::move(channels))
    {
    }
    const QString spaceId;
    const QList<Conversation> voiceChannels;
    QString toString() const override
    {
        return QStringLiteral("VoiceChannelsLoadedEvent(spaceId: %1, count: %2)")
            .arg(spaceId)
            .arg(voiceChannels.size());
    }
};
