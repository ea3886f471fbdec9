#pragma once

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
};
