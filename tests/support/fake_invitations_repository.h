#pragma once

#include "domain/repositories/pending_invitations_repository.h"
#include "virtual_clock.h"

#include <QList>

#include <exception>

// Pending invitations the test lists; every call first yields to the event
// loop once.
class FakeInvitationsRepository : public PendingInvitationsRepository
{
public:
    QList<PendingInvitation> invitations;
    std::exception_ptr throws;
    int calls = 0;

    QCoro::Task<QList<PendingInvitation>> getPendingInvitations() override
    {
        co_await yieldOnce();
        ++calls;
        if (throws)
            std::rethrow_exception(throws);
        co_return QList<PendingInvitation>(invitations);
    }
};
