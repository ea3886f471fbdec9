// The voice channels of the side panel over the conversation store and a
// real call state hub, on virtual time: a tap joins and opens the channel,
// a tap on the user's own channel only opens it, the gear fades in over
// 150 ms while hovered, a long press opens the settings, and the row grows
// with its participants.
#include "../../conversation_store_fixture.h"

#include "presentation/widgets/conversations/conversations_panel.h"

#include "screen_holders.h"
#include "voice_hub_fixture.h"

#include <QAbstractItemModelTester>
#include <QListView>

#include <gtest/gtest.h>

using namespace conversation_store_test;
using namespace voice_test;

namespace {

// The store, its repository, the session and the clock come from ConversationStoreTest. Taps go
// through the real panel into a real hub, and tests read three results: the pages opened, the join
// requests sent and the state of the rows.
class VoiceChannelPanelTest : public ConversationStoreTest
{
protected:
    VoiceChannelPanelTest()
    {
        // v-1 has seven people but three previews, v-2 has no voice data at all, and c-1 is an
        // ordinary chat. The records must be in place before loaded() below.
        repository.conversations
            = { voiceChannelRecord("v-1",
                    liveRuntime(7, { preview("u-1", "Алиса"), preview("g_2", "Гость"), preview("u-3", "Вера") })),
                  voiceChannelRecord("v-2", std::nullopt), chatRecord("c-1") };
        loaded();
        calls.hub->durationMs = 0;
        // Must be set before the dependencies are taken from the holders, so that the panel
        // watches the same hub the tests read.
        panelHolders.rtc = calls.hub.get();
        ConversationsPanel::Dependencies deps = panelHolders.panel(store, *stack.messages, *session.provider);
        // The page factories write the id down and return an empty widget, so a test can tell
        // which page was asked for without building a real one.
        deps.voiceChannelPage = [this](const QString &id) {
            opened << id;
            return new QWidget();
        };
        deps.editConversationPage = [this](const Conversation &c) {
            edited << c.id();
            return new QWidget();
        };
        panel = std::make_unique<ConversationsPanel>(std::move(deps), ConversationsPanel::Inputs {});
        // Checks the model's signals and indexes through every change in these tests. In Fatal
        // mode an inconsistency stops the run instead of only being logged.
        tester = std::make_unique<QAbstractItemModelTester>(
            panel->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        panel->resize(ConversationsPanel::kWidth, 640);
        panel->show();
        clock.settle();
    }

    static Conversation voiceChannelRecord(const QString &id, std::optional<VoiceRuntime> runtime)
    {
        return chatRecord(id, [&](Conversation::Fields &f) {
            f.type = ConversationType::voice;
            f.name = "Канал " + id;
            f.voiceRuntime = runtime;
        });
    }
    // Looked up anew on each use, because a row number is valid only until the list changes.
    int rowOf(const QString &id) const { return panel->model()->find(ConversationsPanelModel::Kind::voiceChannel, id); }
    // The row has to be a voice channel: std::get throws if it holds another kind.
    const VoiceChannelListItem &item(const QString &id) const
    {
        return std::get<VoiceChannelListItem>(panel->model()->rowAt(rowOf(id)));
    }
    // The point is 100 px in and 10 px down from the row's top left. It stays in the upper part of
    // the row however many participants make it taller.
    QPoint centreOf(const QString &id) const { return panel->rowRect(rowOf(id)).topLeft() + QPoint(100, 10); }

    VoiceHubStack calls { session.bus };
    ScreenHolders panelHolders { session.bus };
    QStringList opened;
    QStringList edited;
    std::unique_ptr<ConversationsPanel> panel;
    // Declared after the panel, so it is destroyed before the model it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(VoiceChannelPanelTest, ATapJoinsAndOpensTheChannelAndATapOnTheOwnChannelOnlyOpensIt)
{
    ASSERT_GE(rowOf("v-1"), 0);
    // The view must give the row the height the item works out for itself, or participants would
    // be clipped or leave a gap.
    EXPECT_EQ(panel->rowRect(rowOf("v-1")).height(), item("v-1").height());
    // Seven people less the three previews leaves four to be counted as more.
    EXPECT_EQ(item("v-1").moreCount(), 4);

    panel->clickRow(rowOf("v-2"), QPointF(100, 10));
    // Gives the join time to run to its end, so that the next tap finds v-2 as the user's own
    // channel.
    clock.advance(5000);
    EXPECT_EQ(opened, QStringList { "v-2" });
    EXPECT_EQ(calls.repository->of("join"), QStringList { "join v-2" });
    EXPECT_EQ(calls.hub->currentVoiceChannelConversationId(), QString("v-2"));
    EXPECT_TRUE(item("v-2").current) << "the row follows the hub";

    panel->clickRow(rowOf("v-2"), QPointF(100, 10));
    clock.advance(5000);
    // The page is asked for twice while the join list below keeps its single entry: the second tap
    // skips the join but not the opening.
    EXPECT_EQ(opened, (QStringList { "v-2", "v-2" }));
    EXPECT_EQ(calls.repository->of("join"), QStringList { "join v-2" }) << "no second join";
}

TEST_F(VoiceChannelPanelTest, TheGearFadesInOver150MsWhileHoveredAndOutWhenLeft)
{
    panel->hoverAt(centreOf("v-1"));
    EXPECT_DOUBLE_EQ(panel->gearOpacity("v-1"), 0.0);
    clock.advance(75);
    // 75 of 150 ms is half of the fade, so the opacity is near 0.5. At the moment of hovering it
    // was still 0.
    EXPECT_NEAR(panel->gearOpacity("v-1"), 0.5, 0.01);
    clock.advance(75);
    EXPECT_DOUBLE_EQ(panel->gearOpacity("v-1"), 1.0);

    // Moving to the next row fades one out and the other in.
    panel->hoverAt(centreOf("v-2"));
    clock.advance(75);
    EXPECT_NEAR(panel->gearOpacity("v-1"), 0.5, 0.01);
    EXPECT_NEAR(panel->gearOpacity("v-2"), 0.5, 0.01);
    // A point outside every row counts as leaving. Both gears are half visible at this moment, and
    // 150 ms is enough for either to reach zero.
    panel->hoverAt(QPoint(-1, -1));
    clock.advance(150);
    EXPECT_DOUBLE_EQ(panel->gearOpacity("v-1"), 0.0);
    EXPECT_DOUBLE_EQ(panel->gearOpacity("v-2"), 0.0);
}

TEST_F(VoiceChannelPanelTest, ALongPressIsNotATap)
{
    const int row = rowOf("v-2");
    // Press and release are sent separately, because the time between them decides whether it is a
    // long press or a tap.
    panel->pressRow(row);
    clock.advance(ConversationsPanel::kLongPressMs);
    // The long press has already been taken at this point, so the release must not count as a tap
    // too: no page opens and no join is sent, even after five seconds.
    panel->releaseRow(row, QPointF(100, 10), Qt::LeftButton);
    clock.advance(5000);
    EXPECT_TRUE(edited.isEmpty()) << "without the edit permission a long press does nothing";
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(calls.repository->of("join").isEmpty());

    panel->pressRow(row);
    // One millisecond below the limit is still a tap. Together with the part above this fixes the
    // boundary at exactly kLongPressMs, and shows that the earlier long press leaves nothing
    // behind to block the next tap.
    clock.advance(ConversationsPanel::kLongPressMs - 1);
    panel->releaseRow(row, QPointF(100, 10), Qt::LeftButton);
    clock.advance(5000);
    EXPECT_EQ(opened, QStringList { "v-2" }) << "a short press is a tap";
}

} // namespace
