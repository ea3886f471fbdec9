#include "domain/entities/space_member.h"

#include "core/utils/date_time_parser.h"
#include "domain/entities/space_json.h"

using namespace space_json;

SpaceMember::SpaceMember(Fields fields)
    : _f(std::move(fields))
{
    if (_f.memberType.isEmpty())
        _f.memberType = QStringLiteral("user");
}

SpaceMember SpaceMember::fromJson(const QJsonObject &json)
{
    Fields f;
    f.userId = text(json, QStringLiteral("user_id"));
    f.username = text(json, QStringLiteral("username"), QStringLiteral("Unknown"));
    f.role = text(json, QStringLiteral("role"), QStringLiteral("member"));
    f.joinedAt = DateTimeParser::parse(json.value(QStringLiteral("joined_at")).toVariant());
    f.firstName = text(json, QStringLiteral("first_name"));
    f.lastName = text(json, QStringLiteral("last_name"));
    f.serverDisplayName = text(json, QStringLiteral("display_name"));
    f.timezone = text(json, QStringLiteral("timezone"));
    f.avatarUrl = text(json, QStringLiteral("avatar_url"));
    f.memberType = text(json, QStringLiteral("member_type"), QStringLiteral("user"));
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
        return _f.serverDisplayName;
    const QString fullName = (_f.firstName + QLatin1Char(' ') + _f.lastName).trimmed();
    if (!fullName.isEmpty())
        return fullName;
    return _f.username;
}

QString SpaceMember::toString() const
{
    return QStringLiteral("SpaceMember(userId: %1, username: %2, role: %3)").arg(_f.userId, _f.username, _f.role);
}
