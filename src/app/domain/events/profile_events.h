#pragma once

#include "core/events/app_event.h"
#include "domain/entities/user.h"

// The signed-in user's profile as reloaded after the user saved it.
struct ProfileUpdatedEvent
{
    User user;
};

inline QString textForm(const ProfileUpdatedEvent &event)
{
    return QStringLiteral("ProfileUpdatedEvent(userId: %1)").arg(event.user.userId());
}
