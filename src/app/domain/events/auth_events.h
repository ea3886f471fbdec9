#pragma once

#include "core/events/app_event.h"
#include "domain/entities/pending_invitation.h"
#include "domain/entities/user.h"

#include <QList>

// The invitation check after a sign-in or registration has ended; an empty
// list also when the check failed.
class InvitationsCheckedEvent final : public AppEvent
{
    QV_EVENT(InvitationsCheckedEvent)
public:
    explicit InvitationsCheckedEvent(QList<PendingInvitation> invitations)
        : _invitations(std::move(invitations))
    {
    }

    const QList<PendingInvitation> &invitations() const { return _invitations; }
    bool hasInvitations() const { return !_invitations.isEmpty(); }

    QString toString() const override
    {
        return QStringLiteral("InvitationsCheckedEvent(invitations: %1)").arg(_invitations.size());
    }

private:
    QList<PendingInvitation> _invitations;
};

class RegistrationCompletedEvent final : public AppEvent
{
    QV_EVENT(RegistrationCompletedEvent)
public:
    RegistrationCompletedEvent(User user, bool hasPendingInvitations)
        : _user(std::move(user))
        , _hasPendingInvitations(hasPendingInvitations)
    {
    }

    const User &user() const { return _user; }
    bool hasPendingInvitations() const { return _hasPendingInvitations; }

    QString toString() const override
    {
        return QStringLiteral("RegistrationCompletedEvent(userId: %1, hasPendingInvitations: %2)")
            .arg(_user.userId(), _hasPendingInvitations ? QStringLiteral("true") : QStringLiteral("false"));
    }

private:
    User _user;
    bool _hasPendingInvitations;
};

// The user, already marked verified.
class EmailVerifiedEvent final : public AppEvent
{
    QV_EVENT(EmailVerifiedEvent)
public:
    explicit EmailVerifiedEvent(User user)
        : _user(std::move(user))
    {
    }

    const User &user() const { return _user; }

    QString toString() const override { return QStringLiteral("EmailVerifiedEvent(userId: %1)").arg(_user.userId()); }

private:
    User _user;
};

// Sent at the end of every sign-out.
class AuthSessionClearedEvent final : public AppEvent
{
    QV_EVENT(AuthSessionClearedEvent)
public:
    QString toString() const override { return QStringLiteral("AuthSessionClearedEvent()"); }
};
