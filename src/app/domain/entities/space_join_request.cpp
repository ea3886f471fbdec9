/*
 * Reads requests to join a space and the reply to a bulk approval. Both readers share a helper
 * that strips empty ids from lists, and the request's timestamps share another that leaves a time
 * unset when there is none. Display names are stored as received and tidied only when a label is
 * asked for.
 */
#include "domain/entities/space_join_request.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"

#include <QJsonArray>

namespace {

QStringList nonEmptyTextList(const QJsonObject &json, const QString &key)
{
    QStringList list = json::textList(json, key);
    // Matches every empty entry, since Qt treats a null and an empty QString as equal.
    list.removeAll(QString());
    return list;
}

// A missing key yields an invalid QVariant, so absence is left to parseNullable to handle.
std::optional<QDateTime> joinRequestTime(const QJsonObject &json, const char *key)
{
    return DateTimeParser::parseNullable(json.value(QLatin1String(key)).toVariant());
}

} // namespace

SpaceJoinRequest SpaceJoinRequest::fromJson(const QJsonObject &json)
{
    SpaceJoinRequest request;
    request.id
        = json::optionalString(json, QStringLiteral("id")).value_or(json::string(json, QStringLiteral("request_id")));
    request.spaceId = json::string(json, QStringLiteral("space_id"));
    request.linkId = json::string(json, QStringLiteral("link_id"));
    request.userId = json::string(json, QStringLiteral("user_id"));
    // Both spellings are read each time, because value_or evaluates its argument before choosing.
    request.displayName = json::optionalString(json, QStringLiteral("display_name"))
                              .value_or(json::string(json, QStringLiteral("displayName")));
    // A request without a status therefore answers true to isPending().
    request.status = json::string(json, QStringLiteral("status"), QStringLiteral("pending"));
    request.createdAt = joinRequestTime(json, "created_at");
    request.reviewedBy = json::string(json, QStringLiteral("reviewed_by"));
    request.reviewedAt = joinRequestTime(json, "reviewed_at");
    // Kept optional, so that no reason given can be told from a reason that is empty.
    request.rejectReason = json::optionalString(json, QStringLiteral("reject_reason"));
    request.defaultTagIds = nonEmptyTextList(json, QStringLiteral("default_tag_ids"));
    request.appliedTagIds = nonEmptyTextList(json, QStringLiteral("applied_tag_ids"));
    request.expiresAt = joinRequestTime(json, "expires_at");
    return request;
}

QString SpaceJoinRequest::displayLabel() const
{
    // Trimming first makes a name of blanks only, such as "  ", take the placeholder too.
    const QString trimmed = displayName.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Пользователь") : trimmed;
}

BulkApproveJoinRequestsResult BulkApproveJoinRequestsResult::fromJson(const QJsonObject &json)
{
    BulkApproveJoinRequestsResult result;
    result.approvedIds = nonEmptyTextList(json, QStringLiteral("approved_ids"));
    if (const std::optional<QJsonArray> skipped = json::optionalArray(json, QStringLiteral("skipped"))) {
        for (const QJsonValue &entry : *skipped) {
            // One malformed entry is passed over without losing the rest of the list.
            if (!entry.isObject())
                continue;
            const QJsonObject object = entry.toObject();
            result.skipped.append(
                { json::string(object, QStringLiteral("request_id")), json::string(object, QStringLiteral("reason")) });
        }
    }
    return result;
}
