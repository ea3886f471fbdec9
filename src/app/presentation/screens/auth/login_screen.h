#pragma once

#include "presentation/screens/auth/auth_card_screen.h"

class AuthTextField;
class PasswordField;

// The sign-in form. Leads to password recovery and to the sign-up form; an
// account the server reports as pending deletion is offered for restore.
class LoginScreen : public AuthCardScreen
{
    Q_OBJECT
public:
    explicit LoginScreen(AuthProvider &auth, QWidget *parent = nullptr);
    ~LoginScreen() override;

    AuthTextField *emailField() const { return _email; }
    PasswordField *passwordField() const { return _password; }
    AuthTextButton *forgotPasswordLink() const { return _forgot; }
    AuthButton *signInButton() const { return submitButton(); }
    AuthTextButton *registerLink() const { return footerLinkButton(); }

private:
    void refresh() override;
    QCoro::Task<> send(AuthProvider &auth) override;
    void close() override;
    void openOtherForm() override;
    void enterSignedInPart();
    void openPasswordRecovery();

    AuthTextField *_email = nullptr;
    PasswordField *_password = nullptr;
    AuthTextButton *_forgot = nullptr;
};
