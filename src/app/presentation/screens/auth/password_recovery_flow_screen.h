/*
 * Declares a recovery screen that keeps its whole progress in a few plain fields, apart from the
 * widgets that show them. Private handlers change those fields and refresh() carries them over to
 * the widgets, while the public getters give a read-only look at the state and hand out the
 * widgets. The screen owns its provider; the widgets are held as raw pointers.
 */
#pragma once

#include "presentation/widgets/auth/auth_form.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class AuthButton;
class AuthPage;
class AuthTextButton;
class AuthTextField;
class ErrorMessageBanner;
class PasswordField;
class PasswordRecoveryProvider;
class PinCodeInput;
class QLabel;
class QStackedLayout;
class Timer;

// The steps run in this order. The second can go back to the first; success has no step after or
// back.
enum class PasswordRecoveryFlowState { enterEmail, enterPinAndPassword, success };

// Sets a new password for a user who is not signed in, with a 4-digit code
// mailed to the account's address: the address, then the code with the new
// password, then a confirmation. The requests go through its own recovery holder.
class PasswordRecoveryFlowScreen : public QWidget
{
    Q_OBJECT
public:
    // Counted down by one per timer tick, at one tick a second.
    static constexpr int kResendCooldownSeconds = 60;

    // Takes ownership of `recovery`, which must not be null, since the requests call it without a
    // check.
    explicit PasswordRecoveryFlowScreen(std::unique_ptr<PasswordRecoveryProvider> recovery, QWidget *parent = nullptr);
    // Defined in the .cpp, where PasswordRecoveryProvider is complete; unique_ptr needs the full
    // type to delete it.
    ~PasswordRecoveryFlowScreen() override;

    // The text shown for a failure's message.
    static QString mapErrorMessage(const QString &message);

    PasswordRecoveryFlowState step() const { return _step; }
    QString confirmedEmail() const { return _confirmedEmail; }
    std::optional<QString> errorText() const { return _error; }
    bool isLoading() const { return _loading; }
    bool isResending() const { return _resending; }
    int remainingCooldown() const { return _remainingCooldown; }
    bool isSubmitted() const { return _submitted; }

    AuthPage *emailPage() const { return _emailPage; }
    AuthTextField *emailField() const { return _email; }
    ErrorMessageBanner *emailErrorBanner() const { return _emailError; }
    AuthButton *sendButton() const { return _send; }

    AuthPage *pinPage() const { return _pinPage; }
    QLabel *pinText() const { return _pinText; }
    PinCodeInput *pinInput() const { return _pin; }
    PasswordField *newPasswordField() const { return _newPassword; }
    PasswordField *confirmationField() const { return _confirmation; }
    ErrorMessageBanner *pinErrorBanner() const { return _pinError; }
    AuthButton *resetButton() const { return _reset; }
    AuthTextButton *resendLink() const { return _resend; }

    AuthPage *successPage() const { return _successPage; }
    AuthButton *signInButton() const { return _signIn; }

private:
    void buildEmailStep();
    void buildPinAndPasswordStep();
    void buildSuccessStep();
    void refresh();

    QCoro::Task<> handleSendPin();
    QCoro::Task<> handleResendPin();
    QCoro::Task<> handleResetPassword();
    void startResendCooldown();
    void onCooldownTick();
    void goBackToEmail();
    void navigateToLogin();
    void closePage();

    std::unique_ptr<PasswordRecoveryProvider> _recovery;

    PasswordRecoveryFlowState _step = PasswordRecoveryFlowState::enterEmail;
    // Set only when a code request succeeded; later requests use it instead of the field's text.
    // Going back keeps it until the next success.
    QString _confirmedEmail;
    // One error for both input steps; empty means no banner. Starting a request or changing the
    // step clears it.
    std::optional<QString> _error;
    // True during the first code request and during the reset; it also blocks going back.
    bool _loading = false;
    // Separate from _loading, so that asking for another code locks just the resend link.
    bool _resending = false;
    // Seconds until another code may be requested, from kResendCooldownSeconds down to 0, where 0
    // permits it.
    int _remainingCooldown = 0;
    // Set by a reset attempt with a full code, even if the passwords then fail their checks;
    // cleared on going back.
    bool _submitted = false;
    Timer *_cooldownTimer = nullptr;

    QStackedLayout *_stack = nullptr;

    AuthPage *_emailPage = nullptr;
    AuthTextField *_email = nullptr;
    ErrorMessageBanner *_emailError = nullptr;
    AuthButton *_send = nullptr;
    AuthForm _emailForm;

    AuthPage *_pinPage = nullptr;
    QLabel *_pinText = nullptr;
    PinCodeInput *_pin = nullptr;
    PasswordField *_newPassword = nullptr;
    PasswordField *_confirmation = nullptr;
    ErrorMessageBanner *_pinError = nullptr;
    AuthButton *_reset = nullptr;
    AuthTextButton *_resend = nullptr;
    AuthForm _passwordForm;

    AuthPage *_successPage = nullptr;
    AuthButton *_signIn = nullptr;
};
