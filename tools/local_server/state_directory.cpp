/*
 * Answers the messaging model's questions about people, space members and permissions by looking
 * them up in the ServerState at each call, with no copy kept between calls.
 */
#include "local_server/state_directory.h"

namespace local_server {

std::optional<messaging_server::Person> StateDirectory::person(const QString &userId) const
{
    const Account *account = _state.account(userId);
    if (!account)
        return std::nullopt;
    return messaging_server::Person { account->userId, account->username, account->firstName, account->lastName,
        account->displayName, account->avatarUrl, account->timezone, account->memberType,
        account->isPendingDeletion() };
}

QStringList StateDirectory::spaceMembers(const QString &spaceId) const
{
    QStringList out;
    if (const Space *space = _state.space(spaceId)) {
        for (const Member &member : space->members)
            out.append(member.userId);
    }
    return out;
}

QSet<QString> StateDirectory::permissions(const QString &spaceId, const QString &userId) const
{
    // An unknown space and a user who is not in it end the same way: member is null and the set is
    // empty.
    const Space *space = _state.space(spaceId);
    const Member *member = space ? space->member(userId) : nullptr;
    if (!member)
        return {};
    if (member->role == QLatin1String("owner") || member->role == QLatin1String("admin")) {
        const QStringList &all = messaging_server::allConversationPermissions();
        return QSet<QString>(all.cbegin(), all.cend());
    }
    // Any role text other than the two above ends here, so an unfamiliar role gets a plain
    // member's rights.
    return { QStringLiteral("space:create_chat"), QStringLiteral("space:pin_thread") };
}

} // namespace local_server
