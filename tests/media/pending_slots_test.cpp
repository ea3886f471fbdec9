/*
 * Tests waiting on keyed results under a virtual clock, so ten-second timeouts pass without real
 * delay. The PendingSlots tests open a slot, start a waiter on it and then fail, replace, complete
 * or time it out, checking that a waiter touches no slot but its own. The last test drives
 * FakeRtcMediaClient through transport creation, producing, consuming and disposal. In all of them
 * settle() lets started tasks run on before their state is read.
 */
#include "core/json/json_read.h"
#include "media/pending_slots.h"

#include "fake_rtc_media_client.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

// Disposal used to empty the slots without completing them: the old call's
// waiter then slept out its 10 s and, on waking, removed the entry of the
// next call's production under the same key.
TEST(PendingSlotsTest, DisposeFailsWaitersAtOnceAndAStaleWaiterKeepsOffTheNextCallsSlot)
{
    ScopedVirtualClock time;
    PendingSlots<QString> pending;
    auto first = startTask(pending.wait("audio", pending.open("audio"), 10000, "Audio produce timeout"));
    // Lets the waiter run up to the point where it is suspended on the slot; the failure below
    // then reaches a task that is really waiting.
    time.clock.settle();
    EXPECT_FALSE(first.done());

    pending.failAll("Media client disposed");
    time.clock.settle();
    ASSERT_TRUE(first.failed());
    EXPECT_EQ(first.errorMessage(), "Exception: Media client disposed");
    EXPECT_EQ(pending.size(), 0);

    // The next call's production under the same key lives its own life.
    const auto slot = pending.open("audio");
    // The waiter is tied to this slot object as well as to the key, which is how an older waiter
    // can tell that the key has passed to someone else.
    auto second = startTask(pending.wait("audio", slot, 10000, "Audio produce timeout"));
    // One millisecond short of the timeout, so the slot must still be there and completing it must
    // still count.
    time.clock.advance(9999);
    EXPECT_TRUE(pending.contains("audio"));
    EXPECT_TRUE(pending.complete("audio", "producer-2"));
    time.clock.settle();
    ASSERT_TRUE(second.succeeded());
    EXPECT_EQ(second.result(), "producer-2");
    EXPECT_EQ(pending.size(), 0);
    // A finished wait must leave no timeout behind, neither the failed one nor the completed one.
    EXPECT_EQ(time.clock.pendingTimers(), 0);
}

TEST(PendingSlotsTest, TimeOutFailsAndRemovesOnlyItsOwnSlot)
{
    ScopedVirtualClock time;
    PendingSlots<QString> pending;
    const auto stale = pending.open("video");
    auto waiter = startTask(pending.wait("video", stale, 10000, "Video produce timeout"));
    time.clock.settle();
    const auto replaced = pending.open("video"); // a newer production took the key
    // The stale waiter reaches its full 10000 ms here. It fails with its own message, but the key
    // now holds the newer slot, which has to stay.
    time.clock.advance(10000);
    ASSERT_TRUE(waiter.failed());
    EXPECT_EQ(waiter.errorMessage(), "Exception: Video produce timeout");
    EXPECT_TRUE(pending.contains("video"));
    // No slot is open under this key, so there is nothing to complete and the call says so.
    EXPECT_FALSE(pending.complete("screen", "x"));
    EXPECT_TRUE(pending.fail("video", std::make_exception_ptr(PlainException("refused"))));
    // Failing marks the slot as done even though nobody waits on it.
    EXPECT_TRUE(replaced->isDone());
}

TEST(FakeRtcMediaClientTest, RecordsProducesThroughTheCallbackAndFailsOrHoldsAsTold)
{
    ScopedVirtualClock time;
    FakeRtcMediaClient client;
    QStringList produced;
    auto created = startTask(client.createSendTransport(
        "{}", "[]", "{}", "t1", [](QJsonObject) -> QCoro::Task<> { co_return; },
        [&](QString kind, QJsonObject, std::optional<QJsonObject> appData) -> QCoro::Task<QString> {
            // Absent appData would record the kind alone, so the "audio {}" expected below proves
            // that audio passes an empty object and not none.
            produced.append(kind + (appData ? " " + json::compact(*appData) : QString()));
            co_return "srv-" + kind;
        }));
    time.clock.settle();
    ASSERT_TRUE(created.succeeded());

    auto audio = startTask(client.produceAudio());
    auto video = startTask(client.produceVideo(90));
    time.clock.settle();
    EXPECT_TRUE(audio.succeeded());
    EXPECT_EQ(client.audioProducerId(), "srv-audio");
    EXPECT_EQ(client.videoProducerId(), "srv-video");
    EXPECT_EQ(produced, (QStringList { "audio {}", R"(video {"rotation":90,"source":"camera"})" }));
    EXPECT_EQ(client.localStream()->tracks().size(), 2);

    // The failure serves one call: c1 fails with this text, while c2, a consume too, later
    // succeeds. The gate is set up after c1 has started and holds c2 until it is completed.
    client.failures.insert("consume", "Consume timeout for c1");
    auto failed = startTask(client.consume("c1", "audio", "u2", "p1", "{}"));
    const auto gate = client.gate("consume");
    auto held = startTask(client.consume("c2", "screen", "u2", "p2", "{}"));
    time.clock.settle();
    EXPECT_EQ(failed.errorMessage(), "Exception: Consume timeout for c1");
    EXPECT_FALSE(held.done());
    gate->complete(true);
    time.clock.settle();
    ASSERT_TRUE(held.succeeded());
    EXPECT_EQ(held.result()->id(), "remote_stream_c2");
    EXPECT_EQ(held.result()->videoTracks().size(), 1);

    auto disposed = startTask(client.dispose());
    time.clock.settle();
    EXPECT_TRUE(disposed.succeeded());
    EXPECT_EQ(client.audioProducerId(), std::nullopt);
    // Calls are logged whatever their outcome, so the failed c1 and the held c2 both appear, in
    // the order they were made.
    EXPECT_EQ(client.calls,
        (QStringList { "createSendTransport t1", "produceAudio", "produceVideo 90", "consume c1 audio u2 p1",
            "consume c2 screen u2 p2", "dispose" }));
}
