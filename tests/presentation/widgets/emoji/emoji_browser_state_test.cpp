/*
 * Checks how the emoji browser state turns typed text into searches, using a four-entry data set
 * and virtual time. Text goes in through setSearchText(), the state waits for a pause of 250 ms,
 * then calls the search function it was given, which the fixture wraps to record each query. Until
 * that call the chosen category stays visible, and blank text returns to it at once. Tests
 * therefore advance the clock by exact amounts and compare the recorded queries with the visible
 * emoji.
 */
#include "core/emoji/emoji_data_set.h"
#include "presentation/widgets/emoji/emoji_browser_state.h"

#include "qstring_printer.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

class EmojiBrowserStateTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    const EmojiDataSet data { {
        { "😀", EmojiCategory::smileysPeople, "grinning face|улыбка" },
        { "🐱", EmojiCategory::animalsNature, "cat|кот" },
        { "🐶", EmojiCategory::animalsNature, "dog|собака" },
        { "🇷🇺", EmojiCategory::flags, "flag: Russia|флаг" },
    } };
    QStringList searches;
    // The search callback uses `data` and `searches`, and the state works on the virtual clock, so
    // all three are declared above it and outlive it.
    EmojiBrowserState state { data, [this](const QString &query) {
                                 searches << query;
                                 return data.search(query);
                             } };
};

} // namespace

TEST_F(EmojiBrowserStateTest, TypingWithinTheDelaySearchesOnceForTheLastText)
{
    int changes = 0;
    QObject::connect(&state, &EmojiBrowserState::changed, [&changes] { ++changes; });
    state.setSearchText("к");
    // Each new text restarts the wait. 200 + 249 + 249 = 698 ms go by without a search because no
    // single pause reaches 250.
    time.clock.advance(200);
    state.setSearchText("ко");
    time.clock.advance(249);
    state.setSearchText("кот ");
    time.clock.advance(249);
    EXPECT_TRUE(searches.isEmpty());
    EXPECT_FALSE(state.searching());
    // Until the answer arrives the selected category stays on show.
    EXPECT_EQ(state.visibleEmoji(), QStringList { "😀" });
    EXPECT_EQ(changes, 0);

    time.clock.advance(1);
    // The query arrives without the trailing space that was typed.
    EXPECT_EQ(searches, QStringList { "кот" });
    EXPECT_TRUE(state.searching());
    EXPECT_EQ(state.visibleEmoji(), QStringList { "🐱" });
    EXPECT_EQ(changes, 1);

    time.clock.advance(1000);
    EXPECT_EQ(searches.size(), 1);
}

TEST_F(EmojiBrowserStateTest, EmptyOrBlankTextLeavesSearchAtOnceAndDropsThePendingSearch)
{
    state.selectCategory(EmojiCategory::animalsNature);
    state.setSearchText("flag");
    time.clock.advance(250);
    ASSERT_TRUE(state.searching());
    EXPECT_EQ(state.visibleEmoji(), QStringList { "🇷🇺" });

    struct Case
    {
        const char *name;
        QString text;
    };
    const std::vector<Case> cases { { "cleared", "" }, { "spaces only", "   " } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.setSearchText("dog");
        time.clock.advance(100);
        state.setSearchText(c.text);
        EXPECT_FALSE(state.searching());
        EXPECT_FALSE(state.searchPending());
        EXPECT_TRUE(state.results().isEmpty());
        EXPECT_FALSE(state.showsNoResults());
        // The category chosen before the search comes back.
        EXPECT_EQ(state.visibleEmoji(), (QStringList { "🐱", "🐶" }));
        time.clock.advance(500);
        EXPECT_FALSE(state.searching());
    }
    // Both rounds typed "dog" and dropped it after 100 ms, so only the search made before the loop
    // is on record.
    EXPECT_EQ(searches, QStringList { "flag" });
}

TEST_F(EmojiBrowserStateTest, NoMatchShowsTheEmptyTextOnlyWhileTheFieldHoldsText)
{
    state.setSearchText("zzz");
    time.clock.advance(250);
    EXPECT_TRUE(state.searching());
    EXPECT_TRUE(state.visibleEmoji().isEmpty());
    EXPECT_TRUE(state.showsNoResults());
    state.setSearchText("");
    EXPECT_FALSE(state.showsNoResults());
}

// The inner scope destroys the state while its delay is running. A timer that survived would add
// "cat" to `searches` once the clock moves.
TEST_F(EmojiBrowserStateTest, AStateDestroyedWithASearchPendingNeverSearches)
{
    {
        EmojiBrowserState shortLived(data, [this](const QString &query) {
            searches << query;
            return QStringList();
        });
        shortLived.setSearchText("cat");
    }
    time.clock.advance(1000);
    EXPECT_TRUE(searches.isEmpty());
}
