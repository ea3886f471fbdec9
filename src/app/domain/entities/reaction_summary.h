#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One user behind a reaction. Equal when the user ids are.
class ReactionUser
{
public:
    struct Fields
    {
        QString userId {};
        QString username {};
        std::optional<QString> firstName {};
        std::optional<QString> lastName {};
        std::optional<QString> avatarUrl {};
    };

    ReactionUser() = default;
    explicit ReactionUser(Fields fields);

    // A value of the wrong JSON type throws json::TypeError.
    static ReactionUser fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &userId() const { return _f.userId; }
    const QString &username() const { return _f.username; }
    const std::optional<QString> &firstName() const { return _f.firstName; }
    const std::optional<QString> &lastName() const { return _f.lastName; }
    const std::optional<QString> &avatarUrl() const { return _f.avatarUrl; }

    // The non-empty first and last names joined by a space, else the username.
    QString displayName() const;

    QString toString() const;

    bool operator==(const ReactionUser &other) const { return _f.userId == other._f.userId; }

private:
    Fields _f;
};

// One reaction on a message: its key (as in the reaction palette), the emoji
// shown, the count and whether the user is among the reactors. Equal when
// key, value, count and own flag are; the users take no part.
class ReactionSummary
{
public:
    struct Fields
    {
        QString reactionKey {};
        QString reactionValue {};
        int count = 0;
        bool reactedByMe = false;
        QList<ReactionUser> users {};
    };

    ReactionSummary() = default;
    explicit ReactionSummary(Fields fields);

    // "users" must be a list of objects; a value of the wrong JSON type throws
    // json::TypeError.
    static ReactionSummary fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &reactionKey() const { return _f.reactionKey; }
    const QString &reactionValue() const { return _f.reactionValue; }
    int count() const { return _f.count; }
    bool reactedByMe() const { return _f.reactedByMe; }
    const QList<ReactionUser> &users() const { return _f.users; }
    const Fields &fields() const { return _f; }

    QString toString() const;

    bool operator==(const ReactionSummary &other) const
    {
        return _f.reactionKey == other._f.reactionKey && _f.reactionValue == other._f.reactionValue
            && _f.count == other._f.count && _f.reactedByMe == other._f.reactedByMe;
    }

private:
    Fields _f;
};

inline size_t qHash(const ReactionSummary &reaction, size_t seed = 0)
{
    return qHashMulti(seed, reaction.reactionKey(), reaction.reactionValue(), reaction.count(), reaction.reactedByMe());
}
