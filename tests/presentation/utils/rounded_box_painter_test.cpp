// The nine-piece rounded box must look like the antialiased path it stands
// in for: same pixels for boxes on whole pixels, and no seams between the
// pieces when the box sits between pixels.
#include "presentation/utils/rounded_box_painter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

const QColor kFill(240, 242, 245);
// The border is translucent, alpha 40 of 255, so a strip painted twice where two pieces overlap
// would come out darker than the path.
const QColor kBorder(0, 0, 0, 40);

// The pixel buffer grows with the scale while callers keep drawing in a 400 x 200 space: at 1.5 it
// holds 600 x 300 pixels.
QImage canvas(qreal scale)
{
    QImage image(qRound(400 * scale), qRound(200 * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    return image;
}

// Loops over the bounds of `a`, so `b` must be at least as large. Both come from `canvas` at one
// scale here. Identical images give 0.
int largestChannelDifference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
        }
    }
    return worst;
}

struct BoxCase
{
    const char *name;
    QRectF rect;
    qreal radius;
    qreal scale;
    QPointF translation;
};

class RoundedBoxPainterTest : public ::testing::TestWithParam<BoxCase>
{
};

TEST_P(RoundedBoxPainterTest, matchesThePathItStandsFor)
{
    const BoxCase &box = GetParam();
    QImage expected = canvas(box.scale);
    QImage actual = canvas(box.scale);
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(box.translation);
        p.setPen(QPen(kBorder, 1));
        p.setBrush(kFill);
        // The half-unit inset keeps the 1-wide pen inside the box: for a left edge at 10 the pen
        // is centred on 10.5 and covers 10 to 11.
        p.drawRoundedRect(box.rect.adjusted(0.5, 0.5, -0.5, -0.5), box.radius, box.radius);
    }
    {
        QPainter p(&actual);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(box.translation);
        rounded_box::paint(&p, box.rect, box.radius, kFill, kBorder);
    }
    // Antialiased corners may round a step differently; anything more is a
    // misplaced piece.
    EXPECT_LE(largestChannelDifference(expected, actual), 3) << box.name;
}

// The 12 x 12 box is narrower than two corners of radius 8, which need 16, so it cannot be cut
// into nine pieces.
INSTANTIATE_TEST_SUITE_P(Boxes, RoundedBoxPainterTest,
    ::testing::Values(BoxCase { "code block", QRectF(10, 10, 300, 120), 8, 1, {} },
        BoxCase { "translated", QRectF(0, 0, 200, 60), 8, 1, QPointF(17, 23) },
        BoxCase { "high density", QRectF(10, 10, 300, 120), 8, 2, {} },
        BoxCase { "fractional radius", QRectF(20, 20, 150, 50), 5.5, 1, {} },
        BoxCase { "too small for pieces", QRectF(10, 10, 12, 12), 8, 1, {} },
        BoxCase { "scaled painter", QRectF(10, 10, 100, 40), 8, 1.5, {} }),
    [](const ::testing::TestParamInfo<BoxCase> &param) {
        // Test names may not contain spaces, so "code block" becomes "code_block".
        std::string name = param.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(RoundedBoxPainter, boxBetweenPixelsHasNoSeams)
{
    QImage image = canvas(1);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        rounded_box::paint(&p, QRectF(10.3, 10.6, 300.4, 120.2), 8, kFill, kBorder);
    }
    // Across the middle, between the two border columns, every pixel is the fill.
    const int y = 70;
    const QRgb fill = image.pixel(150, y);
    // The scan from 5 to 319 passes both edges, at 10.3 and 310.7. A seam would be neither white
    // nor fill and push the count above two.
    int borders = 0;
    for (int x = 5; x < 320; ++x) {
        const QRgb pixel = image.pixel(x, y);
        if (pixel == qRgb(255, 255, 255))
            continue;
        if (pixel != fill)
            ++borders;
    }
    EXPECT_EQ(borders, 2);
    // Starting at 30 and stopping at 289 keeps clear of the radius-8 corners, which end near 18.3
    // and begin near 302.7.
    for (int x = 30; x < 290; ++x)
        EXPECT_EQ(image.pixel(x, 11), image.pixel(150, 11)) << "top edge at x " << x;
}

} // namespace
