#pragma once

#include "core/events/app_event.h"
#include "domain/entities/pending_invitation.h"
#include "domain/entities/user.h"

#include <QList>

// The invitation check after a sign-in or registration has ended; an empty
// list also when the check failed.
struct InvitationsCheckedEvent
{
    QList<PendingInvitation> invitations;

    bool hasInvitations() const { return !invitations.isEmpty(); }
};

inline QString textForm(const InvitationsCheckedEvent &event)
{
    return QStringLiteral("InvitationsCheckedEvent(invitations: %1)").arg(event.invitations.size());
}

struct RegistrationCompletedEvent
{
    User user;
    bool hasPendingInvitations = false;
};

inline QString textForm(const RegistrationCompletedEvent &event)
{
    return QStringLiteral("RegistrationCompletedEvent(userId: %1, hasPendingInvitations: %2)")
        .arg(event.user.userId(), event.hasPendingInvitations ? QStringLiteral("true") : QStringLiteral("false"));
}

// The user, already marked verified.
struct EmailVerifiedEvent
{
    User user;
};

inline QString textForm(const EmailVerifiedEvent &event)
{
    return QStringLiteral("EmailVerifiedEvent(userId: %1)").arg(event.user.userId());
}

// Sent at the end of every sign-out.
struct AuthSessionClearedEvent
{
};

inline QString textForm(const AuthSessionClearedEvent &)
{
    return QStringLiteral("AuthSessionClearedEvent()");
}
