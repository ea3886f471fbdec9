// The reaction details sheet: it shows what the message carries at once,
// loads the full list once however often it is rebuilt, keeps the shown list
// when the load fails, and closes before a user's profile opens.
#include "reaction_test_support.h"

#include "presentation/widgets/reactions/reaction_details_sheet.h"
#include "screenshot.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <gtest/gtest.h>

namespace {

// The loader closures capture the fixture, so the tests steer a load through `answer` and
// `delayMs` and read `loads` and `loadedIds` afterwards. `time` is declared before `ui`, so the
// window is destroyed while the virtual clock still exists.
class ReactionDetailsSheetTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    ThemedWindow ui;
    int loads = 0;
    QStringList loadedIds;
    // What the loader answers, after `delayMs` of virtual time.
    QList<ReactionSummary> answer;
    qint64 delayMs = 100;

    // `answer` is read after the wait, so what it holds when the delay ends is what the sheet
    // receives. The captured `this` lives in the closure, not in the coroutine frame, so the
    // closure has to outlive the wait.
    ReactionDetailsSheet::Loader loader()
    {
        return [this](QString messageId) -> QCoro::Task<QList<ReactionSummary>> {
            ++loads;
            loadedIds << messageId;
            auto wait = delay(delayMs);
            co_await wait;
            co_return answer;
        };
    }

    ReactionDetailsSheet *open(QList<ReactionSummary> initial, ReactionDetailsSheet::UserTap onTap = {})
    {
        auto *sheet
            = ReactionDetailsSheet::show(&ui.window, QStringLiteral("m-1"), std::move(initial), loader(), onTap);
        // One millisecond is well short of the 100 of `delayMs`, so callers get a sheet whose load
        // is still pending.
        time.clock.advance(1);
        return sheet;
    }

    void settle()
    {
        // With the default delay this moves 400 ms: the answer comes at 100 and 300 are left for
        // what follows it.
        time.clock.advance(delayMs + 300);
        QApplication::processEvents();
    }
};

TEST_F(ReactionDetailsSheetTest, LoadsOnceHoweverOftenItRebuilds)
{
    answer = { sheetReaction(
        "fire", "🔥", 2, false, { sheetReactionUser("1", "ann"), sheetReactionUser("2", "bob", "Боб") }) };
    ReactionDetailsSheet *sheet = open({ sheetReaction("fire", "🔥", 2) });
    // These rebuilds fall before the answer and the one after settle() falls behind it, so both
    // moments are covered by the single expected load.
    for (int i = 0; i < 5; ++i)
        sheet->rebuild();
    sheet->selectTab(0);
    settle();
    sheet->rebuild();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(loadedIds, QStringList { "m-1" });
    // "bob" has a first name and is shown by it; "ann" has none and falls back to the user name.
    EXPECT_EQ(sheet->shownNames(), (QStringList { "ann", "Боб" }));
}

TEST_F(ReactionDetailsSheetTest, UsersCarriedShowAtOnceOthersSpinUntilTheAnswer)
{
    answer = { sheetReaction("fire", "🔥", 1, false, { sheetReactionUser("1", "ann") }),
        sheetReaction("joy", "😂", 1, false, { sheetReactionUser("2", "bob") }) };
    ReactionDetailsSheet *carried = open(
        { sheetReaction("fire", "🔥", 1, false, { sheetReactionUser("9", "zoe") }), sheetReaction("joy", "😂", 1) });
    // The carried user "zoe" is missing from the answer, so the name tells which of the two
    // sources is on show.
    EXPECT_EQ(carried->shownNames(), QStringList { "zoe" });
    EXPECT_FALSE(carried->isShowingSpinner());
    // The second reaction came with a count but no users, so its tab has nothing to list before
    // the load ends.
    carried->selectTab(1);
    EXPECT_TRUE(carried->isShowingSpinner());
    settle();
    EXPECT_FALSE(carried->isLoading());
    // The answer also has two reactions, so index 1 stays valid and the user's choice of tab
    // survives the replacement.
    EXPECT_EQ(carried->selectedIndex(), 1);
    EXPECT_EQ(carried->shownNames(), QStringList { "bob" });
}

TEST_F(ReactionDetailsSheetTest, AFailedLoadKeepsTheReactionsAndShowsTheCount)
{
    answer = {}; // the store answers every failure with an empty list
    ReactionDetailsSheet *sheet = open({ sheetReaction("fire", "🔥", 3), sheetReaction("joy", "😂", 1) });
    EXPECT_TRUE(sheet->isShowingSpinner());
    settle();
    EXPECT_FALSE(sheet->isShowingSpinner());
    EXPECT_EQ(sheet->reactions().size(), 2);
    EXPECT_EQ(sheet->bodyText(), QString("3 reactions"));
    sheet->selectTab(1);
    EXPECT_EQ(sheet->bodyText(), QString("1 reaction"));

    // No time passes beyond the one millisecond in open(), so this text is expected without
    // waiting for the load.
    ReactionDetailsSheet *empty = open({});
    EXPECT_EQ(empty->bodyText(), QString("Нет реакций"));
}

TEST_F(ReactionDetailsSheetTest, AShorterAnswerResetsAnOutOfRangeTab)
{
    answer = { sheetReaction("fire", "🔥", 1, false, { sheetReactionUser("1", "ann") }) };
    ReactionDetailsSheet *sheet
        = open({ sheetReaction("fire", "🔥", 1), sheetReaction("joy", "😂", 1), sheetReaction("eyes", "👀", 1) });
    // Index 2 is valid for the three initial reactions but not for the single one in the answer,
    // so the selection must fall back to 0.
    sheet->selectTab(2);
    EXPECT_EQ(sheet->selectedIndex(), 2);
    settle();
    EXPECT_EQ(sheet->selectedIndex(), 0);
    ASSERT_EQ(sheet->tabs().size(), 1);
    EXPECT_TRUE(sheet->tabs().first()->isSelectedTab());
}

TEST_F(ReactionDetailsSheetTest, TappingAUserClosesTheSheetFirst)
{
    QStringList taps;
    // A QPointer turns null when its object is deleted, so the callback can ask for the state
    // whether the sheet is merely closed or already gone.
    QPointer<ReactionDetailsSheet> sheet;
    sheet = open({ sheetReaction("fire", "🔥", 1, false, { sheetReactionUser("u-1", "ann", "Анна") }) },
        [&](QString id, QString username, QString name, QString avatar) {
            taps << QStringList { id, username, name, avatar, sheet && sheet->isOpen() ? "open" : "closed" }.join("/");
        });
    sheet->tapUser(0);
    // The user has no avatar, and that empty part leaves the double slash before "closed".
    EXPECT_EQ(taps, QStringList { "u-1/ann/Анна//closed" });
}

class ReactionDetailsSheetScreenshot : public ::testing::TestWithParam<Brightness>
{
};

TEST_P(ReactionDetailsSheetScreenshot, Sheet)
{
    ScopedVirtualClock time;
    ThemedWindow ui(QSize(520, 520), GetParam());
    auto *sheet = ReactionDetailsSheet::show(&ui.window, QStringLiteral("m-1"),
        { sheetReaction(
              "fire", "🔥", 2, true, { sheetReactionUser("1", "ann", "Анна"), sheetReactionUser("2", "bob", "Борис") }),
            sheetReaction("joy", "😂", 1, false, { sheetReactionUser("3", "cid") }) },
        [](QString) -> QCoro::Task<QList<ReactionSummary>> { co_return QList<ReactionSummary>(); });
    time.clock.advance(600);
    QApplication::processEvents();
    // 260 is half of the window's 520, so a short list must not stretch the sheet further.
    EXPECT_LE(sheet->height(), 260);
    saveScreenshot(
        &ui.window, QStringLiteral("reaction_details_sheet_") + (GetParam() == Brightness::dark ? "dark" : "light"));
}

// The generator turns the parameter into a readable test name; gtest wants such names unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Themes, ReactionDetailsSheetScreenshot, ::testing::Values(Brightness::light, Brightness::dark),
    [](const auto &param) { return param.param == Brightness::dark ? std::string("Dark") : std::string("Light"); });

} // namespace
