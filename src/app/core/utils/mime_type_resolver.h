#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// MIME types of files the user attaches. Content is trusted before the name:
// the four image signatures first, then the declared type or the extension.
namespace MimeTypeResolver {

// PNG, JPEG, GIF (87a/89a) or WebP by their first bytes; none otherwise.
std::optional<QString> detectBySignature(const QByteArray &bytes);
// The text after the last "." in lower case; empty without one or when it ends the name.
QString extractExtension(const QString &fileName);
// Any letter case; "application/octet-stream" for anything not known.
QString fromExtension(const QString &extension);
// A photo-library item: signature, else a declared image/video/audio type, else the extension.
QString resolvePickedMediaMimeType(
    const QString &path, const std::optional<QString> &declaredType, const QByteArray &bytes);
// A camera photo or picked image: none when it is not an image.
std::optional<QString> resolvePickedImageMimeType(
    const QString &path, const std::optional<QString> &declaredType, const QByteArray &bytes);

} // namespace MimeTypeResolver
