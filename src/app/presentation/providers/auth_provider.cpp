#include "presentation/providers/auth_provider.h"

#include "core/di/service_locator.h"
#include "core/logging/console.h"
#include "core/network/network_exception.h"
#include "core/network/seq_tracker.h"
#include "core/services/device_info_service.h"
#include "core/time/clock.h"
#include "data/datasources/web_socket_client.h"
#include "data/services/file_upload_service.h"
#include "domain/errors/auth_exception.h"
#include "domain/errors/error_text.h"
#include "domain/events/auth_events.h"
#include "domain/events/profile_events.h"
#include "domain/events/space_events.h"
#include "domain/repositories/auth_repository.h"
#include "domain/services/draft_service.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/auth/delete_account_use_case.h"
#include "domain/use_cases/auth/email_verification_use_cases.h"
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
    consolePrint(QStringLiteral("AuthProvider: ") + line);
}

// The held user with the profile fields of `profile`; fields it lacks are cleared.
User withProfileOf(const User &held, const User &profile)
{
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
    const auto *auth = dynamic_cast<const AuthException *>(&error);
    return auth && auth->serverCode() == QStringLiteral("ACCOUNT_PENDING_DELETION");
}
} // namespace

QString toString(AuthState state)
{
    switch (state) {
    case AuthState::initial: return QStringLiteral("initial");
    case AuthState::checking: return QStringLiteral("checking");
    case AuthState::authenticating: return QStringLiteral("authenticating");
    case AuthState::authenticated: return QStringLiteral("authenticated");
    case AuthState::unauthenticated: return QStringLiteral("unauthenticated");
    case AuthState::connectionFailure: return QStringLiteral("connectionFailure");
    }
    return QStringLiteral("unknown");
}

AuthProvider::AuthProvider(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    QPointer<AuthProvider> self(this);
    _deps.connectionManager->setOnSessionInvalidated(
        [self](std::optional<QString> bannerMessage) { return sessionInvalidated(self, std::move(bannerMessage)); });

    EventBus &bus = *_deps.eventBus;
    _invitationsActivatedSubscription = bus.on<InvitationsActivatedEvent>(
        [this](const InvitationsActivatedEvent &event) {
            log(QStringLiteral("Received InvitationsActivatedEvent - acceptedCount: %1").arg(event.acceptedCount));
            if (!_hasPendingInvitations)
                return;
            _hasPendingInvitations = false;
            notifyListeners();
        },
        this);
    _registrationCompletedSubscription = bus.on<RegistrationCompletedEvent>(
        [this](const RegistrationCompletedEvent &event) {
            log(QStringLiteral("Received RegistrationCompletedEvent - hasPendingInvitations: %1")
                    .arg(event.hasPendingInvitations() ? QStringLiteral("true") : QStringLiteral("false")));
            _hasPendingInvitations = event.hasPendingInvitations();
        },
        this);
    _profileUpdatedSubscription = bus.on<ProfileUpdatedEvent>(
        [this](const ProfileUpdatedEvent &event) {
            if (!_user)
                return;
            _user = _user->userId() == event.user().userId() ? withProfileOf(*_user, event.user()) : event.user();
            notifyListeners();
        },
        this);
    _phaseConnection = QObject::connect(_deps.connectionManager, &ConnectionManager::phaseChanged, this,
                                        &AuthProvider::onPhaseChanged);
    _streamErrorConnection = QObject::connect(_deps.client, &WebSocketClient::streamError, this,
                                              [this](const QString &error) {
                                                  _error = error;
                                                  notifyListeners();
                                              });

    _state = AuthState::checking;
    notifyListeners();
    // Runs alongside the rest of start-up; the holder lives for the process.
    (void)checkSavedToken();
}

AuthProvider::~AuthProvider()
{
    dispose();
}

void AuthProvider::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _invitationsActivatedSubscription.cancel();
    _registrationCompletedSubscription.cancel();
    _profileUpdatedSubscription.cancel();
    QObject::disconnect(_phaseConnection);
    QObject::disconnect(_streamErrorConnection);
    if (_deps.connectionManager)
        _deps.connectionManager->setOnSessionInvalidated({});
}

bool AuthProvider::showEmailVerification() const
{
    return _justRegistered && _user && !_user->emailVerified();
}

std::optional<ConnectionFailureReason> AuthProvider::connectionFailureReason() const
{
    if (const auto info = _deps.connectionManager->failureInfo())
        return info->reason;
    return std::nullopt;
}

std::optional<QDateTime> AuthProvider::nextRetryAt() const
{
    if (const auto info = _deps.connectionManager->failureInfo())
        return info->nextRetryAt;
    return std::nullopt;
}

void AuthProvider::notifyListeners()
{
    emit changed();
}

void AuthProvider::clearRegistrationFlags()
{
    _justRegistered = false;
    _hasPendingInvitations = false;
    _isCheckingInvitations = false;
}

// ---------------------------------------------------------------------------
// Saved session

QCoro::Task<> AuthProvider::retryConnection()
{
    co_await checkSavedToken();
}

QCoro::Task<> AuthProvider::checkSavedToken()
{
    QPointer<AuthProvider> self(this);
    const quint64 generation = ++_checkGeneration;
    _state = AuthState::checking;
    _error.reset();
    notifyListeners();

    co_await runSavedSessionCheck(generation);
    if (self)
        notifyListeners();
}

QCoro::Task<> AuthProvider::runSavedSessionCheck(quint64 generation)
{
    QPointer<AuthProvider> self(this);
    // A newer check, a sign-in, a sign-out or the supervisor's phase may take
    // over while this one waits; then it leaves the state alone.
    auto current = [self, generation] {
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
        if (!storedUser) {
            _state = AuthState::unauthenticated;
            co_return;
        }

        if (hasValidToken) {
            const auto token = co_await repository.getAccessToken();
            if (!current())
                co_return;
            if (!token) {
                _state = AuthState::unauthenticated;
                co_return;
            }
            std::exception_ptr connectFailure;
            try {
                co_await connectionManager->connect(_deps.serverUrl, *token);
            } catch (...) {
                connectFailure = std::current_exception();
            }
            if (!current())
                co_return;
            if (connectFailure) {
                co_await handleConnectionError(connectFailure, kSessionExpired);
            } else if (connectionManager->phase() == ConnectionPhase::connected) {
                const int expiresIn = co_await resolveTokenExpiry();
                if (!current())
                    co_return;
                completeAuthentication(expiresIn, *storedUser);
            } else {
                co_await handleConnectionError(
                    std::make_exception_ptr(NetworkException(kConnectionFailedAfterRefresh)), kSessionExpired);
            }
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
        const auto refreshed = co_await _deps.refreshToken->execute(_deps.deviceInfo->getDeviceName(),
                                                                    _deps.deviceInfo->getUserAgent());
        if (!current())
            co_return;

        if (refreshed.isFailure()) {
            log(QStringLiteral("Refresh failed: ") + refreshed.error().toString());
            if (AuthErrorClassifier::shouldInvalidateSession(refreshed.error())) {
                _state = AuthState::unauthenticated;
                co_await repository.logout();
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

        const AuthResult &auth = *refreshed.data();
        const int expiresIn = auth.expiresIn().value_or(defaultTokenLifetimeSeconds);
        std::exception_ptr connectFailure;
        try {
            co_await connectionManager->connect(_deps.serverUrl, auth.accessToken().value_or(QString()));
        } catch (...) {
            connectFailure = std::current_exception();
        }
        if (!current())
            co_return;
        if (connectFailure) {
            co_await handleConnectionError(connectFailure, kFailedToReconnect);
        } else if (connectionManager->phase() == ConnectionPhase::connected) {
            completeAuthentication(expiresIn, *storedUser);
        } else {
            co_await handleConnectionError(std::make_exception_ptr(NetworkException(kConnectionFailedAfterRefresh)),
                                           kFailedToReconnect);
        }
        co_return;
    } catch (...) {
        unexpected = std::current_exception();
    }

    if (!self || self->_checkGeneration != generation)
        co_return;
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

QCoro::Task<> AuthProvider::handleConnectionError(std::exception_ptr error, QString text)
{
    QPointer<AuthProvider> self(this);
    if (AuthErrorClassifier::isTransientConnectionError(error)) {
        _state = AuthState::connectionFailure;
        _deps.connectionManager->retryConnection();
        co_return;
    }
    _state = AuthState::unauthenticated;
    // The failed connect left a reconnect scheduled with the refused token;
    // stop it before the stored session goes.
    try {
        co_await _deps.connectionManager->disconnect();
    } catch (const std::exception &e) {
        log(QStringLiteral("Error stopping the connection: ") + errorTextForm(e));
    }
    if (!self)
        co_return;
    co_await _deps.repository->logout();
    if (!self)
        co_return;
    _error = text;
}

void AuthProvider::completeAuthentication(int secondsUntilExpiry, User user, bool loadProfile)
{
    _user = std::move(user);
    _state = AuthState::authenticated;
    _error.reset();
    _deps.connectionManager->scheduleTokenRefresh(secondsUntilExpiry);
    if (loadProfile)
        (void)loadFullProfile();
}

QCoro::Task<> AuthProvider::loadFullProfile()
{
    QPointer<AuthProvider> self(this);
    const std::optional<QString> startedFor = _user ? std::optional(_user->userId()) : std::nullopt;
    const Result<User> profile = co_await _deps.currentUserProfile->execute();
    if (!self || profile.isFailure() || !_user || !startedFor || _user->userId() != *startedFor)
        co_return;
    _user = withProfileOf(*_user, *profile.data());
    notifyListeners();
    log(QStringLiteral("Full profile loaded (firstName: %1)").arg(_user->firstName().value_or(QStringLiteral("null"))));
}

QCoro::Task<int> AuthProvider::resolveTokenExpiry()
{
    const std::optional<QDateTime> expiry = co_await _deps.repository->getAccessTokenExpiry();
    if (!expiry)
        co_return defaultTokenLifetimeSeconds;
    // secsTo truncates toward zero.
    co_return static_cast<int>(Clock::instance().now().secsTo(*expiry));
}

QCoro::Task<QList<PendingInvitation>> AuthProvider::checkPendingInvitations()
{
    QPointer<AuthProvider> self(this);
    const auto result = co_await _deps.pendingInvitations->execute();
    QList<PendingInvitation> invitations;
    if (result.isSuccess())
        invitations = *result.data();
    if (self)
        _hasPendingInvitations = !invitations.isEmpty();
    co_return invitations;
}

QCoro::Task<> AuthProvider::discardAcceptedSession()
{
    QPointer<AuthProvider> self(this);
    _user.reset();
    try {
        co_await _deps.connectionManager->disconnect();
    } catch (const std::exception &e) {
        log(QStringLiteral("Error stopping the connection: ") + errorTextForm(e));
    }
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

QCoro::Task<> AuthProvider::login(QString email, QString password)
{
    QPointer<AuthProvider> self(this);
    _state = AuthState::authenticating;
    _error.reset();
    _justRegistered = false;
    _isCheckingInvitations = false;
    _pendingDeletionEmail.reset();
    notifyListeners();

    bool accepted = false;
    std::exception_ptr unexpected;
    try {
        const Result<User> result = co_await _deps.login->execute(email, password, _deps.deviceInfo->getDeviceName(),
                                                                  _deps.deviceInfo->getUserAgent());
        if (!self)
            co_return;
        if (result.isFailure()) {
            _state = AuthState::unauthenticated;
            _error = result.error().message();
            if (isPendingDeletion(result.error()))
                _pendingDeletionEmail = email;
        } else {
            accepted = true;
            const std::optional<QString> token = co_await _deps.repository->getAccessToken();
            if (!self)
                co_return;
            if (!token) {
                _state = AuthState::unauthenticated;
                _error = QStringLiteral("Token not found after login");
            } else {
                std::exception_ptr connectFailure;
                try {
                    co_await _deps.connectionManager->connect(_deps.serverUrl, *token);
                    const int expiresIn = co_await resolveTokenExpiry();
                    if (!self)
                        co_return;
                    completeAuthentication(expiresIn, *result.data());
                    const QList<PendingInvitation> invitations = co_await checkPendingInvitations();
                    if (!self)
                        co_return;
                    _deps.eventBus->publish<InvitationsCheckedEvent>(invitations);
                } catch (...) {
                    connectFailure = std::current_exception();
                }
                if (!self)
                    co_return;
                if (connectFailure) {
                    _state = AuthState::unauthenticated;
                    _error = QStringLiteral("Failed to connect: ") + errorTextForm(connectFailure);
                }
            }
        }
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (!self)
        co_return;
    if (unexpected) {
        _state = AuthState::unauthenticated;
        _error = QStringLiteral("Login error: ") + errorTextForm(unexpected);
    }
    if (accepted && _state == AuthState::unauthenticated)
        co_await discardAcceptedSession();
    if (self)
        notifyListeners();
}

QCoro::Task<> AuthProvider::registerUser(QString username, QString email, QString password)
{
    QPointer<AuthProvider> self(this);
    _state = AuthState::authenticating;
    _error.reset();
    notifyListeners();

    bool accepted = false;
    std::exception_ptr unexpected;
    try {
        const Result<User> result = co_await _deps.registration->execute(
            username, email, password, _deps.deviceInfo->getDeviceName(), _deps.deviceInfo->getUserAgent());
        if (!self)
            co_return;
        if (result.isFailure()) {
            _state = AuthState::unauthenticated;
            _error = result.error().message();
            clearRegistrationFlags();
        } else {
            accepted = true;
            const std::optional<QString> token = co_await _deps.repository->getAccessToken();
            if (!self)
                co_return;
            if (!token) {
                _state = AuthState::unauthenticated;
                _error = QStringLiteral("Token not found after registration");
                clearRegistrationFlags();
            } else {
                std::exception_ptr connectFailure;
                try {
                    co_await _deps.connectionManager->connect(_deps.serverUrl, *token);
                    const int expiresIn = co_await resolveTokenExpiry();
                    if (!self)
                        co_return;
                    const User user = *result.data();
                    completeAuthentication(expiresIn, user, false);
                    _justRegistered = true;
                    _isCheckingInvitations = true;
                    notifyListeners();
                    const QList<PendingInvitation> invitations = co_await checkPendingInvitations();
                    if (!self)
                        co_return;
                    _deps.eventBus->publish<InvitationsCheckedEvent>(invitations);
                    _deps.eventBus->publish<RegistrationCompletedEvent>(user, !invitations.isEmpty());
                    _isCheckingInvitations = false;
                    notifyListeners();
                } catch (...) {
                    connectFailure = std::current_exception();
                }
                if (!self)
                    co_return;
                if (connectFailure) {
                    _state = AuthState::unauthenticated;
                    _error = QStringLiteral("Failed to connect: ") + errorTextForm(connectFailure);
                    clearRegistrationFlags();
                }
            }
        }
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (!self)
        co_return;
    if (unexpected) {
        _state = AuthState::unauthenticated;
        _error = QStringLiteral("Registration error: ") + errorTextForm(unexpected);
    }
    if (accepted && _state == AuthState::unauthenticated)
        co_await discardAcceptedSession();
    if (self)
        notifyListeners();
}

QCoro::Task<bool> AuthProvider::restoreAccount(QString email, QString password)
{
    QPointer<AuthProvider> self(this);
    _state = AuthState::authenticating;
    _error.reset();
    _pendingDeletionEmail.reset();
    notifyListeners();

    bool accepted = false;
    std::exception_ptr unexpected;
    try {
        const Result<User> result = co_await _deps.restoreAccount->execute(
            email, password, _deps.deviceInfo->getDeviceName(), _deps.deviceInfo->getUserAgent());
        if (!self)
            co_return false;
        if (result.isFailure()) {
            _state = AuthState::unauthenticated;
            _error = result.error().message();
        } else {
            accepted = true;
            const std::optional<QString> token = co_await _deps.repository->getAccessToken();
            if (!self)
                co_return false;
            if (!token) {
                _state = AuthState::unauthenticated;
                _error = QStringLiteral("Token not found after restore");
            } else {
                std::exception_ptr connectFailure;
                try {
                    co_await _deps.connectionManager->connect(_deps.serverUrl, *token);
                    const int expiresIn = co_await resolveTokenExpiry();
                    if (!self)
                        co_return false;
                    completeAuthentication(expiresIn, *result.data());
                } catch (...) {
                    connectFailure = std::current_exception();
                }
                if (!self)
                    co_return false;
                if (connectFailure) {
                    _state = AuthState::unauthenticated;
                    _error = QStringLiteral("Failed to connect after restore: ") + errorTextForm(connectFailure);
                }
            }
        }
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (!self)
        co_return false;
    if (unexpected) {
        _state = AuthState::unauthenticated;
        _error = QStringLiteral("Account restore error: ") + errorTextForm(unexpected);
    }
    const bool signedIn = accepted && _state == AuthState::authenticated;
    if (accepted && _state == AuthState::unauthenticated)
        co_await discardAcceptedSession();
    if (self)
        notifyListeners();
    co_return signedIn;
}

void AuthProvider::clearPendingDeletion()
{
    if (!_pendingDeletionEmail)
        return;
    _pendingDeletionEmail.reset();
    notifyListeners();
}

// ---------------------------------------------------------------------------
// Sign-out

QCoro::Task<> AuthProvider::logout()
{
    co_await signOut(SignOutCause::user);
}

QCoro::Task<> AuthProvider::sessionInvalidated(QPointer<AuthProvider> self, std::optional<QString> bannerMessage)
{
    if (self)
        co_await self->handleSessionInvalidated(std::move(bannerMessage));
}

QCoro::Task<> AuthProvider::handleSessionInvalidated(std::optional<QString> bannerMessage)
{
    if (bannerMessage && !bannerMessage->isEmpty())
        _sessionEndedBanner = bannerMessage;
    co_await signOut(SignOutCause::serverEndedSession);
}

QCoro::Task<> AuthProvider::signOut(SignOutCause cause)
{
    QPointer<AuthProvider> self(this);
    ConnectionManager *connectionManager = _deps.connectionManager;

    std::exception_ptr stepFailure;
    try {
        _navigationState = AppNavigationState::initial();
        _deps.syncState->clear();
        getIt<DraftService>()->clear();
        co_await getIt<FileUploadService>()->clearPendingUploads();
        if (!self)
            co_return;
        co_await getIt<SeqTracker>()->reset();
    } catch (...) {
        stepFailure = std::current_exception();
    }
    if (!self)
        co_return;

    auto stopSupervisor = [](QPointer<ConnectionManager> manager) -> QCoro::Task<> {
        if (!manager)
            co_return;
        try {
            co_await manager->disconnect();
        } catch (const std::exception &e) {
            consolePrint(QStringLiteral("Error disconnecting WebSocket during logout: ") + errorTextForm(e));
        }
    };
    // With no live link there is nobody to say goodbye to, and a session the
    // server ended needs no goodbye: stop the supervisor first, so that no
    // reconnect falls due while the keys are wiped and opens a signed-in link
    // just to close it again.
    const bool stopFirst =
        cause == SignOutCause::serverEndedSession || connectionManager->phase() != ConnectionPhase::connected;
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
    _error = stepFailure ? std::optional(QStringLiteral("Logout error: ") + errorTextForm(stepFailure)) : logoutFailure;

    _deps.eventBus->publish<AuthSessionClearedEvent>();
    notifyListeners();
    // Views torn down by this change may still save a draft; forget those too.
    QMetaObject::invokeMethod(
        this,
        [] {
            if (ServiceLocator::instance().isRegistered<DraftService>())
                getIt<DraftService>()->clear();
        },
        Qt::QueuedConnection);
}

std::optional<QString> AuthProvider::consumeSessionEndedBanner()
{
    return std::exchange(_sessionEndedBanner, std::nullopt);
}

// ---------------------------------------------------------------------------
// Verification, e-mail change, deletion

QCoro::Task<bool> AuthProvider::verifyEmail(QString code)
{
    QPointer<AuthProvider> self(this);
    if (!_user) {
        _error = QStringLiteral("User not authenticated");
        notifyListeners();
        co_return false;
    }
    _error.reset();
    notifyListeners();
    std::exception_ptr unexpected;
    try {
        const Result<bool> result = co_await _deps.verifyEmail->execute(_user->userId(), code);
        if (!self)
            co_return false;
        if (result.isSuccess()) {
            if (_user) {
                User::Changes changes;
                changes.emailVerified = true;
                _user = _user->copyWith(changes);
                _deps.eventBus->publish<EmailVerifiedEvent>(*_user);
            }
            if (!_hasPendingInvitations)
                _justRegistered = false;
            notifyListeners();
            co_return true;
        }
        _error = result.error().message();
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (!self)
        co_return false;
    if (unexpected)
        _error = QStringLiteral("Email verification error: ") + errorTextForm(unexpected);
    notifyListeners();
    co_return false;
}

QCoro::Task<bool> AuthProvider::resendVerification()
{
    QPointer<AuthProvider> self(this);
    if (!_user) {
        _error = QStringLiteral("User not authenticated");
        notifyListeners();
        co_return false;
    }
    _error.reset();
    notifyListeners();
    std::exception_ptr unexpected;
    try {
        const Result<bool> result = co_await _deps.resendVerification->execute(_user->userId());
        if (!self)
            co_return false;
        if (result.isSuccess()) {
            notifyListeners();
            co_return true;
        }
        _error = result.error().message();
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (!self)
        co_return false;
    if (unexpected)
        _error = QStringLiteral("Resend verification error: ") + errorTextForm(unexpected);
    notifyListeners();
    co_return false;
}

QCoro::Task<bool> AuthProvider::updateEmail(QString newEmail)
{
    QPointer<AuthProvider> self(this);
    if (!_user) {
        _error = QStringLiteral("User not authenticated");
        notifyListeners();
        co_return false;
    }
    _error.reset();
    notifyListeners();
    std::exception_ptr unexpected;
    try {
        const Result<QString> result = co_await _deps.updateEmail->execute(_user->userId(), newEmail);
        if (!self)
            co_return false;
        if (result.isSuccess()) {
            if (_user) {
                User::Changes changes;
                changes.email = *result.data();
                changes.emailVerified = false;
                _user = _user->copyWith(changes);
            }
            notifyListeners();
            co_return true;
        }
        _error = result.error().message();
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (!self)
        co_return false;
    if (unexpected)
        _error = QStringLiteral("Email update error: ") + errorTextForm(unexpected);
    notifyListeners();
    co_return false;
}

void AuthProvider::skipEmailVerification()
{
    clearRegistrationFlags();
    notifyListeners();
}

QCoro::Task<std::optional<AccountDeleteResult>> AuthProvider::deleteAccount(QString password)
{
    QPointer<AuthProvider> self(this);
    if (!_user) {
        _error = QStringLiteral("User not authenticated");
        notifyListeners();
        co_return std::nullopt;
    }
    _error.reset();
    notifyListeners();
    std::exception_ptr unexpected;
    try {
        const Result<AccountDeleteResult> result =
            co_await _deps.deleteAccount->execute(password, _deps.deviceInfo->getUserAgent());
        if (!self)
            co_return std::nullopt;
        if (result.isSuccess()) {
            const AccountDeleteResult outcome = *result.data();
            if (outcome.success()) {
                // Signing out is the deletion flow's; only the link goes now.
                try {
                    co_await _deps.connectionManager->disconnect();
                } catch (const std::exception &e) {
                    consolePrint(QStringLiteral("Account delete: silent disconnect failed: ") + errorTextForm(e));
                }
            }
            co_return outcome;
        }
        _error = result.error().message();
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (unexpected)
        _error = QStringLiteral("Account delete error: ") + errorTextForm(unexpected);
    notifyListeners();
    co_return std::nullopt;
}

void AuthProvider::updateNavigationState(AppNavigationState state)
{
    _navigationState = std::move(state);
    notifyListeners();
}

// ---------------------------------------------------------------------------
// Supervisor phases

void AuthProvider::onPhaseChanged(ConnectionPhase phase)
{
    switch (phase) {
    case ConnectionPhase::retrying:
    case ConnectionPhase::circuitBreakerOpen:
        if (_state == AuthState::authenticated || _state == AuthState::checking) {
            _state = AuthState::connectionFailure;
            notifyListeners();
        }
        break;
    case ConnectionPhase::connected:
        if (_state == AuthState::connectionFailure && _user) {
            _state = AuthState::authenticated;
            notifyListeners();
        }
        break;
    default:
        break;
    }
}
