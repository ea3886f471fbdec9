/*
 * Holds who is signed in and moves that state between checking, authenticating, authenticated,
 * connection failure and unauthenticated. Start-up checks the saved session, the three sign-in
 * calls share signInAndConnect, and user and server sign-outs share signOut. Changes are announced
 * through notifyListeners, which marks a batch; the flush compares snapshots and emits changed()
 * only on a difference. The long steps are coroutines, so the service may be destroyed or its
 * state taken over while they wait. They therefore test a QPointer to the service, and the saved
 * session check also its generation and state, before going on.
 */
#include "domain/services/session_service.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/network/network_exception.h"
#include "core/services/device_info_service.h"
#include "core/session/session_scope.h"
#include "core/time/clock.h"
#include "domain/errors/auth_exception.h"
#include "domain/events/auth_events.h"
#include "domain/events/profile_events.h"
#include "domain/events/space_events.h"
#include "domain/repositories/auth_repository.h"
#include "domain/use_cases/auth/login_use_case.h"
#include "domain/use_cases/auth/logout_use_case.h"
#include "domain/use_cases/auth/refresh_token_use_case.h"
#include "domain/use_cases/auth/register_use_case.h"
#include "domain/use_cases/auth/restore_account_use_case.h"
#include "domain/use_cases/invitations/get_pending_invitations_use_case.h"
#include "domain/use_cases/users/get_current_user_profile_use_case.h"

#include <utility>

namespace {
const QString kSessionExpired = QStringLiteral("Session expired. Please login again.");
const QString kFailedToReconnect = QStringLiteral("Failed to reconnect. Please login again.");
const QString kConnectionFailedAfterRefresh = QStringLiteral("Connection failed after token refresh");

void log(const QString &line)
{
    consolePrint(lcDomain(), QStringLiteral("AuthProvider: ") + line);
}

// Routine steps, one line per event: kept off the terminal by default.
void logDebug(const QString &line)
{
    consoleDebug(lcDomain(), QStringLiteral("AuthProvider: ") + line);
}

// The held user with the profile fields of `profile`; fields it lacks are cleared.
User withProfileOf(const User &held, const User &profile)
{
    // Just these five fields come from the profile. The rest of the held user, such as its id and
    // the email verification flag, stays as it was.
    User::Changes changes;
    changes.firstName = profile.firstName();
    changes.lastName = profile.lastName();
    changes.timezone = profile.timezone();
    changes.avatarUrl = profile.avatarUrl();
    changes.avatarUrls = profile.avatarUrls();
    return held.copyWith(changes);
}

bool isPendingDeletion(const ApiException &error)
{
    // Other kinds of ApiException make the cast yield null and count as an ordinary refusal. Only
    // this server code makes login remember the email for a restore.
    const auto *auth = dynamic_cast<const AuthException *>(&error);
    return auth && auth->serverCode() == QStringLiteral("ACCOUNT_PENDING_DELETION");
}
} // namespace

SessionService::SessionService(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
    , _batcher(this, [this] { flushNotification(); })
{
    // The connection manager keeps this callback, so it holds a QPointer instead of a bare `this`;
    // a call after the service is gone then does nothing.
    QPointer<SessionService> self(this);
    _deps.connectionManager->setOnSessionInvalidated(
        [self](std::optional<QString> bannerMessage) { return sessionInvalidated(self, std::move(bannerMessage)); });

    EventBus &bus = *_deps.eventBus;
    _invitationsActivatedSubscription = bus.on<InvitationsActivatedEvent>(
        [this](const InvitationsActivatedEvent &event) {
            logDebug(QStringLiteral("Received InvitationsActivatedEvent - acceptedCount: %1").arg(event.acceptedCount));
            if (!_hasPendingInvitations)
                return;
            _hasPendingInvitations = false;
            notifyListeners();
        },
        this);
    _registrationCompletedSubscription = bus.on<RegistrationCompletedEvent>(
        [this](const RegistrationCompletedEvent &event) {
            logDebug(QStringLiteral("Received RegistrationCompletedEvent - hasPendingInvitations: %1")
                         .arg(event.hasPendingInvitations ? QStringLiteral("true") : QStringLiteral("false")));
            // Sends no notification itself: finishRegistration publishes this event and calls
            // notifyListeners afterwards.
            _hasPendingInvitations = event.hasPendingInvitations;
        },
        this);
    _profileUpdatedSubscription = bus.on<ProfileUpdatedEvent>(
        [this](const ProfileUpdatedEvent &event) {
            if (!_user)
                return;
            // A profile of the held user is merged, which keeps the fields the merge does not
            // cover. A profile with another id replaces the held user as a whole.
            _user = _user->userId() == event.user.userId() ? withProfileOf(*_user, event.user) : event.user;
            notifyListeners();
        },
        this);
    _phaseConnection = QObject::connect(
        _deps.connectionManager, &ConnectionManager::phaseChanged, this, &SessionService::onPhaseChanged);

    // Set before the snapshot below is taken. checkSavedToken sets the same value again and marks
    // a notification, which by itself then compares equal and emits nothing.
    _state = AuthState::checking;
    // Nobody can listen yet: the state at the end of construction counts as announced.
    _notified = snapshot();
    // Runs alongside the rest of start-up; the holder lives for the process.
    launchTask(this, checkSavedToken(), "saved token check");
}

SessionService::~SessionService()
{
    dispose();
}

void SessionService::dispose()
{
    if (_disposed)
        return;
    // The flag makes a second call return early, so an explicit dispose() followed by the
    // destructor does the teardown once.
    _disposed = true;
    _invitationsActivatedSubscription.cancel();
    _registrationCompletedSubscription.cancel();
    _profileUpdatedSubscription.cancel();
    QObject::disconnect(_phaseConnection);
    if (_deps.connectionManager)
        _deps.connectionManager->setOnSessionInvalidated({});
}

bool SessionService::showEmailVerification() const
{
    // Needs a registration made in this run: login() resets the flag, so an unverified user who
    // merely signs in does not get the verification step.
    return _justRegistered && _user && !_user->emailVerified();
}

std::optional<ConnectionFailureReason> SessionService::connectionFailureReason() const
{
    // Read live from the connection manager and not part of Snapshot, so a new reason or retry
    // time does not by itself cause changed().
    if (const auto info = _deps.connectionManager->failureInfo())
        return info->reason;
    return std::nullopt;
}

std::optional<QDateTime> SessionService::nextRetryAt() const
{
    if (const auto info = _deps.connectionManager->failureInfo())
        return info->nextRetryAt;
    return std::nullopt;
}

bool SessionService::Snapshot::operator==(const Snapshot &other) const
{
    // Equal has_value() on both sides is tested first, so `*other.user` is reached only when both
    // hold a user; two absent users count as the same.
    const bool sameUser = user.has_value() == other.user.has_value() && (!user || user->sameFields(*other.user));
    return sameUser && state == other.state && error == other.error
        && pendingDeletionEmail == other.pendingDeletionEmail && justRegistered == other.justRegistered
        && hasPendingInvitations == other.hasPendingInvitations && isCheckingInvitations == other.isCheckingInvitations;
}

SessionService::Snapshot SessionService::snapshot() const
{
    return Snapshot { _state, _user, _error, _pendingDeletionEmail, _justRegistered, _hasPendingInvitations,
        _isCheckingInvitations };
}

void SessionService::notifyListeners()
{
    _batcher.mark();
}

void SessionService::flushNotification()
{
    // Listeners hear each turn's outcome once, and nothing when it changed nothing.
    Snapshot now = snapshot();
    // A field that changes and returns to its old value before the flush is not announced. For
    // example, checking to unauthenticated and back to checking within one batch emits nothing.
    if (_notified && *_notified == now)
        return;
    _notified = std::move(now);
    emit changed();
}

void SessionService::clearRegistrationFlags()
{
    _justRegistered = false;
    _hasPendingInvitations = false;
    _isCheckingInvitations = false;
}

// ---------------------------------------------------------------------------
// Saved session

QCoro::Task<> SessionService::retryConnection()
{
    co_await checkSavedToken();
}

QCoro::Task<> SessionService::checkSavedToken()
{
    QPointer<SessionService> self(this);
    // Numbers this check so that an older one can see it was overtaken. If the start-up check has
    // number 1 and a retry takes number 2, the first finds 2 instead of 1 after its next wait and
    // leaves the state to the second.
    const quint64 generation = ++_checkGeneration;
    _state = AuthState::checking;
    _error.reset();
    notifyListeners();

    co_await runSavedSessionCheck(generation);
    // Covers every exit of the check in one place, so the early returns in runSavedSessionCheck
    // need no notification of their own.
    if (self)
        notifyListeners();
}

QCoro::Task<> SessionService::runSavedSessionCheck(quint64 generation)
{
    QPointer<SessionService> self(this);
    // A newer check, a sign-in, a sign-out or the supervisor's phase may take
    // over while this one waits; then it leaves the state alone.
    auto current = [self, generation] {
        // The service is tested first, because the other two tests read its members. The state
        // test matters as much as the number: login() and onPhaseChanged change the state without
        // starting a new check.
        return self && self->_checkGeneration == generation && self->_state == AuthState::checking;
    };
    // Held for the whole check, even should the holder go meanwhile.
    const std::shared_ptr<AuthRepository> repositoryOwner = _deps.repository;
    AuthRepository &repository = *repositoryOwner;
    ConnectionManager *connectionManager = _deps.connectionManager;

    std::exception_ptr unexpected;
    try {
        co_await repository.migrateFromSingleToken();
        if (!current())
            co_return;
        const bool hasValidToken = co_await repository.hasValidToken();
        if (!current())
            co_return;
        const std::optional<User> storedUser = co_await repository.getCurrentUser();
        if (!current())
            co_return;
        // No stored user means nobody was signed in, so the login state is set without an error
        // text.
        if (!storedUser) {
            _state = AuthState::unauthenticated;
            co_return;
        }

        // A valid access token is used as it is and its remaining lifetime is read from storage.
        // Otherwise the refresh token is exchanged first, and the lifetime comes from that answer.
        if (hasValidToken) {
            const auto token = co_await repository.getAccessToken();
            if (!current())
                co_return;
            if (!token) {
                _state = AuthState::unauthenticated;
                co_return;
            }
            // On false the state is already settled, either by handleConnectionError or by whoever
            // took over, so nothing more may be written here.
            const bool up = co_await connectSavedSession(*token, kSessionExpired, current);
            if (!up)
                co_return;
            const int expiresIn = co_await resolveTokenExpiry();
            if (!current())
                co_return;
            completeAuthentication(expiresIn, *storedUser);
            co_return;
        }

        const auto refreshToken = co_await repository.getRefreshToken();
        if (!current())
            co_return;
        if (!refreshToken || refreshToken->isEmpty()) {
            _state = AuthState::unauthenticated;
            co_return;
        }
        log(QStringLiteral("Access token expired, attempting refresh..."));
        const auto refreshed
            = co_await _deps.refreshToken->execute(_deps.deviceInfo->getDeviceName(), _deps.deviceInfo->getUserAgent());
        if (!current())
            co_return;

        if (refreshed.isFailure()) {
            log(QStringLiteral("Refresh failed: ") + refreshed.error().toString());
            // Splits a refused refresh from one that merely failed. A refusal wipes the stored
            // session and asks for a new login; any other failure keeps it and lets the connection
            // manager try again.
            if (AuthErrorClassifier::shouldInvalidateSession(refreshed.error())) {
                _state = AuthState::unauthenticated;
                co_await repository.logout();
                // The state is no longer checking, so current() would now be false. Only the
                // existence of the service is tested, otherwise the error text would never be set.
                if (!self)
                    co_return;
                _error = kSessionExpired;
            } else {
                // Nothing is wiped: the session survives a network failure.
                _state = AuthState::connectionFailure;
                connectionManager->retryConnection();
            }
            co_return;
        }

        // Refers into `refreshed`, which lives in the coroutine frame and so outlasts the connect
        // below.
        const AuthResult &auth = *refreshed.data();
        const int expiresIn = auth.expiresIn().value_or(defaultTokenLifetimeSeconds);
        const bool up
            = co_await connectSavedSession(auth.accessToken().value_or(QString()), kFailedToReconnect, current);
        if (up)
            completeAuthentication(expiresIn, *storedUser);
        co_return;
    } catch (...) {
        unexpected = std::current_exception();
    }

    if (!self || self->_checkGeneration != generation)
        co_return;
    // When the connection manager is already retrying, the failure is treated as a lost link and
    // the user is not sent to the login form. In any other phase the check ends unauthenticated
    // with the error text.
    const ConnectionPhase phase = connectionManager->phase();
    if (phase == ConnectionPhase::retrying || phase == ConnectionPhase::reconnecting
        || phase == ConnectionPhase::circuitBreakerOpen) {
        log(QStringLiteral("Unexpected error during connection retry, ConnectionManager will handle: ")
            + errorTextForm(unexpected));
        _state = AuthState::connectionFailure;
    } else {
        _state = AuthState::unauthenticated;
        _error = QStringLiteral("Failed to check saved session: ") + errorTextForm(unexpected);
    }
}

QCoro::Task<bool> SessionService::connectSavedSession(QString token, QString failureText, std::function<bool()> current)
{
    // Returns true only when the link is up and the check still owns the state. The manager can
    // enter its retrying phase during the connect; onPhaseChanged then sets connectionFailure,
    // current() turns false and the error handling here is skipped.
    ConnectionManager *connectionManager = _deps.connectionManager;
    std::exception_ptr connectFailure;
    try {
        co_await connectionManager->connect(_deps.serverUrl, token);
    } catch (...) {
        // The exception is only stored here because C++ does not allow co_await inside a catch
        // block, and handling it needs to wait for the disconnect and the logout.
        connectFailure = std::current_exception();
    }
    if (!current())
        co_return false;
    if (!connectFailure && connectionManager->phase() == ConnectionPhase::connected)
        co_return true;
    // A connect that returned without throwing but did not reach the connected phase gets an
    // exception of its own, so both kinds of failure take the same path.
    if (!connectFailure)
        connectFailure = std::make_exception_ptr(NetworkException(kConnectionFailedAfterRefresh));
    co_await handleConnectionError(connectFailure, failureText);
    co_return false;
}

QCoro::Task<> SessionService::handleConnectionError(std::exception_ptr error, QString text)
{
    QPointer<SessionService> self(this);
    // A transient failure keeps the stored tokens and hands over to the connection manager.
    // Anything else is taken as a refusal: the link is stopped, the session wiped and `text` shown
    // as the error.
    if (AuthErrorClassifier::isTransientConnectionError(error)) {
        _state = AuthState::connectionFailure;
        _deps.connectionManager->retryConnection();
        co_return;
    }
    _state = AuthState::unauthenticated;
    // The failed connect left a reconnect scheduled with the refused token;
    // stop it before the stored session goes.
    co_await stopLink();
    if (!self)
        co_return;
    co_await _deps.repository->logout();
    if (!self)
        co_return;
    // Written last, after the waits, and left for checkSavedToken to announce.
    _error = text;
}

void SessionService::completeAuthentication(int secondsUntilExpiry, User user, bool loadProfile)
{
    // Common end of every successful sign-in and saved session check. It marks no notification, so
    // the caller has to, and it must run with the link up because the token refresh is scheduled
    // on the connection manager.
    _user = std::move(user);
    _state = AuthState::authenticated;
    _error.reset();
    _deps.connectionManager->scheduleTokenRefresh(secondsUntilExpiry);
    // Launched and not awaited, so the user is signed in with the fields at hand and the full
    // profile follows through its own notification.
    if (loadProfile)
        launchTask(this, loadFullProfile(), "profile load");
}

QCoro::Task<> SessionService::loadFullProfile()
{
    QPointer<SessionService> self(this);
    // Remembers whose profile is being asked for. If user A signs out and user B signs in during
    // the request, the ids differ and A's names and avatar are not written onto B.
    const std::optional<QString> startedFor = _user ? std::optional(_user->userId()) : std::nullopt;
    const Result<User> profile = co_await _deps.currentUserProfile->execute();
    if (!self || profile.isFailure() || !_user || !startedFor || _user->userId() != *startedFor)
        co_return;
    _user = withProfileOf(*_user, *profile.data());
    notifyListeners();
    logDebug(
        QStringLiteral("Full profile loaded (firstName: %1)").arg(_user->firstName().value_or(QStringLiteral("null"))));
}

QCoro::Task<int> SessionService::resolveTokenExpiry()
{
    // An expiry 90.7 seconds ahead gives 90. Without a stored expiry the default lifetime stands
    // in, so there is always a number to schedule the refresh with.
    const std::optional<QDateTime> expiry = co_await _deps.repository->getAccessTokenExpiry();
    if (!expiry)
        co_return defaultTokenLifetimeSeconds;
    // secsTo truncates toward zero.
    co_return static_cast<int>(Clock::instance().now().secsTo(*expiry));
}

QCoro::Task<QList<PendingInvitation>> SessionService::checkPendingInvitations()
{
    QPointer<SessionService> self(this);
    const auto result = co_await _deps.pendingInvitations->execute();
    QList<PendingInvitation> invitations;
    if (result.isSuccess())
        invitations = *result.data();
    // A failed request leaves the list empty and so counts as no invitations; it does not fail the
    // sign-in. The callers publish or announce the result.
    if (self)
        _hasPendingInvitations = !invitations.isEmpty();
    co_return invitations;
}

QCoro::Task<> SessionService::stopLink()
{
    // A failed disconnect is logged and swallowed, so that the callers still go on to wipe the
    // stored session.
    try {
        co_await _deps.connectionManager->disconnect();
    } catch (const std::exception &e) {
        log(QStringLiteral("Error stopping the connection: ") + errorTextForm(e));
    }
}

QCoro::Task<> SessionService::discardAcceptedSession()
{
    QPointer<SessionService> self(this);
    // Undoes a sign-in the server accepted but that could not be finished. The link is stopped
    // before the stored session is cleared, and a failed wipe is only logged because the error of
    // the sign-in itself is already set.
    _user.reset();
    co_await stopLink();
    if (!self)
        co_return;
    try {
        co_await _deps.repository->clearSession();
    } catch (const std::exception &e) {
        log(QStringLiteral("Could not wipe the session of a failed sign-in: ") + errorTextForm(e));
    }
}

// ---------------------------------------------------------------------------
// Sign-in, registration, restore

QCoro::Task<> SessionService::login(QString email, QString password)
{
    // Leftovers of an earlier registration or refused login must not show up in this attempt.
    // signInAndConnect announces the change together with the authenticating state.
    _justRegistered = false;
    _isCheckingInvitations = false;
    _pendingDeletionEmail.reset();
    SignInFlow flow;
    flow.noTokenError = QStringLiteral("Token not found after login");
    flow.connectErrorPrefix = QStringLiteral("Failed to connect: ");
    flow.errorPrefix = QStringLiteral("Login error: ");
    // Runs only from `fail` in signInAndConnect, with a null refusal when the failure came after
    // the server had accepted the password.
    flow.failed = [this, email](const ApiException *refusal) {
        if (refusal && isPendingDeletion(*refusal))
            _pendingDeletionEmail = email;
    };
    flow.connected = [this](User user, int expiresIn) { return finishLogin(std::move(user), expiresIn); };
    // Captures copies and not `this`, so building and starting the request does not depend on the
    // service's members.
    auto request = [login = _deps.login, deviceInfo = _deps.deviceInfo, email, password] {
        return login->execute(email, password, deviceInfo->getDeviceName(), deviceInfo->getUserAgent());
    };
    co_await signInAndConnect(std::move(request), std::move(flow));
}

QCoro::Task<> SessionService::registerUser(QString username, QString email, QString password)
{
    SignInFlow flow;
    flow.noTokenError = QStringLiteral("Token not found after registration");
    flow.connectErrorPrefix = QStringLiteral("Failed to connect: ");
    flow.errorPrefix = QStringLiteral("Registration error: ");
    // A registration that fails at the connect or later may already have set these flags in
    // finishRegistration, so they are taken back together.
    flow.failed = [this](const ApiException *) { clearRegistrationFlags(); };
    flow.connected = [this](User user, int expiresIn) { return finishRegistration(std::move(user), expiresIn); };
    auto request = [registration = _deps.registration, deviceInfo = _deps.deviceInfo, username, email, password] {
        return registration->execute(
            username, email, password, deviceInfo->getDeviceName(), deviceInfo->getUserAgent());
    };
    co_await signInAndConnect(std::move(request), std::move(flow));
}

QCoro::Task<bool> SessionService::restoreAccount(QString email, QString password)
{
    _pendingDeletionEmail.reset();
    // Sets neither `failed` nor `connected`: a failure only leaves an error text, and success goes
    // straight to completeAuthentication without an invitation check.
    SignInFlow flow;
    flow.noTokenError = QStringLiteral("Token not found after restore");
    flow.connectErrorPrefix = QStringLiteral("Failed to connect after restore: ");
    flow.errorPrefix = QStringLiteral("Account restore error: ");
    auto request = [restore = _deps.restoreAccount, deviceInfo = _deps.deviceInfo, email, password] {
        return restore->execute(email, password, deviceInfo->getDeviceName(), deviceInfo->getUserAgent());
    };
    const bool signedIn = co_await signInAndConnect(std::move(request), std::move(flow));
    co_return signedIn;
}

QCoro::Task<bool> SessionService::signInAndConnect(std::function<QCoro::Task<Result<User>>()> request, SignInFlow flow)
{
    QPointer<SessionService> self(this);
    _state = AuthState::authenticating;
    _error.reset();
    notifyListeners();

    // Uses `this` unguarded, so each caller has to test `self` first. It sets the state and error
    // but does not notify; the end of the method does that once.
    auto fail = [this, &flow](QString error, const ApiException *refusal = nullptr) {
        _state = AuthState::unauthenticated;
        _error = std::move(error);
        if (flow.failed)
            flow.failed(refusal);
    };
    // Becomes true once the server has accepted the request. From then on a failure has to discard
    // a stored session as well as report an error.
    bool accepted = false;
    std::exception_ptr unexpected;
    try {
        const Result<User> result = co_await request();
        if (!self)
            co_return false;
        if (result.isFailure()) {
            fail(result.error().message(), &result.error());
        } else {
            accepted = true;
            const std::optional<QString> token = co_await _deps.repository->getAccessToken();
            if (!self)
                co_return false;
            if (!token) {
                fail(flow.noTokenError);
            } else {
                std::exception_ptr connectFailure;
                try {
                    co_await _deps.connectionManager->connect(_deps.serverUrl, *token);
                    const int expiresIn = co_await resolveTokenExpiry();
                    if (!self)
                        co_return false;
                    User user = *result.data();
                    // `connected` finishes the sign-in in its own way, including calling
                    // completeAuthentication.
                    if (flow.connected)
                        co_await flow.connected(std::move(user), expiresIn);
                    else
                        completeAuthentication(expiresIn, std::move(user));
                } catch (...) {
                    // Also catches what finishLogin or finishRegistration throws after the user
                    // was marked authenticated; `fail` below then puts the state back to
                    // unauthenticated.
                    connectFailure = std::current_exception();
                }
                if (!self)
                    co_return false;
                if (connectFailure)
                    fail(flow.connectErrorPrefix + errorTextForm(connectFailure));
            }
        }
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (!self)
        co_return false;
    if (unexpected) {
        _state = AuthState::unauthenticated;
        _error = flow.errorPrefix + errorTextForm(unexpected);
    }
    // Worked out before the discard below. If the link drops during the invitation check, the
    // state is connectionFailure: the result is false, yet the session is kept because only
    // unauthenticated leads to a discard.
    const bool signedIn = accepted && _state == AuthState::authenticated;
    if (accepted && _state == AuthState::unauthenticated)
        co_await discardAcceptedSession();
    if (self)
        notifyListeners();
    co_return signedIn;
}

QCoro::Task<> SessionService::finishLogin(User user, int expiresIn)
{
    QPointer<SessionService> self(this);
    // Signs the user in first, so a slow or failed invitation request does not decide whether the
    // login holds. signInAndConnect sends the notification.
    completeAuthentication(expiresIn, std::move(user));
    const QList<PendingInvitation> invitations = co_await checkPendingInvitations();
    if (self)
        _deps.eventBus->publish<InvitationsCheckedEvent>(invitations);
}

QCoro::Task<> SessionService::finishRegistration(User user, int expiresIn)
{
    QPointer<SessionService> self(this);
    // The user is copied, not moved, because RegistrationCompletedEvent needs it below. The
    // profile load is left out for a new account.
    completeAuthentication(expiresIn, user, false);
    _justRegistered = true;
    _isCheckingInvitations = true;
    // Announced before the request, so that listeners can show the invitation check while it runs;
    // a second notification follows when the flag drops.
    notifyListeners();
    const QList<PendingInvitation> invitations = co_await checkPendingInvitations();
    if (!self)
        co_return;
    _deps.eventBus->publish<InvitationsCheckedEvent>(invitations);
    _deps.eventBus->publish<RegistrationCompletedEvent>(user, !invitations.isEmpty());
    _isCheckingInvitations = false;
    notifyListeners();
}

void SessionService::clearPendingDeletion()
{
    if (!_pendingDeletionEmail)
        return;
    _pendingDeletionEmail.reset();
    notifyListeners();
}

// ---------------------------------------------------------------------------
// Sign-out

QCoro::Task<> SessionService::logout()
{
    co_await signOut(SignOutCause::user);
}

QCoro::Task<> SessionService::sessionInvalidated(QPointer<SessionService> self, std::optional<QString> bannerMessage)
{
    // The pointer is a parameter, so the coroutine keeps its own copy. The lambda that started it
    // can be replaced meanwhile, as dispose() does, without harm.
    if (self)
        co_await self->handleSessionInvalidated(std::move(bannerMessage));
}

QCoro::Task<> SessionService::handleSessionInvalidated(std::optional<QString> bannerMessage)
{
    // Stored before the sign-out, so the banner is ready when listeners hear of the new state. An
    // empty text leaves an earlier banner in place.
    if (bannerMessage && !bannerMessage->isEmpty())
        _sessionEndedBanner = bannerMessage;
    co_await signOut(SignOutCause::serverEndedSession);
}

QCoro::Task<> SessionService::signOut(SignOutCause cause)
{
    // Order: local data is cleared, the stored session is wiped, the link goes down before or
    // after that depending on `stopFirst`, and only then do the fields and listeners change. A
    // failing step is remembered and the next one still runs.
    QPointer<SessionService> self(this);
    ConnectionManager *connectionManager = _deps.connectionManager;

    std::exception_ptr stepFailure;
    try {
        emit signingOut();
        co_await _deps.scope->clearAll();
    } catch (...) {
        stepFailure = std::current_exception();
    }
    if (!self)
        co_return;

    // Captures nothing and takes a guarded pointer, so the disconnect relies on neither the
    // service nor this lambda while it waits.
    auto stopSupervisor = [](QPointer<ConnectionManager> manager) -> QCoro::Task<> {
        if (!manager)
            co_return;
        try {
            co_await manager->disconnect();
        } catch (const std::exception &e) {
            consolePrint(
                lcDomain(), QStringLiteral("Error disconnecting WebSocket during logout: ") + errorTextForm(e));
        }
    };
    // With no live link there is nobody to say goodbye to, and a session the
    // server ended needs no goodbye: stop the supervisor first, so that no
    // reconnect falls due while the keys are wiped and opens a signed-in link
    // just to close it again.
    const bool stopFirst
        = cause == SignOutCause::serverEndedSession || connectionManager->phase() != ConnectionPhase::connected;
    if (stopFirst)
        co_await stopSupervisor(connectionManager);
    if (!self)
        co_return;

    // The stored session is wiped even when clearing the local caches failed:
    // otherwise the next start would sign the user straight back in.
    std::optional<QString> logoutFailure;
    try {
        const VoidResult result = co_await _deps.logout->execute();
        if (result.isFailure())
            logoutFailure = result.error().message();
    } catch (...) {
        // Keeps the first failure: an error from clearing the local data is not replaced by a
        // later one from the logout.
        if (!stepFailure)
            stepFailure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!stopFirst)
        co_await stopSupervisor(connectionManager);
    if (!self)
        co_return;

    _user.reset();
    clearRegistrationFlags();
    _state = AuthState::unauthenticated;
    // A thrown failure outranks a returned one. If the clearing throws X and the logout returns Y,
    // the text is "Logout error: X"; with Y alone it is Y unchanged, and with neither the error is
    // empty.
    _error = stepFailure ? std::optional(QStringLiteral("Logout error: ") + errorTextForm(stepFailure)) : logoutFailure;

    // Published after the fields are reset, so a handler that looks at the service finds it signed
    // out.
    _deps.eventBus->publish<AuthSessionClearedEvent>();
    notifyListeners();
    // Views torn down by this change may still save a draft; forget those too.
    QMetaObject::invokeMethod(
        this,
        [scope = QPointer<SessionService>(this)] {
            // Runs from a later turn of the event loop, when the service may be gone. Despite its
            // name, `scope` here is the guarded pointer to the service.
            if (scope)
                launchTask(scope.data(), scope->_deps.scope->clearStage(SessionScope::Stage::drafts), "drafts clear");
        },
        Qt::QueuedConnection);
}

std::optional<QString> SessionService::consumeSessionEndedBanner()
{
    // Hands the text out once: it is cleared in the same step, so a second call returns none.
    return std::exchange(_sessionEndedBanner, std::nullopt);
}

// ---------------------------------------------------------------------------
// Changes from the account holders

void SessionService::replaceUser(User user)
{
    _user = std::move(user);
    notifyListeners();
}

void SessionService::finishVerification()
{
    // With invitations pending the registration flag stays set after verification; without them
    // the registration is over here.
    if (!_hasPendingInvitations)
        _justRegistered = false;
    notifyListeners();
}

void SessionService::skipEmailVerification()
{
    clearRegistrationFlags();
    notifyListeners();
}

QCoro::Task<> SessionService::releaseDeletedAccount()
{
    // Held across the awaits, whatever happens to the service meanwhile.
    const std::shared_ptr<AuthRepository> repository = _deps.repository;
    // Each step has its own try block, so a failed disconnect does not keep the deleted account's
    // session in storage. The held user, state and error are left alone and nothing is announced.
    try {
        co_await _deps.connectionManager->disconnect();
    } catch (const std::exception &e) {
        consolePrint(lcDomain(), QStringLiteral("Account delete: silent disconnect failed: ") + errorTextForm(e));
    }
    try {
        co_await repository->clearSession();
    } catch (const std::exception &e) {
        consolePrint(
            lcDomain(), QStringLiteral("Account delete: could not wipe the stored session: ") + errorTextForm(e));
    }
}

void SessionService::reportLinkError(const QString &error)
{
    // Changes the error text only; the user stays in the state they were in.
    _error = error;
    notifyListeners();
}

// ---------------------------------------------------------------------------
// Supervisor phases

void SessionService::onPhaseChanged(ConnectionPhase phase)
{
    switch (phase) {
    case ConnectionPhase::retrying:
    case ConnectionPhase::circuitBreakerOpen:
        // Taking the state out of checking also makes a running saved session check step back. The
        // authenticating state is left alone, because signInAndConnect judges its own connect.
        if (_state == AuthState::authenticated || _state == AuthState::checking) {
            _state = AuthState::connectionFailure;
            notifyListeners();
        }
        break;
    case ConnectionPhase::connected:
        // Brings back a user who was signed in when the link failed, without a new login. Other
        // states are not touched, so a connect during a sign-in or check does not complete it
        // early.
        if (_state == AuthState::connectionFailure && _user) {
            _state = AuthState::authenticated;
            notifyListeners();
        }
        break;
    // The remaining phases, reconnecting among them, leave the state as it is.
    default:
        break;
    }
}

#include "moc_session_service.cpp"
