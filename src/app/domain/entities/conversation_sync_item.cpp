/*
 * Reads one changed conversation of a sync page, with its optional details, members and messages.
 * The entries are read by the fromJson of their own types, and nothing here catches what those
 * throw, so one object that does not read fails the whole item.
 */
#include "domain/entities/conversation_sync_item.h"

#include "core/json/json_read.h"

ConversationSyncMetadata ConversationSyncMetadata::fromJson(const QJsonObject &json)
{
    return ConversationSyncMetadata {
        json::optionalString(json, QStringLiteral("name")),
        json::optionalString(json, QStringLiteral("avatar_url")),
        json::optionalString(json, QStringLiteral("description")),
    };
}

ConversationSyncItem ConversationSyncItem::fromJson(const QJsonObject &json)
{
    ConversationSyncItem item;
    item.conversationId = json::string(json, QStringLiteral("conversation_id"));
    if (const auto metadata = json::optionalObject(json, QStringLiteral("metadata")))
        item.metadata = ConversationSyncMetadata::fromJson(*metadata);
    // An empty array gives a set but empty list, which a caller can tell from no list at all;
    // messages make no such difference and are empty in both cases.
    if (const auto members = json::optionalArray(json, QStringLiteral("members"))) {
        QList<ConversationMember> list;
        for (const QJsonValue &entry : *members) {
            if (entry.isObject())
                list.append(ConversationMember::fromJson(entry.toObject()));
        }
        item.members = std::move(list);
    }
    if (const auto messages = json::optionalArray(json, QStringLiteral("messages"))) {
        for (const QJsonValue &entry : *messages) {
            if (entry.isObject())
                item.messages.append(Message::fromJson(entry.toObject()));
        }
    }
    return item;
}
