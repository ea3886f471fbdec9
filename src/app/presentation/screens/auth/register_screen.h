#pragma once

#include "presentation/screens/auth/auth_card_screen.h"

#include <functional>

class AuthTextField;
class PasswordField;

// The sign-up form: nickname, e-mail, password and its confirmation. After a
// successful registration it runs `onRegistrationComplete` when given (the
// registration wizard), otherwise it makes the main screen the only page.
class RegisterScreen : public AuthCardScreen
{
    Q_OBJECT
public:
    explicit RegisterScreen(
        AuthProvider &auth, std::function<void()> onRegistrationComplete = {}, QWidget *parent = nullptr);
    ~RegisterScreen() override;

    AuthTextField *nicknameField() const { return _nickname; }
    AuthTextField *emailField() const { return _email; }
    PasswordField *passwordField() const { return _password; }
    PasswordField *confirmationField() const { return _confirmation; }
    AuthButton *createButton() const { return submitButton(); }
    AuthTextButton *signInLink() const { return footerLinkButton(); }

    bool attemptedSubmit() const { return _attemptedSubmit; }

private:
    // The first try turns on checking the form as one types.
    void beforeValidation() override;
    QCoro::Task<> send(AuthProvider &auth) override;
    void close() override;
    void openOtherForm() override;

    std::function<void()> _onRegistrationComplete;
    bool _attemptedSubmit = false;

    AuthTextField *_nickname = nullptr;
    AuthTextField *_email = nullptr;
    PasswordField *_password = nullptr;
    PasswordField *_confirmation = nullptr;
};
