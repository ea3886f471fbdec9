/*
 * Runs the wait for invitation activation through its use case and hands the outcome to the caller
 * unchanged, storing nothing about it.
 */
#include "presentation/providers/invitation_activation_provider.h"

#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"

InvitationActivationProvider::InvitationActivationProvider(
    std::shared_ptr<WaitForInvitationActivationUseCase> waitForActivation, QObject *parent)
    : QObject(parent)
    , _waitForActivation(std::move(waitForActivation))
{
}

InvitationActivationProvider::~InvitationActivationProvider() = default;

QCoro::Task<VoidResult> InvitationActivationProvider::waitForActivation()
{
    // The wait may outlive the page and this holder with it.
    const std::shared_ptr<WaitForInvitationActivationUseCase> useCase = _waitForActivation;
    // Nothing after this wait touches the holder, so no guard pointer is needed.
    VoidResult result = co_await useCase->execute();
    co_return result;
}

#include "moc_invitation_activation_provider.cpp"
