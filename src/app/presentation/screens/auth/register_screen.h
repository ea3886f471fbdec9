#pragma once

#include "presentation/widgets/auth/auth_form.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AuthButton;
class AuthPage;
class AuthProvider;
class AuthTextButton;
class AuthTextField;
class ErrorMessageBanner;
class PasswordField;

// The sign-up form: nickname, e-mail, password and its confirmation. After a
// successful registration it runs `onRegistrationComplete` when given (the
// registration wizard), otherwise it makes the main screen the only page.
class RegisterScreen : public QWidget
{
    Q_OBJECT
public:
    explicit RegisterScreen(
        AuthProvider *auth, std::function<void()> onRegistrationComplete = {}, QWidget *parent = nullptr);
    ~RegisterScreen() override;

    AuthTextField *nicknameField() const { return _nickname; }
    AuthTextField *emailField() const { return _email; }
    PasswordField *passwordField() const { return _password; }
    PasswordField *confirmationField() const { return _confirmation; }
    ErrorMessageBanner *errorBanner() const { return _errorBanner; }
    AuthButton *createButton() const { return _create; }
    AuthTextButton *signInLink() const { return _signIn; }
    AuthPage *page() const { return _page; }

    bool isLoading() const { return _isLoading; }
    bool attemptedSubmit() const { return _attemptedSubmit; }
    std::optional<QString> errorMessage() const { return _errorMessage; }

private:
    void refresh();
    QCoro::Task<> handleRegister();
    void close();
    void openSignIn();

    QPointer<AuthProvider> _auth;
    std::function<void()> _onRegistrationComplete;
    bool _isLoading = false;
    bool _attemptedSubmit = false;
    std::optional<QString> _errorMessage;

    AuthPage *_page = nullptr;
    AuthTextField *_nickname = nullptr;
    AuthTextField *_email = nullptr;
    PasswordField *_password = nullptr;
    PasswordField *_confirmation = nullptr;
    ErrorMessageBanner *_errorBanner = nullptr;
    AuthButton *_create = nullptr;
    AuthTextButton *_signIn = nullptr;
    AuthForm _form;
};
