#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AuthProvider;
class EmailVerificationProvider;
class InvitationActivationProvider;
class QStackedLayout;
class SpacesProvider;

enum class RegistrationFlowState { registration, emailVerification, waitingForInvitations, loadingSpaces };

// The registration wizard: the sign-up form, the e-mail verification, a wait
// for the activation of e-mail invitations when there were any, the loading
// of the spaces, and then the main screen as the only page.
class RegistrationFlowScreen : public QWidget
{
    Q_OBJECT
public:
    RegistrationFlowScreen(AuthProvider &auth, EmailVerificationProvider &verification, SpacesProvider &spaces,
        std::unique_ptr<InvitationActivationProvider> invitations, QWidget *parent = nullptr);
    ~RegistrationFlowScreen() override;

    RegistrationFlowState step() const { return _step; }
    std::optional<QString> errorText() const { return _errorText; }
    // The page of the current step.
    QWidget *stepPage() const { return _stepPage; }

private:
    void setStep(RegistrationFlowState step);
    void showStep();
    void checkInitialState();
    void handleRegistrationComplete();
    QCoro::Task<> handleEmailVerificationComplete();
    QCoro::Task<> waitForInvitationActivation();
    QCoro::Task<> loadSpacesAndComplete();
    QCoro::Task<bool> loadSpaces();

    AuthProvider &_auth;
    EmailVerificationProvider &_verification;
    SpacesProvider &_spaces;
    std::unique_ptr<InvitationActivationProvider> _invitations;

    RegistrationFlowState _step = RegistrationFlowState::registration;
    std::optional<QString> _errorText;

    QStackedLayout *_stack = nullptr;
    QPointer<QWidget> _stepPage;
};
