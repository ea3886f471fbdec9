#pragma once

#include "core/events/app_event.h"
#include "domain/entities/user.h"

// The signed-in user's profile as reloaded after the user saved it.
class ProfileUpdatedEvent final : public AppEvent
{
    QV_EVENT(ProfileUpdatedEvent)
public:
    explicit ProfileUpdatedEvent(User user)
        : _user(std::move(user))
    {
    }

    const User &user() const { return _user; }

    QString toString() const override { return QStringLiteral("ProfileUpdatedEvent(userId: %1)").arg(_user.userId()); }

private:
    User _user;
};
