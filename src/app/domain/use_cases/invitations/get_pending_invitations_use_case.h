/*
 * Declares the use case that fetches pending invitations; it takes no input, so there is nothing
 * to check before the repository is asked.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/entities/pending_invitation.h"
#include "domain/repositories/pending_invitations_repository.h"

#include <QList>
#include <QCoro/QCoroTask>

#include <memory>

// The e-mail invitations waiting for the signed-in user. Never throws.
class GetPendingInvitationsUseCase
{
public:
    explicit GetPendingInvitationsUseCase(std::shared_ptr<PendingInvitationsRepository> repository);
    // Virtual, like execute, so a subclass can replace the behaviour and be deleted through this
    // type.
    virtual ~GetPendingInvitationsUseCase() = default;

    virtual QCoro::Task<Result<QList<PendingInvitation>>> execute();

private:
    std::shared_ptr<PendingInvitationsRepository> _repository;
};
