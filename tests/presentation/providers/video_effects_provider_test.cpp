// The camera effect state over the host's video-effects channel: a host that
// has no effect, fails or stays silent reads unsupported and is never asked
// to observe; the host's changes and camera switches keep the flags current;
// a refresh during another one is dropped and observing is asked for once.
#include "core/platform/channel_names.h"
#include "core/services/video_effects_service.h"
#include "domain/events/voice_events.h"
#include "presentation/providers/video_effects_provider.h"

#include "task_probe.h"
#include "wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class VideoEffectsProviderTest : public ::testing::Test
{
protected:
    // The host answers each method from `answers`; a method without one is held unanswered.
    void hostAnswers(QHash<QString, MethodResponse> answers)
    {
        // The handler keeps its own copy of `answers`, so a test changes the host's behaviour by
        // calling this again, not by editing the hash it passed.
        messenger.setMethodHandler(channel_names::videoEffects, &host,
            [this, answers](const QString &method, const QVariant &, MethodReply reply) {
                // Recorded before any reply, so a question that is held counts as asked.
                calls << method;
                if (answers.contains(method))
                    reply.send(answers.value(method));
                else
                    held << reply;
            });
    }
    // Runs one whole read on the real event loop. A timed-out wait fails the test but leaves only
    // this helper, so the caller's checks still run.
    void refresh()
    {
        auto probe = startTask(provider->refresh());
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    }

    // Declaration order matters: the service is made from the messenger and the provider from the
    // bus and the service. Destruction runs the other way, so the provider goes first.
    PlatformMessenger messenger;
    QObject host;
    QStringList calls;
    // Replies kept back here are sent by the test later, which lets it stop a read at a chosen
    // question.
    QList<MethodReply> held;
    EventBus bus;
    std::shared_ptr<VideoEffectsService> service = createVideoEffectsService(messenger);
    std::unique_ptr<VideoEffectsProvider> provider = std::make_unique<VideoEffectsProvider>(bus, service);
};

TEST_F(VideoEffectsProviderTest, AHostWithoutTheEffectReadsUnsupportedAndObservesNothing)
{
    struct Case
    {
        const char *name;
        std::optional<MethodResponse> isSupported; // none: no handler on the channel
    };
    const QList<Case> cases {
        { "no handler", std::nullopt },
        { "answers false", MethodResponse::success(false) },
        { "answers nothing", MethodResponse::success() },
        { "platform error", MethodResponse::failure("UNAVAILABLE", "no camera") },
        { "not implemented", MethodResponse::notImplemented() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // "isActive" would answer true in every case with a handler. A provider that asked it
        // despite the missing support would show up both in its flag and in `calls`.
        if (c.isSupported)
            hostAnswers({ { "isSupported", *c.isSupported }, { "isActive", MethodResponse::success(true) } });
        else
            messenger.setMethodHandler(channel_names::videoEffects, &host, {});
        refresh();
        EXPECT_FALSE(provider->isSupported());
        EXPECT_FALSE(provider->isActive());
        EXPECT_FALSE(provider->isLoading());
        // One question at most: after a negative, empty or failed "isSupported" the read ends, and
        // without a handler there is nobody to record even that one.
        EXPECT_EQ(calls, c.isSupported ? QStringList { "isSupported" } : QStringList {});
    }
}

TEST_F(VideoEffectsProviderTest, TheHostsChangesAndCameraSwitchesKeepTheFlagsCurrent)
{
    hostAnswers({ { "isSupported", MethodResponse::success(true) }, { "isActive", MethodResponse::success(false) },
        { "startObserving", MethodResponse::success() }, { "stopObserving", MethodResponse::success() } });
    refresh();
    EXPECT_TRUE(provider->isSupported());
    EXPECT_FALSE(provider->isActive());
    // The order is part of the check: support first, then the current state, and observing last.
    EXPECT_EQ(calls, (QStringList { "isSupported", "isActive", "startObserving" }));

    // Attached after the first read, so the signals of that read are not in the counts below.
    QSignalSpy changed(provider.get(), &VideoEffectsProvider::changed);
    messenger.sendToApp(channel_names::videoEffects, "onPortraitEffectChanged", true);
    ASSERT_TRUE(waitUntil([&] { return provider->isActive(); }));
    EXPECT_EQ(changed.count(), 1);
    // Three messages give two signals: the first true switches the flag on, the repeated true
    // changes nothing, and "yes" is not a boolean true and switches it off. Waiting for the flag
    // to drop covers both messages sent here, because the last one causes it.
    messenger.sendToApp(channel_names::videoEffects, "onPortraitEffectChanged", true);
    messenger.sendToApp(channel_names::videoEffects, "onPortraitEffectChanged", "yes");
    ASSERT_TRUE(waitUntil([&] { return !provider->isActive(); })) << "anything but true reads false";
    EXPECT_EQ(changed.count(), 2);

    // Observing is asked for once until it stops.
    calls.clear();
    // The camera switch starts a read by itself. It asks the two questions again but not
    // "startObserving", since the provider is already observing.
    bus.publish<VideoInputDeviceChangedEvent>();
    // The count alone is not enough: a question is recorded before its answer is handled, so the
    // read may still be open when the second one appears.
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2 && !provider->isLoading(); }));
    EXPECT_EQ(calls, (QStringList { "isSupported", "isActive" }));
    // Stopping makes the next read ask for observing again. `calls` is not cleared in between, so
    // the list below holds the camera switch, the stop and the new read in one sequence.
    auto stopped = startTask(provider->stopObserving());
    ASSERT_TRUE(waitUntil([&] { return stopped.done(); }));
    refresh();
    EXPECT_EQ(calls,
        (QStringList { "isSupported", "isActive", "stopObserving", "isSupported", "isActive", "startObserving" }));
}

TEST_F(VideoEffectsProviderTest, ARefreshDuringAnotherIsDropped)
{
    // "isSupported" is left without an answer on purpose, so the first read stays open at its
    // first question.
    hostAnswers({ { "isActive", MethodResponse::success(false) } });
    auto first = startTask(provider->refresh());
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    EXPECT_TRUE(provider->isLoading());
    auto second = startTask(provider->refresh());
    // Checked without running the event loop: the second call returns at once instead of queueing
    // behind the first.
    EXPECT_TRUE(second.done());
    // Unsupported ends the first read here. The single entry in `calls` then proves that the
    // second refresh asked nothing, neither at once nor afterwards.
    held.first().success(false);
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    EXPECT_FALSE(provider->isLoading());
    EXPECT_EQ(calls, QStringList { "isSupported" });
}

// The provider goes while the host is still answering: the read ends without
// touching it, asks the host nothing more and observes nothing.
TEST_F(VideoEffectsProviderTest, AProviderDestroyedMidReadIsNeverTouchedAgain)
{
    const struct
    {
        const char *name;
        const char *heldMethod;
        QStringList asked;
    } cases[] = {
        { "while asking whether it is supported", "isSupported", { "isSupported" } },
        { "while asking whether it is on", "isActive", { "isSupported", "isActive" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // The reply answered in the previous case is still in the list, and held.first() below
        // must be this case's.
        held.clear();
        QHash<QString, MethodResponse> answers { { "startObserving", MethodResponse::success() } };
        // To stop at "isActive" the read must get past "isSupported", so that question is answered
        // unless it is the one to hold.
        if (QLatin1String(c.heldMethod) != QLatin1String("isSupported"))
            answers.insert("isSupported", MethodResponse::success(true));
        hostAnswers(answers);
        // The previous case destroyed its provider; the new one shares the same bus and service.
        provider = std::make_unique<VideoEffectsProvider>(bus, service);
        QSignalSpy changed(provider.get(), &VideoEffectsProvider::changed);
        auto reading = startTask(provider->refresh());
        ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
        EXPECT_EQ(calls.last(), c.heldMethod);
        // Starting the read may already have signalled, so the check compares with this count and
        // not with zero.
        const int changesBefore = int(changed.count());
        // The provider must go before the reply is sent. True is the answer that would carry a
        // live read further: from "isSupported" to "isActive", or from "isActive" to
        // "startObserving".
        provider.reset();
        held.first().success(true);
        ASSERT_TRUE(waitUntil([&] { return reading.done(); }));
        // Gives a late queued question the chance to reach the host before the list is compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, c.asked) << "no question and no observing after it went";
        EXPECT_EQ(changed.count(), changesBefore);
        // A camera switch afterwards reaches nothing.
        bus.publish<VideoInputDeviceChangedEvent>();
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, c.asked);
    }
}

} // namespace
