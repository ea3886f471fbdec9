#include "data/repositories/pending_invitations_repository_impl.h"

#include "core/network/network_exception.h"
#include "data/datasources/web_socket_client.h"
#include "domain/errors/error_text.h"

#include <QJsonArray>

namespace {
// Outside the coroutine: GCC cannot keep a literal's temporary across a suspension.
const QString kPendingInvitations = QStringLiteral("space.pending_invitations");

// The permission kind carries a fixed code; this one names the missing sign-in.
PermissionException authenticationRequired()
{
    struct Coded : PermissionException
    {
        Coded()
            : PermissionException(QStringLiteral("Authentication required"), QString(), QString())
        {
            _code = QStringLiteral("authentication_required");
        }
    };
    return Coded();
}
} // namespace

PendingInvitationsRepositoryImpl::PendingInvitationsRepositoryImpl(WebSocketClient *client, ApiConfig config,
                                                                   ApiLogger logger)
    : _client(client)
    , _config(std::move(config))
    , _logger(std::move(logger))
{
}

QCoro::Task<QList<PendingInvitation>> PendingInvitationsRepositoryImpl::getPendingInvitations()
{
    try {
        if (!_client)
            throw NetworkException(QStringLiteral("Нет соединения с сервером"));
        const QJsonObject reply = co_await _client->send(kPendingInvitations, QJsonObject(), _config.requestTimeout);
        const QJsonObject payload = reply.value(QStringLiteral("payload")).toObject();

        const QJsonValue error = payload.value(QStringLiteral("error"));
        if (error.isString() && !error.toString().isEmpty()) {
            if (error.toString() == QLatin1String("authentication required"))
                throw authenticationRequired();
            throw UnknownApiException(error.toString());
        }

        QList<PendingInvitation> invitations;
        for (const QJsonValue &item : payload.value(QStringLiteral("invitations")).toArray())
            invitations.append(PendingInvitation::fromJson(item.toObject()));
        co_return invitations;
    } catch (const ApiException &) {
        throw;
    } catch (const std::exception &e) {
        const QString text = QStringLiteral("Failed to get pending invitations: ") + errorTextForm(e);
        _logger.error(text);
        throw UnknownApiException(text);
    }
}
