/*
 * Reads a conversation member from JSON, writes it back and picks the name to show for it.
 * fromJson fills a Fields value and moves it into the constructor; there are no setters, so a
 * changed member is built anew. toJson uses the same keys as fromJson, so a written member can be
 * read again.
 */
#include "domain/entities/conversation_member.h"

#include "core/json/json_read.h"
#include "domain/entities/person_name.h"

ConversationMember::ConversationMember(Fields fields)
    : _f(std::move(fields))
{
}

ConversationMember ConversationMember::fromJson(const QJsonObject &json)
{
    Fields f;
    f.userId = json::string(json, QStringLiteral("user_id"));
    f.username = json::string(json, QStringLiteral("username"));
    f.firstName = json::optionalString(json, QStringLiteral("first_name"));
    f.lastName = json::optionalString(json, QStringLiteral("last_name"));
    f.role = json::string(json, QStringLiteral("role"), QStringLiteral("member"));
    f.avatarUrl = json::string(json, QStringLiteral("avatar_url"));
    f.timezone = json::string(json, QStringLiteral("timezone"));
    f.spaceId = json::optionalString(json, QStringLiteral("space_id"));
    f.memberType = json::string(json, QStringLiteral("member_type"));
    // An empty text counts as no type here, so "member_type": "" becomes "user" just as a missing
    // key does.
    if (f.memberType.isEmpty())
        f.memberType = QStringLiteral("user");
    return ConversationMember(std::move(f));
}

QJsonObject ConversationMember::toJson() const
{
    QJsonObject json { { QStringLiteral("user_id"), _f.userId }, { QStringLiteral("username"), _f.username } };
    // The optional texts are written only when set, so none stays a missing key; a name that is
    // set but empty is still written as "".
    if (_f.firstName)
        json.insert(QStringLiteral("first_name"), *_f.firstName);
    if (_f.lastName)
        json.insert(QStringLiteral("last_name"), *_f.lastName);
    json.insert(QStringLiteral("role"), _f.role);
    json.insert(QStringLiteral("avatar_url"), _f.avatarUrl);
    json.insert(QStringLiteral("timezone"), _f.timezone);
    if (_f.spaceId)
        json.insert(QStringLiteral("space_id"), *_f.spaceId);
    json.insert(QStringLiteral("member_type"), _f.memberType);
    return json;
}

QString ConversationMember::displayName() const
{
    return joinedPersonName(_f.firstName, _f.lastName, _f.username);
}

QString ConversationMember::toString() const
{
    // The three texts go into one arg() call, which replaces all places in one pass, so a username
    // containing "%3" is not filled in again.
    return QStringLiteral("ConversationMember(userId: %1, username: %2, role: %3)")
        .arg(_f.userId, _f.username, _f.role);
}
