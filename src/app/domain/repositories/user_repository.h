#pragma once

#include "domain/entities/space_tag.h"
#include "domain/entities/user.h"

#include <QCoro/QCoroTask>

#include <optional>

// A saved profile: the server's success flag and the new avatar's address.
// Callers reload the profile instead of reading these.
struct UpdateProfileResult
{
    bool success = true;
    std::optional<QString> avatarUrl;
};

// The user requests. Failures are thrown as ApiException kinds.
class UserRepository
{
public:
    virtual ~UserRepository() = default;

    // "user.me": the signed-in user's own full profile.
    [[nodiscard]] virtual QCoro::Task<User> getCurrentUserProfile() = 0;
    // "user.get": another member's profile as seen in a space.
    [[nodiscard]] virtual QCoro::Task<User> getUserPublicProfile(QString spaceId, QString userId) = 0;
    // "user.update_profile": the three texts always (empty ones too), the
    // avatar's file id only when given.
    [[nodiscard]] virtual QCoro::Task<UpdateProfileResult> updateProfile(
        std::optional<QString> avatarFileId, QString firstName, QString lastName, QString timeZone)
        = 0;
    // "user.space_tags": a member's tags and effective permissions in a space.
    [[nodiscard]] virtual QCoro::Task<UserSpaceTagsData> getUserSpaceTags(QString spaceId, QString userId) = 0;
};
