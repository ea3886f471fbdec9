#pragma once

#include <QWidget>

class AuthButton;
class AuthProvider;
class QStackedLayout;
class Spinner;

// The first page of the navigator: a spinner while the stored session is
// checked, then the two ways in (sign in, create an account). When the
// session check ends signed in, or the server cannot be reached, it replaces
// itself by the signed-in gate or the connection-failure screen, but only
// while it is the top page.
class WelcomeScreen : public QWidget
{
    Q_OBJECT
public:
    // How long the banner of a session the server ended stays.
    static constexpr qint64 kSessionEndedBannerMs = 5000;

    explicit WelcomeScreen(AuthProvider &auth, QWidget *parent = nullptr);
    ~WelcomeScreen() override;

    bool isShowingSpinner() const;
    AuthButton *signInButton() const { return _signIn; }
    AuthButton *createAccountButton() const { return _createAccount; }
    Spinner *spinner() const { return _spinner; }

private:
    void refresh();
    void onAuthStateChanged();
    void checkAuthState();
    void maybeShowSessionEndedBanner();
    bool isTopPage() const;
    void replaceWith(const QString &route);
    void openLogin();
    void openRegistration();

    AuthProvider &_auth;
    QStackedLayout *_stack = nullptr;
    QWidget *_spinnerPage = nullptr;
    QWidget *_contentPage = nullptr;
    Spinner *_spinner = nullptr;
    AuthButton *_signIn = nullptr;
    AuthButton *_createAccount = nullptr;
};
