/*
 * Fetches pending invitations with one request and turns the reply's "invitations" array into a
 * list. The Spec carries the request type, an empty payload, the failure text and a refusal hook;
 * ServerRequest makes the exchange and hands the reply body to the parsing lambda.
 */
#include "data/repositories/pending_invitations_repository_impl.h"

#include "core/errors/error_text.h"
#include "core/network/network_exception.h"

#include <QJsonArray>

namespace {
// Outside the coroutine: GCC cannot keep a literal's temporary across a suspension.
const QString kPendingInvitations = QStringLiteral("space.pending_invitations");

} // namespace

PendingInvitationsRepositoryImpl::PendingInvitationsRepositoryImpl(
    WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, config, logger)
    , _logger(std::move(logger))
{
}

QCoro::Task<QList<PendingInvitation>> PendingInvitationsRepositoryImpl::getPendingInvitations()
{
    ServerRequest::Spec spec { kPendingInvitations, QJsonObject(),
        QStringLiteral("Failed to get pending invitations") };
    spec.refuse = [](const ServerRefusal &refusal) -> ApiExceptionPtr {
        // The match is exact and case-sensitive, and a refusal without a text does not match.
        if (refusal.error == QLatin1String("authentication required"))
            return std::make_shared<PermissionException>(
                PermissionException(QStringLiteral("Authentication required"), QString(), QString())
                    .withCode(QStringLiteral("authentication_required")));
        // Null says that this hook has no exception of its own for the refusal.
        return nullptr;
    };
    co_return co_await _requests.call<QList<PendingInvitation>>(spec, [](const QJsonObject &payload) {
        QList<PendingInvitation> invitations;
        // A missing or non-array "invitations" reads as an empty array, and an item that is not an
        // object reaches fromJson as an empty object.
        for (const QJsonValue &item : payload.value(QStringLiteral("invitations")).toArray())
            invitations.append(PendingInvitation::fromJson(item.toObject()));
        return invitations;
    });
}
