#pragma once

#include "domain/entities/auth_state.h"
#include "domain/entities/user.h"
#include "domain/services/session_service.h"
#include "presentation/navigation/app_navigation_state.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

// Whether a user is signed in, as the screens see it: the session's state,
// user, error and registration flags, the ways in and out, and the navigation
// flags of the signed-in part of the application. The session itself is run
// by SessionService; this holder adds what only the screens need.
class AuthProvider : public QObject
{
    Q_OBJECT
public:
    explicit AuthProvider(SessionService &session, QObject *parent = nullptr);
    ~AuthProvider() override;

    AuthState state() const { return _session->state(); }
    const std::optional<User> &user() const { return _session->user(); }
    const std::optional<QString> &error() const { return _session->error(); }
    const std::optional<QString> &pendingDeletionEmail() const { return _session->pendingDeletionEmail(); }
    const AppNavigationState &navigationState() const { return _navigationState; }
    bool justRegistered() const { return _session->justRegistered(); }
    bool hasPendingInvitations() const { return _session->hasPendingInvitations(); }
    bool isCheckingInvitations() const { return _session->isCheckingInvitations(); }
    bool showEmailVerification() const { return _session->showEmailVerification(); }
    std::optional<ConnectionFailureReason> connectionFailureReason() const
    {
        return _session->connectionFailureReason();
    }
    std::optional<QDateTime> nextRetryAt() const { return _session->nextRetryAt(); }

    [[nodiscard]] QCoro::Task<> checkSavedToken();
    [[nodiscard]] QCoro::Task<> retryConnection();
    [[nodiscard]] QCoro::Task<> login(QString email, QString password);
    [[nodiscard]] QCoro::Task<> registerUser(QString username, QString email, QString password);
    [[nodiscard]] QCoro::Task<bool> restoreAccount(QString email, QString password);
    void clearPendingDeletion() { _session->clearPendingDeletion(); }
    [[nodiscard]] QCoro::Task<> logout();
    void skipEmailVerification() { _session->skipEmailVerification(); }
    void updateNavigationState(AppNavigationState state);
    // The banner text left by a session the server ended, once.
    std::optional<QString> consumeSessionEndedBanner() { return _session->consumeSessionEndedBanner(); }

    SessionService &session() const { return *_session; }

signals:
    void changed();

private:
    QPointer<SessionService> _session;
    AppNavigationState _navigationState = AppNavigationState::initial();
};
