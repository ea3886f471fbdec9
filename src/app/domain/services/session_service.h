#pragma once

#include "core/errors/result.h"
#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "core/network/connection_manager.h"
#include "domain/entities/auth_state.h"
#include "domain/entities/pending_invitation.h"
#include "domain/entities/user.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AuthRepository;
class DeviceInfoService;
class GetCurrentUserProfileUseCase;
class GetPendingInvitationsUseCase;
class HandleRegistrationFlowUseCase;
class LoginUseCase;
class LogoutUseCase;
class RefreshTokenUseCase;
class RestoreAccountUseCase;
class SessionScope;

// The signed-in session from end to end: the stored session's check at
// start, sign-in, registration and account restore, the supervised link they
// open, and sign-out, which walks the session scope before the server is told
// and the stored keys go. Tokens travel from the store to the supervisor here
// and nowhere else. It holds the authentication state the screens follow;
// changes of one event-loop turn are announced once, and only real ones.
class SessionService : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        std::shared_ptr<LoginUseCase> login;
        std::shared_ptr<HandleRegistrationFlowUseCase> registration;
        std::shared_ptr<LogoutUseCase> logout;
        std::shared_ptr<RefreshTokenUseCase> refreshToken;
        std::shared_ptr<RestoreAccountUseCase> restoreAccount;
        std::shared_ptr<GetPendingInvitationsUseCase> pendingInvitations;
        std::shared_ptr<GetCurrentUserProfileUseCase> currentUserProfile;
        std::shared_ptr<AuthRepository> repository;
        EventBus *eventBus = nullptr;
        DeviceInfoService *deviceInfo = nullptr;
        ConnectionManager *connectionManager = nullptr;
        SessionScope *scope = nullptr;
        QString serverUrl;
    };

    static constexpr int defaultTokenLifetimeSeconds = 900;

    // Starts the check of the stored session at once.
    explicit SessionService(Dependencies dependencies, QObject *parent = nullptr);
    ~SessionService() override;

    AuthState state() const { return _state; }
    const std::optional<User> &user() const { return _user; }
    const std::optional<QString> &error() const { return _error; }
    const std::optional<QString> &pendingDeletionEmail() const { return _pendingDeletionEmail; }
    bool justRegistered() const { return _justRegistered; }
    bool hasPendingInvitations() const { return _hasPendingInvitations; }
    bool isCheckingInvitations() const { return _isCheckingInvitations; }
    bool showEmailVerification() const;
    // Read through to the supervisor; none outside its failure phases.
    std::optional<ConnectionFailureReason> connectionFailureReason() const;
    std::optional<QDateTime> nextRetryAt() const;

    [[nodiscard]] QCoro::Task<> checkSavedToken();
    [[nodiscard]] QCoro::Task<> retryConnection();
    [[nodiscard]] QCoro::Task<> login(QString email, QString password);
    [[nodiscard]] QCoro::Task<> registerUser(QString username, QString email, QString password);
    [[nodiscard]] QCoro::Task<bool> restoreAccount(QString email, QString password);
    void clearPendingDeletion();
    [[nodiscard]] QCoro::Task<> logout();
    // The banner text left by a session the server ended, once.
    std::optional<QString> consumeSessionEndedBanner();

    // The signed-in user changed outside a sign-in (a verified or changed e-mail).
    void replaceUser(User user);
    // The new account's address was verified.
    void finishVerification();
    // Registration's verification step was skipped.
    void skipEmailVerification();
    // After a successful account deletion: the link goes, and so do the stored
    // session keys, so that not even a restart before the flow signs out can
    // sign back in to the deleted account. Signing out is the flow's.
    [[nodiscard]] QCoro::Task<> releaseDeletedAccount();
    // An error the link reported on its stream.
    void reportLinkError(const QString &error);

    // Stops listening to the bus and the supervisor.
    void dispose();

signals:
    void changed();
    // Sign-out begins; holders drop their session-bound view state now.
    void signingOut();

private:
    enum class SignOutCause { user, serverEndedSession };
    struct Snapshot
    {
        AuthState state = AuthState::initial;
        std::optional<User> user;
        std::optional<QString> error;
        std::optional<QString> pendingDeletionEmail;
        bool justRegistered = false;
        bool hasPendingInvitations = false;
        bool isCheckingInvitations = false;
        bool operator==(const Snapshot &other) const;
    };

    static QCoro::Task<> sessionInvalidated(QPointer<SessionService> self, std::optional<QString> bannerMessage);
    QCoro::Task<> handleSessionInvalidated(std::optional<QString> bannerMessage);
    QCoro::Task<> signOut(SignOutCause cause);
    QCoro::Task<> runSavedSessionCheck(quint64 generation);
    // The saved session's link with `token`; a failed connect, or one that
    // left the link down, goes through handleConnectionError with
    // `failureText`. True when the link is up and the check still current.
    QCoro::Task<bool> connectSavedSession(QString token, QString failureText, std::function<bool()> current);
    QCoro::Task<> handleConnectionError(std::exception_ptr error, QString text);
    void completeAuthentication(int secondsUntilExpiry, User user, bool loadProfile = true);
    QCoro::Task<> loadFullProfile();
    QCoro::Task<int> resolveTokenExpiry();
    // Stops the supervisor and its link; a failure is only logged.
    QCoro::Task<> stopLink();
    QCoro::Task<> discardAcceptedSession();
    QCoro::Task<QList<PendingInvitation>> checkPendingInvitations();

    // What sets sign-in, registration and account restore apart; the request,
    // the stored token, the link and the clean-up of a session the server
    // accepted but the link did not take are the same for all three.
    struct SignInFlow
    {
        QString noTokenError;
        QString connectErrorPrefix;
        QString errorPrefix;
        // Each failure before the user is in; `refusal` is the server's answer when it said no.
        std::function<void(const ApiException *refusal)> failed;
        // Takes the user in once the link is up; without it, just the authentication.
        std::function<QCoro::Task<>(User user, int expiresIn)> connected;
    };
    // True when the user is signed in at the end.
    QCoro::Task<bool> signInAndConnect(std::function<QCoro::Task<Result<User>>()> request, SignInFlow flow);
    QCoro::Task<> finishLogin(User user, int expiresIn);
    QCoro::Task<> finishRegistration(User user, int expiresIn);

    void onPhaseChanged(ConnectionPhase phase);
    void clearRegistrationFlags();
    Snapshot snapshot() const;
    void notifyListeners();
    void flushNotification();

    Dependencies _deps;

    AuthState _state = AuthState::initial;
    std::optional<User> _user;
    bool _justRegistered = false;
    bool _hasPendingInvitations = false;
    bool _isCheckingInvitations = false;
    std::optional<QString> _error;
    std::optional<QString> _pendingDeletionEmail;
    std::optional<QString> _sessionEndedBanner;
    // Bumped by every saved-session check, so an older one that resumes late
    // leaves the newer one's outcome alone.
    quint64 _checkGeneration = 0;
    bool _disposed = false;

    ChangeBatcher _batcher;
    std::optional<Snapshot> _notified;

    EventSubscription _invitationsActivatedSubscription;
    EventSubscription _registrationCompletedSubscription;
    EventSubscription _profileUpdatedSubscription;
    QMetaObject::Connection _phaseConnection;
};
