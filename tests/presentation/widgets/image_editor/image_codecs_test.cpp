// The editor's encoders, read back byte by byte: what Qt's own writers cannot
// promise (full chroma, unfiltered rows) is checked in the files themselves.
#include "presentation/widgets/image_editor/image_codecs.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Does no bounds check, so the caller makes sure that two bytes are left at `at`.
quint16 codecsTestBe16(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

// The parts of a JPEG header that show chroma subsampling and quality. Each table keeps its 64
// values in file order, so the first value is the DC step.
struct CodecsTestJpegHeader
{
    QList<int> sampling; // one byte per component: horizontal << 4 | vertical
    QList<QList<int>> tables;
};

// Walks the markers up to the first scan.
CodecsTestJpegHeader codecsTestReadJpeg(const QByteArray &jpeg)
{
    CodecsTestJpegHeader header;
    // Skips the two-byte start marker, which has no length field, unlike the segments the loop
    // walks.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg.at(at)) == 0xFF) {
        const int marker = quint8(jpeg.at(at + 1));
        const int length = codecsTestBe16(jpeg, at + 2);
        // C0 to C2 are the baseline, extended and progressive frame headers. After marker and
        // length come one byte of precision and two each of height and width, which puts the
        // component count at offset 9. Three bytes per component follow, with the sampling in the
        // middle.
        if (marker >= 0xC0 && marker <= 0xC2) {
            const int components = quint8(jpeg.at(at + 9));
            for (int c = 0; c < components; ++c)
                header.sampling << quint8(jpeg.at(at + 10 + 3 * c + 1));
        } else if (marker == 0xDB) {
            // One segment may hold several tables, each with an id byte and 64 one-byte values. A
            // length of 132 is two tables: 2 + 2 * 65.
            for (qsizetype t = at + 4; t + 65 <= at + 2 + length; t += 65) {
                QList<int> table;
                for (int i = 0; i < 64; ++i)
                    table << quint8(jpeg.at(t + 1 + i));
                header.tables << table;
            }
        } else if (marker == 0xDA) {
            // Compressed data follows the scan header and cannot be walked as segments.
            break;
        }
        // The length counts its own two bytes but not the marker, hence the extra 2.
        at += 2 + length;
    }
    return header;
}

struct CodecsTestPng
{
    QSize size;
    int colorType = -1;
    QByteArray zlib; // the joined image data
};

CodecsTestPng codecsTestReadPng(const QByteArray &png)
{
    CodecsTestPng result;
    // Starts after the 8-byte signature. Each chunk then costs 12 bytes besides its data: length,
    // type and checksum.
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        const QByteArray data = png.mid(at + 8, length);
        if (type == "IHDR") {
            result.size = QSize(
                int(qFromBigEndian<quint32>(data.constData())), int(qFromBigEndian<quint32>(data.constData() + 4)));
            result.colorType = quint8(data.at(9));
        } else if (type == "IDAT") {
            // A PNG may split its zlib stream over several IDAT chunks at any byte, so it can be
            // unpacked only once they are joined.
            result.zlib += data;
        }
        at += 12 + length;
    }
    return result;
}

// The left half is opaque red and the right half fully transparent blue. The hidden blue matters:
// an encoder that merely dropped the alpha would show blue where the JPEG test expects white.
QImage codecsTestHalfTransparent()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 30));
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            image.setPixelColor(x, y, QColor(0, 0, 255, 0));
    return image;
}

// Uses Qt's own writer, so the probe is tested on files that do not come from the encoder under
// test.
QByteArray codecsTestPngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The CRC-32 that PNG uses, one bit at a time. `0 - (crc & 1)` is all ones when the low bit is set
// and zero otherwise, so the polynomial is applied without a branch.
quint32 codecsTestCrc(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A valid header that claims 50000 x 50000 RGBA pixels, with no image data.
QByteArray codecsTestHugePngHeader()
{
    // The checksum covers the chunk type and its data but not the length, so the type goes into
    // this buffer first. A correct checksum means the header cannot be turned down as merely
    // damaged.
    QByteArray ihdr("IHDR");
    QByteArray fields(13, '\0');
    qToBigEndian<quint32>(50000, fields.data());
    qToBigEndian<quint32>(50000, fields.data() + 4);
    fields[8] = 8; // bit depth
    fields[9] = 6; // RGBA
    ihdr += fields;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(13, length.data());
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(codecsTestCrc(ihdr), crc.data());
    return png + length + ihdr + crc;
}

} // namespace

TEST(ImageCodecsTest, JpegKeepsFullChromaAtQuality85AndFillsTransparencyWithWhite)
{
    const QByteArray jpeg = ImageCodecs::encodeJpeg(codecsTestHalfTransparent(), 85);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    const CodecsTestJpegHeader header = codecsTestReadJpeg(jpeg);
    EXPECT_EQ(header.sampling, QList<int>({ 0x11, 0x11, 0x11 })) << "4:4:4, no component subsampled";
    ASSERT_FALSE(header.tables.isEmpty());
    // The standard luminance table scaled for quality 85: DC 16 -> 5, largest 121 -> 36.
    EXPECT_EQ(header.tables.first().first(), 5);
    // Quality 85 gives a scale of 200 - 2 * 85 = 30 percent. (16 * 30 + 50) / 100 is 5 and (121 *
    // 30 + 50) / 100 is 36, both rounded down.
    EXPECT_EQ(*std::max_element(header.tables.first().begin(), header.tables.first().end()), 36);

    const QImage decoded = QImage::fromData(jpeg, "JPEG");
    ASSERT_EQ(decoded.size(), QSize(40, 20));
    // Sampled in the middle of the cleared half, away from the colour edge at x = 20. JPEG is
    // lossy, so the check allows a little below 255.
    const QColor cleared = decoded.pixelColor(30, 10);
    EXPECT_GT(cleared.red(), 245);
    EXPECT_GT(cleared.green(), 245);
    EXPECT_GT(cleared.blue(), 245);
    EXPECT_GT(decoded.pixelColor(5, 10).red(), 180);
}

TEST(ImageCodecsTest, PngIsRgbaUnfilteredAtLevelSixAndKeepsAlpha)
{
    const QByteArray png = ImageCodecs::encodePng(codecsTestHalfTransparent(), 6);
    const CodecsTestPng file = codecsTestReadPng(png);
    ASSERT_EQ(file.size, QSize(40, 20));
    EXPECT_EQ(file.colorType, 6) << "RGBA";
    ASSERT_GE(file.zlib.size(), 2);
    // zlib records level 6 as its default level (FLEVEL 2).
    EXPECT_EQ(quint8(file.zlib.at(1)) >> 6, 2);
    // One filter byte plus 40 RGBA pixels make 161 bytes a row, or 3220 for all 20 rows.
    const int rowBytes = 1 + 40 * 4;
    QByteArray sized(4, '\0');
    // qUncompress() expects the unpacked size as four big-endian bytes before the zlib stream,
    // which a PNG does not contain.
    qToBigEndian<quint32>(quint32(rowBytes * 20), sized.data());
    const QByteArray raw = qUncompress(sized + file.zlib);
    ASSERT_EQ(raw.size(), rowBytes * 20);
    for (int row = 0; row < 20; ++row)
        EXPECT_EQ(raw.at(row * rowBytes), 0) << "row " << row << " is filtered";

    const QImage decoded = QImage::fromData(png, "PNG");
    ASSERT_TRUE(decoded.hasAlphaChannel());
    EXPECT_EQ(decoded.pixelColor(30, 10).alpha(), 0);
    EXPECT_EQ(decoded.pixelColor(5, 10), QColor(200, 30, 30));
}

TEST(ImageCodecsTest, ThePngProbeTellsOpaqueTransparentAndUnreadable)
{
    QImage lastPixel(30, 30, QImage::Format_ARGB32);
    lastPixel.fill(Qt::green);
    // Alpha 254 in the very last pixel is the smallest possible transparency in the latest
    // possible place, so a probe that samples pixels or stops early gives the wrong answer.
    lastPixel.setPixelColor(29, 29, QColor(0, 255, 0, 254));
    QImage opaqueWithAlpha(30, 30, QImage::Format_ARGB32);
    opaqueWithAlpha.fill(Qt::green);
    QImage rgb(30, 30, QImage::Format_RGB888);
    rgb.fill(Qt::green);
    // Cut from the transparent image, so the header is still intact and declares alpha. The probe
    // must answer unreadable and not judge by the header or the rows it managed to read.
    QByteArray truncated = codecsTestPngOf(lastPixel);
    truncated.truncate(truncated.size() / 2);
    const struct
    {
        const char *name;
        QByteArray bytes;
        ImageCodecs::PngAlpha answer;
    } cases[] = {
        { "alpha below 255 only in the last pixel", codecsTestPngOf(lastPixel), ImageCodecs::PngAlpha::transparent },
        { "half transparent", codecsTestPngOf(codecsTestHalfTransparent()), ImageCodecs::PngAlpha::transparent },
        { "alpha channel, every pixel opaque", codecsTestPngOf(opaqueWithAlpha), ImageCodecs::PngAlpha::opaque },
        { "no alpha channel", codecsTestPngOf(rgb), ImageCodecs::PngAlpha::opaque },
        { "not a PNG", QByteArray("GIF89a not really"), ImageCodecs::PngAlpha::unreadable },
        { "cut in half", truncated, ImageCodecs::PngAlpha::unreadable },
        { "a header claiming ten gigabytes of pixels", codecsTestHugePngHeader(), ImageCodecs::PngAlpha::unreadable },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageCodecs::probePngAlpha(c.bytes), c.answer);
    }
}
