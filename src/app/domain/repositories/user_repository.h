#pragma once

#include "domain/entities/space_tag.h"
#include "domain/entities/user.h"

#include <QCoro/QCoroTask>

// The user requests. Failures are thrown as ApiException kinds.
class UserRepository
{
public:
    virtual ~UserRepository() = default;

    // "user.me": the signed-in user's own full profile.
    [[nodiscard]] virtual QCoro::Task<User> getCurrentUserProfile() = 0;
    // "user.get": another member's profile as seen in a space.
    [[nodiscard]] virtual QCoro::Task<User> getUserPublicProfile(QString spaceId, QString userId) = 0;
    // "user.space_tags": a member's tags and effective permissions in a space.
    [[nodiscard]] virtual QCoro::Task<UserSpaceTagsData> getUserSpaceTags(QString spaceId, QString userId) = 0;
};
