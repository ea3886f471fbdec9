/*
 * Answers who exists and who belongs to which space from two in-memory hashes, with addSpace
 * sending unknown ids through addPerson so that a listed member has a person record.
 */
#include "messaging/messaging_directory.h"

namespace messaging_server {

const QStringList &allConversationPermissions()
{
    static const QStringList codes { QStringLiteral("space:create_chat"), QStringLiteral("space:rename_chat"),
        QStringLiteral("space:delete_chat"), QStringLiteral("space:manage_chat_access"),
        QStringLiteral("space:pin_thread"), QStringLiteral("space:manage") };
    return codes;
}

void InMemoryDirectory::addPerson(Person person)
{
    // Must run before the insert, which stores a copy; later changes to the parameter would be
    // lost.
    if (person.username.isEmpty())
        person.username = person.userId;
    _people.insert(person.userId, person);
}

void InMemoryDirectory::addSpace(const QString &spaceId, const QStringList &memberIds)
{
    QStringList &members = _spaces[spaceId];
    for (const QString &id : memberIds) {
        if (!_people.contains(id))
            addPerson(Person { id, id, {}, {}, {}, {}, {}, QStringLiteral("user"), false });
        // Skipping known members keeps the join order: adding a, b and then b, c gives a, b, c.
        if (!members.contains(id))
            members.append(id);
    }
}

void InMemoryDirectory::removeMember(const QString &spaceId, const QString &userId)
{
    _spaces[spaceId].removeAll(userId);
}

void InMemoryDirectory::setDeleted(const QString &userId, bool deleted)
{
    // Only the flag changes: the person stays in _people and in their spaces, and an unknown id is
    // ignored.
    auto it = _people.find(userId);
    if (it != _people.end())
        it->isDeleted = deleted;
}

std::optional<Person> InMemoryDirectory::person(const QString &userId) const
{
    const auto it = _people.constFind(userId);
    return it == _people.constEnd() ? std::nullopt : std::optional<Person>(*it);
}

QStringList InMemoryDirectory::spaceMembers(const QString &spaceId) const
{
    return _spaces.value(spaceId);
}

QSet<QString> InMemoryDirectory::permissions(const QString &, const QString &) const
{
    const QStringList &codes = allConversationPermissions();
    return QSet<QString>(codes.cbegin(), codes.cend());
}

} // namespace messaging_server
