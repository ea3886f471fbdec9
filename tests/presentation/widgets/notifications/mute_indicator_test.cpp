/*
 * Checks the mute bell's tooltip and its painted look in one test. A table of end times goes
 * through both the widget and its static text function, which must agree; a default-built
 * indicator is then given an end time, measured and rendered into an image whose pixels are
 * compared with the theme's secondary text colour.
 */
#include "presentation/widgets/notifications/mute_indicator.h"

#include "theme/app_colors.h"
#include "widget_input.h"

#include <QImage>

#include <gtest/gtest.h>

TEST(MuteIndicatorTest, TooltipNamesTheLocalEndTimeAndTheBellIsSmallAndSecondary)
{
    // Local time keeps the 09:05 texts valid in any zone, but the 06:05 UTC row equals 09:05 only
    // at an offset of three hours, so the test process has to run in such a zone.
    const QDateTime today = QDateTime(QDate(2026, 12, 14), QTime(9, 5), Qt::LocalTime);
    struct Case
    {
        const char *name;
        std::optional<QDateTime> end;
        QString expected;
    };
    // The last row moves 09:05 on by a day and 14 hours, to 23:05 on the next date, and expects no
    // date in the text.
    const std::vector<Case> cases {
        { "open-ended", std::nullopt, QStringLiteral("Уведомления отключены") },
        { "until 09:05 local time", today, QStringLiteral("Уведомления отключены до 09:05") },
        { "given in UTC, shown in local time (Moscow)", QDateTime(QDate(2026, 12, 14), QTime(6, 5), Qt::UTC),
            QStringLiteral("Уведомления отключены до 09:05") },
        { "tomorrow: the time only", today.addDays(1).addSecs(14 * 3600),
            QStringLiteral("Уведомления отключены до 23:05") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MuteIndicator indicator(c.end);
        EXPECT_EQ(indicator.toolTip(), c.expected);
        EXPECT_EQ(MuteIndicator::tooltipText(c.end), c.expected);
    }

    MuteIndicator indicator;
    indicator.setMutedUntil(today);
    EXPECT_EQ(indicator.toolTip(), QStringLiteral("Уведомления отключены до 09:05"));
    EXPECT_EQ(indicator.size(), QSize(12, 12));

    // Drawn in the secondary text colour.
    QImage image(indicator.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise count as inked
    // pixels.
    indicator.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor secondary = appColors(&indicator).textSecondary;
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The icon's strokes are antialiased at this size: look at the
            // mostly covered pixels, whose colour survives premultiplication.
            if (pixel.alpha() >= 128) {
                ++inked;
                EXPECT_LE(colorDistance(pixel, secondary), 2);
            }
        }
    }
    // Without this count the colour check would pass on an image with nothing painted.
    EXPECT_GT(inked, 0);
}
