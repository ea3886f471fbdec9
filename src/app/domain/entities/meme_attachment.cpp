/*
 * Converts meme attachments between JSON and a value object, with helpers for the content type
 * names. Reading accepts two spellings of some keys, while writing takes one of two shapes
 * depending on whether a file id exists.
 */
#include "domain/entities/meme_attachment.h"

#include "core/json/json_read.h"

#include <array>

namespace meme_content_type {

QString name(MemeContentType type)
{
    switch (type) {
    case MemeContentType::gif:
        return QStringLiteral("gif");
    case MemeContentType::sticker:
        return QStringLiteral("sticker");
    case MemeContentType::clip:
        return QStringLiteral("clip");
    case MemeContentType::meme:
        return QStringLiteral("meme");
    }
    // Reached only by a value outside the enumerators; it gives the same fallback as fromString.
    return QStringLiteral("gif");
}

MemeContentType fromString(const std::optional<QString> &text)
{
    // Matching goes through name(), so the spellings exist in one place. A new enumerator must be
    // added to this array as well, or its name reads back as gif.
    static constexpr std::array all { MemeContentType::gif, MemeContentType::sticker, MemeContentType::clip,
        MemeContentType::meme };
    if (text) {
        for (MemeContentType type : all) {
            if (name(type) == *text)
                return type;
        }
    }
    return MemeContentType::gif;
}

} // namespace meme_content_type

namespace {
// The first of two keys that is present and not null, read as optional text.
std::optional<QString> textWithFallback(const QJsonObject &json, const QString &key, const QString &fallbackKey)
{
    // The fallback is consulted only when the first key is absent or null, so an empty text under
    // the first key still wins.
    return json::isAbsent(json, key) ? json::optionalString(json, fallbackKey) : json::optionalString(json, key);
}

int truncatedOrZero(const QJsonObject &json, const QString &key)
{
    // An absent number becomes 0, so 0 can mean an unknown size.
    const std::optional<double> number = json::optionalNumber(json, key);
    return number ? json::truncateToInt(*number) : 0;
}
} // namespace

MemeAttachment::MemeAttachment(Fields fields)
    : _f(std::move(fields))
{
}

MemeAttachment MemeAttachment::fromJson(const QJsonObject &json)
{
    Fields f;
    f.itemId = json::string(json, QStringLiteral("item_id"));
    f.fileId = json::string(json, QStringLiteral("file_id"));
    f.contentType = meme_content_type::fromString(
        textWithFallback(json, QStringLiteral("content_type"), QStringLiteral("file_type")));
    f.provider = json::string(json, QStringLiteral("provider"));
    f.title = textWithFallback(json, QStringLiteral("title"), QStringLiteral("file_name")).value_or(QString());
    f.originalUrl = json::string(json, QStringLiteral("original_url"));
    f.thumbnailUrl = json::string(json, QStringLiteral("thumbnail_url"));
    f.width = truncatedOrZero(json, QStringLiteral("width"));
    f.height = truncatedOrZero(json, QStringLiteral("height"));
    f.mimeType = json::string(json, QStringLiteral("mime_type"));
    return MemeAttachment(std::move(f));
}

QJsonObject MemeAttachment::toJson() const
{
    // Without a file id the item id is the only reference written, and the remaining details are
    // left out.
    if (_f.fileId.isEmpty())
        return QJsonObject { { QStringLiteral("type"), QStringLiteral("meme") },
            { QStringLiteral("item_id"), _f.itemId } };
    // The title goes out as "file_name", which fromJson reads when "title" is absent. The file
    // type is fixed, so a sticker written in this form is read back with the meme content type.
    return QJsonObject {
        { QStringLiteral("type"), QStringLiteral("meme") },
        { QStringLiteral("file_id"), _f.fileId },
        { QStringLiteral("file_type"), QStringLiteral("meme") },
        { QStringLiteral("file_name"), _f.title },
        { QStringLiteral("mime_type"), _f.mimeType },
        { QStringLiteral("width"), _f.width },
        { QStringLiteral("height"), _f.height },
        { QStringLiteral("original_url"), _f.originalUrl },
        { QStringLiteral("thumbnail_url"), _f.thumbnailUrl },
    };
}

QString MemeAttachment::toString() const
{
    // Passing the texts in one call substitutes them in a single pass, so a "%2" inside an id is
    // not replaced.
    return QStringLiteral("MemeAttachment(itemId: %1, fileId: %2, type: %3)")
        .arg(_f.itemId, _f.fileId, meme_content_type::name(_f.contentType));
}
