/*
 * Checks how a file's MIME type is worked out and how sizes and durations are turned into text.
 * The type can come from the leading bytes, from a declared type or from the name's extension, and
 * the resolvePicked methods try them in that order. The byte and extension lookups are tested
 * alone first, then in combination. The size and duration tests compare exact strings around the
 * points where the unit or layout changes.
 */
#include "core/utils/file_utils.h"
#include "core/utils/mime_type_resolver.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {

// fromRawData does not copy but points at the literal, which lives as long as the program.
const QByteArray kPngHeader = QByteArray::fromRawData("\x89PNG\r\n\x1a\n", 8);
const QByteArray kJpegStart("\xff\xd8\xff\xe0", 4);

// In expected, nullopt means the bytes are not recognised, which leaves the decision to the other
// sources.
struct SignatureCase
{
    const char *name;
    QByteArray bytes;
    std::optional<QString> expected;
};

} // namespace

TEST(MimeTypeResolverTest, SignatureNeedsTheWholeMarker)
{
    // RIFF is a container shared by several formats, so the four letters after the size field
    // decide between WebP and no match. Those two rows pass their length of 16, because the size
    // field holds zero bytes at which a plain C string would end. PDF is not recognised by
    // content.
    const std::vector<SignatureCase> cases {
        { "png header only", kPngHeader, QStringLiteral("image/png") },
        { "png seven bytes", kPngHeader.left(7), std::nullopt },
        { "png and more", kPngHeader + "IHDR", QStringLiteral("image/png") },
        { "jpeg", kJpegStart, QStringLiteral("image/jpeg") },
        { "jpeg two bytes", kJpegStart.left(2), std::nullopt },
        { "gif87a", "GIF87a", QStringLiteral("image/gif") },
        { "gif89a", "GIF89a....", QStringLiteral("image/gif") },
        { "gif88a", "GIF88a", std::nullopt },
        { "webp", QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), QStringLiteral("image/webp") },
        { "riff wave", QByteArray("RIFF\0\0\0\0WAVEfmt ", 16), std::nullopt },
        { "empty", QByteArray(), std::nullopt },
        { "pdf", "%PDF-1.7", std::nullopt },
    };
    for (const SignatureCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MimeTypeResolver::detectBySignature(c.bytes), c.expected);
    }
}

TEST(MimeTypeResolverTest, ExtensionsAndTheirTypes)
{
    // The extension is what follows the last dot, in lower case and without the dot. No dot, or
    // nothing after it, gives empty text.
    const std::vector<std::pair<QString, QString>> extensions {
        { QStringLiteral("Report.PDF"), QStringLiteral("pdf") },
        { QStringLiteral("archive.tar.gz"), QStringLiteral("gz") },
        { QStringLiteral("README"), QString() },
        { QStringLiteral("name."), QString() },
        { QStringLiteral(".env"), QStringLiteral("env") },
    };
    for (const auto &[name, extension] : extensions) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(MimeTypeResolver::extractExtension(name), extension);
    }
    // The lookup ignores case, and an unknown or empty extension gives the general binary type
    // rather than an empty result.
    const std::vector<std::pair<QString, QString>> types {
        { QStringLiteral("JPG"), QStringLiteral("image/jpeg") },
        { QStringLiteral("jpeg"), QStringLiteral("image/jpeg") },
        { QStringLiteral("md"), QStringLiteral("text/plain") },
        { QStringLiteral("mov"), QStringLiteral("video/quicktime") },
        { QStringLiteral("oga"), QStringLiteral("audio/ogg") },
        { QStringLiteral("wav"), QStringLiteral("audio/wav") },
        { QStringLiteral("gz"), QStringLiteral("application/octet-stream") },
        { QString(), QStringLiteral("application/octet-stream") },
    };
    for (const auto &[extension, type] : types) {
        SCOPED_TRACE(extension.toStdString());
        EXPECT_EQ(MimeTypeResolver::fromExtension(extension), type);
    }
}

TEST(MimeTypeResolverTest, PickedItemsPreferContentThenDeclaredThenName)
{
    // Content wins over the name.
    EXPECT_EQ(MimeTypeResolver::resolvePickedMediaMimeType(QStringLiteral("/tmp/photo.png"), std::nullopt, kJpegStart),
        QStringLiteral("image/jpeg"));
    EXPECT_EQ(MimeTypeResolver::resolvePickedImageMimeType(QStringLiteral("/tmp/photo.png"), std::nullopt, kJpegStart),
        QStringLiteral("image/jpeg"));
    // A declared video.
    EXPECT_EQ(MimeTypeResolver::resolvePickedMediaMimeType(
                  QStringLiteral("/tmp/clip"), QStringLiteral("VIDEO/MP4"), QByteArray("....")),
        QStringLiteral("video/mp4"));
    // A declared video ends the image resolver's search with nullopt, although the .jpg name alone
    // would have given an image type.
    EXPECT_EQ(MimeTypeResolver::resolvePickedImageMimeType(
                  QStringLiteral("/tmp/clip.jpg"), QStringLiteral("VIDEO/MP4"), QByteArray("....")),
        std::nullopt);
    // A declared type outside media falls through to the name.
    EXPECT_EQ(MimeTypeResolver::resolvePickedMediaMimeType(
                  QStringLiteral("/tmp/song.mp3"), QStringLiteral("application/x-unknown"), QByteArray("ID3")),
        QStringLiteral("audio/mpeg"));
    // A name without an extension falls back to the whole path's, which a folder's dot cannot make a type.
    EXPECT_EQ(MimeTypeResolver::resolvePickedMediaMimeType(QStringLiteral("/tmp/a.webm/clip"), std::nullopt, {}),
        QStringLiteral("application/octet-stream"));
    // With no source left the media resolver still returns a type, whereas the image resolver
    // answers nullopt.
    EXPECT_EQ(MimeTypeResolver::resolvePickedMediaMimeType(QStringLiteral("/tmp/blob"), std::nullopt, {}),
        QStringLiteral("application/octet-stream"));
    // The image resolver only accepts image types from the name.
    EXPECT_EQ(MimeTypeResolver::resolvePickedImageMimeType(QStringLiteral("/tmp/shot.webp"), std::nullopt, {}),
        QStringLiteral("image/webp"));
    EXPECT_EQ(
        MimeTypeResolver::resolvePickedImageMimeType(QStringLiteral("/tmp/doc.pdf"), std::nullopt, {}), std::nullopt);
    // Neither the bytes nor the name help here, so the declared type is taken, in lower case.
    EXPECT_EQ(MimeTypeResolver::resolvePickedImageMimeType(
                  QStringLiteral("/tmp/shot"), QStringLiteral("IMAGE/HEIC"), QByteArray("....")),
        QStringLiteral("image/heic"));
}

TEST(FileUtilsTest, SizeTexts)
{
    // Units step by 1024, and those above bytes show one decimal. The unit is chosen before
    // rounding, so 1048575, one byte short of a megabyte, reads 1024.0 KB and not 1.0 MB.
    const std::vector<std::pair<qint64, QString>> english {
        { 0, QStringLiteral("0 B") },
        { 1023, QStringLiteral("1023 B") },
        { 1024, QStringLiteral("1.0 KB") },
        { 1536, QStringLiteral("1.5 KB") },
        { 1048575, QStringLiteral("1024.0 KB") },
        { 1048576, QStringLiteral("1.0 MB") },
        { 104857600, QStringLiteral("100.0 MB") },
        { 1073741824, QStringLiteral("1.0 GB") },
    };
    for (const auto &[bytes, text] : english) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(FileUtils::formatFileSize(bytes), text);
    }
    // The Russian texts differ in more than their letters: kilobytes are rounded to whole numbers,
    // so 1536 bytes, or 1.5, reads 2, and megabytes are the largest unit, so three gigabytes read
    // 3072.0. The LL suffix is needed because the product does not fit a 32-bit int.
    const std::vector<std::pair<qint64, QString>> russian {
        { 512, QStringLiteral("512 Б") },
        { 1536, QStringLiteral("2 КБ") },
        { 1048575, QStringLiteral("1024 КБ") },
        { 1048576, QStringLiteral("1.0 МБ") },
        { 3LL * 1073741824, QStringLiteral("3072.0 МБ") },
    };
    for (const auto &[bytes, text] : russian) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(FileUtils::formatFileSizeRu(bytes), text);
    }
    // Without a known total only the received amount appears. Both parts use the Russian format.
    EXPECT_EQ(FileUtils::formatDownloadProgress(524288, std::nullopt), QStringLiteral("512 КБ"));
    EXPECT_EQ(FileUtils::formatDownloadProgress(524288, 2097152), QStringLiteral("512 КБ / 2.0 МБ"));
}

TEST(FileUtilsTest, DurationTexts)
{
    // Fractions of a second are cut, not rounded, so 5999 ms stays at 5 seconds. The hour appears
    // only from one hour up and is not padded, while the minutes after it keep two digits: 3723
    // seconds read 1:02:03.
    const std::vector<std::pair<std::chrono::milliseconds, QString>> cases {
        { 5s, QStringLiteral("00:05") },
        { 5999ms, QStringLiteral("00:05") },
        { 59min + 59s, QStringLiteral("59:59") },
        { 1h + 2min + 3s, QStringLiteral("1:02:03") },
        { 10h, QStringLiteral("10:00:00") },
        { 0ms, QStringLiteral("00:00") },
    };
    for (const auto &[duration, text] : cases) {
        SCOPED_TRACE(duration.count());
        EXPECT_EQ(FileUtils::formatMediaDuration(duration), text);
    }
}
