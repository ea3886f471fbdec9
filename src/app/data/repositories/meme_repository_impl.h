/*
 * Declares the meme repository that works through one ServerRequest. The public methods are
 * coroutines that yield domain values, while two private helpers build the request with its
 * refusal handling and read paged replies.
 */
#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/meme_repository.h"

class WebSocketClient;

// The six "meme." requests over the link.
class MemeRepositoryImpl : public MemeRepository
{
public:
    // Sent as "limit" by getRecent, whose callers cannot choose another number.
    static constexpr int kRecentLimit = 30;
    // Sent as "per_page" by both trending and search.
    static constexpr int kPageSize = 24;
    // The message of the exception thrown for an unavailable service, in place of the server's own
    // text.
    static inline const QString kUnavailableText = QStringLiteral("Сервис мемов временно недоступен");

    MemeRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<QList<ContentItem>> getRecent(QString contentType) override;
    QCoro::Task<QList<MemeCategory>> getCategories(QString contentType) override;
    QCoro::Task<MemePageResult> getTrending(QString contentType, int page) override;
    QCoro::Task<MemePageResult> search(QString contentType, QString query, int page) override;
    QCoro::Task<bool> toggleFavorite(QString itemId) override;
    QCoro::Task<> recordUsage(QString itemId) override;

private:
    ServerRequest::Spec specFor(const QString &type, QJsonObject payload) const;
    QCoro::Task<MemePageResult> page(QString type, QJsonObject payload);

    // Must stay declared before _logger, because members are built in this order.
    ServerRequest _requests;
    ApiLogger _logger;
};
