#pragma once

#include "core/events/event_bus.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppNavigator;
struct AppContexts;
class AuthProvider;
class BadgeCoordinator;
class ConversationsProvider;
class LoadingScreen;
class NotificationProvider;
class PresenceProvider;
class QStackedLayout;
class SpacesProvider;
class WaitForInvitationActivationUseCase;

// The signed-in gate. Once a user is signed in it waits for the pending
// e-mail invitations to be activated and for the space list, showing the
// loading page meanwhile (with the error and a retry when the load fails),
// then shows the main screen. When the user is no longer signed in it clears
// the per-user state and goes back to the welcome page; on connection
// trouble it hands the window to the connection-failure screen.
class AppInitializer : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        // Session holders: they outlive the window and every page in it.
        AuthProvider &auth;
        SpacesProvider &spaces;
        EventBus &bus;
        std::shared_ptr<WaitForInvitationActivationUseCase> waitForActivation;
        // Clears what belongs to the signed-out user beyond the spaces store:
        // presence, notification settings, the launcher badge.
        std::function<void()> signedOutCleanup;
        // Builds the main screen the first time it is shown.
        std::function<QWidget *()> mainScreen;
    };

    // Everything from the contexts built at start-up.
    static Dependencies from(AppContexts &contexts);
    // Clears the signed-out user's conversations, presence, notification state
    // and icon badge, in that order; a holder not given is skipped.
    static std::function<void()> signedOutCleanup(QPointer<ConversationsProvider> conversations,
        QPointer<PresenceProvider> presence, QPointer<NotificationProvider> notifications, BadgeCoordinator *badge);

    explicit AppInitializer(Dependencies dependencies, QWidget *parent = nullptr);
    ~AppInitializer() override;

    // The user-facing text for a failed space load, by what the error says.
    static QString spacesLoadErrorText(const QString &storeError);

    LoadingScreen *loadingScreen() const { return _loading; }
    // The main screen once it has been built, else null.
    QWidget *mainScreen() const { return _main; }
    bool isShowingMainScreen() const;

private:
    void rebuild();
    void rebuildAuthenticated();
    void showLoading(const QString &message);
    void showMainScreen();
    // Runs `action` after the current frame, unless the gate has gone by then.
    void afterFrame(std::function<void()> action);
    bool isMounted() const;
    bool isAuthenticated() const;
    AppNavigator *navigator() const;

    void runInitialInvitationsCheck();
    void onInvitationsChecked(bool hasInvitations);
    void onSpacesLoaded(int count, const QStringList &spaceIds);
    void waitForInvitationActivation();
    void setWaitingForActivation(bool waiting);
    void setSpacesLoaded();
    void loadSpaces();
    void leaveForWelcome();
    void leaveForConnectionFailure();

    Dependencies _deps;
    QStackedLayout *_stack = nullptr;
    LoadingScreen *_loading = nullptr;
    QWidget *_main = nullptr;
    bool _spacesLoadRequested = false;
    bool _leaving = false;

    EventSubscription _invitationsCheckedSubscription;
    EventSubscription _invitationsActivatedSubscription;
    EventSubscription _spacesLoadedSubscription;
};
