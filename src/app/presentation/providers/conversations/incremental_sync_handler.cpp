#include "presentation/providers/conversations/incremental_sync_handler.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/conversation_events.h"

#include <algorithm>

namespace {

bool syncIsPlaceholderId(const QString &id)
{
    return id.startsWith(DirectChat::kPendingPrefix);
}

std::optional<QString> syncNewName(const ConversationSyncItem &item)
{
    if (item.metadata && item.metadata->name && !item.metadata->name->isEmpty())
        return item.metadata->name;
    return std::nullopt;
}

Conversation syncAppliedItem(const Conversation &held, const ConversationSyncItem &item)
{
    Conversation::Changes changes;
    changes.name = syncNewName(item);
    if (!item.messages.isEmpty()) {
        int newest = held.lastMessageIndex();
        for (const Message &message : item.messages) {
            if (!message.isDeleted())
                newest = std::max(newest, message.msgIndex());
        }
        if (newest > held.lastMessageIndex()) {
            const int unread = newest - held.lastReadIndex();
            if (unread > 0)
                changes.unreadCount = std::min(unread, Conversation::kMaxCount);
            changes.lastMessageIndex = newest;
        }
    }
    return held.copyWith(changes);
}

} // namespace

IncrementalSyncResult IncrementalSyncHandler::apply(QList<Conversation> &conversations, QList<DirectChat> &directChats,
    const ConversationsSyncedEvent &event, const std::function<bool(const QString &)> &isKnownThreadConversation,
    const std::optional<QString> &selectedId, QList<Conversation> &voiceChannels)
{
    IncrementalSyncResult result;
    for (const ConversationSyncItem &item : event.conversations) {
        const QString &id = item.conversationId;
        auto regular = std::find_if(
            conversations.begin(), conversations.end(), [&](const Conversation &c) { return c.id() == id; });
        if (regular != conversations.end()) {
            *regular = syncAppliedItem(*regular, item);
            result.changed = true;
            continue;
        }
        if (std::any_of(directChats.cbegin(), directChats.cend(), [&](const DirectChat &c) { return c.id() == id; })) {
            result.changed = true;
            continue;
        }
        auto voice = std::find_if(
            voiceChannels.begin(), voiceChannels.end(), [&](const Conversation &c) { return c.id() == id; });
        if (voice != voiceChannels.end()) {
            if (const auto name = syncNewName(item)) {
                *voice = voice->copyWith({ .name = name });
                result.changed = true;
            }
            continue;
        }
        if (isKnownThreadConversation && isKnownThreadConversation(id))
            continue;
        result.needsFullReload = true;
    }

    const qsizetype held = conversations.size() + directChats.size();
    if (event.allConversationIds.isEmpty()) {
        if (held > 0) {
            consolePrint(lcPresentation(),
                QStringLiteral("ConversationsProvider: WARNING \u2014 allConversationIds is empty but we have %1 local "
                               "conversations. Skipping removal to prevent data loss.")
                    .arg(held));
        }
        return result;
    }
    // A placeholder is a chat the server cannot know yet: a page never drops it.
    const auto missing
        = [&](const QString &id) { return !syncIsPlaceholderId(id) && !event.allConversationIds.contains(id); };
    const qsizetype removed = conversations.removeIf([&](const Conversation &c) { return missing(c.id()); })
        + directChats.removeIf([&](const DirectChat &c) { return missing(c.id()); });
    if (removed > 0) {
        result.changed = true;
        if (selectedId && missing(*selectedId))
            result.selectedRemoved = true;
    }
    return result;
}
