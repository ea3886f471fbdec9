// The connected bar over a real call state hub on virtual time: its looks
// while connecting, connected and in error, the timer that runs only while
// connected, the height animation and the one leave of a double press.
#include "presentation/widgets/calls/voice_channel_connected_bar.h"
#include "theme/theme_controller.h"

#include "conversation_store_stack.h"
#include "qstring_printer.h"
#include "screenshot.h"
#include "voice_hub_fixture.h"

#include <gtest/gtest.h>

using namespace voice_test;

namespace {

// The hub, its scripted media, the repository and the virtual time come from VoiceHubFixture. The
// bar watches that hub, so tests drive the call and then read the bar.
class VoiceChannelConnectedBarTest : public ::testing::Test, public VoiceHubFixture
{
protected:
    VoiceChannelConnectedBarTest()
    {
        // The channel is announced to the hub's side alone. The hub can join it, while the bar
        // looks names up in another store.
        announceChannels({ voiceChannel("voice-1", "Созвон") });
        bar = std::make_unique<VoiceChannelConnectedBar>(*hub, *channels.store);
        bar->resize(240, VoiceChannelConnectedBar::kFullHeight);
    }

    // True only when all four other buttons are off and disconnect is on, the state expected both
    // while connecting and after an error: the user can still get out, and nothing else can be
    // pressed.
    bool onlyDisconnectEnabled() const
    {
        return !bar->micButton()->isEnabled() && !bar->cameraButton()->isEnabled() && !bar->devicesButton()->isEnabled()
            && !bar->openButton()->isEnabled() && bar->disconnectButton()->isEnabled();
    }

    // A store of its own that knows no channel: the bar names it generically.
    EventBus storeBus;
    ConversationStoreStack channels { storeBus };
    // The bar is given the hub and the store by reference, so it is declared last and destroyed
    // before them.
    std::unique_ptr<VoiceChannelConnectedBar> bar;
};

TEST_F(VoiceChannelConnectedBarTest, ConnectingIsOrangeWithoutTimeThenConnectedStartsTheTimer)
{
    EXPECT_FALSE(bar->isShown());
    // The constructor above asked for the full height, yet without a call the bar must hold itself
    // at zero.
    EXPECT_EQ(bar->height(), 0);

    // Holds the media step "initialize" open, so the call stays in the connecting look until the
    // test completes it.
    const auto loading = media.gate("initialize");
    // The join is started and not waited for, because it cannot finish before the gate opens. The
    // same pattern is used for the leaves below.
    auto join = startTask(hub->joinVoiceChannelRoom("voice-1"));
    time.clock.settle();
    ASSERT_EQ(bar->look(), VoiceChannelConnectedBar::Look::connecting);
    EXPECT_EQ(bar->statusText(), "Подключение...");
    EXPECT_EQ(bar->channelName(), "Голосовой канал") << "the channel is not in the list the bar reads";
    EXPECT_TRUE(onlyDisconnectEnabled());
    EXPECT_FALSE(bar->isTimerRunning());
    EXPECT_EQ(bar->durationText(), "");
    time.clock.advance(100);
    // 100 of the 200 ms have passed, so the height must lie strictly between zero and full. A jump
    // to either end would fail.
    EXPECT_GT(bar->height(), 0);
    EXPECT_LT(bar->height(), VoiceChannelConnectedBar::kFullHeight) << "the height grows over 200 ms";
    time.clock.advance(100);
    EXPECT_EQ(bar->height(), VoiceChannelConnectedBar::kFullHeight);

    // 3599 seconds is the last value without an hour part, "59:59". It is set before the gate
    // opens, so the first reading after connecting already shows it.
    hub->durationMs = 3599 * 1000;
    loading->complete(true);
    time.clock.advance(50);
    ASSERT_EQ(bar->look(), VoiceChannelConnectedBar::Look::connected);
    EXPECT_EQ(bar->statusText(), "Подключён");
    EXPECT_EQ(bar->durationText(), "59:59");
    EXPECT_TRUE(bar->isTimerRunning());
    EXPECT_TRUE(bar->micButton()->isEnabled());
    EXPECT_EQ(bar->signalLevel(), MediaQualityLevel::high);
    // One second more crosses into the hour form, "1:00:00". Changing the field alone does not
    // touch the label, which has to wait for the next tick.
    hub->durationMs = 3600 * 1000;
    time.clock.advance(VoiceChannelConnectedBar::kTickMs);
    EXPECT_EQ(bar->durationText(), "1:00:00") << "the next tick reads the time again";

    hub->quality = MediaQualityLevel::low;
    auto leave = startTask(hub->leaveCall());
    // The look is already hidden here, and 200 ms more are given before the height and visibility
    // are checked, so the collapse has time to run to its end.
    time.clock.advance(1000);
    EXPECT_FALSE(bar->isTimerRunning());
    EXPECT_EQ(bar->look(), VoiceChannelConnectedBar::Look::hidden);
    time.clock.advance(200);
    EXPECT_EQ(bar->height(), 0);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(VoiceChannelConnectedBarTest, AnErrorThatNamesTheChannelShowsRedWithOnlyDisconnect)
{
    // Fails the same media step the other tests hold open, so the join breaks off after the hub
    // knows which channel is meant.
    media.failures.insert("initialize", "device failed");
    auto join = startTask(hub->joinVoiceChannelRoom("voice-1"));
    time.clock.advance(5000);
    ASSERT_TRUE(hub->state().error().has_value());
    ASSERT_EQ(bar->look(), VoiceChannelConnectedBar::Look::error);
    // Compared with the hub's own text, so the bar must pass the error on unchanged.
    EXPECT_EQ(bar->statusText(), *hub->state().error());
    EXPECT_TRUE(onlyDisconnectEnabled());
    EXPECT_FALSE(bar->isTimerRunning());
}

TEST_F(VoiceChannelConnectedBarTest, TwoDisconnectPressesSendOneLeave)
{
    joinAndSettle("voice-1");
    ASSERT_EQ(bar->look(), VoiceChannelConnectedBar::Look::connected);
    // Keeps the leave request unanswered, so there is a time in which a second press can happen.
    repository->leaveGate = Deferred<bool>::create();
    const auto gate = repository->leaveGate;
    bar->disconnectButton()->click();
    time.clock.settle();
    EXPECT_TRUE(bar->isLeaving());
    EXPECT_FALSE(bar->disconnectButton()->isEnabled());
    // Qt ignores click() on a disabled button, so this covers the button. The direct leave() below
    // goes past the button and checks that the bar itself refuses a second leave while one is
    // running.
    bar->disconnectButton()->click();
    auto again = startTask(bar->leave());
    time.clock.settle();
    gate->complete(true);
    time.clock.advance(1000);
    // The request names the room, room-voice-1, and not the channel id that was joined.
    EXPECT_EQ(repository->of("leave"), QStringList { "leave room-voice-1" });
    EXPECT_FALSE(bar->isLeaving());
}

TEST_F(VoiceChannelConnectedBarTest, Screenshots)
{
    const auto shoot = [&](const QString &name) {
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            ThemeController::instance().setBrightness(brightness, false);
            // 250 ms outlasts the 200 ms height animation, so the bar is at its full height in the
            // picture. The same live bar is used for both themes and has to follow the switch.
            time.clock.advance(250);
            saveScreenshot(bar.get(), name + (brightness == Brightness::dark ? "_dark" : "_light"));
        }
        ThemeController::instance().setBrightness(Brightness::light, false);
    };
    const auto loading = media.gate("initialize");
    auto join = startTask(hub->joinVoiceChannelRoom("voice-1"));
    time.clock.settle();
    shoot("voice_bar_connecting");
    hub->durationMs = 3600 * 1000;
    loading->complete(true);
    time.clock.advance(1000);
    shoot("voice_bar_connected");
    // The connected call is left first, so the failing join below starts from no call.
    auto leave = startTask(hub->leaveCall());
    time.clock.advance(1000);
    media.failures.insert("initialize", "Доступ к микрофону запрещён");
    auto failing = startTask(hub->joinVoiceChannelRoom("voice-1"));
    time.clock.advance(5000);
    shoot("voice_bar_error");
}

} // namespace
