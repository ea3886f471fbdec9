#include "gif_writer.h"

namespace {
// 7-bit literals: codes stay 8 bits wide while fewer than 126 entries are
// added, so a clear code every 100 codes keeps every code one byte.
constexpr int kGifMinCodeSize = 7;
constexpr int kGifColors = 1 << kGifMinCodeSize;
constexpr int kGifClearCode = kGifColors;
constexpr int kGifEndCode = kGifColors + 1;
constexpr int kGifCodesPerClear = 100;
constexpr int kGifMaxSubBlock = 255;
constexpr int kGifImpossibleCode = 0xFE;

void gifPut16(QByteArray &out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}
} // namespace

QByteArray writeTestGif(const QList<GifTestFrame> &frames, int width, int height)
{
    QByteArray out("GIF89a");
    gifPut16(out, width);
    gifPut16(out, height);
    // Global colour table of 128 entries.
    out.append(char(0x80 | 0x70 | (kGifMinCodeSize - 1)));
    out.append(char(0));
    out.append(char(0));
    for (int i = 0; i < kGifColors; ++i) {
        const QColor color = i < frames.size() ? frames[i].color : QColor(Qt::black);
        out.append(char(color.red()));
        out.append(char(color.green()));
        out.append(char(color.blue()));
    }
    // Loop for ever.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);

    for (int f = 0; f < frames.size(); ++f) {
        const GifTestFrame &frame = frames[f];
        out.append("\x21\xF9\x04", 3);
        out.append(char(0x04)); // keep the frame beneath (no disposal), no transparency
        gifPut16(out, frame.delayMs / 10);
        out.append(char(0));
        out.append(char(0));

        out.append(char(0x2C));
        gifPut16(out, 0);
        gifPut16(out, 0);
        gifPut16(out, width);
        gifPut16(out, height);
        out.append(char(0));

        QByteArray codes;
        int sinceClear = kGifCodesPerClear;
        for (int i = 0; i < width * height; ++i) {
            if (sinceClear == kGifCodesPerClear) {
                codes.append(char(kGifClearCode));
                sinceClear = 0;
            }
            codes.append(char(f));
            ++sinceClear;
        }
        codes.append(char(kGifEndCode));
        if (frame.corrupt && codes.size() > 4) {
            // Two codes far past the table's last entry: the second refers
            // back to the first, which no decoder can resolve.
            codes[2] = char(kGifImpossibleCode);
            codes[3] = char(kGifImpossibleCode);
        }

        out.append(char(kGifMinCodeSize));
        for (qsizetype at = 0; at < codes.size(); at += kGifMaxSubBlock) {
            const qsizetype length = std::min<qsizetype>(kGifMaxSubBlock, codes.size() - at);
            out.append(char(length));
            out.append(codes.mid(at, length));
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}
