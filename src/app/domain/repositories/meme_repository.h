#pragma once

#include "domain/entities/content_item.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// The server's GIF and sticker catalogue. The content type of a request
// ("gifs", "stickers") is the caller's choice. Failures are ApiExceptions.
class MemeRepository
{
public:
    // The one error code with a meaning: the catalogue is switched off or down.
    static inline const QString kUnavailableCode = QStringLiteral("SERVICE_UNAVAILABLE");

    virtual ~MemeRepository() = default;

    virtual QCoro::Task<QList<ContentItem>> getRecent(QString contentType) = 0;
    virtual QCoro::Task<QList<MemeCategory>> getCategories(QString contentType) = 0;
    virtual QCoro::Task<MemePageResult> getTrending(QString contentType, int page) = 0;
    virtual QCoro::Task<MemePageResult> search(QString contentType, QString query, int page) = 0;
    // The item's favourite mark after the flip.
    virtual QCoro::Task<bool> toggleFavorite(QString itemId) = 0;
    // Never fails: a failed report is only noted.
    virtual QCoro::Task<> recordUsage(QString itemId) = 0;
};
