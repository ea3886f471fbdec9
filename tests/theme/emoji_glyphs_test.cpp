// Emoji drawn from the cache must look as drawText draws them, for each
// colour and scale asked, not as the first one cached.
#include "theme/emoji_glyphs.h"

#include "theme/text_theme.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage drawn(qreal scale, const std::function<void(QPainter &)> &paint)
{
    QImage image(qRound(120 * scale), qRound(40 * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter p(&image);
    paint(p);
    return image;
}

// Where the ink is and its strongest colour: glyphs may land a sub-pixel
// apart, a wrong cached image differs in size, place or colour.
struct Ink
{
    QRect box;
    QRgb strongest = qRgb(255, 255, 255);
};

Ink inkOf(const QImage &image)
{
    Ink ink;
    int darkest = 3 * 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int sum = qRed(p) + qGreen(p) + qBlue(p);
            if (sum == 3 * 255)
                continue;
            ink.box |= QRect(x, y, 1, 1);
            if (sum < darkest) {
                darkest = sum;
                ink.strongest = p;
            }
        }
    return ink;
}

TEST(EmojiGlyphs, drawLikeDrawTextForEachColourAndScale)
{
    struct Case
    {
        QString text;
        qreal size;
        QColor color;
        qreal scale;
    };
    // The same text twice in another colour and scale: a cache keyed too
    // loosely hands back the first image.
    const Case cases[] = {
        { QStringLiteral("👍"), 14, Qt::black, 1 },
        { QStringLiteral("A+"), 14, Qt::black, 1 },
        { QStringLiteral("A+"), 14, Qt::red, 1 },
        { QStringLiteral("A+"), 14, Qt::red, 2 },
        { QStringLiteral("A+"), 20, Qt::red, 2 },
    };
    for (const Case &c : cases) {
        const QRectF rect(10, 5, 100, 30);
        const QImage expected = drawn(c.scale, [&](QPainter &p) {
            p.setFont(emojiFont(c.size));
            p.setPen(c.color);
            const qreal width = QFontMetricsF(emojiFont(c.size)).horizontalAdvance(c.text);
            p.drawText(QRectF(rect.left(), rect.top(), width + 1, rect.height()), Qt::AlignVCenter, c.text);
        });
        const QImage actual
            = drawn(c.scale, [&](QPainter &p) { emoji_glyphs::draw(&p, rect, c.text, c.size, c.color); });
        const Ink want = inkOf(expected);
        const Ink got = inkOf(actual);
        const QString label = c.text + QStringLiteral(" %1px scale %2").arg(c.size).arg(c.scale);
        ASSERT_FALSE(want.box.isEmpty()) << label.toStdString();
        EXPECT_LE(std::abs(want.box.left() - got.box.left()), 1) << label.toStdString();
        EXPECT_LE(std::abs(want.box.top() - got.box.top()), 1) << label.toStdString();
        EXPECT_LE(std::abs(want.box.width() - got.box.width()), 1) << label.toStdString();
        EXPECT_LE(std::abs(want.box.height() - got.box.height()), 1) << label.toStdString();
        EXPECT_LE(std::abs(qRed(want.strongest) - qRed(got.strongest)), 40) << label.toStdString();
        EXPECT_LE(std::abs(qGreen(want.strongest) - qGreen(got.strongest)), 40) << label.toStdString();
        EXPECT_LE(std::abs(qBlue(want.strongest) - qBlue(got.strongest)), 40) << label.toStdString();
        EXPECT_DOUBLE_EQ(
            emoji_glyphs::advance(c.text, c.size), QFontMetricsF(emojiFont(c.size)).horizontalAdvance(c.text));
    }
}

} // namespace
