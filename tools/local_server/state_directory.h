#pragma once

#include "local_server/server_state.h"
#include "messaging/messaging_directory.h"

namespace local_server {

// The messaging model's view of the accounts and spaces: people are the
// accounts, and a member's role decides the conversation permissions
// (owners and admins hold all of them, members may create conversations
// and pin threads).
class StateDirectory final : public messaging_server::Directory
{
public:
    explicit StateDirectory(const ServerState &state)
        : _state(state)
    {
    }

    std::optional<messaging_server::Person> person(const QString &userId) const override;
    QStringList spaceMembers(const QString &spaceId) const override;
    QSet<QString> permissions(const QString &spaceId, const QString &userId) const override;

private:
    const ServerState &_state;
};

} // namespace local_server
