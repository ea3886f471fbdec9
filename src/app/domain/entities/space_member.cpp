/*
 * Builds space members from server JSON, writes them back under the same keys and picks the name
 * to show. Reading fills a Fields value and hands it to the constructor, which settles the member
 * type, so members built directly from Fields get the same treatment.
 */
#include "domain/entities/space_member.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"
#include "core/utils/display_text.h"

SpaceMember::SpaceMember(Fields fields)
    : _f(std::move(fields))
{
    // Catches an empty type, which the key's own default may not cover, so isBot() and toJson()
    // work with a filled value.
    if (_f.memberType.isEmpty())
        _f.memberType = QStringLiteral("user");
}

SpaceMember SpaceMember::fromJson(const QJsonObject &json)
{
    Fields f;
    f.userId = json::string(json, QStringLiteral("user_id"));
    f.username = json::string(json, QStringLiteral("username"), QStringLiteral("Unknown"));
    f.role = json::string(json, QStringLiteral("role"), QStringLiteral("member"));
    f.joinedAt = DateTimeParser::parse(json.value(QStringLiteral("joined_at")).toVariant());
    // Names are stored unprocessed; displayText is applied only in displayName(), so toJson()
    // returns the texts as they were read.
    f.firstName = json::string(json, QStringLiteral("first_name"));
    f.lastName = json::string(json, QStringLiteral("last_name"));
    f.serverDisplayName = json::string(json, QStringLiteral("display_name"));
    f.timezone = json::string(json, QStringLiteral("timezone"));
    f.avatarUrl = json::string(json, QStringLiteral("avatar_url"));
    f.memberType = json::string(json, QStringLiteral("member_type"), QStringLiteral("user"));
    return SpaceMember(std::move(f));
}

QJsonObject SpaceMember::toJson() const
{
    return QJsonObject {
        { QStringLiteral("user_id"), _f.userId },
        { QStringLiteral("username"), _f.username },
        { QStringLiteral("role"), _f.role },
        { QStringLiteral("joined_at"), _f.joinedAt.toString(Qt::ISODateWithMs) },
        { QStringLiteral("first_name"), _f.firstName },
        { QStringLiteral("last_name"), _f.lastName },
        { QStringLiteral("display_name"), _f.serverDisplayName },
        { QStringLiteral("timezone"), _f.timezone },
        { QStringLiteral("avatar_url"), _f.avatarUrl },
        { QStringLiteral("member_type"), _f.memberType },
    };
}

QString SpaceMember::displayName() const
{
    if (!_f.serverDisplayName.isEmpty())
        return displayText(_f.serverDisplayName);
    // Trimming removes the joining space when one part is missing: "Ann" and "" give "Ann", and
    // two empty parts give an empty text, which leads to the username.
    const QString fullName = (_f.firstName + QLatin1Char(' ') + _f.lastName).trimmed();
    if (!fullName.isEmpty())
        return displayText(fullName);
    return displayText(_f.username);
}

QString SpaceMember::toString() const
{
    return QStringLiteral("SpaceMember(userId: %1, username: %2, role: %3)").arg(_f.userId, _f.username, _f.role);
}
