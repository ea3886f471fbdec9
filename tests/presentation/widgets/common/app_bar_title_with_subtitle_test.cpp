/*
 * Builds the title widget directly, with no owner or provider around it, and reads back what its
 * two labels show. A subtitle is trimmed first and takes a line only if something is left, and a
 * tooltip of blanks counts as no tooltip. A title too wide for the view is shortened in the drawn
 * text alone, while the widget still hands back the full one. For assistive tools the view is a
 * heading, named by its label or else by its title.
 */
#include "presentation/widgets/common/app_bar_title_with_subtitle.h"
#include "presentation/widgets/ui_kit/elided_label.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include "qstring_printer.h"

TEST(AppBarTitleWithSubtitleTest, SubtitleIsTrimmedAndBlankOnesHidden)
{
    struct Case
    {
        std::optional<QString> subtitle;
        QString shown; // empty: no subtitle
    };
    // The last case keeps the inner space: two blanks before and one after "12 участников" go, the
    // one between the words stays.
    const std::vector<Case> cases = {
        { std::nullopt, {} },
        { QStringLiteral(""), {} },
        { QStringLiteral("   \t "), {} },
        { QStringLiteral("  12 участников "), QStringLiteral("12 участников") },
    };
    for (const Case &c : cases) {
        AppBarTitleWithSubtitle view(QStringLiteral("Участники"), c.subtitle);
        view.resize(300, 60);
        // isVisible() is false for a child of a hidden widget, so the view must be shown before
        // its labels are asked.
        view.show();
        EXPECT_TRUE(view.titleLabel()->isVisible());
        EXPECT_EQ(view.title(), QStringLiteral("Участники"));
        EXPECT_EQ(view.isSubtitleShown(), !c.shown.isEmpty());
        EXPECT_EQ(view.subtitleLabel()->isVisible(), !c.shown.isEmpty());
        EXPECT_EQ(view.shownSubtitle(), c.shown);
    }
}

TEST(AppBarTitleWithSubtitleTest, TooltipOnlyWhenNotBlank)
{
    AppBarTitleWithSubtitle view(QStringLiteral("Title"), std::nullopt, QStringLiteral("   "));
    EXPECT_TRUE(view.toolTip().isEmpty());
    view.setTooltip(QStringLiteral("Полное название"));
    EXPECT_EQ(view.toolTip(), QStringLiteral("Полное название"));
    // No value removes the tooltip set just before.
    view.setTooltip(std::nullopt);
    EXPECT_TRUE(view.toolTip().isEmpty());
}

TEST(AppBarTitleWithSubtitleTest, LongTitleIsCutOnOneLine)
{
    const QString longTitle = QStringLiteral("Очень длинное название пространства, которое не помещается");
    AppBarTitleWithSubtitle view(longTitle, QStringLiteral("подзаголовок"));
    view.resize(120, 60);
    view.show();
    EXPECT_EQ(view.title(), longTitle);
    const QString drawn = view.titleLabel()->displayedText();
    EXPECT_TRUE(drawn.endsWith(QChar(0x2026))) << drawn.toStdString();
    EXPECT_LT(drawn.size(), longTitle.size());
    // Measured with the label's own font, so the shortened text really fits the width the layout
    // gave it.
    EXPECT_LE(view.titleLabel()->fontMetrics().horizontalAdvance(drawn), view.titleLabel()->width());
}

TEST(AppBarTitleWithSubtitleTest, HeadingWithAccessibilityLabel)
{
    AppBarTitleWithSubtitle view(QStringLiteral("Участники"), QStringLiteral("Команда"), std::nullopt,
        QStringLiteral("Участники пространства Команда"));
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Участники пространства Команда"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Heading);

    AppBarTitleWithSubtitle unlabeled(QStringLiteral("Участники"));
    EXPECT_EQ(unlabeled.accessibleName(), QStringLiteral("Участники"));
}
