/*
 * Fetches presences in batches and sends two status updates whose failures are logged instead of
 * thrown. A failed batch ends getMultiplePresences with an exception, while updateLastSeen and
 * setFocusState go through sendLoggingFailure, which catches what the exchange throws.
 */
#include "data/repositories/presence_repository_impl.h"

#include "core/errors/error_text.h"
#include "core/json/json_read.h"

#include <QJsonArray>

namespace {
// At namespace scope the request types outlive any suspension, and the captureless refusal lambda
// below can use kGetMultiple.
const QString kGetMultiple = QStringLiteral("presence.get_multiple");
const QString kSetFocus = QStringLiteral("user.focus.set");
const QString kUpdateLastSeen = QStringLiteral("presence.update_last_seen");
} // namespace

PresenceRepositoryImpl::PresenceRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, std::move(config), logger)
    , _logger(std::move(logger))
{
}

QCoro::Task<QList<UserPresence>> PresenceRepositoryImpl::getMultiplePresences(QStringList userIds)
{
    QList<UserPresence> presences;
    // Each batch is awaited before the next is sent. With kIdsPerRequest at 100, 250 ids go out as
    // 100, 100 and 50, since mid stops at the end of the list; an empty list sends nothing.
    for (qsizetype start = 0; start < userIds.size(); start += kIdsPerRequest) {
        const QJsonObject payload {
            { QStringLiteral("user_ids"), QJsonArray::fromStringList(userIds.mid(start, kIdsPerRequest)) },
        };
        ServerRequest::Spec spec { kGetMultiple, payload, QStringLiteral("Failed to get multiple presences") };
        // Every refusal is mapped here, giving "presence.get_multiple error: <text>", with
        // genericRefusal standing in when the server sent no text.
        spec.refuse = [](const ServerRefusal &refusal) -> ApiExceptionPtr {
            return std::make_shared<UnknownApiException>(
                kGetMultiple + QStringLiteral(" error: ") + refusal.error.value_or(ServerRequest::genericRefusal));
        };
        QCoro::Task<QList<UserPresence>> request
            = _requests.call<QList<UserPresence>>(spec, [](const QJsonObject &body) {
                  QList<UserPresence> batch;
                  for (const QJsonObject &entry : json::objectList(body, QStringLiteral("presences")))
                      batch.append(UserPresence::fromJson(entry));
                  return batch;
              });
        // Results keep the batch order. If a later batch throws, the presences gathered so far are
        // dropped with the frame, so the caller gets all batches or an exception.
        presences.append(co_await std::move(request));
    }
    co_return presences;
}

QCoro::Task<> PresenceRepositoryImpl::updateLastSeen()
{
    QCoro::Task<> sending = sendLoggingFailure(
        ServerRequest::Spec(kUpdateLastSeen, std::nullopt, QStringLiteral("Failed to update last seen")));
    co_await std::move(sending);
}

QCoro::Task<> PresenceRepositoryImpl::setFocusState(bool focused)
{
    QCoro::Task<> sending = sendLoggingFailure(ServerRequest::Spec(kSetFocus,
        QJsonObject { { QStringLiteral("focused"), focused } }, QStringLiteral("Failed to set focus state")));
    co_await std::move(sending);
}

// Awaits the exchange and turns an exception into one log line, so the caller's co_await completes
// normally either way. The reply itself is dropped.
QCoro::Task<> PresenceRepositoryImpl::sendLoggingFailure(ServerRequest::Spec spec)
{
    // Logged once below, with the same prefix as any other failure.
    spec.unexpected
        = [](const QString &text) -> ApiExceptionPtr { return std::make_shared<UnknownApiException>(text); };
    std::exception_ptr failure;
    try {
        QCoro::Task<QJsonObject> request = _requests.exchange(spec);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // For setFocusState the line reads "Failed to set focus state: <error text>".
    if (failure)
        _logger.logError(spec.failure + QStringLiteral(": ") + errorTextForm(failure));
}
