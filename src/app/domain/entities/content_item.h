#pragma once

#include "domain/entities/meme_attachment.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One GIF or sticker of the server's catalogue, as the picker shows it.
// Immutable; two items are the same item when their ids are equal.
class ContentItem
{
public:
    struct Fields
    {
        QString id {};
        QString externalId {};
        QString provider {};
        MemeContentType contentType = MemeContentType::gif;
        QString title {};
        QStringList tags {};
        QString originalUrl {};
        QString previewUrl {};
        QString thumbnailUrl {};
        int width = 0;
        int height = 0;
        QString mimeType {};
        qint64 fileSize = 0;
        bool isFavorite = false;
        std::optional<QDateTime> cachedAt {};
    };

    ContentItem() = default;
    explicit ContentItem(Fields fields);

    // Missing keys take their defaults; a present value of the wrong JSON
    // type throws json::TypeError.
    static ContentItem fromJson(const QJsonObject &json);

    const QString &id() const { return _f.id; }
    const QString &externalId() const { return _f.externalId; }
    const QString &provider() const { return _f.provider; }
    MemeContentType contentType() const { return _f.contentType; }
    const QString &title() const { return _f.title; }
    const QStringList &tags() const { return _f.tags; }
    const QString &originalUrl() const { return _f.originalUrl; }
    const QString &previewUrl() const { return _f.previewUrl; }
    const QString &thumbnailUrl() const { return _f.thumbnailUrl; }
    int width() const { return _f.width; }
    int height() const { return _f.height; }
    const QString &mimeType() const { return _f.mimeType; }
    qint64 fileSize() const { return _f.fileSize; }
    bool isFavorite() const { return _f.isFavorite; }
    const std::optional<QDateTime> &cachedAt() const { return _f.cachedAt; }

    ContentItem copyWith(bool isFavorite) const;
    // What a message carries for this item: no file id, the links and sizes.
    MemeAttachment toAttachment() const;
    // The picture a grid cell shows: the thumbnail, else the preview.
    QString gridPictureUrl() const { return _f.thumbnailUrl.isEmpty() ? _f.previewUrl : _f.thumbnailUrl; }

    QString toString() const { return QStringLiteral("ContentItem(id: %1, title: %2)").arg(_f.id, _f.title); }
    bool operator==(const ContentItem &other) const { return _f.id == other._f.id; }

private:
    Fields _f;
};

// One catalogue category; no view shows them yet.
struct MemeCategory
{
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> emoji;
    std::optional<QString> imageUrl;

    // A present value that is not text throws json::TypeError.
    static MemeCategory fromJson(const QJsonObject &json);
};

// One page of catalogue items, in the server's order.
struct MemePageResult
{
    QList<ContentItem> items;
    int page = 1;
    bool hasMore = false;

    QString toString() const
    {
        return QStringLiteral("MemePageResult(page: %1, items: %2, hasMore: %3)")
            .arg(page)
            .arg(items.size())
            .arg(hasMore ? QStringLiteral("true") : QStringLiteral("false"));
    }
};
