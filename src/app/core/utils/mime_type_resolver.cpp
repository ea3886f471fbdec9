/*
 * Works out a MIME type for a picked file from three sources in falling order: its leading bytes,
 * the type declared for it, and its extension. The media resolver always gives an answer, with a
 * generic binary type as the last resort, while the image resolver returns nothing when no source
 * points to an image.
 */
#include "core/utils/mime_type_resolver.h"

#include <QHash>

namespace {

// Built on first use and then shared. Keys are lower case without the dot, the form
// extractExtension returns.
const QHash<QString, QString> &mimeByExtension()
{
    static const QHash<QString, QString> table {
        { QStringLiteral("jpg"), QStringLiteral("image/jpeg") },
        { QStringLiteral("jpeg"), QStringLiteral("image/jpeg") },
        { QStringLiteral("png"), QStringLiteral("image/png") },
        { QStringLiteral("gif"), QStringLiteral("image/gif") },
        { QStringLiteral("webp"), QStringLiteral("image/webp") },
        { QStringLiteral("pdf"), QStringLiteral("application/pdf") },
        { QStringLiteral("txt"), QStringLiteral("text/plain") },
        { QStringLiteral("md"), QStringLiteral("text/plain") },
        { QStringLiteral("zip"), QStringLiteral("application/zip") },
        { QStringLiteral("mp4"), QStringLiteral("video/mp4") },
        { QStringLiteral("mov"), QStringLiteral("video/quicktime") },
        { QStringLiteral("webm"), QStringLiteral("video/webm") },
        { QStringLiteral("mkv"), QStringLiteral("video/x-matroska") },
        { QStringLiteral("avi"), QStringLiteral("video/x-msvideo") },
        { QStringLiteral("mp3"), QStringLiteral("audio/mpeg") },
        { QStringLiteral("wav"), QStringLiteral("audio/wav") },
        { QStringLiteral("m4a"), QStringLiteral("audio/mp4") },
        { QStringLiteral("aac"), QStringLiteral("audio/aac") },
        { QStringLiteral("flac"), QStringLiteral("audio/flac") },
        { QStringLiteral("ogg"), QStringLiteral("audio/ogg") },
        { QStringLiteral("oga"), QStringLiteral("audio/ogg") },
        { QStringLiteral("opus"), QStringLiteral("audio/opus") },
        { QStringLiteral("wma"), QStringLiteral("audio/x-ms-wma") },
    };
    return table;
}

// The extension of the last path segment, else of the whole path.
QString mimePathExtension(const QString &path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    const QString fromName = MimeTypeResolver::extractExtension(name);
    return fromName.isEmpty() ? MimeTypeResolver::extractExtension(path) : fromName;
}

} // namespace

namespace MimeTypeResolver {

// Recognises four image formats by their first bytes. The length tests come first, so the indexed
// reads stay inside the data; short or empty input gives nothing.
std::optional<QString> detectBySignature(const QByteArray &bytes)
{
    if (bytes.size() >= 8 && bytes.startsWith(QByteArray::fromRawData("\x89PNG\r\n\x1a\n", 8)))
        return QStringLiteral("image/png");
    if (bytes.size() >= 3 && bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (bytes.size() >= 6 && bytes.startsWith("GIF8") && (bytes[4] == '7' || bytes[4] == '9') && bytes[5] == 'a')
        return QStringLiteral("image/gif");
    // RIFF is a container also used by WAV and AVI, so the format tag at bytes 8-11 must match
    // too; bytes 4-7 hold a size and are skipped.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return std::nullopt;
}

QString extractExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // No dot and a trailing dot both mean no extension: "photo.JPG" gives "jpg", "photo." gives an
    // empty text.
    if (dot < 0 || dot == fileName.size() - 1)
        return {};
    return fileName.mid(dot + 1).toLower();
}

QString fromExtension(const QString &extension)
{
    return mimeByExtension().value(extension.toLower(), QStringLiteral("application/octet-stream"));
}

QString resolvePickedMediaMimeType(
    const QString &path, const std::optional<QString> &declaredType, const QByteArray &bytes)
{
    // Content outranks labels: JPEG data named "a.png" and declared as image/png still resolves to
    // image/jpeg.
    if (auto detected = detectBySignature(bytes))
        return *detected;
    // A declared type counts only if it is image, video or audio. Something general like
    // application/octet-stream falls through to the extension, which may then give a non-media
    // type such as application/pdf.
    if (declaredType) {
        const QString declared = declaredType->toLower();
        if (declared.startsWith(QLatin1String("image/")) || declared.startsWith(QLatin1String("video/"))
            || declared.startsWith(QLatin1String("audio/")))
            return declared;
    }
    return fromExtension(mimePathExtension(path));
}

std::optional<QString> resolvePickedImageMimeType(
    const QString &path, const std::optional<QString> &declaredType, const QByteArray &bytes)
{
    if (auto detected = detectBySignature(bytes))
        return detected;
    if (declaredType) {
        const QString declared = declaredType->toLower();
        if (declared.startsWith(QLatin1String("image/")))
            return declared;
        // A declared video settles the matter, even if the extension is an image one. Other
        // non-image types fall through: application/octet-stream with "cat.png" still gives
        // image/png.
        if (declared.startsWith(QLatin1String("video/")))
            return std::nullopt;
    }
    const QString byExtension = fromExtension(mimePathExtension(path));
    // The extension table also holds documents, audio and video, so its answer is filtered:
    // "clip.mp4" ends with nothing here.
    if (byExtension.startsWith(QLatin1String("image/")))
        return byExtension;
    return std::nullopt;
}

} // namespace MimeTypeResolver
