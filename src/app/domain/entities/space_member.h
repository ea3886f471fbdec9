/*
 * Holds one space member as a value whose identity is the user id alone. Equality and both hash
 * functions use that id, so the type works as a key in Qt and standard hash containers, and all
 * three must change together.
 */
#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

// A member of a space. Two members are equal when their user ids are.
class SpaceMember
{
public:
    struct Fields
    {
        QString userId {};
        QString username = QStringLiteral("Unknown");
        QString role = QStringLiteral("member"); // "owner", "admin", "member"
        QDateTime joinedAt {};
        QString firstName {};
        QString lastName {};
        QString serverDisplayName {};
        QString timezone {};
        QString avatarUrl {};
        QString memberType = QStringLiteral("user"); // "user" or "bot"
    };

    // Skips the constructor below and relies on the initializers in Fields, which already set the
    // member type.
    SpaceMember() = default;
    explicit SpaceMember(Fields fields);

    // Lenient like Space::fromJson.
    static SpaceMember fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &userId() const { return _f.userId; }
    const QString &username() const { return _f.username; }
    const QString &role() const { return _f.role; }
    const QDateTime &joinedAt() const { return _f.joinedAt; }
    const QString &firstName() const { return _f.firstName; }
    const QString &lastName() const { return _f.lastName; }
    const QString &serverDisplayName() const { return _f.serverDisplayName; }
    const QString &timezone() const { return _f.timezone; }
    const QString &avatarUrl() const { return _f.avatarUrl; }
    const QString &memberType() const { return _f.memberType; }
    const Fields &fields() const { return _f; }

    // The server's display name, else "first last", else the username.
    QString displayName() const;
    bool isBot() const { return _f.memberType == QLatin1String("bot"); }
    // True when either part is set, so one name is enough.
    bool hasFullName() const { return !_f.firstName.isEmpty() || !_f.lastName.isEmpty(); }

    QString toString() const;

    // Members with the same id but different roles or names compare equal, so this cannot detect a
    // changed profile; compare fields() values for that. Two default members are equal too, as
    // both ids are empty.
    bool operator==(const SpaceMember &other) const { return _f.userId == other._f.userId; }

private:
    Fields _f;
};

// Hashes exactly what operator== compares; adding another field would give equal members different
// hashes and break lookups.
inline size_t qHash(const SpaceMember &member, size_t seed = 0)
{
    return qHash(member.userId(), seed);
}

// Lets std::unordered_set and std::unordered_map take members as keys, reusing the Qt hash with
// its default seed.
template <> struct std::hash<SpaceMember>
{
    size_t operator()(const SpaceMember &member) const noexcept { return qHash(member.userId()); }
};
