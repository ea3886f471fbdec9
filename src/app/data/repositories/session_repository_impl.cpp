/*
 * Sends the three device-session commands, each as one ServerRequest call. A method pairs a Spec
 * (request type, optional payload, failure text) with a reader that turns the reply's payload into
 * the return type, and co_awaits both through _requests. No session data is kept between calls.
 */
#include "data/repositories/session_repository_impl.h"

#include "core/json/json_read.h"

namespace {
// Outside the coroutines: GCC cannot keep a literal's temporary across a suspension.
const QString kList = QStringLiteral("auth.sessions.list");
const QString kRevoke = QStringLiteral("auth.sessions.revoke");
const QString kRevokeAll = QStringLiteral("auth.sessions.revoke_all_except_current");
} // namespace

SessionRepositoryImpl::SessionRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, std::move(config), std::move(logger))
{
}

QCoro::Task<QList<Session>> SessionRepositoryImpl::listSessions()
{
    ServerRequest::Spec exchange { kList, std::nullopt, QStringLiteral("Failed to load sessions") };
    // A named local lives in the coroutine's frame, so the reader is still there when the reply
    // arrives after the suspension.
    const std::function<QList<Session>(const QJsonObject &)> read = [](const QJsonObject &payload) {
        QList<Session> sessions;
        for (const QJsonObject &entry : json::objectList(payload, QStringLiteral("sessions")))
            sessions.append(Session::fromJson(entry));
        return sessions;
    };
    co_return co_await _requests.call<QList<Session>>(exchange, read);
}

QCoro::Task<bool> SessionRepositoryImpl::revokeSession(QString sessionId)
{
    const QJsonObject request { { QStringLiteral("session_id"), sessionId } };
    ServerRequest::Spec exchange { kRevoke, request, QStringLiteral("Failed to revoke session") };
    // The fallback is false: a reply that lacks "success" must not pass for a revoked session.
    const std::function<bool(const QJsonObject &)> read
        = [](const QJsonObject &payload) { return json::boolean(payload, QStringLiteral("success"), false); };
    co_return co_await _requests.call<bool>(exchange, read);
}

QCoro::Task<int> SessionRepositoryImpl::revokeAllExceptCurrent()
{
    // No payload goes along; the request type alone says that the current session stays.
    ServerRequest::Spec exchange { kRevokeAll, std::nullopt, QStringLiteral("Failed to revoke all sessions") };
    const std::function<int(const QJsonObject &)> read
        = [](const QJsonObject &payload) { return json::counter(payload, QStringLiteral("revoked_count")); };
    co_return co_await _requests.call<int>(exchange, read);
}
