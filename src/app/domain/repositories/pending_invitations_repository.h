#pragma once

#include "domain/entities/pending_invitation.h"

#include <QList>
#include <QCoro/QCoroTask>

// The e-mail invitations waiting for the signed-in user. Failures are thrown
// as ApiException kinds.
class PendingInvitationsRepository
{
public:
    virtual ~PendingInvitationsRepository() = default;

    [[nodiscard]] virtual QCoro::Task<QList<PendingInvitation>> getPendingInvitations() = 0;
};
