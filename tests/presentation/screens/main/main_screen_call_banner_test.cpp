// The main screen's call banner slot over a call the test sets: which call it
// shows for the conversation the screen remembers and the window's width, and
// that it follows the call's state and rooms only.
#include "fake_call_overview.h"
#include "presentation/screens/main/main_screen_call_banner.h"
#include "qstring_printer.h"
#include "screen_holders.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

class MainScreenCallBannerTest : public ::testing::Test
{
protected:
    // Lets a replaced banner finish shrinking away.
    void finishAnimation() { time.clock.advance(MainScreenCallBanner::kAnimationMs * 3); }

    ScopedVirtualClock time;
    EventBus bus;
    ScreenHolders holders { bus };
    FakeCallOverview calls;
    // The banners themselves stand over an idle call holder: the slot's choice is what counts here.
    MainScreenCallBanner slot { MainScreenCallBanner::Sources { calls,
        [this](const QString &conversationId, QWidget *parent) {
            return new CallBanner(
                CallBanner::Sources { holders.idleRtc, *holders.stores.store, bus, nullptr }, conversationId, parent);
        },
        time.clock } };
};

} // namespace

TEST_F(MainScreenCallBannerTest, ShowsTheCallAwayFromTheConversationOnScreenAndARoomThereWhenNarrow)
{
    const struct
    {
        const char *name;
        RtcStatus status;
        std::optional<QString> callConversation;
        bool inVoiceChannel;
        std::optional<QString> roomOnScreen;
        bool narrow;
        QString key;
    } cases[] = {
        { "no call", RtcStatus::idle, std::nullopt, false, std::nullopt, false, "" },
        { "own call elsewhere", RtcStatus::active, QString("c-2"), false, std::nullopt, false,
            "banner_r-1_active_c-2" },
        { "own call on screen, which the pane shows", RtcStatus::active, QString("c-1"), false, std::nullopt, false,
            "" },
        { "own call on screen, narrow", RtcStatus::outgoing, QString("c-1"), false, std::nullopt, true,
            "banner_r-1_outgoing_c-1" },
        { "a room on screen, narrow", RtcStatus::idle, std::nullopt, false, QString("r-9"), true,
            "banner_r-9_idle_c-1" },
        { "a room on screen, wide", RtcStatus::idle, std::nullopt, false, QString("r-9"), false, "" },
        { "in a voice channel", RtcStatus::active, QString("v-1"), true, QString("r-9"), true, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        slot.setContext(QStringLiteral("c-1"), c.narrow);
        calls.announce(CallChange::status | CallChange::rooms, [&c](FakeCallOverview &call) {
            call.callStatus = c.status;
            call.callConversation = c.callConversation;
            call.callRoom = c.status == RtcStatus::idle ? std::nullopt : std::optional<QString>(QStringLiteral("r-1"));
            call.inVoiceChannel = c.inVoiceChannel;
            call.rooms.clear();
            if (c.roomOnScreen)
                call.rooms.insert(QStringLiteral("c-1"), *c.roomOnScreen);
        });
        finishAnimation();
        EXPECT_EQ(slot.key(), c.key);
        EXPECT_EQ(slot.banner() != nullptr, !c.key.isEmpty());
        EXPECT_EQ(slot.height(), c.key.isEmpty() ? 0 : CallBanner::kHeight);
    }
}

TEST_F(MainScreenCallBannerTest, FollowsTheCallsStateAndRoomsOnly)
{
    slot.setContext(QStringLiteral("c-1"), true);
    ASSERT_TRUE(slot.key().isEmpty());

    // A room starts in the conversation on screen; the slot hears of it only with the rooms.
    calls.rooms.insert(QStringLiteral("c-1"), QStringLiteral("r-9"));
    const struct
    {
        const char *name;
        CallChanges what;
        QString key;
    } cases[] = {
        { "levels", CallChange::levels, "" },
        { "quality", CallChange::quality, "" },
        { "participants and producers", CallChange::participants | CallChange::producers, "" },
        { "devices", CallChange::devices, "" },
        { "rooms", CallChange::rooms, "banner_r-9_idle_c-1" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        calls.announce(c.what);
        EXPECT_EQ(slot.key(), c.key);
    }

    // The user's own call elsewhere, heard of with its status.
    calls.callStatus = RtcStatus::active;
    calls.callConversation = QStringLiteral("c-2");
    calls.callRoom = QStringLiteral("r-1");
    calls.announce(CallChange::levels);
    EXPECT_EQ(slot.key(), QStringLiteral("banner_r-9_idle_c-1"));
    calls.announce(CallChange::status);
    EXPECT_EQ(slot.key(), QStringLiteral("banner_r-1_active_c-2"));
    finishAnimation();
    ASSERT_TRUE(slot.banner());
    EXPECT_EQ(slot.banner()->objectName(), slot.key());
}
