/*
 * Describes a file attached to something else: its upload state, its size and what kind of media
 * it is. The state travels as text through file_attachment_status, and width and height are read
 * through optionalTruncated. Changes are made on copies, which can alter the state and the
 * dimensions but not the file's identity or url.
 */
#include "domain/entities/file_attachment.h"

#include "core/utils/file_utils.h"

#include "core/json/json_read.h"

namespace file_attachment_status {

QString name(FileAttachmentStatus status)
{
    switch (status) {
    case FileAttachmentStatus::uploading:
        return QStringLiteral("uploading");
    case FileAttachmentStatus::ready:
        return QStringLiteral("ready");
    case FileAttachmentStatus::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value the switch does not name. Leaving out a default case lets the
    // compiler warn when a new state is not handled.
    return QStringLiteral("ready");
}

// The match is exact and none equals neither text, so a missing status, an unknown one and
// "Failed" all come out as ready.
FileAttachmentStatus fromString(const std::optional<QString> &text)
{
    if (text == QLatin1String("uploading"))
        return FileAttachmentStatus::uploading;
    if (text == QLatin1String("failed"))
        return FileAttachmentStatus::failed;
    return FileAttachmentStatus::ready;
}

} // namespace file_attachment_status

namespace {
// Accepts a fraction where a whole number would be expected, so a width of 640.5 is cut to a whole
// number. None stays none and does not become 0.
std::optional<int> optionalTruncated(const QJsonObject &json, const QString &key)
{
    const std::optional<double> number = json::optionalNumber(json, key);
    if (!number)
        return std::nullopt;
    return json::truncateToInt(*number);
}
} // namespace

FileAttachment::FileAttachment(Fields fields)
    : _f(std::move(fields))
{
}

FileAttachment FileAttachment::fromJson(const QJsonObject &json)
{
    Fields f;
    f.fileId = json::string(json, QStringLiteral("file_id"));
    f.fileName = json::string(json, QStringLiteral("file_name"));
    f.mimeType = json::string(json, QStringLiteral("mime_type"));
    // A missing size becomes 0, so it cannot be told from an empty file afterwards.
    f.fileSize = json::optionalInteger(json, QStringLiteral("file_size")).value_or(0);
    f.fileType = json::string(json, QStringLiteral("file_type"), QStringLiteral("other"));
    f.status = file_attachment_status::fromString(json::optionalString(json, QStringLiteral("status")));
    f.width = optionalTruncated(json, QStringLiteral("width"));
    f.height = optionalTruncated(json, QStringLiteral("height"));
    f.url = json::optionalString(json, QStringLiteral("url"));
    return FileAttachment(std::move(f));
}

QJsonObject FileAttachment::toJson() const
{
    QJsonObject json {
        { QStringLiteral("file_id"), _f.fileId },
        { QStringLiteral("file_name"), _f.fileName },
        { QStringLiteral("mime_type"), _f.mimeType },
        { QStringLiteral("file_size"), _f.fileSize },
        { QStringLiteral("file_type"), _f.fileType },
        { QStringLiteral("status"), file_attachment_status::name(_f.status) },
    };
    // Unknown dimensions and url are left out, so reading the object again gives none for them.
    if (_f.width)
        json.insert(QStringLiteral("width"), *_f.width);
    if (_f.height)
        json.insert(QStringLiteral("height"), *_f.height);
    if (_f.url)
        json.insert(QStringLiteral("url"), *_f.url);
    return json;
}

bool FileAttachment::isImage() const
{
    // Only the MIME type counts here: a file type of "image" with an empty MIME type is no image,
    // whereas video and audio accept either sign. The prefix match is case-sensitive.
    return _f.mimeType.startsWith(QLatin1String("image/"));
}

bool FileAttachment::isVideo() const
{
    // The kinds can overlap: file type "audio" with MIME type "video/mp4" is both video and audio,
    // so the order in which a caller asks matters.
    return _f.fileType == QLatin1String("video") || _f.mimeType.startsWith(QLatin1String("video/"));
}

bool FileAttachment::isAudio() const
{
    return _f.fileType == QLatin1String("audio") || _f.mimeType.startsWith(QLatin1String("audio/"));
}

FileAttachment FileAttachment::copyWith(
    FileAttachmentStatus status, std::optional<int> width, std::optional<int> height) const
{
    // A dimension that is none keeps the old one, so a copy of a 1280 by 720 file given only a
    // height of 700 is 1280 by 700. A known dimension cannot be cleared this way.
    Fields f = _f;
    f.status = status;
    if (width)
        f.width = width;
    if (height)
        f.height = height;
    return FileAttachment(std::move(f));
}

QString FileAttachment::toString() const
{
    return QStringLiteral("FileAttachment(id: %1, name: %2, status: %3)")
        .arg(_f.fileId, _f.fileName, file_attachment_status::name(_f.status));
}

QString FileAttachment::fileSizeFormatted() const
{
    return FileUtils::formatFileSize(_f.fileSize);
}
