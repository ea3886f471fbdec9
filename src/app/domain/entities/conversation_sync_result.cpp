/*
 * Reads one sync page from JSON, handing each object in "conversations" to
 * ConversationSyncItem::fromJson in the order received; a throw from one item leaves no partly
 * filled page.
 */
#include "domain/entities/conversation_sync_result.h"

#include "core/json/json_read.h"

#include <QJsonArray>

ConversationSyncResult ConversationSyncResult::fromJson(const QJsonObject &json)
{
    ConversationSyncResult result;
    if (const std::optional<QJsonArray> items = json::optionalArray(json, QStringLiteral("conversations"))) {
        for (const QJsonValue &item : *items) {
            if (item.isObject())
                result.conversations.append(ConversationSyncItem::fromJson(item.toObject()));
        }
    }
    result.allConversationIds = json::textList(json, QStringLiteral("all_conversation_ids"));
    // A page without the flag counts as the last one.
    result.hasMore = json::boolean(json, QStringLiteral("has_more"), false);
    result.syncTimestamp = json::string(json, QStringLiteral("sync_timestamp"));
    return result;
}
