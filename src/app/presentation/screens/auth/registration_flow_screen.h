#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AuthProvider;
class QStackedLayout;
class SpacesProvider;
class WaitForInvitationActivationUseCase;

enum class RegistrationFlowState { registration, emailVerification, waitingForInvitations, loadingSpaces };

// The registration wizard: the sign-up form, the e-mail verification, a wait
// for the activation of e-mail invitations when there were any, the loading
// of the spaces, and then the main screen as the only page.
class RegistrationFlowScreen : public QWidget
{
    Q_OBJECT
public:
    // Anything not given is looked up in the service registry when needed.
    explicit RegistrationFlowScreen(AuthProvider *auth = nullptr, SpacesProvider *spaces = nullptr,
        std::shared_ptr<WaitForInvitationActivationUseCase> waitForInvitations = nullptr, QWidget *parent = nullptr);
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
    SpacesProvider *spacesProvider();

    QPointer<AuthProvider> _auth;
    QPointer<SpacesProvider> _spaces;
    std::shared_ptr<WaitForInvitationActivationUseCase> _waitForInvitations;

    RegistrationFlowState _step = RegistrationFlowState::registration;
    std::optional<QString> _errorText;

    QStackedLayout *_stack = nullptr;
    QPointer<QWidget> _stepPage;
};
