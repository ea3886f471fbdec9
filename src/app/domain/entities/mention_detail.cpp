/*
 * Reads and writes a stored mention as JSON, with "user" as the type when the key is absent and
 * empty texts for the others.
 */
#include "domain/entities/mention_detail.h"

#include "core/json/json_read.h"

MentionDetail::MentionDetail(QString type, QString targetId, QString displayName)
    : _type(std::move(type))
    , _targetId(std::move(targetId))
    , _displayName(std::move(displayName))
{
}

MentionDetail MentionDetail::fromJson(const QJsonObject &json)
{
    return MentionDetail(json::string(json, QStringLiteral("type"), QStringLiteral("user")),
        json::string(json, QStringLiteral("target_id")), json::string(json, QStringLiteral("display_name")));
}

QJsonObject MentionDetail::toJson() const
{
    return QJsonObject {
        { QStringLiteral("type"), _type },
        { QStringLiteral("target_id"), _targetId },
        { QStringLiteral("display_name"), _displayName },
    };
}

QString MentionDetail::toString() const
{
    // The three-text arg() fills all places in one pass, so a "%2" inside an id or name is left
    // alone.
    return QStringLiteral("MentionDetail(type: %1, targetId: %2, name: %3)").arg(_type, _targetId, _displayName);
}
