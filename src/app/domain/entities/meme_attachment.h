#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

enum class MemeContentType { gif, sticker, clip, meme };

namespace meme_content_type {
QString name(MemeContentType type);
// Exact names; anything else, or none, is gif.
MemeContentType fromString(const std::optional<QString> &text);
} // namespace meme_content_type

// A catalogue GIF, sticker, clip or meme attached to a message. Its identity
// is the file id when there is one, else the item id.
class MemeAttachment
{
public:
    struct Fields
    {
        QString itemId {};
        QString fileId {};
        MemeContentType contentType = MemeContentType::gif;
        QString provider {};
        QString title {};
        QString originalUrl {};
        QString thumbnailUrl {};
        int width = 0;
        int height = 0;
        QString mimeType {};
    };

    MemeAttachment() = default;
    explicit MemeAttachment(Fields fields);

    // "content_type" else "file_type", "title" else "file_name"; numbers are
    // truncated; a value of the wrong JSON type throws json::TypeError.
    static MemeAttachment fromJson(const QJsonObject &json);
    // Without a file id only "type" and "item_id"; with one the stored-file
    // shape ("file_type" "meme", the title as "file_name").
    QJsonObject toJson() const;

    const QString &itemId() const { return _f.itemId; }
    const QString &fileId() const { return _f.fileId; }
    MemeContentType contentType() const { return _f.contentType; }
    const QString &provider() const { return _f.provider; }
    const QString &title() const { return _f.title; }
    const QString &originalUrl() const { return _f.originalUrl; }
    const QString &thumbnailUrl() const { return _f.thumbnailUrl; }
    int width() const { return _f.width; }
    int height() const { return _f.height; }
    const QString &mimeType() const { return _f.mimeType; }

    const QString &identity() const { return _f.fileId.isEmpty() ? _f.itemId : _f.fileId; }

    QString toString() const;

    bool operator==(const MemeAttachment &other) const { return identity() == other.identity(); }

private:
    Fields _f;
};

inline size_t qHash(const MemeAttachment &attachment, size_t seed = 0)
{
    return qHash(attachment.identity(), seed);
}
