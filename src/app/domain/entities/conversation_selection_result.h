#pragma once

#include "domain/entities/conversation.h"

#include <QSet>
#include <QString>

#include <optional>

// What choosing a conversation to select comes to.
struct ConversationSelectionResult
{
    bool found = false;
    std::optional<Conversation> conversation; // a direct chat in its conversation form
    bool saveAsLast = false;
    bool shouldLoadMessages = false;
    std::optional<int> aroundMsgIndex; // load the page around it instead of the newest
    int attentionCount = 0;
    int attentionCursorMsgIndex = 0;
    QSet<QString> unreadThreadIds;

    // The result for an id that matches nothing.
    static const ConversationSelectionResult &notFound()
    {
        static const ConversationSelectionResult result;
        return result;
    }
};
