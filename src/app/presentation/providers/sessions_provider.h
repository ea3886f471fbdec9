#pragma once

#include "core/events/change_batcher.h"
#include "domain/entities/session.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class ListSessionsUseCase;
class RevokeAllSessionsUseCase;
class RevokeSessionUseCase;

// The devices signed in to the account, for one security page: it is built
// with the page and disposed with it, after which it stays silent. One load
// and one revoke run at a time; a revoke includes the reload that follows it.
class SessionsProvider : public QObject
{
    Q_OBJECT
public:
    SessionsProvider(std::shared_ptr<ListSessionsUseCase> listSessions,
        std::shared_ptr<RevokeSessionUseCase> revokeSession, std::shared_ptr<RevokeAllSessionsUseCase> revokeAll,
        QObject *parent = nullptr);
    ~SessionsProvider() override;

    // The last loaded list, in the server's order.
    const QList<Session> &sessions() const { return _sessions; }
    bool isLoading() const { return _isLoading; }
    // A revoke of one session or of all others runs.
    bool isRevoking() const { return _isRevoking; }
    const std::optional<QString> &error() const { return _error; }
    bool isDisposed() const { return _disposed; }

    // The first session the server marks as this device's.
    std::optional<Session> currentSession() const;
    QList<Session> otherSessions() const;

    // Reloads the list unless a load runs; a failure keeps the old list and sets error().
    [[nodiscard]] QCoro::Task<> loadSessions();
    // True when the session was ended and the list reloaded; false at once while a revoke runs.
    [[nodiscard]] QCoro::Task<bool> revokeSession(QString sessionId);
    // True when the server accepted (whatever the count) and the list was reloaded.
    [[nodiscard]] QCoro::Task<bool> revokeAllExceptCurrent();

    void dispose();

signals:
    void changed();

private:
    struct Snapshot
    {
        quint64 sessionsRevision = 0;
        bool isLoading = false;
        bool isRevoking = false;
        std::optional<QString> error;
        bool operator==(const Snapshot &other) const = default;
    };

    // The end of both revokes: the error, the reload after an ended session, the flag.
    QCoro::Task<bool> finishRevoke(bool ended, std::optional<QString> error);
    void setSessions(QList<Session> sessions);
    void setLoading(bool loading);
    void setRevoking(bool revoking);
    void setError(std::optional<QString> error);
    Snapshot snapshot() const;
    void flushNotification();

    std::shared_ptr<ListSessionsUseCase> _listSessions;
    std::shared_ptr<RevokeSessionUseCase> _revokeSession;
    std::shared_ptr<RevokeAllSessionsUseCase> _revokeAll;

    QList<Session> _sessions;
    quint64 _sessionsRevision = 0;
    bool _isLoading = false;
    bool _isRevoking = false;
    std::optional<QString> _error;
    bool _disposed = false;

    ChangeBatcher _batcher;
    Snapshot _notified;
};
