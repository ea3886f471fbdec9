#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

// A member of one conversation. Equal when user id, username and role are.
class ConversationMember
{
public:
    struct Fields
    {
        QString userId {};
        QString username {};
        std::optional<QString> firstName {};
        std::optional<QString> lastName {};
        QString role = QStringLiteral("member");
        QString avatarUrl {};
        QString timezone {};
        std::optional<QString> spaceId {};
        QString memberType = QStringLiteral("user");
    };

    ConversationMember() = default;
    explicit ConversationMember(Fields fields);

    // A value of the wrong JSON type throws json::TypeError.
    static ConversationMember fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &userId() const { return _f.userId; }
    const QString &username() const { return _f.username; }
    const std::optional<QString> &firstName() const { return _f.firstName; }
    const std::optional<QString> &lastName() const { return _f.lastName; }
    const QString &role() const { return _f.role; }
    const QString &avatarUrl() const { return _f.avatarUrl; }
    const QString &timezone() const { return _f.timezone; }
    const std::optional<QString> &spaceId() const { return _f.spaceId; }
    const QString &memberType() const { return _f.memberType; }

    // The non-empty first and last names joined by a space, else the username.
    QString displayName() const;
    bool isBot() const { return _f.memberType == QLatin1String("bot"); }

    QString toString() const;

    bool operator==(const ConversationMember &other) const
    {
        return _f.userId == other._f.userId && _f.username == other._f.username && _f.role == other._f.role;
    }

private:
    Fields _f;
};

inline size_t qHash(const ConversationMember &member, size_t seed = 0)
{
    return qHashMulti(seed, member.userId(), member.username(), member.role());
}
