#include "domain/entities/space_invite_link.h"

#include "core/utils/date_time_parser.h"
#include "domain/entities/space_json.h"

using namespace space_json;

SpaceInviteLink::SpaceInviteLink(Fields fields)
    : _f(std::move(fields))
{
}

SpaceInviteLink SpaceInviteLink::fromJson(const QJsonObject &json)
{
    Fields f;
    f.linkId = optionalText(json, QStringLiteral("id")).value_or(text(json, QStringLiteral("link_id")));
    f.spaceId = text(json, QStringLiteral("space_id"));
    f.createdBy = text(json, QStringLiteral("created_by"));
    f.createdAt = DateTimeParser::parseNullable(json.value(QStringLiteral("created_at")).toVariant());
    f.expiresAt = DateTimeParser::parseNullable(json.value(QStringLiteral("expires_at")).toVariant());
    f.revoked = boolean(json, QStringLiteral("revoked"), false);
    f.disabled = boolean(json, QStringLiteral("disabled"), false);
    f.label = text(json, QStringLiteral("label"));
    f.tagIds = textList(json, QStringLiteral("tag_ids"));
    f.requireApproval = boolean(json, QStringLiteral("require_approval"), false);
    f.maxUses = integer(json, QStringLiteral("max_uses"));
    f.usesCount = integer(json, QStringLiteral("uses_count")).value_or(0);
    f.lastUsedAt = DateTimeParser::parseNullable(json.value(QStringLiteral("last_used_at")).toVariant());
    f.url = text(json, QStringLiteral("url"));
    f.shortUrl = text(json, QStringLiteral("short_url"));
    f.isDefault = boolean(json, QStringLiteral("is_default"), false);
    f.status = text(json, QStringLiteral("status"));
    f.active = boolean(json, QStringLiteral("active"), !f.revoked && !f.disabled);
    return SpaceInviteLink(std::move(f));
}

QString SpaceInviteLink::toString() const
{
    return QStringLiteral("SpaceInviteLink(linkId: %1, spaceId: %2)").arg(_f.linkId, _f.spaceId);
}
