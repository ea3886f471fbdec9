#pragma once

#include "presentation/widgets/auth/auth_form.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AuthButton;
class AuthPage;
class AuthProvider;
class AuthTextButton;
class AuthTextField;
class ErrorMessageBanner;
class PasswordField;

// The sign-in form. Leads to password recovery and to the sign-up form; an
// account the server reports as pending deletion is offered for restore.
class LoginScreen : public QWidget
{
    Q_OBJECT
public:
    explicit LoginScreen(AuthProvider *auth, QWidget *parent = nullptr);
    ~LoginScreen() override;

    AuthTextField *emailField() const { return _email; }
    PasswordField *passwordField() const { return _password; }
    AuthTextButton *forgotPasswordLink() const { return _forgot; }
    ErrorMessageBanner *errorBanner() const { return _errorBanner; }
    AuthButton *signInButton() const { return _signIn; }
    AuthTextButton *registerLink() const { return _register; }
    AuthPage *page() const { return _page; }

    bool isLoading() const { return _isLoading; }
    std::optional<QString> errorMessage() const { return _errorMessage; }

private:
    void refresh();
    QCoro::Task<> handleLogin();
    void enterSignedInPart();
    void close();
    void openPasswordRecovery();
    void openRegistration();

    QPointer<AuthProvider> _auth;
    bool _isLoading = false;
    std::optional<QString> _errorMessage;

    AuthPage *_page = nullptr;
    AuthTextField *_email = nullptr;
    PasswordField *_password = nullptr;
    AuthTextButton *_forgot = nullptr;
    ErrorMessageBanner *_errorBanner = nullptr;
    AuthButton *_signIn = nullptr;
    AuthTextButton *_register = nullptr;
    AuthForm _form;
};
