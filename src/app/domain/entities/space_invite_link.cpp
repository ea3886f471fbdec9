/*
 * Turns server JSON into invite-link records and reads the reply to a link-generation request. The
 * link reader fills a plain Fields value key by key and moves it into the record. The reply reader
 * reuses it for the nested link, then lays the top-level addresses over that copy before building
 * the final record.
 */
#include "domain/entities/space_invite_link.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"

SpaceInviteLink::SpaceInviteLink(Fields fields)
    : _f(std::move(fields))
{
}

SpaceInviteLink SpaceInviteLink::fromJson(const QJsonObject &json)
{
    Fields f;
    // The argument of value_or is evaluated first, so "link_id" is read even when "id" is present.
    f.linkId = json::optionalString(json, QStringLiteral("id")).value_or(json::string(json, QStringLiteral("link_id")));
    f.spaceId = json::string(json, QStringLiteral("space_id"));
    f.createdBy = json::string(json, QStringLiteral("created_by"));
    f.createdAt = DateTimeParser::parseNullable(json.value(QStringLiteral("created_at")).toVariant());
    f.expiresAt = DateTimeParser::parseNullable(json.value(QStringLiteral("expires_at")).toVariant());
    f.revoked = json::boolean(json, QStringLiteral("revoked"), false);
    f.disabled = json::boolean(json, QStringLiteral("disabled"), false);
    f.label = json::string(json, QStringLiteral("label"));
    f.tagIds = json::textList(json, QStringLiteral("tag_ids"));
    // In Qt a null QString equals an empty one, so ["a", "", "b"] becomes ["a", "b"].
    f.tagIds.removeAll(QString());
    f.requireApproval = json::boolean(json, QStringLiteral("require_approval"), false);
    f.maxUses = json::optionalInteger(json, QStringLiteral("max_uses"));
    f.usesCount = json::optionalInteger(json, QStringLiteral("uses_count")).value_or(0);
    f.lastUsedAt = DateTimeParser::parseNullable(json.value(QStringLiteral("last_used_at")).toVariant());
    f.url = json::string(json, QStringLiteral("url"));
    f.shortUrl = json::string(json, QStringLiteral("short_url"));
    f.isDefault = json::boolean(json, QStringLiteral("is_default"), false);
    f.status = json::string(json, QStringLiteral("status"), QStringLiteral("active"));
    // Must come after the two flags, which supply its default: with "revoked" true and no "active"
    // key the result is false.
    f.active = json::boolean(json, QStringLiteral("active"), !f.revoked && !f.disabled);
    return SpaceInviteLink(std::move(f));
}

QString SpaceInviteLink::toString() const
{
    return QStringLiteral("SpaceInviteLink(linkId: %1, spaceId: %2)").arg(_f.linkId, _f.spaceId);
}

GenerateSpaceInviteLinkResult GenerateSpaceInviteLinkResult::fromJson(const QJsonObject &payload)
{
    // Without a "link" object the defaults of Fields stay, and just the top-level addresses are
    // filled in.
    SpaceInviteLink::Fields fields;
    if (const QJsonValue link = payload.value(QStringLiteral("link")); link.isObject())
        fields = SpaceInviteLink::fromJson(link.toObject()).fields();
    const QString url = json::string(payload, QStringLiteral("url"));
    const QString shortUrl = json::string(payload, QStringLiteral("short_url"));
    if (!url.isEmpty())
        fields.url = url;
    if (!shortUrl.isEmpty())
        fields.shortUrl = shortUrl;
    // "token_plaintext" is never kept: the address is all the client needs.
    [[maybe_unused]] const std::optional<QString> checked
        = json::optionalString(payload, QStringLiteral("token_plaintext"));
    // Copied before the move below, which leaves fields.url in an unspecified state.
    const QString address = fields.url;
    return GenerateSpaceInviteLinkResult { SpaceInviteLink(std::move(fields)), address };
}
