/*
 * Converts reactions and the users behind them between JSON and value objects. A summary reads its
 * users through ReactionUser and writes them back the same way, so the nested form is defined in
 * one place. Both classes gather their values in a Fields struct and move it in at construction.
 */
#include "domain/entities/reaction_summary.h"

#include "core/json/json_read.h"
#include "domain/entities/person_name.h"

#include <QJsonArray>

ReactionUser::ReactionUser(Fields fields)
    : _f(std::move(fields))
{
}

ReactionUser ReactionUser::fromJson(const QJsonObject &json)
{
    Fields f;
    f.userId = json::string(json, QStringLiteral("user_id"));
    f.username = json::string(json, QStringLiteral("username"));
    // Names and avatar may be absent and stay unset, which toJson relies on to leave their keys
    // out.
    f.firstName = json::optionalString(json, QStringLiteral("first_name"));
    f.lastName = json::optionalString(json, QStringLiteral("last_name"));
    f.avatarUrl = json::optionalString(json, QStringLiteral("avatar_url"));
    return ReactionUser(std::move(f));
}

QJsonObject ReactionUser::toJson() const
{
    QJsonObject json {
        { QStringLiteral("user_id"), _f.userId },
        { QStringLiteral("username"), _f.username },
    };
    if (_f.firstName)
        json.insert(QStringLiteral("first_name"), *_f.firstName);
    if (_f.lastName)
        json.insert(QStringLiteral("last_name"), *_f.lastName);
    if (_f.avatarUrl)
        json.insert(QStringLiteral("avatar_url"), *_f.avatarUrl);
    return json;
}

QString ReactionUser::displayName() const
{
    // An empty name counts as missing: with only a last name the result is that name alone,
    // without a leading space.
    return joinedPersonName(_f.firstName, _f.lastName, _f.username);
}

QString ReactionUser::toString() const
{
    return QStringLiteral("ReactionUser(userId: %1, username: %2)").arg(_f.userId, _f.username);
}

ReactionSummary::ReactionSummary(Fields fields)
    : _f(std::move(fields))
{
}

ReactionSummary ReactionSummary::fromJson(const QJsonObject &json)
{
    Fields f;
    f.reactionKey = json::string(json, QStringLiteral("reaction_key"));
    f.reactionValue = json::string(json, QStringLiteral("reaction_value"));
    // The count is taken as sent and not compared with the length of "users", so the two may
    // differ.
    f.count = json::wholeNumber(json, QStringLiteral("count"));
    f.reactedByMe = json::boolean(json, QStringLiteral("reacted_by_me"), false);
    const QList<QJsonObject> users = json::objectList(json, QStringLiteral("users"));
    f.users.reserve(users.size());
    // A user that cannot be read throws out of the loop, and the whole summary is lost with it.
    for (const QJsonObject &user : users)
        f.users.append(ReactionUser::fromJson(user));
    return ReactionSummary(std::move(f));
}

QJsonObject ReactionSummary::toJson() const
{
    // The key is written even when there are no users, as an empty array.
    QJsonArray users;
    for (const ReactionUser &user : _f.users)
        users.append(user.toJson());
    return QJsonObject {
        { QStringLiteral("reaction_key"), _f.reactionKey },
        { QStringLiteral("reaction_value"), _f.reactionValue },
        { QStringLiteral("count"), _f.count },
        { QStringLiteral("reacted_by_me"), _f.reactedByMe },
        { QStringLiteral("users"), users },
    };
}

QString ReactionSummary::toString() const
{
    // The first call fills %1 and %2 together; each later one takes the lowest marker left, so the
    // count must come before the flag.
    return QStringLiteral("ReactionSummary(key: %1, value: %2, count: %3, byMe: %4)")
        .arg(_f.reactionKey, _f.reactionValue)
        .arg(_f.count)
        .arg(_f.reactedByMe ? QStringLiteral("true") : QStringLiteral("false"));
}
