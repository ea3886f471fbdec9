/*
 * Reads the public preview of an invite and the reply to a join, and gives join states a text
 * form. Text fields go through one helper that treats a value of another type as absent, so the
 * defaults declared on the structs survive odd input. The member count is the stricter case, since
 * its range is checked.
 */
#include "domain/entities/space_invite_preview.h"

#include "core/json/json_read.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// An empty string is still a string and is returned as it is, not replaced by the fallback.
QString textOr(const QJsonObject &json, const QString &key, const QString &fallback)
{
    const QJsonValue value = json.value(key);
    return value.isString() ? value.toString() : fallback;
}

// Outside input: a count that cannot be true (negative or past the int
// range) makes the reply a bad one instead of a number held at the edge.
int checkedMemberCount(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    // The fraction is cut before the range check, so 3.9 counts as 3 and -0.5 as 0.
    return json::checkedCount(json::truncateToInteger(value.toDouble()), QStringLiteral("member_count"), value);
}

} // namespace

SpaceInvitePreviewSpace SpaceInvitePreviewSpace::fromJson(const QJsonObject &json)
{
    SpaceInvitePreviewSpace space;
    // A numeric or null "id" falls through to "space_id"; an empty string does not.
    space.id = json.value(QStringLiteral("id")).isString() ? json.value(QStringLiteral("id")).toString()
                                                           : textOr(json, QStringLiteral("space_id"), QString());
    // Passing the field's own value as fallback keeps its default in one place, the struct.
    space.name = textOr(json, QStringLiteral("name"), space.name);
    space.description = textOr(json, QStringLiteral("description"), QString());
    space.avatarUrl = textOr(json, QStringLiteral("avatar_url"), QString());
    space.memberCount = checkedMemberCount(json.value(QStringLiteral("member_count")));
    return space;
}

SpaceInvitePreview SpaceInvitePreview::fromJson(const QJsonObject &json)
{
    SpaceInvitePreview preview;
    preview.status = textOr(json, QStringLiteral("status"), preview.status);
    const QJsonValue approval = json.value(QStringLiteral("require_approval"));
    preview.requireApproval = approval.isBool() && approval.toBool();
    const QJsonValue space = json.value(QStringLiteral("space"));
    // Without an object the optional stays empty, and spaceId() then returns an empty text.
    if (space.isObject())
        preview.space = SpaceInvitePreviewSpace::fromJson(space.toObject());
    return preview;
}

SpaceInviteJoinResult SpaceInviteJoinResult::fromJson(const QJsonObject &json)
{
    SpaceInviteJoinResult result;
    // A missing status becomes empty, which makes both isJoined() and isPending() false.
    result.status = textOr(json, QStringLiteral("status"), QString());
    result.spaceId = textOr(json, QStringLiteral("space_id"), QString());
    result.requestId = textOr(json, QStringLiteral("request_id"), QString());
    for (const QJsonValue &item : json.value(QStringLiteral("assigned_tag_ids")).toArray()) {
        // Ids may come as numbers: 5 becomes "5". Nulls, objects and arrays become empty and are
        // dropped below.
        const QString text = item.isString() ? item.toString()
            : item.isDouble()                ? QString::number(item.toDouble(), 'g', 17)
            : item.isBool()                  ? (item.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                             : QString();
        if (!text.isEmpty())
            result.assignedTagIds.append(text);
    }
    return result;
}

QString textForm(SpaceInviteJoinState state)
{
    // Indexed by the enum's numeric value, so the order must match the declaration: previewReady
    // is 4 and picks the fifth name.
    static const char *const names[] = { "idle", "loadingPreview", "authRequired", "emailVerificationRequired",
        "previewReady", "redeeming", "pendingApproval", "joined", "rejected", "invalidLink", "error" };
    return QStringLiteral("SpaceInviteJoinState.") + QLatin1String(names[static_cast<int>(state)]);
}
