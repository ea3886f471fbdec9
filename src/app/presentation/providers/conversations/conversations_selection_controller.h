#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/conversation_selection_result.h"
#include "domain/entities/direct_chat.h"
#include "domain/stores/conversation_counters.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

// The rules of which conversation is selected. No state: every operation
// takes the lists it needs.
class ConversationsSelectionController
{
public:
    static std::optional<Conversation> findRegularById(const QList<Conversation> &conversations, const QString &id);
    static std::optional<DirectChat> findDirectById(const QList<DirectChat> &directChats, const QString &id);
    // Conversations first, then direct chats in their conversation form;
    // voice channels never.
    static std::optional<Conversation> findById(
        const QString &id, const QList<Conversation> &conversations, const QList<DirectChat> &directChats);

    static bool isPendingConversation(const Conversation &conversation);
    static QString pendingPeerId(const Conversation &conversation);

    // The thread record a search hit opens when the store does not hold it.
    static Conversation adHocThreadConversation(const QString &id, const QString &spaceId, const QDateTime &now);

    static ConversationSelectionResult selectConversation(const CounterClearResult &cleared, const QString &id,
        const QList<Conversation> &conversations, const QList<DirectChat> &directChats, bool shouldLoadMessages,
        const QMap<QString, QSet<QString>> &unreadThreads);
};
