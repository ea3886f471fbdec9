// The call banner and the pending call banner over a real call state hub
// (scripted voice requests, fake media client, virtual time): what each state
// shows and what its buttons do, the running call's ticking duration, the
// join banner of a room of another conversation, nothing while in a voice
// channel, the held incoming call, and screenshots.
#include "core/events/call_events.h"
#include "core/time/clock.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/calls/call_banner.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/theme_controller.h"

#include "../../providers/calls/rtc_call_fixture.h"
#include "avatar_host.h"
#include "conversation_store_stack.h"
#include "qstring_printer.h"
#include "wait.h"
#include "screenshot.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Adds the conversation stores and banner helpers to the call fixture, whose hub, scripted
// repository, fake media client and virtual clock the tests drive. Banners made in a test are
// locals, so they are destroyed before the hub and stores they refer to.
class CallBannersTest : public RtcCallFixture
{
protected:
    // No direct chats: the banner names the caller as the call state has it.
    EventBus storeBus;
    // Takes storeBus in its constructor, so it has to be declared after it. The banners are given
    // session.bus instead.
    ConversationStoreStack stores { storeBus };

    // Makes a banner bound to one conversation and hands its ownership to the test. The null last
    // source means no image cache, so a test about pictures has to build its own banner.
    std::unique_ptr<CallBanner> banner(const QString &conversationId)
    {
        auto made = std::make_unique<CallBanner>(
            CallBanner::Sources { *hub, *stores.store, session.bus, nullptr }, conversationId);
        made->resize(640, CallBanner::kHeight);
        return made;
    }
    // Plays the server's notice that somebody opened a room, then lets the hub work through it, so
    // the banners can be checked on return. With direct set to false the same notice describes a
    // group room, which is offered for joining instead of ringing.
    void ring(const QString &room, const QString &conversation, const QString &caller, bool direct = true)
    {
        frame("voice.room_created_notification",
            { { "room_id", room }, { "conversation_id", conversation }, { "created_by", "u-" + caller },
                { "created_by_username", caller }, { "is_direct", direct } });
        clock().settle();
    }
    // Collects the labels in the fixed order of the loop, so expected lists must follow that order
    // and not the one on screen.
    static QStringList shownButtons(const CallBanner &b)
    {
        QStringList out;
        for (QPushButton *button : { b.declineButton(), b.acceptButton(), b.cancelButton(), b.joinButton(),
                 b.micButton(), b.cameraButton(), b.openButton(), b.endButton() }) {
            // isHidden() asks about the button itself, while isVisible() would also depend on the
            // banner being shown. Buttons with an icon alone have no text and are named by their
            // tooltip.
            if (!button->isHidden())
                out << (button->text().isEmpty() ? button->toolTip() : button->text());
        }
        return out;
    }
};

// Two banners share one hub, which shows that the conversation id alone decides who reacts.
TEST_F(CallBannersTest, AnIncomingCallRingsHereOnlyAndIsAnswered)
{
    auto here = banner("chat-9");
    auto elsewhere = banner("chat-2");
    EXPECT_EQ(here->look(), CallBanner::Look::none);
    EXPECT_TRUE(here->isHidden());

    ring("room-9", "chat-9", "boris");
    EXPECT_EQ(here->look(), CallBanner::Look::incoming);
    EXPECT_EQ(here->text(), "boris звонит...");
    EXPECT_TRUE(here->showsAvatar());
    EXPECT_EQ(shownButtons(*here), (QStringList { "Отклонить", "Принять" }));
    EXPECT_EQ(elsewhere->look(), CallBanner::Look::none) << "another conversation's call is not shown";

    // The reply has to be scripted before the click, because accepting sends the join request.
    repository->joinReplies.insert("room-9", ScriptedRtcRepository::joinReply("room-9", "chat-9"));
    // Holds the media client at its start, so the call stays in the connecting look while it is
    // checked.
    const auto loading = media.gate("initialize");
    here->acceptButton()->click();
    clock().settle();
    EXPECT_TRUE(repository->requests.contains("join room-9"));
    EXPECT_EQ(here->look(), CallBanner::Look::connecting);
    EXPECT_EQ(here->text(), "Подключение...");
    EXPECT_FALSE(here->showsAvatar());
    EXPECT_TRUE(shownButtons(*here).isEmpty());
}

// With an empty name the text falls back to a general one, but the avatar stays.
TEST_F(CallBannersTest, AnEmptyCallerNameStillStartsWithAnAvatar)
{
    auto here = banner("chat-9");
    ring("room-9", "chat-9", "");
    EXPECT_EQ(here->text(), "Входящий звонок...");
    EXPECT_TRUE(here->showsAvatar());
    here->declineButton()->click();
    clock().advance(1000);
    // Either request will do: the test requires that the server is told, not in which way.
    EXPECT_TRUE(repository->requests.contains("leave room-9") || repository->requests.contains("decline room-9"))
        << repository->requests.join(", ").toStdString();
}

TEST_F(CallBannersTest, AnOutgoingCallOffersCancelUntilItConnects)
{
    auto here = banner("chat-1");
    repository->joinReplies.insert("chat-1", ScriptedRtcRepository::joinReply("room-1", "chat-1"));
    // Holds the join request open, which keeps the call in its outgoing look. It must be set
    // before startCall() sends the request.
    const auto joining = repository->gate("join chat-1");
    hub->startCall(QString("chat-1"), std::nullopt, "Борис");
    clock().settle();
    ASSERT_EQ(here->look(), CallBanner::Look::outgoing);
    EXPECT_EQ(here->text(), "Вызов Борис...");
    EXPECT_EQ(shownButtons(*here), QStringList { "Отмена" });
    // The media gate is set before the join is released; otherwise the call could run past
    // connecting before the banner is checked.
    const auto loading = media.gate("initialize");
    joining->complete(true);
    clock().settle();
    ASSERT_EQ(here->look(), CallBanner::Look::connecting);
    EXPECT_TRUE(shownButtons(*here).isEmpty()) << "nothing to cancel once connecting";
}

// The called person's picture, answered on loopback, leads the banner.
TEST_F(CallBannersTest, TheBannerShowsTheAvatarPicture)
{
    // The host and the image cache are declared before the banner, so they outlive it; the banner
    // holds a plain pointer to the cache.
    AvatarHost avatars;
    const QString picture = avatars.serve(QStringLiteral("/boris.png"), Qt::darkGreen);
    NetworkImageCache images(Clock::instance(), NetworkImageCache::Options {});
    CallBanner here(CallBanner::Sources { *hub, *stores.store, session.bus, &images }, "chat-1");
    here.resize(640, CallBanner::kHeight);
    repository->joinReplies.insert("chat-1", ScriptedRtcRepository::joinReply("room-1", "chat-1"));
    const auto joining = repository->gate("join chat-1");
    hub->startCall(QString("chat-1"), picture, "Борис");
    clock().settle();
    ASSERT_EQ(here.look(), CallBanner::Look::outgoing);
    ASSERT_TRUE(here.showsAvatar());
    // The picture comes over a real loopback connection, which the virtual clock does not drive,
    // so this waits for it.
    EXPECT_TRUE(waitUntil([&] { return here.avatar()->isShowingImage(); }));
    // Answers the held join, so that the request does not stay open while the banner and cache are
    // destroyed.
    joining->complete(false);
    clock().settle();
}

TEST_F(CallBannersTest, TheRunningCallTicksAndOpensTheCallScreen)
{
    // The name in the banner comes from here: "me" is the local user, so the other entry, with
    // first name "Борис", is shown. The roster is filled before the call starts.
    repository->roster = { QJsonObject { { "user_id", "me" }, { "username", "mira" } },
        QJsonObject { { "user_id", "u2" }, { "username", "boris" }, { "first_name", "Борис" } } };
    auto here = banner("chat-1");
    activeCall("room-1", "chat-1");
    ASSERT_EQ(here->look(), CallBanner::Look::active);
    // The expected duration is read from the hub, because setting up the call may already have
    // used some virtual time.
    EXPECT_EQ(here->text(), "Борис • " + CallBanner::durationText(hub->callDurationMs()))
        << "no caller name: the other participant";
    EXPECT_EQ(shownButtons(*here), (QStringList { "Выключить микрофон", "Открыть звонок", "Завершить" }))
        << "an audio-only call has no camera button";
    EXPECT_TRUE(here->isTicking());
    // Advances by what is still missing, so the call is exactly 3,665,000 ms old. Minutes are not
    // turned into hours: 3,665 s reads 61:05.
    clock().advance((61 * 60 + 5) * 1000 - hub->callDurationMs());
    EXPECT_EQ(here->text(), "Борис • 61:05");

    std::optional<OpenCallScreenEvent> opened;
    auto listening = session.bus.on<OpenCallScreenEvent>([&](const OpenCallScreenEvent &e) { opened = e; });
    here->openButton()->click();
    clock().settle();
    // Lets work posted to the Qt event loop run before the event is looked for.
    QCoreApplication::processEvents();
    ASSERT_TRUE(opened);
    EXPECT_EQ(textForm(*opened), "OpenCallScreenEvent(roomId: room-1, conversationId: chat-1)");

    here->micButton()->click();
    clock().settle();
    EXPECT_TRUE(hub->state().isMicMuted());
    // The tooltip names what a click would do next, so it reads "turn on" while the microphone is
    // muted.
    EXPECT_EQ(here->micButton()->toolTip(), "Включить микрофон");

    here->endButton()->click();
    // Gives the hub time to leave the room; the duration has to stop ticking once the call is
    // over.
    clock().advance(5000);
    EXPECT_FALSE(here->isTicking());
    EXPECT_TRUE(repository->requests.contains("leave room-1"));
}

// The room notice arrives once. The voice channel hides the offer without forgetting the room, so
// the offer returns after leaving with no second notice.
TEST_F(CallBannersTest, ARoomOfThisConversationOffersToJoinUnlessInAVoiceChannel)
{
    auto group = banner("chat-5");
    ring("room-5", "chat-5", "vera", false);
    ASSERT_EQ(group->look(), CallBanner::Look::join);
    EXPECT_EQ(group->text(), "vera в звонке");
    EXPECT_EQ(shownButtons(*group), QStringList { "Присоединиться" });

    // Replies are keyed by the id used in the request, here the channel, and name the room that is
    // actually joined.
    repository->joinReplies.insert("voice-1", ScriptedRtcRepository::joinReply("room-v", "voice-1"));
    auto joining = startTask(hub->joinVoiceChannelRoom("voice-1"));
    clock().advance(5000);
    ASSERT_TRUE(hub->isInVoiceChannel());
    EXPECT_EQ(group->look(), CallBanner::Look::none) << "nothing while in a voice channel";
    auto leaving = startTask(hub->leaveCall());
    clock().advance(5000);

    ASSERT_EQ(group->look(), CallBanner::Look::join);
    repository->joinReplies.insert("room-5", ScriptedRtcRepository::joinReply("room-5", "chat-5"));
    group->joinButton()->click();
    clock().advance(5000);
    EXPECT_TRUE(repository->requests.contains("join room-5"));
    // Joining from the banner starts without video.
    EXPECT_TRUE(hub->state().isAudioOnly());
}

// The order matters: a call must already be running when the second one rings, or there is nothing
// to hold it back. Declining keeps room-1, and accepting moves the hub to the new room.
TEST_F(CallBannersTest, TheHeldIncomingCallIsAcceptedOrDeclined)
{
    PendingInteractionBanner pending(*hub);
    EXPECT_FALSE(pending.isShowing());
    activeCall("room-1", "chat-1");
    ring("room-9", "chat-9", "boris");
    ASSERT_TRUE(pending.isShowing());
    EXPECT_EQ(pending.text(), "boris звонит...");
    EXPECT_TRUE(pending.showsAvatar());
    pending.declineButton()->click();
    clock().advance(1000);
    EXPECT_FALSE(pending.isShowing());
    EXPECT_EQ(hub->state().roomId(), QString("room-1")) << "the running call stays";

    ring("room-8", "chat-8", "");
    ASSERT_TRUE(pending.isShowing());
    EXPECT_EQ(pending.text(), "Входящий звонок...");
    // Unlike the conversation's own banner, this one drops the avatar when the caller has no name.
    EXPECT_FALSE(pending.showsAvatar());
    repository->joinReplies.insert("room-8", ScriptedRtcRepository::joinReply("room-8", "chat-8"));
    pending.acceptButton()->click();
    clock().advance(5000);
    EXPECT_FALSE(pending.isShowing());
    EXPECT_EQ(hub->state().roomId(), QString("room-8")) << "the held call replaces the running one";
}

// Walks one hub through the looks and saves pictures; nothing is asserted about them, so the order
// of the steps alone puts each banner in the wanted state.
TEST_F(CallBannersTest, Screenshots)
{
    // Saves the widget once per brightness. The theme controller is shared by the whole process,
    // so light is restored afterwards for whatever runs next.
    const auto shoot = [&](QWidget *widget, const QString &name) {
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            ThemeController::instance().setBrightness(brightness, false);
            saveScreenshot(widget, name + (brightness == Brightness::dark ? "_dark" : "_light"));
        }
        ThemeController::instance().setBrightness(Brightness::light, false);
    };
    auto incoming = banner("chat-9");
    ring("room-9", "chat-9", "Борис Петров");
    shoot(incoming.get(), "call_banner_incoming");
    // Ends the ringing call, so the outgoing one below starts from an idle hub.
    auto declining = startTask(hub->declineCall("room-9"));
    clock().advance(3000);

    auto outgoing = banner("chat-1");
    repository->joinReplies.insert("chat-1", ScriptedRtcRepository::joinReply("room-1", "chat-1"));
    const auto joining = repository->gate("join chat-1");
    hub->startCall(QString("chat-1"), std::nullopt, "Анна");
    clock().settle();
    shoot(outgoing.get(), "call_banner_outgoing");
    joining->complete(true);
    // The first advance lets the call connect, the second lets it run for another 65 seconds, so
    // the picture shows a duration of over a minute. The same banner serves both pictures because
    // it follows chat-1.
    clock().advance(5000);
    clock().advance(65 * 1000);
    shoot(outgoing.get(), "call_banner_active");

    // Made while the chat-1 call is running, so the next ring is held and this banner has
    // something to show.
    PendingInteractionBanner pending(*hub);
    pending.resize(640, PendingInteractionBanner::kHeight);
    ring("room-8", "chat-8", "Вера");
    shoot(&pending, "pending_call_banner");

    auto group = banner("chat-5");
    ring("room-5", "chat-5", "Глеб", false);
    shoot(group.get(), "call_banner_join");
}

} // namespace
