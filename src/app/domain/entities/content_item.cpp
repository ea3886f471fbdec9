/*
 * Reads catalogue items and categories from JSON and derives new values from an item. Since an
 * item has no setters, copyWith() and toAttachment() each fill a fresh Fields and build another
 * object from it, leaving the source as it was.
 */
#include "domain/entities/content_item.h"

#include "core/json/json_read.h"

namespace {

// Returns 64 bits for the file size, which may exceed what the int used for width and height can
// hold.
qint64 contentItemWhole(const QJsonObject &json, const QString &key)
{
    return json::optionalInteger(json, key).value_or(0);
}

} // namespace

ContentItem::ContentItem(Fields fields)
    : _f(std::move(fields))
{
}

ContentItem ContentItem::fromJson(const QJsonObject &json)
{
    Fields f;
    f.id = json::string(json, QStringLiteral("id"));
    f.externalId = json::string(json, QStringLiteral("external_id"));
    f.provider = json::string(json, QStringLiteral("provider"));
    f.contentType = meme_content_type::fromString(json::optionalString(json, QStringLiteral("content_type")));
    f.title = json::string(json, QStringLiteral("title"));
    f.tags = json::textList(json, QStringLiteral("tags"));
    f.originalUrl = json::string(json, QStringLiteral("original_url"));
    f.previewUrl = json::string(json, QStringLiteral("preview_url"));
    f.thumbnailUrl = json::string(json, QStringLiteral("thumbnail_url"));
    f.width = json::counter(json, QStringLiteral("width"));
    f.height = json::counter(json, QStringLiteral("height"));
    f.mimeType = json::string(json, QStringLiteral("mime_type"));
    f.fileSize = contentItemWhole(json, QStringLiteral("file_size"));
    f.isFavorite = json::boolean(json, QStringLiteral("is_favorite"), false);
    // Text that is not an ISO date leaves cachedAt unset instead of failing the whole item.
    if (const std::optional<QString> cached = json::optionalString(json, QStringLiteral("cached_at"))) {
        const QDateTime at = QDateTime::fromString(*cached, Qt::ISODateWithMs);
        if (at.isValid())
            f.cachedAt = at;
    }
    return ContentItem(std::move(f));
}

// The copy still equals the original, because equality looks at ids only; comparing items will not
// reveal a changed favourite flag.
ContentItem ContentItem::copyWith(bool isFavorite) const
{
    Fields f = _f;
    f.isFavorite = isFavorite;
    return ContentItem(std::move(f));
}

// Copies only what the attachment carries. Preview link, tags, file size and favourite flag stay
// behind, and attachment fields not set here keep their own defaults.
MemeAttachment ContentItem::toAttachment() const
{
    MemeAttachment::Fields f;
    f.itemId = _f.id;
    f.contentType = _f.contentType;
    f.provider = _f.provider;
    f.title = _f.title;
    f.originalUrl = _f.originalUrl;
    f.thumbnailUrl = _f.thumbnailUrl;
    f.width = _f.width;
    f.height = _f.height;
    f.mimeType = _f.mimeType;
    return MemeAttachment(std::move(f));
}

MemeCategory MemeCategory::fromJson(const QJsonObject &json)
{
    // Positional: the order must match the struct's id, name, emoji, imageUrl. All four share one
    // type, so a swap would compile unnoticed.
    return MemeCategory { json::optionalString(json, QStringLiteral("id")),
        json::optionalString(json, QStringLiteral("name")), json::optionalString(json, QStringLiteral("emoji")),
        json::optionalString(json, QStringLiteral("image_url")) };
}
