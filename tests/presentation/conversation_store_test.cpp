/*
 * Checks how the conversation store loads a space, chooses the selected conversation, opens and
 * creates chats, and clears itself. The tests set the fake repository's lists and failures, start
 * a store task, and move the virtual clock to decide how far it gets: settle() runs what is ready,
 * advance() also lets delays pass. Much of it is about the selection, which has to agree with the
 * message store's current conversation and is written to storage under a key that holds the space
 * id. Tables of cases reuse one store, so a row has to reset what the row before left behind.
 */
#include "conversation_store_fixture.h"

#include "domain/events/conversation_events.h"
#include "domain/events/thread_events.h"

#include "console_capture.h"

namespace {

using namespace conversation_store_test;

TEST_F(ConversationStoreTest, ALoadSplitsTheListsRestoresTheStoredChoiceAndGivesTheFirstWatermark)
{
    const QString space = QStringLiteral("team/one");
    // d-x is marked direct, so it must show up neither among the conversations nor as a second
    // direct chat; those come from the separate list below.
    repository.conversations = { chatRecord("c-1"), voiceRecord("v-1"), chatRecord("c-2"),
        chatRecord("d-x", [](Conversation::Fields &f) { f.isDirect = true; }) };
    repository.directChats = { directRecord("d-1", "u-2", space) };
    // The "/" of the id must not reach the store's key as a group separator.
    stack.storage->values.insert(QStringLiteral("last_conversation_team%2Fone"), QStringLiteral("c-2"));
    const QDateTime startedAt = clock.now();

    loaded(space);

    QStringList ids;
    for (const Conversation &c : store.conversations())
        ids << c.id();
    EXPECT_EQ(ids, (QStringList { "c-1", "c-2" }));
    ASSERT_EQ(store.voiceChannels().size(), 1);
    EXPECT_EQ(store.directChats().size(), 1);
    // c-1 comes first in the list, so c-2 can be selected here just because storage named it.
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("c-2"));
    EXPECT_EQ(stack.messages->currentConversationId(), QStringLiteral("c-2"));
    EXPECT_FALSE(store.isLoading());
    EXPECT_FALSE(store.error());
    ASSERT_TRUE(stack.syncState.getLastSyncedAt(space));
    // The watermark is the time the load began, not when it ended. What changes on the server
    // while the replies are under way then still lies after the mark and is picked up by the next
    // catch-up.
    EXPECT_EQ(*stack.syncState.getLastSyncedAt(space), stack.syncState.safeServerTime(startedAt));
    EXPECT_EQ(events.count<VoiceChannelsLoadedEvent>(), 1);
    EXPECT_EQ(events.count<ConversationsLoadedEvent>(), 0);
    // The store hears its own direct-chat event and ends where it was.
    EXPECT_EQ(events.count<DirectChatsLoadedEvent>(), 1);
    EXPECT_EQ(store.directChats().size(), 1);
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("c-2"));
    EXPECT_TRUE(repository.calls.contains(QStringLiteral("threads pinned team/one")));

    // A later load keeps the watermark the catch-up has moved on since.
    const QDateTime moved = startedAt.addSecs(60);
    // The mark now stands a minute past the first load's start. A reload that wrote its own start
    // time, about a second after it, would move the mark backwards.
    stack.syncState.setLastSyncedAt(space, moved);
    auto reload = startTask(store.loadConversations(space, true));
    clock.advance(1000);
    EXPECT_EQ(*stack.syncState.getLastSyncedAt(space), moved);
}

TEST_F(ConversationStoreTest, LoadsAreNotRepeatedAndASpaceSwitchEmptiesTheListsAtOnce)
{
    repository.conversations = { chatRecord("c-1") };
    loaded();
    store.registerKnownThreadConversation(QStringLiteral("t-1"));
    repository.calls.clear();

    // The space is loaded already, so a load without the force flag finishes at once and sends
    // nothing.
    auto again = startTask(store.loadConversations(kCsSpace));
    EXPECT_TRUE(again.done());
    EXPECT_TRUE(repository.calls.isEmpty());

    auto forced = startTask(store.loadConversations(kCsSpace, true));
    // Even a forced load gives way to one in flight: it returns at once, and the fake sees a
    // single request for both.
    auto whileLoading = startTask(store.loadConversations(kCsSpace, true));
    EXPECT_TRUE(whileLoading.done());
    clock.advance(1000);
    EXPECT_EQ(repository.calls.count(QStringLiteral("direct s-1")), 1);

    notifications = 0;
    auto other = startTask(store.loadConversations(QStringLiteral("s-2")));
    // settle() lets no reply delay pass, so the lists are seen empty while s-2 is still loading.
    // Otherwise the old space's chats would stay on screen under the new one. Known threads are
    // kept across the switch.
    clock.settle();
    EXPECT_TRUE(store.conversations().isEmpty());
    EXPECT_FALSE(store.selectedConversation());
    EXPECT_GE(notifications, 1);
    EXPECT_TRUE(store.isKnownThreadConversation(QStringLiteral("t-1")));
    clock.advance(1000);
}

TEST_F(ConversationStoreTest, LoadFailuresLeaveTheirMessage)
{
    struct Case
    {
        const char *name;
        QSet<QString> failing;
        bool connected;
        QString error;
        bool selectionPassRan;
        bool threadsFetched;
    };
    // The failing keys name a list and a space. With the conversations failing, d-1 still arrives
    // and gets selected, so the error and a selection exist side by side. With both lists failing
    // there is nothing to select, yet the pinned threads are still requested; without a connection
    // they are not.
    const Case cases[] = {
        { "no connection", {}, false, QStringLiteral("Нет соединения с сервером"), false, false },
        { "conversations fail", { QStringLiteral("conversations:s-1") }, true, QStringLiteral("boom"), true, true },
        { "both fail", { QStringLiteral("conversations:s-1"), QStringLiteral("direct:s-1") }, true,
            QStringLiteral("boom"), false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.clear();
        repository.calls.clear();
        repository.failing = c.failing;
        repository.directChats = { directRecord("d-1", "u-2") };
        stack.connection.setPhase(c.connected ? ConnectionPhase::connected : ConnectionPhase::reconnecting);
        auto load = startTask(store.loadConversations(kCsSpace));
        // Eleven virtual seconds must be enough for the load to give up while the connection stays
        // in reconnecting.
        clock.advance(11000);
        ASSERT_TRUE(load.done());
        EXPECT_EQ(store.error(), c.error);
        EXPECT_EQ(store.selectedConversation().has_value(), c.selectionPassRan);
        EXPECT_EQ(repository.calls.contains(QStringLiteral("threads pinned s-1")), c.threadsFetched);
        // A load that failed even in part must not leave a watermark, or the next catch-up would
        // start after data the store never received.
        EXPECT_FALSE(stack.syncState.hasSyncState(kCsSpace));
    }
}

TEST_F(ConversationStoreTest, TheSelectionPassAfterALoad)
{
    struct Case
    {
        const char *name;
        std::function<void()> before;
        QList<DirectChat> reloadedChats;
        QString expected;
        bool pendingKept;
    };
    // Each row runs "before" on a freshly loaded store with c-1 selected, then forces a reload.
    // The order the rows pin down is: a placeholder goes to the person's real chat if there is
    // one, and otherwise stays and keeps a pending id waiting; a pending id is used up once it
    // takes effect; a voice channel is not taken as the selection even when storage names it.
    const Case cases[] = {
        { "a placeholder gives way to the person's new chat",
            [this] { runNow(store.openDirectChatFromMember({}, "u-9", "Ира", kCsSpace)); },
            { directRecord("d-9", "u-9") }, "d-9", false },
        { "a placeholder without a chat stays, the pending id waits",
            [this] {
                runNow(store.openDirectChatFromMember({}, "u-9", "Ира", kCsSpace));
                store.setPendingSelectionId(QStringLiteral("c-2"));
            },
            {}, "pending:u-9", true },
        { "a pending id replaces a vanished selection",
            [this] {
                // The selected c-1 goes with the reload below.
                repository.failing.clear();
                store.setPendingSelectionId(QStringLiteral("c-2"));
            },
            {}, "c-2", false },
        { "a stored voice channel falls back to the first conversation",
            [this] { stack.storage->values.insert(QStringLiteral("last_conversation_s-1"), QStringLiteral("v-1")); },
            {}, "c-1", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.clear();
        // clear() keeps the pending id on purpose, so the row has to drop it itself. The stored
        // choice goes too, or it would steer the first load.
        store.setPendingSelectionId(std::nullopt);
        stack.storage->values.clear();
        repository.delayMs = 0;
        repository.conversations = { chatRecord("c-1"), chatRecord("c-2"), voiceRecord("v-1") };
        repository.directChats = {};
        loaded();
        c.before();
        repository.directChats = c.reloadedChats;
        repository.conversations = { chatRecord("c-2"), voiceRecord("v-1") };
        // c-1 is left out of the reload just for the row that expects c-2, because there the
        // current selection has to vanish.
        if (c.expected != QLatin1String("c-2"))
            repository.conversations.prepend(chatRecord("c-1"));
        auto reload = startTask(store.loadConversations(kCsSpace, true));
        clock.advance(1000);
        EXPECT_EQ(store.selectedConversationId(), c.expected);
        EXPECT_EQ(stack.messages->currentConversationId(), c.expected);
        EXPECT_EQ(store.pendingSelectionId().has_value(), c.pendingKept);
    }
    // Nothing to select: the message store hears none.
    store.clear();
    repository.conversations = {};
    repository.directChats = {};
    loaded();
    EXPECT_FALSE(store.selectedConversation());
    EXPECT_TRUE(stack.messages->currentConversationId().isEmpty());
}

TEST_F(ConversationStoreTest, SelectingStoresTheChoiceInTheBackgroundAndOnlyLogsAFailedWrite)
{
    repository.conversations = { chatRecord("c-1"), chatRecord("c-2") };
    loaded();
    stack.storage->failOnWrite.insert(QStringLiteral("last_conversation_s-1"));
    ConsoleCapture console;
    store.selectConversation(QStringLiteral("c-2"));
    // Checked before settle(): the selection does not wait for the write, and the failed write
    // does not undo it.
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("c-2"));
    clock.settle();
    EXPECT_EQ(console.count(QStringLiteral("ConversationsProvider: Failed to store the last conversation")), 1);

    stack.storage->failOnWrite.clear();
    notifications = 0;
    // An id outside the lists must change nothing, not even send a change signal.
    store.selectConversation(QStringLiteral("unknown"));
    clock.settle();
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("c-2"));
    EXPECT_EQ(notifications, 0);
    store.selectConversation(QStringLiteral("c-1"));
    clock.settle();
    EXPECT_EQ(stack.storage->values.value(QStringLiteral("last_conversation_s-1")), QStringLiteral("c-1"));
}

TEST_F(ConversationStoreTest, ASearchHitOutsideTheListsSelectsAThreadRecord)
{
    loaded();
    // t-7 is in none of the lists, so the store makes a thread record for it. It takes the space
    // given by the hit, s-9, not the loaded s-1.
    const Conversation hit = store.selectConversationForSearchResult(QStringLiteral("t-7"), QStringLiteral("s-9"));
    EXPECT_EQ(hit.name(), QStringLiteral("Thread"));
    EXPECT_EQ(hit.type(), ConversationType::thread);
    EXPECT_EQ(hit.spaceId(), QStringLiteral("s-9"));
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("t-7"));
}

TEST_F(ConversationStoreTest, OpeningAMembersChatInAnotherSpaceLoadsThatSpaceFirst)
{
    repository.delayMs = 0;
    repository.directChats = { directRecord("d-1", "u-2", QStringLiteral("s-2")) };
    loaded();
    // The chat held for s-1's list names s-2: the search keeps to the space.
    repository.directChats = { directRecord("d-1", "u-2", QStringLiteral("s-1")) };
    runNow(store.openDirectChatFromMember({}, "u-2", "Борис", kCsSpace));
    // The selection must be the real chat and not a placeholder, which would read "pending:u-2".
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("d-1"));

    repository.directChats = { directRecord("d-5", "u-2", QStringLiteral("s-2")) };
    runNow(store.openDirectChatFromMember({}, "u-2", "Борис", QStringLiteral("s-2")));
    EXPECT_TRUE(repository.calls.contains(QStringLiteral("direct s-2")));
    EXPECT_EQ(store.currentSpaceId(), QStringLiteral("s-2"));
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("d-5"));
    clock.settle();
    // The choice is stored under the space that was just opened, not the one the user came from.
    EXPECT_EQ(stack.storage->values.value(QStringLiteral("last_conversation_s-2")), QStringLiteral("d-5"));

    // Twice for someone without a chat: one placeholder.
    runNow(store.openDirectChatFromMember({}, "u-7", "Ира", QStringLiteral("s-2")));
    runNow(store.openDirectChatFromMember({}, "u-7", "Ира", QStringLiteral("s-2")));
    // The placeholder's id follows from the user id, so the second call finds the first one's
    // entry. With d-5 that makes two.
    EXPECT_EQ(store.directChats().size(), 2);
    EXPECT_EQ(store.directChats().last().id(), QStringLiteral("pending:u-7"));
}

TEST_F(ConversationStoreTest, TheFirstMessageToAPlaceholderCreatesTheChat)
{
    repository.delayMs = 0;
    loaded();
    runNow(store.openDirectChatFromMember(QStringLiteral("https://a/u-7.png"), "u-7", "Ира", kCsSpace));
    repository.onCreate = [](const NewConversation &request) {
        Conversation::Fields f;
        f.id = QStringLiteral("d-new");
        f.spaceId = request.spaceId;
        f.isDirect = true;
        return Conversation(std::move(f));
    };
    // The created record replaces the placeholder in the list and in the selection. The fake's
    // reply has no avatar, so the picture checked below can only come from the placeholder.
    const std::optional<Conversation> created = runNow(store.createDirectConversation("Ира", "u-7", kCsSpace));
    ASSERT_TRUE(created);
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("d-new"));
    ASSERT_EQ(store.directChats().size(), 1);
    EXPECT_EQ(store.directChats().first().companion().avatarUrl(), QStringLiteral("https://a/u-7.png"));
    ASSERT_EQ(repository.created.size(), 1);
    EXPECT_TRUE(repository.created.first().isDirect);
    // The request names the other person alone, without the user's own id.
    EXPECT_EQ(repository.created.first().memberIds, QStringList { "u-7" });

    // A chat the store holds already: no request.
    repository.directChats = { directRecord("d-8", "u-8") };
    auto reload = startTask(store.loadConversations(kCsSpace, true));
    clock.settle();
    repository.created.clear();
    // d-8 came with the reload, so it is returned as the result and the fake records no create
    // request.
    const std::optional<Conversation> known = runNow(store.createDirectConversation("Лев", "u-8", kCsSpace));
    ASSERT_TRUE(known);
    EXPECT_EQ(known->id(), QStringLiteral("d-8"));
    EXPECT_TRUE(repository.created.isEmpty());

    // A failure keeps the placeholder and says why.
    repository.failingWrites.insert(QStringLiteral("create"));
    runNow(store.openDirectChatFromMember({}, "u-9", "Ян", kCsSpace));
    EXPECT_FALSE(runNow(store.createDirectConversation("Ян", "u-9", kCsSpace)));
    EXPECT_EQ(store.createError(), QStringLiteral("boom"));
    // The placeholder stays selected, so the user can try again from the same chat.
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("pending:u-9"));
}

TEST_F(ConversationStoreTest, AThreadTitleIsCutAtThirtyUnitsWithoutSplittingAPair)
{
    struct Case
    {
        const char *name;
        QString text;
        QString title;
    };
    const QString thirty(30, QLatin1Char('a'));
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    // The cut counts UTF-16 units, and the dots come on top of the thirty. With 29 letters the
    // smile takes units 30 and 31, so cutting at 30 would leave half a pair; the title stops at 29
    // instead. With 28 letters the smile ends exactly at 30 and is kept.
    const Case cases[] = {
        { "blank", QStringLiteral("   "), QStringLiteral("Thread") },
        { "thirty", thirty, thirty },
        { "thirty-one", thirty + QLatin1Char('b'), thirty + QStringLiteral("...") },
        { "pair across the cut", QString(29, QLatin1Char('a')) + smile + QStringLiteral("zz"),
            QString(29, QLatin1Char('a')) + QStringLiteral("...") },
        { "pair before the cut", QString(28, QLatin1Char('a')) + smile + QStringLiteral("zz"),
            QString(28, QLatin1Char('a')) + smile + QStringLiteral("...") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConversationsProvider::threadTitleFrom(c.text), c.title);
    }
}

TEST_F(ConversationStoreTest, CreatingAVoiceChannelKeepsTheSelectionCreatingAChatSelectsIt)
{
    repository.delayMs = 0;
    repository.conversations = { chatRecord("c-1") };
    loaded();
    repository.onCreate = [](const NewConversation &request) {
        Conversation::Fields f;
        f.id = request.type == ConversationType::voice ? QStringLiteral("v-new") : QStringLiteral("c-new");
        f.spaceId = request.spaceId;
        f.type = request.type;
        return Conversation(std::move(f));
    };
    // Drops the events of the first load, so that the one counted below comes from creating the
    // channel.
    events.clear();
    runNow(
        store.createConversation(true, "Голос", kCsSpace, kCsMe, std::nullopt, std::nullopt, ConversationType::voice));
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("c-1"));
    EXPECT_EQ(store.voiceChannels().size(), 1);
    clock.settle();
    EXPECT_EQ(events.count<VoiceChannelsLoadedEvent>(), 1);
    // The type is left at its default, which the fake answers with c-new; unlike a voice channel,
    // this one takes the selection.
    runNow(store.createConversation(true, "Общий", kCsSpace, kCsMe));
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("c-new"));
    EXPECT_FALSE(store.isCreating());
}

TEST_F(ConversationStoreTest, ACallsDirectChatReloadsAndOnceMoreTwoSecondsLaterWhenStillMissing)
{
    repository.delayMs = 0;
    loaded();
    struct Case
    {
        const char *name;
        bool appearsInTime;
        int reloads;
    };
    const Case cases[] = { { "still missing after 2 s", false, 2 }, { "arrives meanwhile", true, 1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        repository.directChats = {};
        // The reload with an empty list removes d-call again, so each row begins with the chat
        // missing.
        auto reset = startTask(store.loadConversations(kCsSpace, true));
        clock.settle();
        repository.calls.clear();
        session.bus.publish<DirectChatCreatedByCallEvent>(QStringLiteral("d-call"), QString());
        clock.settle();
        EXPECT_EQ(repository.calls.count(QStringLiteral("direct s-1")), 1);
        if (c.appearsInTime) {
            // The server's "conversation.created" reload brings it first.
            repository.directChats = { directRecord("d-call", "u-3") };
            auto other = startTask(store.loadConversations(kCsSpace, true));
            clock.settle();
            // The extra load above made a request of its own. Putting the list back to one entry
            // leaves the call's first reload as the baseline for the checks below.
            repository.calls.removeAll(QStringLiteral("direct s-1"));
            repository.calls << QStringLiteral("direct s-1");
        }
        // The second look is due at exactly 2000 ms: nothing new at 1999, and one millisecond
        // later a second request if d-call is still missing, or none if it has arrived.
        clock.advance(1999);
        EXPECT_EQ(repository.calls.count(QStringLiteral("direct s-1")), 1);
        clock.advance(1);
        EXPECT_EQ(repository.calls.count(QStringLiteral("direct s-1")), c.reloads);
    }

    // Already held: nothing.
    repository.calls.clear();
    session.bus.publish<DirectChatCreatedByCallEvent>(QStringLiteral("d-call"), kCsSpace);
    // Three seconds cover both the immediate reload and the delayed one, and neither may happen.
    clock.advance(3000);
    EXPECT_TRUE(repository.calls.isEmpty());
}

TEST_F(ConversationStoreTest, ClearForgetsTheUserButNotThePendingSelectionAndStopsALoadInFlight)
{
    repository.conversations = { chatRecord("c-1") };
    store.setPendingSelectionId(QStringLiteral("c-1"));
    auto load = startTask(store.loadConversations(kCsSpace));
    // Gets the request under way without letting the reply in. The reply falls due after clear(),
    // and must not fill the lists or bring the space back.
    clock.settle();
    store.clear();
    clock.advance(1000);
    EXPECT_TRUE(store.conversations().isEmpty());
    EXPECT_FALSE(store.currentSpaceId());
    EXPECT_EQ(store.pendingSelectionId(), QStringLiteral("c-1"));
}

} // namespace
