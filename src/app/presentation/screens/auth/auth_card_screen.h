#pragma once

#include "presentation/widgets/auth/auth_form.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class AuthButton;
class AuthFormField;
class AuthPage;
class AuthProvider;
class AuthTextButton;
class AuthTextField;
class ErrorMessageBanner;
class QVBoxLayout;

// The card the sign-in and sign-up forms share: the page with its title bar,
// a heading over a subtitle, the form's fields, the error banner above the
// submit button, and a footer line with a link to the other form. It keeps
// the busy state and the error the banner shows.
class AuthCardScreen : public QWidget
{
    Q_OBJECT
public:
    ~AuthCardScreen() override;

    ErrorMessageBanner *errorBanner() const { return _errorBanner; }
    AuthPage *page() const { return _page; }
    bool isLoading() const { return _isLoading; }
    std::optional<QString> errorMessage() const { return _errorMessage; }

protected:
    struct Texts
    {
        QString title;
        QString heading;
        QString subtitle;
        QString submit;
        QString submitIcon;
        QString footerQuestion;
        QString footerLink;
    };

    AuthCardScreen(AuthProvider &auth, QWidget *parent);

    // Lays the card out; `addFields` puts the form's fields into `column`,
    // with the spacing under the last one. The fields are the form's, and
    // are disabled while busy.
    void buildCard(
        const Texts &texts, const std::function<QList<AuthFormField *>(QWidget *card, QVBoxLayout *column)> &addFields);
    // The e-mail field both forms ask for, with the gap under it.
    static AuthTextField *addEmailField(QWidget *card, QVBoxLayout *column);
    // Checks the form and sends it with the card busy; what the sending
    // throws becomes the error.
    QCoro::Task<> submit();
    virtual void refresh();

    // Before the form is checked.
    virtual void beforeValidation() { }
    // Sends the form through `auth`.
    virtual QCoro::Task<> send(AuthProvider &auth) = 0;
    virtual void close() = 0;
    virtual void openOtherForm() = 0;

    AuthButton *submitButton() const { return _submit; }
    AuthTextButton *footerLinkButton() const { return _footerLink; }

    AuthProvider &_auth;
    bool _isLoading = false;
    std::optional<QString> _errorMessage;
    AuthForm _form;

private:
    AuthPage *_page = nullptr;
    QList<AuthFormField *> _fields;
    ErrorMessageBanner *_errorBanner = nullptr;
    AuthButton *_submit = nullptr;
    AuthTextButton *_footerLink = nullptr;
};
