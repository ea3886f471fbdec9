#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AppBarTitleWithSubtitle;
class AppButton;
class AuthProvider;
class ConnectionStatusBanner;
class ConnectionStatusProvider;
class QListWidget;
class QStackedLayout;
class SpaceMembersProvider;
class SpacesProvider;

// The signed-in shell. For now it lists the user's spaces with the current
// one marked, lets the user switch between them and sign out; the
// conversations and the message pane join it with their own areas.
class MainScreen : public QWidget
{
    Q_OBJECT
public:
    MainScreen(AuthProvider *auth, SpacesProvider *spaces, SpaceMembersProvider *members,
        ConnectionStatusProvider *connectionStatus, QWidget *parent = nullptr);
    ~MainScreen() override;

    bool isShowingProgress() const;
    QListWidget *spaceList() const { return _spaceList; }
    AppBarTitleWithSubtitle *title() const { return _title; }
    AppButton *signOutButton() const { return _signOut; }
    ConnectionStatusBanner *connectionBanner() const { return _banner; }

    // Asks for confirmation, then clears the user's stores and signs out.
    [[nodiscard]] QCoro::Task<> signOut();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    bool isShown() const;

    QPointer<AuthProvider> _auth;
    QPointer<SpacesProvider> _spaces;
    QPointer<SpaceMembersProvider> _members;

    QStackedLayout *_stack = nullptr;
    QWidget *_progressPage = nullptr;
    QWidget *_contentPage = nullptr;
    QListWidget *_spaceList = nullptr;
    AppBarTitleWithSubtitle *_title = nullptr;
    AppButton *_signOut = nullptr;
    ConnectionStatusBanner *_banner = nullptr;
    bool _signingOut = false;
};
