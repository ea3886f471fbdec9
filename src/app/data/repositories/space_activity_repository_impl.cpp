/*
 * Fetches the activity summaries of the spaces with one request and reads them from the reply's
 * "spaces" list.
 */
#include "data/repositories/space_activity_repository_impl.h"

#include "core/errors/error_text.h"
#include "core/errors/plain_exception.h"
#include "core/json/json_read.h"
#include "core/network/network_exception.h"

namespace {
const QString kActivitySummary = QStringLiteral("space.activity_summary");
}

// _requests is declared first and takes its copy of the logger before the parameter is moved into
// _logger; swapping the two would hand it a moved-from logger.
SpaceActivityRepositoryImpl::SpaceActivityRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, config, logger)
    , _logger(std::move(logger))
{
}

QCoro::Task<QList<SpaceActivitySummary>> SpaceActivityRepositoryImpl::getActivitySummary()
{
    ServerRequest::Spec spec { kActivitySummary, std::nullopt,
        QStringLiteral("Failed to load space activity summary") };
    // Holds its own copy of the logger. A refusal without a text gets the generic one after the
    // "space.activity_summary error: " prefix.
    spec.refuse = [logger = _logger](const ServerRefusal &refusal) -> ApiExceptionPtr {
        const QString text
            = QStringLiteral("space.activity_summary error: ") + refusal.error.value_or(ServerRequest::genericRefusal);
        logger.error(text);
        return std::make_shared<UnknownApiException>(text);
    };
    co_return co_await _requests.call<QList<SpaceActivitySummary>>(spec, [](const QJsonObject &payload) {
        QList<SpaceActivitySummary> summaries;
        for (const QJsonObject &entry : json::objectList(payload, QStringLiteral("spaces")))
            summaries.append(SpaceActivitySummary::fromJson(entry));
        return summaries;
    });
}
