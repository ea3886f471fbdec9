#pragma once

#include "domain/entities/space.h"
#include "presentation/widgets/spaces/space_selector.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class AccountDeletionProvider;
class AppBarTitleWithSubtitle;
class AppButton;
class AuthProvider;
class CreateSpaceScreen;
class ConnectionStatusBanner;
class ConnectionStatusProvider;
class ConversationsProvider;
class QAction;
class QMenu;
class QStackedLayout;
class SpaceInvitesProvider;
class SpaceMembersProvider;
class SpaceTagsProvider;
class SpacesProvider;

// The signed-in shell. For now its side column holds the space switcher
// (spaces with their activity, the current space's pages and mute, creating a
// space); it signs out and offers the account menu (security, debug logs,
// account deletion) until the profile menu takes it over; the conversations
// and the message pane join it with their own areas.
class MainScreen : public QWidget
{
    Q_OBJECT
public:
    // What the account menu needs besides the screen's holders.
    struct AccountMenu
    {
        QPointer<AccountDeletionProvider> deletion;
        // The settings page of a space, opened from the deletion flow.
        std::function<QWidget *(const Space &space)> editSpacePage;
        // Adds the entries of later areas (such as "Обновления"); nothing when unset.
        std::function<void(QMenu &menu)> addEntries;
        // The create-space form shown while the user has no space (built
        // with closeOnSuccess off); without it an empty list is shown.
        std::function<CreateSpaceScreen *()> createSpacePage;
        // Holders that signing out (or deleting the account) clears besides the spaces and members.
        QPointer<SpaceTagsProvider> tags;
        QPointer<SpaceInvitesProvider> invites;
        QPointer<ConversationsProvider> conversations;
    };

    // The switcher's spaces are `spaces`, and its settings page the account
    // menu's, unless `switcher` names others.
    MainScreen(AuthProvider *auth, SpacesProvider *spaces, SpaceMembersProvider *members,
        ConnectionStatusProvider *connectionStatus, AccountMenu accountMenu = {},
        SpaceSelector::Dependencies switcher = {}, QWidget *parent = nullptr);
    ~MainScreen() override;

    bool isShowingProgress() const;
    SpaceSelector *spaceSelector() const { return _selector; }
    AppBarTitleWithSubtitle *title() const { return _title; }
    AppButton *signOutButton() const { return _signOut; }
    AppButton *accountButton() const { return _accountButton; }
    QMenu *accountMenu() const { return _accountMenu; }
    // The entry of the account menu labelled `text`, if any.
    QAction *accountAction(const QString &text) const;
    ConnectionStatusBanner *connectionBanner() const { return _banner; }
    // The create-space form while it stands in for the layout, else null.
    CreateSpaceScreen *createSpacePage() const;

    // Asks for confirmation, then clears the user's stores and signs out.
    [[nodiscard]] QCoro::Task<> signOut();
    // Runs the account deletion flow from this screen, once at a time.
    [[nodiscard]] QCoro::Task<> deleteAccount();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    bool isShown() const;
    void buildAccountMenu();
    void openRoute(const QString &route);

    QPointer<AuthProvider> _auth;
    QPointer<SpacesProvider> _spaces;
    QPointer<SpaceMembersProvider> _members;

    QStackedLayout *_stack = nullptr;
    QWidget *_progressPage = nullptr;
    QWidget *_contentPage = nullptr;
    QPointer<CreateSpaceScreen> _createPage;
    QStackedLayout *_paneStack = nullptr;
    QWidget *_paneBody = nullptr;
    QWidget *_sideColumn = nullptr;
    SpaceSelector *_selector = nullptr;
    AppBarTitleWithSubtitle *_title = nullptr;
    AppButton *_signOut = nullptr;
    AppButton *_accountButton = nullptr;
    QMenu *_accountMenu = nullptr;
    AccountMenu _accountDeps;
    ConnectionStatusBanner *_banner = nullptr;
    bool _signingOut = false;
    bool _deletingAccount = false;
};
