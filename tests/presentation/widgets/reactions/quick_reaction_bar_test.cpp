// The quick reaction bar: its size and placement, its buttons, the three ways
// it closes, and the shared chip texts the message rows paint.
#include "reaction_test_support.h"

#include "presentation/widgets/reactions/quick_reaction_bar.h"
#include "presentation/widgets/reactions/reaction_texts.h"
#include "screenshot.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

namespace {

using quick_reaction_bar::placement;

// Each entry adds 32 px to a fixed 53 px (16 + 37), so eight entries give 309, five give 213 and
// none leaves 53. Inactive presets are not counted. A missing or empty palette falls back to the
// defaults, but one whose presets are all off does not.
TEST(QuickReactionBarGeometry, WidthFollowsTheActivePresets)
{
    struct Case
    {
        const char *name;
        std::optional<QList<ReactionPreset>> presets;
        int width;
    };
    const QList<ReactionPreset> five { sheetPreset("a", "🅰️"), sheetPreset("b", "🅱️"),
        sheetPreset("c", "©️"), sheetPreset("d", "🇩"), sheetPreset("e", "📧"), sheetPreset("off", "💤", false) };
    const std::vector<Case> cases {
        { "no palette: the eight defaults", std::nullopt, 8 * 32 + 16 + 37 },
        { "an empty palette counts as none", QList<ReactionPreset> {}, 309 },
        { "five active of six", five, 213 },
        { "all off: only the plus button", QList<ReactionPreset> { sheetPreset("x", "❌", false) }, 53 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int n = quick_reaction_bar::entryCount(c.presets);
        EXPECT_EQ(quick_reaction_bar::barWidth(n), c.width);
        // The static functions and the widget have to agree, since placement works from an entry
        // count alone, without a bar.
        QuickReactionBar bar({}, c.presets);
        EXPECT_EQ(bar.sizeHint(), QSize(c.width, 44));
        // Index n, one past the last entry, is the "+" button. QRect::right() is the last column
        // inside, hence the extra 1: a 213 px bar gives 204.
        EXPECT_EQ(bar.entries().size(), n);
        // The "+" button ends 8 px before the right edge, inside the bar.
        EXPECT_EQ(bar.buttonRect(n).right(), c.width - 8 - 1);
    }
}

TEST(QuickReactionBarGeometry, PlacementKeepsTheBarInsideTheWindow)
{
    struct Case
    {
        const char *name;
        QPoint anchor;
        QSize window;
        int entries;
        QRect expected;
    };
    // The left edge is the anchor less half the width, 400 - 106 = 294, and the top is the anchor
    // less 8 and the 44 px height, 300 - 52 = 248. The sides are then held 8 px inside the window:
    // 10 - 106 = -96 becomes 8, and 790 - 106 = 684 becomes 579. In the last row both limits
    // cannot hold, and the right one gives a left edge of -117.
    const std::vector<Case> cases {
        { "centred 8 px above the point", { 400, 300 }, { 800, 600 }, 5, { 400 - 106, 300 - 52, 213, 44 } },
        { "10 px from the left edge", { 10, 300 }, { 800, 600 }, 5, { 8, 248, 213, 44 } },
        { "near the right edge", { 790, 300 }, { 800, 600 }, 5, { 800 - 213 - 8, 248, 213, 44 } },
        { "less than 60 px below the top goes below", { 400, 59 }, { 800, 600 }, 5, { 294, 59 + 8, 213, 44 } },
        { "exactly 60 px below the top stays above", { 400, 60 }, { 800, 600 }, 5, { 294, 8, 213, 44 } },
        { "wider than the window: the right edge wins", { 100, 300 }, { 200, 600 }, 8,
            { 200 - 309 - 8, 248, 309, 44 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placement(c.anchor, c.window, c.entries), c.expected);
    }
}

TEST(QuickReactionBarEntries, PresetsAndSelection)
{
    // Covers the three cases that matter for selection: the user's own reaction with a button,
    // someone else's, and the user's own without a button among the defaults.
    const QList<ReactionSummary> reactions { sheetReaction("fire", "🔥", 2, true), sheetReaction("joy", "😂", 1, false),
        sheetReaction("rocket", "🚀", 1, true) };
    QuickReactionBar defaults(reactions, std::nullopt);
    ASSERT_EQ(defaults.entries(), reaction_texts::defaultQuickReactions());
    EXPECT_EQ(defaults.entries()[1].emoji, QString::fromUtf16(u"\u2764\uFE0F"));
    QStringList selected;
    // Runs one index past the entries on purpose, so that a wrongly selected "+" would show up in
    // the list.
    for (int i = 0; i <= defaults.entries().size(); ++i) {
        if (defaults.isSelected(i))
            selected << (i < defaults.entries().size() ? defaults.entries()[i].key : QStringLiteral("+"));
    }
    // Someone else's "joy" is not the user's; "rocket" is not offered.
    EXPECT_EQ(selected, QStringList { "fire" });

    // The palette replaces the defaults and keeps its order. "fire" is switched off and so gets no
    // button, although the user has that reaction; this makes index 2 the "+" button.
    QuickReactionBar palette(reactions,
        QList<ReactionPreset> {
            sheetPreset("rocket", "🚀"), sheetPreset("fire", "🔥", false), sheetPreset("coffee", "☕") });
    ASSERT_EQ(palette.entries().size(), 2);
    EXPECT_EQ(palette.entries()[0], (reaction_texts::QuickReaction { "🚀", "rocket" }));
    EXPECT_EQ(palette.entries()[1].key, QString("coffee"));
    EXPECT_TRUE(palette.isSelected(0));
    EXPECT_FALSE(palette.isSelected(2)); // "+" never is
}

// Opens the bar as an overlay and logs each callback with the number of bars still open at that
// moment, so an entry ending in ":0" proves that the bar closed before the callback ran. The clock
// is declared before the window and therefore outlives it and any overlay inside.
class QuickReactionOverlayTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    ThemedWindow ui;
    QStringList calls;

    // Returned as a QPointer because a closed overlay is deleted later, and the tests keep the
    // handle across that.
    QPointer<QuickReactionOverlay> show(QList<ReactionSummary> reactions = {})
    {
        return showQuickReactionBar(
            &ui.window, QPoint(400, 300), std::move(reactions),
            [this] {
                // The bar is gone before the callback runs.
                calls << QStringLiteral("more:") + QString::number(barsOpen());
            },
            [this](const QString &key) { calls << key + QStringLiteral(":") + QString::number(barsOpen()); });
    }

    // A closed overlay stays a child of the window until its deletion runs, so counting children
    // alone would report bars that are already closed.
    int barsOpen() const
    {
        int open = 0;
        for (QuickReactionOverlay *o : ui.window.findChildren<QuickReactionOverlay *>())
            open += o->isClosed() ? 0 : 1;
        return open;
    }
};

TEST_F(QuickReactionOverlayTest, ClosesBeforeCallingBackEachWay)
{
    // A reaction the user already has is still reported: the toggle removes it.
    auto overlay = show({ sheetReaction("heart", "❤️", 1, true) });
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->geometry(), ui.window.rect());
    // Eight default entries make the bar 309 px wide; 309 / 2 = 154 to the left of the anchor, and
    // 52 px above it gives 248.
    EXPECT_EQ(overlay->bar()->geometry(), QRect(400 - 154, 248, 309, 44));
    QTest::mouseClick(overlay->bar(), Qt::LeftButton, {}, overlay->bar()->buttonRect(1).center());
    EXPECT_TRUE(overlay->isClosed());

    overlay = show();
    // With eight defaults at indexes 0 to 7, index 8 is the "+" button.
    QTest::mouseClick(overlay->bar(), Qt::LeftButton, {}, overlay->bar()->buttonRect(8).center());

    // Outside the bar: the layer takes the click and nothing else happens.
    overlay = show();
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(overlay->isClosed());
    flushDeletes();
    // Three closings but only two entries: the click outside must not reach either callback.
    EXPECT_EQ(calls, (QStringList { "heart:0", "more:0" }));
    EXPECT_TRUE(ui.window.findChildren<QuickReactionOverlay *>().isEmpty());
}

// Samples the entrance at 60, 110 and 136 ms of virtual time. The last step allows one 16 ms frame
// beyond the 120 ms, since progress changes only when a frame fires.
TEST_F(QuickReactionOverlayTest, EntersOver120Milliseconds)
{
    auto overlay = show();
    EXPECT_DOUBLE_EQ(overlay->bar()->progress(), 0.0);
    time.clock.advance(60);
    EXPECT_GT(overlay->bar()->progress(), 0.5); // ease-out: past half at half time
    time.clock.advance(50);
    EXPECT_LT(overlay->bar()->progress(), 1.0);
    // Done by the first frame after 120 ms.
    time.clock.advance(10 + 16);
    EXPECT_DOUBLE_EQ(overlay->bar()->progress(), 1.0);
}

class QuickReactionBarScreenshot : public ::testing::TestWithParam<Brightness>
{
};

TEST_P(QuickReactionBarScreenshot, Bar)
{
    ScopedVirtualClock time;
    ThemedWindow ui(QSize(420, 140), GetParam());
    auto *overlay = showQuickReactionBar(
        &ui.window, QPoint(210, 100), { sheetReaction("fire", "🔥", 2, true), sheetReaction("joy", "😂", 1) }, [] {},
        [](const QString &) {});
    // Longer than the 120 ms entrance, so the picture shows the bar fully entered.
    time.clock.advance(200);
    QApplication::processEvents();
    EXPECT_EQ(overlay->bar()->width(), 309);
    saveScreenshot(
        &ui.window, QStringLiteral("quick_reaction_bar_") + (GetParam() == Brightness::dark ? "dark" : "light"));
}

// The name generator puts "Light" or "Dark" in the test names in place of the parameter's index.
INSTANTIATE_TEST_SUITE_P(Themes, QuickReactionBarScreenshot, ::testing::Values(Brightness::light, Brightness::dark),
    [](const auto &param) { return param.param == Brightness::dark ? std::string("Dark") : std::string("Light"); });

TEST(ReactionTexts, ChipTooltips)
{
    const QList<ReactionUser> three { sheetReactionUser("1", "ann"), sheetReactionUser("2", "bob"),
        sheetReactionUser("3", "cid") };
    QList<ReactionUser> seven;
    for (int i = 1; i <= 7; ++i)
        seven << sheetReactionUser(QString::number(i), QStringLiteral("u") + QString::number(i));
    struct Case
    {
        const char *name;
        ReactionSummary reaction;
        QString tooltip;
    };
    // The number after the names is the reaction's count less the names shown: 7 - 3 = 4 with
    // three users listed, and 7 - 5 = 2 when seven are listed but five are named. A count of 2
    // with three users would give -1, so nothing is appended.
    const std::vector<Case> cases {
        { "no users: the emoji", sheetReaction("fire", "🔥", 4), "🔥" },
        { "all listed", sheetReaction("fire", "🔥", 3, false, three), "ann, bob, cid" },
        { "7 with 3 listed", sheetReaction("fire", "🔥", 7, false, three), "ann, bob, cid +4 more" },
        { "five names at most", sheetReaction("fire", "🔥", 7, false, seven), "u1, u2, u3, u4, u5 +2 more" },
        { "a count below the list adds nothing", sheetReaction("fire", "🔥", 2, false, three), "ann, bob, cid" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reaction_texts::chipTooltip(c.reaction), c.tooltip);
    }
}

TEST(ReactionTexts, PlaceholderChipsAndCountTexts)
{
    // Placeholders stand in only while no reactions are listed: the count capped at three, so 5
    // gives 3 and 2 gives 2. One listed reaction is enough to bring them to 0, whatever the count
    // says.
    EXPECT_EQ(reaction_texts::skeletonChipCount({}, 5), 3);
    EXPECT_EQ(reaction_texts::skeletonChipCount({}, 2), 2);
    EXPECT_EQ(reaction_texts::skeletonChipCount({}, 0), 0);
    EXPECT_EQ(reaction_texts::skeletonChipCount({ sheetReaction("a", "🅰️", 1) }, 5), 0);
    EXPECT_EQ(reaction_texts::reactionCountText(1), QString("1 reaction"));
    EXPECT_EQ(reaction_texts::reactionCountText(3), QString("3 reactions"));
}

} // namespace
