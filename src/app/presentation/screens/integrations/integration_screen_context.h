#pragma once

#include "domain/entities/conversation.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <functional>

class IntegrationBotsProvider;
class IntegrationOutgoingWebhooksProvider;
class IntegrationWebhooksProvider;
class NetworkImageCache;

// What the integration pages borrow: the three holders (they live for the
// process), the image cache and the conversation store's list.
struct IntegrationScreenContext
{
    IntegrationBotsProvider *bots = nullptr;
    IntegrationWebhooksProvider *webhooks = nullptr;
    IntegrationOutgoingWebhooksProvider *outgoing = nullptr;
    NetworkImageCache *images = nullptr;
    std::function<QList<Conversation>()> conversations;

    // The space's conversations in the store's order.
    QList<Conversation> spaceConversations(const QString &spaceId) const
    {
        QList<Conversation> found;
        if (!conversations)
            return found;
        for (const Conversation &conversation : conversations()) {
            if (conversation.spaceId() == spaceId)
                found.append(conversation);
        }
        return found;
    }

    // The space's conversations that are not voice channels, by name in code-unit order.
    QList<Conversation> textChannels(const QString &spaceId) const
    {
        QList<Conversation> found;
        for (const Conversation &conversation : spaceConversations(spaceId)) {
            if (conversation.type() != ConversationType::voice)
                found.append(conversation);
        }
        std::stable_sort(found.begin(), found.end(),
            [](const Conversation &a, const Conversation &b) { return a.name() < b.name(); });
        return found;
    }
};
