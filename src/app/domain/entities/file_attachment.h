#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

enum class FileAttachmentStatus { uploading, ready, failed };

namespace file_attachment_status {
// "uploading", "ready", "failed"
QString name(FileAttachmentStatus status);
// Exact: "uploading" and "failed" are themselves, anything else is ready.
FileAttachmentStatus fromString(const std::optional<QString> &text);
} // namespace file_attachment_status

// An uploaded file referenced by a message. Equal when the file ids are.
class FileAttachment
{
public:
    struct Fields
    {
        QString fileId {};
        QString fileName {};
        QString mimeType {};
        qint64 fileSize = 0;
        QString fileType = QStringLiteral("other"); // "image", "video", "audio", "document", "meme", "other"
        FileAttachmentStatus status = FileAttachmentStatus::ready;
        std::optional<int> width {};
        std::optional<int> height {};
        std::optional<QString> url {};
    };

    FileAttachment() = default;
    explicit FileAttachment(Fields fields);

    // Numbers are truncated; a value of the wrong JSON type throws
    // json::TypeError.
    static FileAttachment fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &fileId() const { return _f.fileId; }
    const QString &fileName() const { return _f.fileName; }
    const QString &mimeType() const { return _f.mimeType; }
    qint64 fileSize() const { return _f.fileSize; }
    const QString &fileType() const { return _f.fileType; }
    FileAttachmentStatus status() const { return _f.status; }
    const std::optional<int> &width() const { return _f.width; }
    const std::optional<int> &height() const { return _f.height; }
    const std::optional<QString> &url() const { return _f.url; }

    bool isImage() const;
    bool isVideo() const;
    bool isAudio() const;
    bool isMeme() const { return _f.fileType == QLatin1String("meme"); }
    bool hasDirectUrl() const { return _f.url && !_f.url->isEmpty(); }
    QString fileSizeFormatted() const;

    // The new status; width and height replace theirs only when given.
    [[nodiscard]] FileAttachment copyWith(FileAttachmentStatus status, std::optional<int> width = std::nullopt,
        std::optional<int> height = std::nullopt) const;

    QString toString() const;

    bool operator==(const FileAttachment &other) const { return _f.fileId == other._f.fileId; }

private:
    Fields _f;
};

inline size_t qHash(const FileAttachment &attachment, size_t seed = 0)
{
    return qHash(attachment.fileId(), seed);
}
