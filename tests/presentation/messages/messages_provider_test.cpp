/*
 * Drives a message store through selection, read marks, arrivals, attention and reconnection, and
 * checks both what it holds and what it asks of the repository. A test first scripts the fake
 * repository, then acts on the store or pushes a frame, and lets the virtual clock settle or
 * advance before it looks at the outcome. Call counts mean something only relative to the last
 * clear, so the recorded calls are reset just before the step under test.
 */
#include "messages_store_fixture.h"

#include "domain/events/file_upload_events.h"

namespace {

using StoreTest = MessagesStoreTest;

// An index of 0 has to behave like no index: the request then carries no around_msg_index, while
// 30 is passed on.
TEST_F(StoreTest, SelectingLoadsTheRightPageAndReselectingOnlyNotifiesForAttention)
{
    struct Case
    {
        const char *name;
        std::optional<int> around;
        bool expectAround;
    };
    const std::vector<Case> cases {
        { "no index", std::nullopt, false },
        { "index 0 is the newest page", 0, false },
        { "index 30", 30, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the selection makes the next one a real change. Otherwise the later cases would
        // reselect "c-1", which the checks after the loop expect to load nothing.
        store->setSelectedConversation(std::nullopt);
        clock.settle();
        repo->calls.clear();
        repo->page = storePage(3, 30);
        store->setSelectedConversation(storeConversation(), c.around);
        clock.settle();
        ASSERT_EQ(calls("loadMessages"), 1);
        EXPECT_EQ(repo->calls.back().args.contains("around_msg_index"), c.expectAround);
        EXPECT_EQ(ids().size(), 3);
    }

    // "c-1" is still selected from the last case, so both selections below are reselections. The
    // first brings no attention and stays silent; the second brings a count of 2 with the cursor
    // at 29, which has to be announced without a load.
    repo->calls.clear();
    notifications = 0;
    store->setSelectedConversation(storeConversation());
    clock.settle();
    EXPECT_EQ(calls("loadMessages"), 0);
    EXPECT_EQ(notifications, 0);
    store->setSelectedConversation(storeConversation(), std::nullopt, 2, 29);
    clock.settle();
    EXPECT_EQ(calls("loadMessages"), 0);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(store->attentionCount(), 2);
}

// The page holds 12, 11 and 10, and the failed local message takes 13. The server does not know
// 13, so the mark must name 12, and the second activate() finds nothing new to mark.
TEST_F(StoreTest, ActivateMarksTheNewestServerMessageOnce)
{
    open(storePage(3, 12));
    // A failed send leaves a local message on top.
    repo->failures["sendMessage"] = std::make_exception_ptr(UnknownApiException("nope"));
    auto send = startTask(store->sendMessage("c-1", "hello"));
    clock.settle();
    ASSERT_EQ(store->messages().first().msgIndex(), 13);

    store->activate();
    store->activate();
    clock.settle();
    ASSERT_EQ(calls("markAsRead"), 1);
    EXPECT_EQ(repo->calls.back().args.value("msg_index").toInt(), 12);
    EXPECT_EQ(store->lastReadIndex(), 12);

    // clear() leaves the store inactive until it is activated again.
    store->clear();
    repo->page = storePage(2, 5);
    auto load = startTask(store->loadMessages("c-1"));
    clock.settle();
    EXPECT_FALSE(store->isActive());
    // The count still stands at 1: a page loaded into an inactive store is not reported as read.
    EXPECT_EQ(calls("markAsRead"), 1);
}

// The read index may only rise, and an event goes out only for a mark the server accepted.
TEST_F(StoreTest, ReadMarksCountOnlyWhatTheServerTookAndNeverGoBack)
{
    open({ storeMessage("m-12", 12, "u-me"), storeMessage("m-11", 11), storeMessage("m-10", 10) });

    // One's own newest message needs no request.
    auto own = startTask(store->markAsRead("c-1", 12));
    clock.settle();
    EXPECT_EQ(calls("markAsRead"), 0);
    EXPECT_EQ(store->lastReadIndex(), 12);
    // 11 lies below the 12 already read, so this is dropped without a request.
    auto again = startTask(store->markAsRead("c-1", 11));
    clock.settle();
    EXPECT_EQ(calls("markAsRead"), 0);

    // A mark lost after the repository's retries neither moves the index nor
    // tells the counters.
    store->setSelectedConversation(storeConversation("c-2"));
    clock.settle();
    recorder.clear();
    repo->failures["markAsRead"] = std::make_exception_ptr(NetworkException("Нет соединения с сервером"));
    auto lost = startTask(store->markAsRead("c-2", 7));
    clock.settle();
    // The task succeeds although the request failed, so success alone does not tell a caller that
    // the mark arrived. The index of -1 shows that nothing has been read in "c-2" as far as the
    // store knows.
    EXPECT_TRUE(lost.succeeded());
    EXPECT_EQ(store->lastReadIndex(), -1);
    EXPECT_EQ(recorder.count<MessageReadEvent>(), 0);

    // Marks finishing out of order: the lower one that ends last keeps the higher index.
    repo->failures.clear();
    // With 100 ms per request, the mark for 20 runs from 0 to 100 ms and the one for 10 from 50 to
    // 150 ms. The checks fall at 110 ms, when only the higher has ended, and at 210 ms, when both
    // have.
    repo->delays["markAsRead"] = 100;
    auto high = startTask(store->markAsRead("c-2", 20));
    clock.advance(50);
    auto low = startTask(store->markAsRead("c-2", 10));
    clock.advance(60);
    EXPECT_EQ(store->lastReadIndex(), 20);
    clock.advance(100);
    EXPECT_TRUE(low.done());
    EXPECT_EQ(store->lastReadIndex(), 20);
    // Both requests were accepted, so both are announced, even the one that left the index alone.
    EXPECT_EQ(recorder.count<MessageReadEvent>(), 2);
}

// Marking up to 40 reaches "m-35" but not "m-41", and within "m-35" only the entry of "u-me"
// changes; the entry of "u-bob" stays delivered.
TEST_F(StoreTest, ReadMarkTurnsOwnDeliveredEntriesRead)
{
    // The entry of "u-me" goes first, since the checks below find it by position.
    const auto withEntry = [](MessageStatus status) {
        return [status](Message::Fields &f) {
            f.deliveryStatuses = QList<DeliveryStatus> { DeliveryStatus({ QStringLiteral("u-me"), status }),
                DeliveryStatus({ QStringLiteral("u-bob"), MessageStatus::delivered }) };
        };
    };
    open({ storeMessage("m-41", 41, "u-me", withEntry(MessageStatus::delivered)), storeMessage("m-40", 40),
        storeMessage("m-35", 35, "u-me", withEntry(MessageStatus::delivered)) });
    auto mark = startTask(store->markAsRead("c-1", 40));
    clock.settle();
    const DeliveryStatus mine = held("m-35")->deliveryStatuses()->first();
    EXPECT_EQ(mine.status(), MessageStatus::read);
    EXPECT_EQ(mine.readAt(), clock.now());
    EXPECT_EQ(held("m-35")->deliveryStatuses()->at(1).status(), MessageStatus::delivered);
    EXPECT_EQ(held("m-41")->deliveryStatuses()->first().status(), MessageStatus::delivered);
}

// A hundred arrivals and one upload watch must add a single pending timer between them, and that
// timer must go once nothing is left to expire.
TEST_F(StoreTest, ArrivalMarksAndUploadWatchesShareOneClockTimer)
{
    open(storePage(1, 1));
    const int before = clock.pendingTimers();
    for (int i = 0; i < 100; ++i)
        server.push(newMessage(storeMessage(QStringLiteral("n-%1").arg(i), 100 + i)));
    const Message uploading = storeMessage("up-1", 300, "u-me", [](Message::Fields &f) {
        f.attachments
            = { FileAttachment({ .fileId = QStringLiteral("f-1"), .status = FileAttachmentStatus::uploading }) };
    });
    // The fake answers the send with this message, whose attachment is still uploading, and that
    // is what the store has to watch.
    repo->sent = uploading;
    auto send = startTask(store->sendMessage("c-1", "photo"));
    EXPECT_EQ(clock.pendingTimers(), before + 1);
    EXPECT_TRUE(store->isNewMessage("n-0"));

    // Marked again at 2 s: the mark lasts until 5 s.
    clock.advance(2000);
    store->markAsNew("n-0");
    // Now at 3 s: "n-1", marked at 0 s, has expired, while "n-0" was renewed at 2 s and runs until
    // 5 s.
    clock.advance(1000);
    EXPECT_FALSE(store->isNewMessage("n-1"));
    EXPECT_TRUE(store->isNewMessage("n-0"));
    clock.advance(2000);
    EXPECT_FALSE(store->isNewMessage("n-0"));

    // An upload that neither confirms nor fails turns failed after 120 s; a
    // late confirmation leaves it so.
    clock.advance(115000);
    // 2000 + 1000 + 2000 + 115000 ms makes exactly 120 s since the send.
    EXPECT_EQ(held("up-1")->attachments().first().status(), FileAttachmentStatus::failed);
    EXPECT_EQ(clock.pendingTimers(), before);
    bus.publish<FileUploadConfirmedEvent>(QStringLiteral("f-1"));
    clock.settle();
    EXPECT_EQ(held("up-1")->attachments().first().status(), FileAttachmentStatus::failed);
}

// A thread store closed with a load, a send and a reaction toggle in flight:
// their answers change nothing, whether the store is only disposed or gone.
TEST_F(StoreTest, DisposedThreadStoreIgnoresWorkStillInFlight)
{
    // Runs once with the store object kept after dispose() and once with it destroyed, where a
    // late answer would have no store left to reach.
    for (const bool destroy : { false, true }) {
        SCOPED_TRACE(destroy ? "deleted" : "disposed");
        // The previous round left delays of 100 ms, which would keep the first page from arriving
        // within the settle below.
        repo->delays.clear();
        repo->page = { storeMessage("t-2", 2), storeMessage("t-1", 1) };
        const int mainListeners = server.listenerCount();
        auto thread = makeStore(Kind::thread);
        thread->setCurrentConversation("c-1");
        thread->activate();
        clock.settle();
        ASSERT_EQ(thread->messages().size(), 2);

        repo->delays
            = { { "loadMessages", 100 }, { "sendMessage", 100 }, { "toggleReaction", 100 }, { "markAsRead", 100 } };
        // These answers differ visibly from what the thread holds: five messages instead of two, a
        // new "t-3", and a reaction count of 4. Any of them getting through would fail the checks
        // at the end.
        repo->page = storePage(5, 9);
        repo->sent = storeMessage("t-3", 3, "u-me");
        repo->reactions = { ReactionSummary({ "fire", "🔥", 4, true, {} }) };
        auto load = startTask(thread->loadMessages("c-1", 1));
        auto send = startTask(thread->sendMessage("c-1", "reply"));
        auto toggle = startTask(thread->toggleReaction("t-2", "fire"));
        auto mark = startTask(thread->markAsRead("c-1", 2));
        // Taken after the toggle started, so it includes the reaction already shown for it. "t-2"
        // was built without reactions, and the final check compares with this copy.
        const Message toggled = thread->messages().first();
        clock.settle();
        const int seen = notifications;
        recorder.clear();

        thread->dispose();
        if (destroy)
            thread.reset();
        server.push(newMessage(storeMessage("t-4", 4)));
        // Longer than all the 100 ms delays, so the four answers come due after the disposal.
        clock.advance(500);
        EXPECT_TRUE(load.done());
        EXPECT_TRUE(send.done());
        EXPECT_TRUE(toggle.done());
        EXPECT_TRUE(mark.done());
        EXPECT_EQ(recorder.count<MessageReadEvent>(), 0);
        // The counter also covers the main store, which has no conversation selected here and so
        // must ignore "t-4" as well.
        EXPECT_EQ(notifications, seen);
        if (!destroy) {
            EXPECT_EQ(thread->messages().size(), 2);
            EXPECT_EQ(thread->messages().first().reactions().first().count(), toggled.reactions().first().count());
            EXPECT_EQ(server.listenerCount(), mainListeners);
        }
    }
}

// Attention arrives with the selection here, so the 1500 ms run from that moment and not from when
// the message is seen.
TEST_F(StoreTest, AttentionIsDismissedOnceSeenForLongEnough)
{
    struct Case
    {
        const char *name;
        qint64 seenAfterMs;
        qint64 dismissedAfterMs; // after the selection
    };
    const std::vector<Case> cases {
        { "seen early: waits for 1500 ms", 200, 1500 },
        { "seen late: at once", 2000, 2000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSelectedConversation(std::nullopt);
        repo->page = storePage(5, 34);
        store->setSelectedConversation(storeConversation(), std::nullopt, 1, 31);
        clock.settle();
        const qint64 start = clock.elapsedMs();
        clock.advance(c.seenAfterMs);
        store->markAttentionSeen("m-31");
        // Hiding the message straight after it was seen does not call off the dismissal.
        store->markAttentionHidden("m-31");
        if (c.dismissedAfterMs > c.seenAfterMs) {
            // For the early case this advances 1500 - 200 - 1 = 1299 ms, to 1499 ms after the
            // selection, where the attention must still stand. One more millisecond removes it.
            clock.advance(c.dismissedAfterMs - c.seenAfterMs - 1);
            EXPECT_EQ(store->attentionCount(), 1);
            clock.advance(1);
        }
        EXPECT_EQ(store->attentionCount(), 0) << clock.elapsedMs() - start;
        EXPECT_EQ(store->attentionCursorMsgIndex(), 0);
    }
}

TEST_F(StoreTest, ReactionAttentionAndUnreadThreadsCombine)
{
    open({ storeMessage("m-30", 30),
        storeMessage("m-25", 25, "u-bob", [](Message::Fields &f) { f.thread = storeThread("th-25", 2, 1); }),
        storeMessage("m-20", 20, "u-bob", [](Message::Fields &f) { f.thread = storeThread("th-20", 1, 1); }) });
    // The higher index comes first, to show that the cursor moves down to the oldest reaction, 40,
    // and does not follow the latest arrival.
    store->handleIncomingReactionAttention(50);
    store->handleIncomingReactionAttention(40);
    EXPECT_EQ(store->attentionCount(), 2);
    EXPECT_EQ(store->attentionCursorMsgIndex(), 40);
    store->handleReactionAttentionRemoved();
    store->handleReactionAttentionRemoved();
    // A third removal for two reactions must leave the count at 0, not below it.
    store->handleReactionAttentionRemoved();
    EXPECT_EQ(store->attentionCount(), 0);
    EXPECT_EQ(store->attentionCursorMsgIndex(), 0);

    struct Case
    {
        const char *name;
        int attentionCursor;
        QSet<QString> threads;
        int combined;
    };
    // The combined cursor is the lower of the attention cursor and the oldest held message with an
    // unread thread: 30 and 20 give 20. A cursor of 0 means none and must not win as the minimum,
    // and a thread that no held message carries is ignored.
    const std::vector<Case> cases {
        { "both", 30, { "th-20", "th-25" }, 20 },
        { "threads only", 0, { "th-20", "th-25" }, 20 },
        { "no unread thread held", 30, { "th-other" }, 30 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSelectedConversation(storeConversation(), std::nullopt, c.attentionCursor ? 1 : 0, c.attentionCursor);
        store->updateUnreadThreadIds(c.threads);
        EXPECT_EQ(store->combinedAttentionCursorMsgIndex(), c.combined);
    }
    // The newest page derived the unread threads when it loaded.
    store->setSelectedConversation(std::nullopt);
    // Only the thread's unread count of 1 in this page can put "th-25" in the set; no case sets it
    // after this load. With no attention of its own, the conversation then has a combined count of
    // 1.
    repo->page
        = { storeMessage("m-25", 25, "u-bob", [](Message::Fields &f) { f.thread = storeThread("th-25", 2, 1); }) };
    store->setSelectedConversation(storeConversation());
    clock.settle();
    EXPECT_EQ(store->unreadThreadIds(), QSet<QString> { "th-25" });
    EXPECT_EQ(store->combinedAttentionCount(), 1);
}

// Both kinds of connect repeat the load that failed offline, but only a reconnect sends the failed
// message again.
TEST_F(StoreTest, ReconnectResendsAndReloadsOnlyWhatItShould)
{
    struct Case
    {
        const char *name;
        bool reconnected;
        int sends;
    };
    for (const Case &c : std::vector<Case> { { "reconnect", true, 1 }, { "first connect", false, 0 } }) {
        SCOPED_TRACE(c.name);
        store->setSelectedConversation(std::nullopt);
        session.manager.setPhase(ConnectionPhase::disconnected);
        clock.settle();
        repo->page = storePage(2, 5);
        store->setSelectedConversation(storeConversation());
        clock.settle();
        // No failure is scripted for loading and a page is ready, so the error comes from the
        // disconnected phase.
        ASSERT_EQ(store->loadError(), QStringLiteral("Нет соединения с сервером"));
        repo->failures["sendMessage"]
            = std::make_exception_ptr(NetworkException::beforeSending("Нет соединения с сервером"));
        auto failed = startTask(store->sendMessage("c-1", "hi"));
        clock.settle();
        // Lets the retry succeed and leaves only the calls made after connecting to be counted.
        repo->failures.clear();
        repo->calls.clear();

        session.manager.setPhase(ConnectionPhase::connected);
        bus.publish<WebSocketConnectedEvent>(c.reconnected);
        clock.settle();
        EXPECT_EQ(calls("sendMessage"), c.sends);
        EXPECT_EQ(calls("loadMessages"), 1);
        EXPECT_FALSE(store->loadError());
    }
}

} // namespace
