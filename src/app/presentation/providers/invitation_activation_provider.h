#pragma once

#include "core/errors/result.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

class WaitForInvitationActivationUseCase;

// The wait of a new account's registration page for the server to accept the
// account's pending e-mail invitations. Failures come back as the use case
// gives them, returned or thrown.
class InvitationActivationProvider : public QObject
{
    Q_OBJECT
public:
    explicit InvitationActivationProvider(
        std::shared_ptr<WaitForInvitationActivationUseCase> waitForActivation, QObject *parent = nullptr);
    ~InvitationActivationProvider() override;

    [[nodiscard]] QCoro::Task<VoidResult> waitForActivation();

private:
    std::shared_ptr<WaitForInvitationActivationUseCase> _waitForActivation;
};
