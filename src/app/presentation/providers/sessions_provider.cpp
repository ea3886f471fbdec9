/*
 * Keeps a list of sessions and runs the loading and revoking of them, with busy flags that turn
 * away overlapping calls. Both revoke methods share finishRevoke, which reloads the list after
 * success and only then lowers the flag. The setters mark a batcher, and flushNotification
 * compares a snapshot with the last one announced before it emits changed(). After each wait the
 * coroutines check that the provider still exists before touching its fields.
 */
#include "presentation/providers/sessions_provider.h"

#include "domain/use_cases/sessions/session_use_cases.h"

#include <QPointer>

SessionsProvider::SessionsProvider(std::shared_ptr<ListSessionsUseCase> listSessions,
    std::shared_ptr<RevokeSessionUseCase> revokeSession, std::shared_ptr<RevokeAllSessionsUseCase> revokeAll,
    QObject *parent)
    : QObject(parent)
    , _listSessions(std::move(listSessions))
    , _revokeSession(std::move(revokeSession))
    , _revokeAll(std::move(revokeAll))
    , _batcher(this, [this] { flushNotification(); })
{
}

SessionsProvider::~SessionsProvider()
{
    dispose();
}

void SessionsProvider::dispose()
{
    _disposed = true;
}

std::optional<Session> SessionsProvider::currentSession() const
{
    for (const Session &session : _sessions) {
        if (session.isCurrent())
            return session;
    }
    return std::nullopt;
}

QList<Session> SessionsProvider::otherSessions() const
{
    QList<Session> others;
    for (const Session &session : _sessions) {
        if (!session.isCurrent())
            others.append(session);
    }
    return others;
}

QCoro::Task<> SessionsProvider::loadSessions()
{
    if (_isLoading)
        co_return;
    QPointer<SessionsProvider> self(this);
    setLoading(true);
    setError(std::nullopt);
    // The local copy keeps the use case alive if the provider is destroyed during the wait.
    const std::shared_ptr<ListSessionsUseCase> useCase = _listSessions;
    const Result<QList<Session>> result = co_await useCase->execute();
    if (!self)
        co_return;
    if (result.isSuccess())
        setSessions(*result.data());
    else
        setError(result.error().message());
    setLoading(false);
}

QCoro::Task<bool> SessionsProvider::revokeSession(QString sessionId)
{
    if (_isRevoking)
        co_return false;
    QPointer<SessionsProvider> self(this);
    setRevoking(true);
    setError(std::nullopt);
    const std::shared_ptr<RevokeSessionUseCase> useCase = _revokeSession;
    std::optional<Result<bool>> outcome;
    try {
        outcome.emplace(co_await useCase->execute(sessionId));
    } catch (...) {
        // The flag must drop before the exception leaves, or later revokes would be refused at the
        // check above.
        if (self)
            setRevoking(false);
        throw;
    }
    if (!self)
        co_return false;
    // Success carrying false means nothing was ended: the caller gets false, with no error set and
    // no reload.
    const bool ended = outcome->isSuccess() && *outcome->data();
    std::optional<QString> error;
    if (outcome->isFailure())
        error = outcome->error().message();
    const bool done = co_await finishRevoke(ended, error);
    co_return done;
}

QCoro::Task<bool> SessionsProvider::revokeAllExceptCurrent()
{
    if (_isRevoking)
        co_return false;
    QPointer<SessionsProvider> self(this);
    setRevoking(true);
    setError(std::nullopt);
    const std::shared_ptr<RevokeAllSessionsUseCase> useCase = _revokeAll;
    std::optional<Result<int>> outcome;
    try {
        outcome.emplace(co_await useCase->execute());
    } catch (...) {
        if (self)
            setRevoking(false);
        throw;
    }
    if (!self)
        co_return false;
    // Any count counts: the server accepted.
    const bool accepted = outcome->isSuccess();
    std::optional<QString> error;
    if (outcome->isFailure())
        error = outcome->error().message();
    const bool done = co_await finishRevoke(accepted, error);
    co_return done;
}

QCoro::Task<bool> SessionsProvider::finishRevoke(bool ended, std::optional<QString> error)
{
    QPointer<SessionsProvider> self(this);
    if (error)
        setError(error);
    if (ended) {
        // loadSessions clears the error and may set one of its own, so a failed reload shows in
        // error() while the revoke still returns true.
        co_await loadSessions();
        // The session has ended even though the provider is gone, so the answer stays true.
        if (!self)
            co_return true;
    }
    setRevoking(false);
    co_return ended;
}

void SessionsProvider::setSessions(QList<Session> sessions)
{
    // The four-iterator form also handles lists of different length. The comparison goes by
    // position, so the same sessions in a new order count as a change.
    const bool same = std::equal(_sessions.begin(), _sessions.end(), sessions.begin(), sessions.end(),
        [](const Session &a, const Session &b) { return a.sameFields(b); });
    if (same)
        return;
    _sessions = std::move(sessions);
    // Stands in for the list in the snapshot, which then compares one number instead of every
    // session.
    ++_sessionsRevision;
    _batcher.mark();
}

void SessionsProvider::setLoading(bool loading)
{
    _isLoading = loading;
    _batcher.mark();
}

void SessionsProvider::setRevoking(bool revoking)
{
    _isRevoking = revoking;
    _batcher.mark();
}

void SessionsProvider::setError(std::optional<QString> error)
{
    _error = std::move(error);
    _batcher.mark();
}

SessionsProvider::Snapshot SessionsProvider::snapshot() const
{
    return Snapshot { _sessionsRevision, _isLoading, _isRevoking, _error };
}

void SessionsProvider::flushNotification()
{
    // One notification per turn, and none when the turn changed nothing.
    Snapshot now = snapshot();
    // Changes that cancel out before the flush stay silent: loading set to true and back to false
    // leaves the snapshot equal to _notified.
    if (_disposed || now == _notified)
        return;
    _notified = std::move(now);
    emit changed();
}

#include "moc_sessions_provider.cpp"
