#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AuthButton;
class AuthPage;
class AuthProvider;
class EmailVerificationProvider;
class AuthTextButton;
class AuthTextField;
class PinCodeInput;
class QLabel;
class QStackedLayout;
class Spinner;

// The page on which a signed-in user confirms the account's e-mail address
// with the 4-digit code the server sent. The user can ask for a new code,
// change the address and, where the caller allows it, skip the step.
// Completion runs `onVerified` once; without it the page closes itself when
// there is a page below it.
class EmailVerificationScreen : public QWidget
{
    Q_OBJECT
public:
    EmailVerificationScreen(std::function<void()> onVerified, bool allowSkip, AuthProvider &auth,
        EmailVerificationProvider &verification, QWidget *parent = nullptr);
    ~EmailVerificationScreen() override;

    PinCodeInput *pinInput() const { return _pin; }
    AuthButton *confirmButton() const { return _confirm; }
    QLabel *sentToLabel() const { return _sentTo; }
    QLabel *errorLabel() const { return _errorLabel; }
    AuthTextButton *changeEmailLink() const { return _changeEmail; }
    AuthTextButton *resendLink() const { return _resend; }
    AuthTextButton *skipLink() const { return _skip; }
    AuthPage *page() const { return _page; }

    bool isBusy() const { return _busy; }
    bool isResending() const { return _resending; }
    bool isCompleted() const { return _completed; }
    std::optional<QString> errorText() const { return _error; }
    // Only the progress indicator is shown (the address is already confirmed).
    bool isShowingProgressOnly() const;
    // The field of the open change-address dialog, if any.
    AuthTextField *newEmailField() const;

private:
    void refresh();
    QCoro::Task<> verifyEmail();
    void completeVerificationFlow();
    QCoro::Task<> resendVerification();
    QCoro::Task<> showUpdateEmailDialog();
    QCoro::Task<> updateUserEmail();
    void skipVerification();

    AuthProvider &_auth;
    EmailVerificationProvider &_verification;
    std::function<void()> _onVerified;
    bool _allowSkip = false;

    bool _busy = false;
    bool _resending = false;
    bool _completed = false;
    std::optional<QString> _error;
    std::optional<QString> _pendingNewEmail;

    QStackedLayout *_stack = nullptr;
    QWidget *_progressPage = nullptr;
    AuthPage *_page = nullptr;
    QLabel *_icon = nullptr;
    QLabel *_sentTo = nullptr;
    PinCodeInput *_pin = nullptr;
    AuthButton *_confirm = nullptr;
    QLabel *_errorLabel = nullptr;
    AuthTextButton *_changeEmail = nullptr;
    AuthTextButton *_resend = nullptr;
    AuthTextButton *_skip = nullptr;
    QPointer<AuthTextField> _newEmailField;
};
