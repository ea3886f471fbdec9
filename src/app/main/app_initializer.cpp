/*
 * Picks what the window shows for the current session: the loading page with a message, the
 * loading page with an error and a retry, or the main screen. Changes in the auth and spaces
 * providers both lead to rebuild, which reads their state afresh and chooses the page. Bus events
 * and deferred actions do the slower work: they start space loads, wait for invitation activation
 * and write the results into the auth provider's navigation state, which the next rebuild reads.
 * Leaving for another route sets _leaving first, and from then on rebuilds and deferred actions do
 * nothing.
 */
#include "main/app_initializer.h"

#include "core/async/task_launcher.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/events/auth_events.h"
#include "domain/events/space_events.h"
#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"
#include "main/app_context.h"
#include "main/app_routes.h"
#include "presentation/navigation/auth_routes.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/services/badge_coordinator.h"
#include "presentation/widgets/common/loading_screen.h"
#include "presentation/widgets/ui_kit/app_navigator.h"

#include <QStackedLayout>

namespace {
const QString kLoading = QStringLiteral("Loading...");
const QString kCheckingInvitations = QStringLiteral("Checking invitations...");
const QString kActivatingInvitations = QStringLiteral("Activating invitations...");
const QString kLoadingSpaces = QStringLiteral("Загружаем пространства...");

void log(const QString &line)
{
    consolePrint(lcMain(), QStringLiteral("AppInitializer: ") + line);
}

// The events it hears, one line each: kept off the terminal by default.
void logEvent(const QString &line)
{
    consoleDebug(lcMain(), QStringLiteral("AppInitializer: ") + line);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

} // namespace

// The guarded pointers are tested when the returned function runs, not when it is made, so a
// provider destroyed in between is skipped. The badge is a plain pointer: it must be null or
// outlive the function.
std::function<void()> AppInitializer::signedOutCleanup(QPointer<ConversationsProvider> conversations,
    QPointer<PresenceProvider> presence, QPointer<NotificationProvider> notifications, BadgeCoordinator *badge)
{
    return [conversations, presence, notifications, badge] {
        if (conversations)
            conversations->clear();
        if (presence) {
            presence->stopHeartbeat();
            presence->clearCache();
        }
        if (notifications) {
            // Clearing the notification cache is a task, and this function cannot await it, so the
            // badge is reset without waiting for it to finish.
            launchTask(notifications->clearCache(), "clear notifications cache");
        }
        if (badge)
            badge->reset();
    };
}

AppInitializer::Dependencies AppInitializer::from(AppContexts &contexts)
{
    // The main screen builder keeps a reference to the contexts, so they must live as long as the
    // returned dependencies are in use.
    return Dependencies {
        .auth = contexts.account.auth,
        .spaces = contexts.spaces.spaces,
        .bus = contexts.app.bus,
        .waitForActivation = contexts.account.useCases.waitForActivation,
        .signedOutCleanup = signedOutCleanup(&contexts.messaging.conversations, &contexts.spaces.presence,
            &contexts.account.notifications, &contexts.app.badge),
        .mainScreen = [&contexts] { return buildMainScreen(contexts); },
    };
}

AppInitializer::AppInitializer(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(dependencies))
{
    _stack = new QStackedLayout(this);
    _loading = new LoadingScreen(kLoading, std::nullopt, {}, this);
    _stack->addWidget(_loading);

    // One slot serves both providers, since rebuild reads all it needs from them and does not care
    // which one changed.
    connect(&_deps.auth, &AuthProvider::changed, this, &AppInitializer::rebuild);
    connect(&_deps.spaces, &SpacesProvider::changed, this, &AppInitializer::rebuild);
    _invitationsCheckedSubscription = _deps.bus.on<InvitationsCheckedEvent>(
        [this](const InvitationsCheckedEvent &event) { onInvitationsChecked(event.hasInvitations()); }, this);
    _invitationsActivatedSubscription = _deps.bus.on<InvitationsActivatedEvent>(
        [](const InvitationsActivatedEvent &event) {
            logEvent(QStringLiteral("Received InvitationsActivatedEvent - acceptedCount: %1").arg(event.acceptedCount));
        },
        this);
    _spacesLoadedSubscription = _deps.bus.on<SpacesLoadedEvent>(
        [this](const SpacesLoadedEvent &event) {
            QStringList ids;
            for (const Space &space : event.spaces)
                ids << space.spaceId();
            onSpacesLoaded(int(event.spaces.size()), ids);
        },
        this);
    // Put off because the widget is still being constructed and cannot be among the navigator's
    // pages yet, which isMounted requires.
    afterFrame([this] { runInitialInvitationsCheck(); });
    // Chooses the first page now; otherwise nothing would be decided until a provider reports a
    // change.
    rebuild();
}

AppInitializer::~AppInitializer() = default;

// The order of the tests matters because the phrases overlap. " 504 Gateway Timeout " becomes "504
// gateway timeout" and gets the server error text, though it also contains "timeout". "Connection
// timeout" gets the slow server text, as "timeout" is tested before "connection". Text that
// matches nothing, empty text included, gets the general message.
QString AppInitializer::spacesLoadErrorText(const QString &storeError)
{
    const QString text = storeError.trimmed().toLower();
    if (containsAny(text, { "internal server error", "service unavailable", "bad gateway", "gateway timeout" }))
        return QStringLiteral("Ошибка сервера при загрузке пространств. Попробуйте позже.");
    if (text.contains(QLatin1String("timeout")))
        return QStringLiteral("Сервер долго не отвечает. Попробуйте позже.");
    if (containsAny(text, { "network", "connection", "socket" }))
        return QStringLiteral("Проблема с сетью при загрузке пространств. Проверьте подключение и повторите.");
    return QStringLiteral("Не удалось загрузить пространства. Повторите попытку.");
}

bool AppInitializer::isShowingMainScreen() const
{
    return _main && _stack->currentWidget() == _main;
}

AppNavigator *AppInitializer::navigator() const
{
    return AppNavigator::of(this);
}

// True while the gate is in the navigator's page list and has not begun to leave. Without a
// navigator it counts as not mounted. The cast only lets a const method look itself up in a list
// of non-const pointers.
bool AppInitializer::isMounted() const
{
    const AppNavigator *nav = navigator();
    return !_leaving && nav && nav->pages().contains(const_cast<AppInitializer *>(this));
}

bool AppInitializer::isAuthenticated() const
{
    return _deps.auth.state() == AuthState::authenticated;
}

// The mounted test is made when the action runs, so actions queued before the gate left are
// dropped. Session state may also change in between, so each action passed here checks it again
// itself. Several rebuilds can queue the same action, so an action must bear being run more than
// once.
void AppInitializer::afterFrame(std::function<void()> action)
{
    Timer::singleShot(0, this, [this, action = std::move(action)] {
        if (isMounted())
            action();
    });
}

void AppInitializer::rebuild()
{
    if (_leaving)
        return;
    switch (_deps.auth.state()) {
    case AuthState::connectionFailure:
        afterFrame([this] { leaveForConnectionFailure(); });
        showLoading(kLoading);
        return;
    case AuthState::authenticated:
        rebuildAuthenticated();
        return;
    // Every state other than the two above goes to the welcome page, the same split that
    // leaveForWelcome checks again.
    default:
        afterFrame([this] { leaveForWelcome(); });
        showLoading(kLoading);
        return;
    }
}

// The early returns set the priority: unfinished registration, then the invitation check, then
// activation, and only then the space list. No automatic load is requested here while one of the
// earlier stages holds.
void AppInitializer::rebuildAuthenticated()
{
    AuthProvider &auth = _deps.auth;
    const bool verified = auth.user() && auth.user()->emailVerified();
    if (auth.justRegistered() && !verified) {
        afterFrame([this] {
            const AuthProvider &holder = _deps.auth;
            const bool stillUnverified = holder.state() == AuthState::authenticated && holder.justRegistered()
                && !(holder.user() && holder.user()->emailVerified());
            if (!stillUnverified)
                return;
            // Set before navigating, so a rebuild triggered while the pages are being replaced
            // returns at once.
            _leaving = true;
            navigator()->pushNamedAndRemoveAll(AuthRoutes::registration);
        });
        showLoading(kLoading);
        return;
    }
    if (auth.isCheckingInvitations()) {
        showLoading(kCheckingInvitations);
        return;
    }
    if (auth.navigationState().isWaitingForInvitationActivation()) {
        showLoading(kActivatingInvitations);
        return;
    }

    const bool spacesLoaded = auth.navigationState().spacesLoaded();
    const SpacesProvider &spaces = _deps.spaces;
    const bool loading = spaces.isLoading();
    // Only the first list keeps the loading page up; a reload (a member
    // joined, a catch-up) runs behind what is shown.
    const bool loadingFirstList = loading && !spaces.hasLoadedList();
    const bool hasSpaces = !spaces.spaces().isEmpty();
    const bool hasError = spaces.error().has_value();

    // Spaces already in the store count as loaded even if no SpacesLoadedEvent reached this gate.
    // The flag is written after the frame so that the auth state does not change halfway through
    // this rebuild, which goes on using the value read above.
    if (!spacesLoaded && hasSpaces && !loadingFirstList) {
        afterFrame([this] {
            if (isAuthenticated())
                setSpacesLoaded();
        });
    }
    // Without the request flag, an account with no spaces would ask for another load on each
    // rebuild until spacesLoaded is set. A stored error also blocks the automatic load, which
    // leaves the next attempt to the retry button.
    if (!spacesLoaded && !loading && !hasSpaces && !hasError && !_spacesLoadRequested) {
        // One automatic load per sign-in; the retry button can start more.
        _spacesLoadRequested = true;
        afterFrame([this] {
            if (!isAuthenticated())
                return;
            // Invitations being checked or activated change the list: load once they are done.
            if (_deps.auth.isCheckingInvitations() || _deps.auth.navigationState().isWaitingForInvitationActivation()) {
                // Gives the automatic load back, so a rebuild after the invitation step can ask
                // for it again.
                _spacesLoadRequested = false;
                return;
            }
            loadSpaces();
        });
    }
    // With spacesLoaded set, neither a reload nor a failed reload takes the main screen away,
    // because both loading and error branches require the flag to be unset. Spaces in the store
    // with the flag still unset fall to the last branch, until the action queued above sets it.
    if (loadingFirstList && !spacesLoaded) {
        showLoading(kLoadingSpaces);
    } else if (!spacesLoaded && !hasSpaces && hasError) {
        _loading->setMessage(std::nullopt);
        _loading->setErrorText(spacesLoadErrorText(*spaces.error()));
        // The conditions are tested at the moment of the press, so pressing again while a load is
        // running starts nothing.
        _loading->setRetryAction([this] {
            if (isMounted() && isAuthenticated() && !_deps.spaces.isLoading())
                loadSpaces();
        });
        _stack->setCurrentWidget(_loading);
    } else if (spacesLoaded) {
        showMainScreen();
    } else {
        showLoading(kLoading);
    }
}

// The same page also shows load errors, so the error text and retry action of an earlier failure
// are removed before the new message.
void AppInitializer::showLoading(const QString &message)
{
    _loading->setErrorText(std::nullopt);
    _loading->setRetryAction({});
    _loading->setMessage(message);
    _stack->setCurrentWidget(_loading);
}

// The main screen is built once and kept in the stack, so going back to the loading page does not
// discard it. If the builder is missing or returns null, the loading page stays and the next call
// tries again.
void AppInitializer::showMainScreen()
{
    if (!_main) {
        _main = _deps.mainScreen ? _deps.mainScreen() : nullptr;
        if (!_main)
            return showLoading(kLoading);
        _stack->addWidget(_main);
    }
    _stack->setCurrentWidget(_main);
}

// Reads the auth provider instead of waiting for an event, so invitations already pending when the
// gate is built start the wait as well. If a wait is already marked as running, no second one is
// started.
void AppInitializer::runInitialInvitationsCheck()
{
    const AuthProvider &auth = _deps.auth;
    if (!isAuthenticated())
        return;
    const bool verified = auth.user() && auth.user()->emailVerified();
    if (!verified || !auth.hasPendingInvitations() || auth.navigationState().isWaitingForInvitationActivation())
        return;
    log(QStringLiteral("Initial state has pending invitations, starting activation wait"));
    waitForInvitationActivation();
}

// Pending invitations lead to the activation wait, and none leads straight to a space load. A user
// whose e-mail is not verified gets neither.
void AppInitializer::onInvitationsChecked(bool hasInvitations)
{
    logEvent(QStringLiteral("Received InvitationsCheckedEvent - hasInvitations: ") + yesNo(hasInvitations));
    if (!isMounted())
        return;
    AuthProvider &auth = _deps.auth;
    const bool verified = auth.user() && auth.user()->emailVerified();
    if (auth.justRegistered() && !verified) {
        logEvent(
            QStringLiteral("Ignoring InvitationsCheckedEvent - registration flow (handled by RegistrationFlowScreen)"));
        return;
    }
    if (!isAuthenticated()) {
        logEvent(QStringLiteral("Ignoring InvitationsCheckedEvent - user not authenticated"));
        return;
    }
    if (!verified)
        return;
    if (hasInvitations) {
        waitForInvitationActivation();
        return;
    }
    // A rebuild may already have started a load; this keeps a second from running beside it.
    if (!_deps.spaces.isLoading())
        loadSpaces();
}

void AppInitializer::onSpacesLoaded(int count, const QStringList &spaceIds)
{
    logEvent(QStringLiteral("Received SpacesLoadedEvent - spaces count: %1").arg(count));
    if (!isMounted())
        return;
    AuthProvider &auth = _deps.auth;
    if (!isAuthenticated()) {
        logEvent(QStringLiteral("Ignoring SpacesLoadedEvent - user not authenticated"));
        return;
    }
    const bool verified = auth.user() && auth.user()->emailVerified();
    if (auth.justRegistered() && !verified) {
        logEvent(QStringLiteral("Ignoring SpacesLoadedEvent - registration flow in progress"));
        return;
    }
    // Done for a count of 0 too. This is how a user without spaces reaches the main screen, since
    // rebuildAuthenticated sets the flag only when the store has spaces.
    afterFrame([this] {
        if (isAuthenticated())
            setSpacesLoaded();
    });
    // Loaded spaces while invitations are still marked pending are reported as an activation. The
    // event carries the count and ids of the whole loaded list; an empty list reports nothing.
    if (count > 0 && auth.hasPendingInvitations())
        _deps.bus.publish<InvitationsActivatedEvent>(count, spaceIds);
}

void AppInitializer::waitForInvitationActivation()
{
    // Leaves before the waiting flag is raised, since without the use case nothing would lower it
    // again.
    if (!_deps.waitForActivation)
        return;
    setWaitingForActivation(true);
    // The coroutine gets the gate and the use case as parameters, which are copied into its frame.
    // Captures would belong to the temporary lambda and be gone once it suspends.
    launchTask(
        this,
        [](QPointer<AppInitializer> self,
            std::shared_ptr<WaitForInvitationActivationUseCase> useCase) -> QCoro::Task<> {
            // The gate may be destroyed during this await, which is why it is held by a guarded
            // pointer and tested afterwards. Success and failure alike end the waiting.
            const VoidResult outcome = co_await useCase->execute();
            Q_UNUSED(outcome)
            if (self && self->isMounted() && self->isAuthenticated())
                self->setWaitingForActivation(false);
        }(this, _deps.waitForActivation),
        "wait for invitation activation");
}

void AppInitializer::setWaitingForActivation(bool waiting)
{
    AuthProvider &auth = _deps.auth;
    auth.updateNavigationState(auth.navigationState().copyWith(std::nullopt, std::nullopt, waiting));
}

// Both rebuildAuthenticated and onSpacesLoaded can queue this for the same load; the test makes
// the second call do nothing.
void AppInitializer::setSpacesLoaded()
{
    AuthProvider &auth = _deps.auth;
    if (!auth.navigationState().spacesLoaded())
        auth.updateNavigationState(auth.navigationState().copyWith(true));
}

// The outcome is not returned to the caller. The gate picks it up from the provider's state in
// rebuild and from the event in onSpacesLoaded.
void AppInitializer::loadSpaces()
{
    launchTask(this, _deps.spaces.loadSpaces(), "load spaces");
}

void AppInitializer::leaveForConnectionFailure()
{
    // The connection may have recovered between the rebuild that queued this and now.
    if (_deps.auth.state() != AuthState::connectionFailure)
        return;
    _leaving = true;
    navigator()->pushNamedAndRemoveAll(AuthRoutes::connectionFailure);
}

void AppInitializer::leaveForWelcome()
{
    const AuthState state = _deps.auth.state();
    if (state == AuthState::authenticated || state == AuthState::connectionFailure)
        return; // signed in again before this ran; the rebuild that did it decides
    _spacesLoadRequested = false;
    SpacesProvider &spaces = _deps.spaces;
    // A load still in progress counts as something to clear, even when the list is empty.
    if (!spaces.spaces().isEmpty() || spaces.currentSpace() || spaces.error() || spaces.isLoading())
        launchTask(this, spaces.clear(), "clear spaces");
    if (_deps.signedOutCleanup)
        _deps.signedOutCleanup();
    // Changes reported during the clearing above can queue this method again; with the flag set,
    // afterFrame drops the repeat. Navigation comes last because it removes this page.
    _leaving = true;
    navigator()->pushNamedAndRemoveAll(AuthRoutes::welcome);
}

#include "moc_app_initializer.cpp"
