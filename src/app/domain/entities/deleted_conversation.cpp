/*
 * Reads one entry of a delete reply, keeping ids and flags optional so that a missing key is not
 * mistaken for an empty id or for false.
 */
#include "domain/entities/deleted_conversation.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"

DeletedConversation DeletedConversation::fromJson(const QJsonObject &json)
{
    DeletedConversation result;
    result.conversationId = json::optionalString(json, QStringLiteral("conversation_id"));
    result.spaceId = json::optionalString(json, QStringLiteral("space_id"));
    result.type = json::string(json, QStringLiteral("type"));
    result.parentId = json::optionalString(json, QStringLiteral("parent_id"));
    result.isPublic = json::optionalBool(json, QStringLiteral("is_public"));
    result.isDirect = json::optionalBool(json, QStringLiteral("is_direct"));
    // Two steps fail differently: a value that is not text throws, while a text that is not a date
    // leaves deletedAt none.
    if (const auto deletedAt = json::optionalString(json, QStringLiteral("deleted_at")))
        result.deletedAt = DateTimeParser::parseIso(*deletedAt);
    return result;
}
