#pragma once

#include "core/events/event_bus.h"
#include "data/network/connection_manager.h"
#include "domain/entities/account_delete_result.h"
#include "domain/entities/pending_invitation.h"
#include "domain/entities/user.h"
#include "presentation/navigation/app_navigation_state.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class AuthRepository;
class DeleteAccountUseCase;
class DeviceInfoService;
class GetCurrentUserProfileUseCase;
class GetPendingInvitationsUseCase;
class HandleRegistrationFlowUseCase;
class LoginUseCase;
class LogoutUseCase;
class RefreshTokenUseCase;
class ResendVerificationUseCase;
class RestoreAccountUseCase;
class SyncStateManager;
class UpdateEmailUseCase;
class VerifyEmailUseCase;
class WebSocketClient;

enum class AuthState { initial, checking, authenticating, authenticated, unauthenticated, connectionFailure };

QString toString(AuthState state);

// Whether a user is signed in, and everything that changes that: the check
// of the stored session at start, sign-in, registration, account restore and
// sign-out, the e-mail verification of a new account, and the supervised
// connection's phases. Created once per process; creating it starts the
// check of the stored session.
class AuthProvider : public QObject
{
    Q_OBJECT
public:
    // Everything the holder works with; fixed for its life.
    struct Dependencies
    {
        std::shared_ptr<LoginUseCase> login;
        std::shared_ptr<HandleRegistrationFlowUseCase> registration;
        std::shared_ptr<LogoutUseCase> logout;
        std::shared_ptr<VerifyEmailUseCase> verifyEmail;
        std::shared_ptr<UpdateEmailUseCase> updateEmail;
        std::shared_ptr<ResendVerificationUseCase> resendVerification;
        std::shared_ptr<RefreshTokenUseCase> refreshToken;
        std::shared_ptr<DeleteAccountUseCase> deleteAccount;
        std::shared_ptr<RestoreAccountUseCase> restoreAccount;
        std::shared_ptr<GetPendingInvitationsUseCase> pendingInvitations;
        std::shared_ptr<GetCurrentUserProfileUseCase> currentUserProfile;
        std::shared_ptr<AuthRepository> repository;
        WebSocketClient *client = nullptr;
        EventBus *eventBus = nullptr;
        DeviceInfoService *deviceInfo = nullptr;
        ConnectionManager *connectionManager = nullptr;
        SyncStateManager *syncState = nullptr;
        QString serverUrl;
    };

    static constexpr int defaultTokenLifetimeSeconds = 900;

    explicit AuthProvider(Dependencies dependencies, QObject *parent = nullptr);
    ~AuthProvider() override;

    AuthState state() const { return _state; }
    const std::optional<User> &user() const { return _user; }
    const std::optional<QString> &error() const { return _error; }
    const std::optional<QString> &pendingDeletionEmail() const { return _pendingDeletionEmail; }
    const AppNavigationState &navigationState() const { return _navigationState; }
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
    [[nodiscard]] QCoro::Task<bool> verifyEmail(QString code);
    [[nodiscard]] QCoro::Task<bool> resendVerification();
    [[nodiscard]] QCoro::Task<bool> updateEmail(QString newEmail);
    void skipEmailVerification();
    [[nodiscard]] QCoro::Task<std::optional<AccountDeleteResult>> deleteAccount(QString password);
    void updateNavigationState(AppNavigationState state);
    // The banner text left by a session the server ended, once.
    std::optional<QString> consumeSessionEndedBanner();
    // Stops listening to the bus, the supervisor and the client.
    void dispose();

signals:
    void changed();

private:
    // Who asked for the sign-out decides whether the server is told.
    enum class SignOutCause { user, serverEndedSession };

    static QCoro::Task<> sessionInvalidated(QPointer<AuthProvider> self, std::optional<QString> bannerMessage);
    QCoro::Task<> handleSessionInvalidated(std::optional<QString> bannerMessage);
    QCoro::Task<> signOut(SignOutCause cause);

    QCoro::Task<> runSavedSessionCheck(quint64 generation);
    // Leaves `checking` for the failure state or signs out; no notification.
    QCoro::Task<> handleConnectionError(std::exception_ptr error, QString text);
    void completeAuthentication(int secondsUntilExpiry, User user, bool loadProfile = true);
    QCoro::Task<> loadFullProfile();
    QCoro::Task<int> resolveTokenExpiry();
    // Signs the half-made session of a sign-in that failed after the server
    // accepted it out again: stops the supervisor and wipes the stored keys.
    QCoro::Task<> discardAcceptedSession();
    QCoro::Task<QList<PendingInvitation>> checkPendingInvitations();

    void onPhaseChanged(ConnectionPhase phase);
    void clearRegistrationFlags();
    void notifyListeners();

    Dependencies _deps;

    AuthState _state = AuthState::initial;
    std::optional<User> _user;
    bool _justRegistered = false;
    bool _hasPendingInvitations = false;
    bool _isCheckingInvitations = false;
    std::optional<QString> _error;
    std::optional<QString> _pendingDeletionEmail;
    std::optional<QString> _sessionEndedBanner;
    AppNavigationState _navigationState = AppNavigationState::initial();
    // Bumped by every saved-session check, so an older one that resumes late
    // leaves the newer one's outcome alone.
    quint64 _checkGeneration = 0;
    bool _disposed = false;

    EventSubscription _invitationsActivatedSubscription;
    EventSubscription _registrationCompletedSubscription;
    EventSubscription _profileUpdatedSubscription;
    QMetaObject::Connection _phaseConnection;
    QMetaObject::Connection _streamErrorConnection;
};
