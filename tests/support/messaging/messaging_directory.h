#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Who exists and who belongs to which space, as the messaging model sees it.
// The fake server keeps its own (InMemoryDirectory); the local server answers
// from its accounts and spaces.
namespace messaging_server {

struct Person
{
    QString userId;
    QString username;
    QString firstName;
    QString lastName;
    QString displayName;
    QString avatarUrl;
    QString timezone;
    QString memberType = QStringLiteral("user"); // "user" or "bot"
    bool isDeleted = false;
};

class Directory
{
public:
    virtual ~Directory() = default;

    virtual std::optional<Person> person(const QString &userId) const = 0;
    // The members of a space in the order they joined; empty for an unknown space.
    virtual QStringList spaceMembers(const QString &spaceId) const = 0;
    // The permission codes a member holds in a space.
    virtual QSet<QString> permissions(const QString &spaceId, const QString &userId) const = 0;

    bool isSpaceMember(const QString &spaceId, const QString &userId) const
    {
        return !userId.isEmpty() && spaceMembers(spaceId).contains(userId);
    }
};

// Every conversation permission the model checks.
const QStringList &allConversationPermissions();

class InMemoryDirectory final : public Directory
{
public:
    // Adds or replaces a person; an empty username becomes the user id.
    void addPerson(Person person);
    // Adds the space (or more members to it); unknown ids become people
    // named after their id.
    void addSpace(const QString &spaceId, const QStringList &memberIds);
    void removeMember(const QString &spaceId, const QString &userId);
    void setDeleted(const QString &userId, bool deleted);

    std::optional<Person> person(const QString &userId) const override;
    QStringList spaceMembers(const QString &spaceId) const override;
    // Everyone holds every conversation permission here; Model narrows it per user.
    QSet<QString> permissions(const QString &spaceId, const QString &userId) const override;

private:
    QHash<QString, Person> _people;
    QHash<QString, QStringList> _spaces;
};

} // namespace messaging_server
