#pragma once

#include "domain/entities/space.h"
#include "domain/entities/space_invite_link.h"

#include <QString>
#include <QStringList>

// The "space." frames, as the server event stream decodes them.
namespace server {

struct SpaceCreated
{
    Space space;
};

struct SpaceUpdated
{
    Space space;
};

struct SpaceAvatarVariantsReady
{
    QString spaceId;
};

struct SpaceInvitationsAccepted
{
    int acceptedCount = 0;
    QStringList spaceIds;
};

struct SpaceMemberJoined
{
    QString spaceId;
    QString requestId;
    QString joinType;
};

struct SpaceInvitationReceived
{
    QString spaceId;
    QString inviterId;
    QString spaceName;
};

struct SpaceInviteLinkCreated
{
    SpaceInviteLink link;
};

struct SpaceInviteLinkUpdated
{
    SpaceInviteLink link;
};

struct SpaceInviteLinkUsed
{
    QString spaceId;
    QString linkId;
    QString requestId;
};

struct SpaceInviteLinkRevoked
{
    QString spaceId;
    QString linkId;
};

struct SpaceJoinRequested
{
    QString spaceId;
    QString linkId;
    QString requestId;
    QString userId;
    QString displayName;
};

struct SpaceJoinApproved
{
    QString spaceId;
    QString requestId;
};

struct SpaceJoinRejected
{
    QString spaceId;
    QString requestId;
    QString reason;
    QString reasonCode;
};

struct SpaceAllowInviteLinksUpdated
{
    QString spaceId;
    bool allowInviteLinks = true;
};

// A space's tags or their members changed; the space id is empty when the
// frame named none as text.
struct SpaceTagsUpdated
{
    QString spaceId;
};

} // namespace server
