#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/direct_chat.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class ConversationsSyncedEvent;

struct IncrementalSyncResult
{
    bool changed = false;
    // The page named a conversation held nowhere that is no known thread.
    bool needsFullReload = false;
    bool selectedRemoved = false;
};

// Applies one sync page of the catch-up to the store's lists, in place.
class IncrementalSyncHandler
{
public:
    static IncrementalSyncResult apply(QList<Conversation> &conversations, QList<DirectChat> &directChats,
        const ConversationsSyncedEvent &event, const std::function<bool(const QString &)> &isKnownThreadConversation,
        const std::optional<QString> &selectedId, QList<Conversation> &voiceChannels);
};
