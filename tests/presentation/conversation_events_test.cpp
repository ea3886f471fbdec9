/*
 * Drives the conversation store with server frames and bus events and checks what its lists,
 * counters and selection hold afterwards. SetUp loads space s-1 with one chat and one direct chat,
 * then forgets the recorded requests, so a test sees just the traffic it causes. Frames go in
 * through stack.server.push, events through session.bus, and clock.settle lets queued work finish.
 * The message store of the same stack receives the frames too.
 */
#include "conversation_store_fixture.h"

#include "domain/events/conversation_events.h"
#include "domain/events/notification_events.h"
#include "domain/events/thread_events.h"
#include "domain/stores/conversation_counters.h"

#include "console_capture.h"

namespace {

using namespace conversation_store_test;

QJsonObject messageNew(const QJsonObject &payload)
{
    return serverFrame(QStringLiteral("message.new"), payload);
}

class ConversationEventsTest : public ConversationStoreTest
{
protected:
    void SetUp() override
    {
        repository.delayMs = 0;
        // Last and read index are both 100, so c-1 starts with nothing unread and a later index
        // counts as its distance from 100.
        repository.conversations = { chatRecord("c-1", [](Conversation::Fields &f) {
            f.lastMessageIndex = 100;
            f.lastReadIndex = 100;
        }) };
        repository.directChats = { directRecord("d-1", "u-2") };
        loaded();
        repository.calls.clear();
    }
    // A reload of s-1 asks the fake for the direct chats once, so these requests stand for
    // reloads. SetUp clears the one its own load made.
    int reloads() const { return static_cast<int>(repository.calls.count(QStringLiteral("direct s-1"))); }
};

TEST_F(ConversationEventsTest, ANewMessageCountsWhereItIsHeldAndReloadsOnlyForAnUnknownConversation)
{
    struct Case
    {
        const char *name;
        QJsonObject payload;
        int reloads;
    };
    // A reload answers a message that cannot be counted locally. c-1 is held, but the frame has no
    // message index to count from; c-9 may be new in this space, and a missing space id is treated
    // the same way. A frame for s-2 concerns a list that is not loaded, a known thread has no row
    // to update, and a direct chat is counted without an index.
    const Case cases[] = {
        { "held chat without an index", { { "conversation_id", "c-1" } }, 1 },
        { "unknown, current space", { { "conversation_id", "c-9" }, { "space_id", kCsSpace } }, 1 },
        { "unknown, no space", { { "conversation_id", "c-9" } }, 1 },
        { "unknown, other space", { { "conversation_id", "c-9" }, { "space_id", "s-2" } }, 0 },
        { "known thread", { { "conversation_id", "t-1" } }, 0 },
        { "held direct chat", { { "conversation_id", "d-1" } }, 0 },
    };
    store.registerKnownThreadConversation(QStringLiteral("t-1"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fake's lists never contain c-9, so the reload of one row does not make it known to
        // the next.
        repository.calls.clear();
        stack.server.push(messageNew(c.payload));
        clock.settle();
        EXPECT_EQ(reloads(), c.reloads);
    }
}

TEST_F(ConversationEventsTest, TheDirectChatFallbackCountsUpToTheCounterLimit)
{
    // Without an index, a message from the other person adds one, so three frames give 3. The
    // user's own message then resets the count to 0.
    for (int i = 0; i < 3; ++i)
        stack.server.push(messageNew({ { "conversation_id", "d-1" }, { "author_id", "u-2" } }));
    EXPECT_EQ(store.directChats().first().unreadCount(), 3);
    stack.server.push(messageNew({ { "conversation_id", "d-1" }, { "author_id", kCsMe } }));
    EXPECT_EQ(store.directChats().first().unreadCount(), 0);

    // Started near the limit, it stops there.
    store.updateConversationLocally(QStringLiteral("d-1"), QStringLiteral("Борис"));
    // The loaded event puts a prepared list into the store without a request. One more message
    // would make 10000, and the count must stay at 9999.
    QList<DirectChat> chats { store.directChats().first().copyWith({ .unreadCount = 9999 }) };
    session.bus.publish<DirectChatsLoadedEvent>(kCsSpace, chats);
    clock.settle();
    stack.server.push(messageNew({ { "conversation_id", "d-1" }, { "author_id", "u-2" } }));
    EXPECT_EQ(store.directChats().first().unreadCount(), 9999);
}

TEST_F(ConversationEventsTest, AProfileChangeReachesTheDirectChatItsHeaderAndTheVoicePreview)
{
    VoiceRuntime::Fields runtime;
    runtime.active = true;
    runtime.participantsCount = 2;
    // Just the u-2 entry may change. u-3 has a username and no other name, so it must go on
    // showing "other".
    runtime.preview = { VoiceRuntimePreview({ .userId = "u-2", .username = "peer", .avatarUrl = "https://old.png" }),
        VoiceRuntimePreview({ .userId = "u-3", .username = "other" }) };
    repository.conversations << chatRecord("v-1", [&](Conversation::Fields &f) {
        f.type = ConversationType::voice;
        f.voiceRuntime = VoiceRuntime(runtime);
    });
    // s-1 is already loaded and a plain load of it would return at once. The detour through s-2
    // makes the store fetch the list that now has v-1.
    loaded(QStringLiteral("s-2"));
    loaded();
    store.selectConversation(QStringLiteral("d-1"));

    stack.server.push("user.profile_updated",
        { { "user_id", "u-2" }, { "username", "peer" }, { "first_name", "Пётр" }, { "last_name", "Новиков" },
            { "avatar_url", "https://new.png" } });
    const DirectChatCompanion &companion = store.directChats().first().companion();
    EXPECT_EQ(companion.displayName(), QStringLiteral("Пётр Новиков"));
    EXPECT_EQ(companion.avatarUrl(), QStringLiteral("https://new.png"));
    ASSERT_TRUE(store.selectedConversation());
    EXPECT_EQ(store.selectedConversation()->name(), QStringLiteral("Пётр Новиков"));
    ASSERT_EQ(store.voiceChannels().size(), 1);
    const QList<VoiceRuntimePreview> preview = store.voiceChannels().first().voiceRuntime()->preview();
    EXPECT_EQ(preview.at(0).displayName(), QStringLiteral("Пётр Новиков"));
    EXPECT_EQ(preview.at(0).avatarUrl(), QStringLiteral("https://new.png"));
    EXPECT_EQ(preview.at(1).displayName(), QStringLiteral("other"));

    // Another person's change, and a frame without a user id, change nothing held.
    clock.settle();
    // Read after settle(), so that a change signal still queued from the first frame is not blamed
    // on the next two.
    const int before = notifications;
    stack.server.push("user.profile_updated", { { "user_id", "u-9" }, { "first_name", "Кто-то" } });
    stack.server.push("user.profile_updated", { { "first_name", "Никто" } });
    clock.settle();
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(store.directChats().first().companion().displayName(), QStringLiteral("Пётр Новиков"));
}

TEST_F(ConversationEventsTest, ARenameKeepsADeletedAccountDeleted)
{
    store.markCompanionDeleted(QStringLiteral("d-1"));
    // The frame brings just a name. The store must carry the deleted mark over when it applies it,
    // not start from a fresh companion.
    stack.server.push("conversation.updated", { { "conversation_id", "d-1" }, { "name", "Новое имя" } });
    const DirectChatCompanion &companion = store.directChats().first().companion();
    EXPECT_EQ(companion.displayName(), QStringLiteral("Новое имя"));
    EXPECT_TRUE(companion.isDeleted());
}

TEST_F(ConversationEventsTest, CreatedAndDeletedConversations)
{
    QJsonObject created { { "conversation_id", "c-2" }, { "space_id", kCsSpace }, { "type", "chat" } };
    stack.server.push("conversation.created", created);
    // The repeated frame must not add a second c-2, and a thread gets no row here, so c-1 and c-2
    // make 2.
    stack.server.push("conversation.created", created);
    created = { { "conversation_id", "t-2" }, { "space_id", kCsSpace }, { "type", "thread" } };
    stack.server.push("conversation.created", created);
    EXPECT_EQ(store.conversations().size(), 2);

    store.selectConversation(QStringLiteral("c-2"));
    // Deleting the selected conversation moves the selection to c-1, and the message store has to
    // follow, or the two would point at different conversations.
    stack.server.push("conversation.deleted", { { "conversation_id", "c-2" } });
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("c-1"));
    EXPECT_EQ(stack.messages->currentConversationId(), QStringLiteral("c-1"));
    clock.settle();
    ASSERT_TRUE(events.last<ConversationDeletedEvent>());
    EXPECT_EQ(events.last<ConversationDeletedEvent>()->spaceId, kCsSpace);
}

TEST_F(ConversationEventsTest, ASyncPageClampsItsCountsAndNeverDropsAPlaceholder)
{
    // Adds and selects a placeholder, an entry the server does not know, with an id made of
    // "pending:" and the user id.
    runNow(store.openDirectChatFromMember({}, "u-7", "Ира", kCsSpace));
    Message::Fields newest;
    newest.msgIndex = 20100;
    ConversationSyncItem item;
    item.conversationId = QStringLiteral("c-1");
    item.messages = { Message(std::move(newest)) };
    // The set names the conversations the server still has; d-1 is missing from it and is removed.
    // Read index 100 and newest index 20100 would give 20000 unread, which the limit cuts to 9999,
    // while the last index stays exact.
    session.bus.publish<ConversationsSyncedEvent>(
        kCsSpace, QList<ConversationSyncItem> { item }, QSet<QString> { QStringLiteral("c-1") });
    clock.settle();
    EXPECT_EQ(store.conversations().first().unreadCount(), 9999);
    EXPECT_EQ(store.conversations().first().lastMessageIndex(), 20100);
    // d-1 is gone from the server; the placeholder and its selection stay.
    ASSERT_EQ(store.directChats().size(), 1);
    EXPECT_EQ(store.directChats().first().id(), QStringLiteral("pending:u-7"));
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("pending:u-7"));

    ConsoleCapture console;
    // The number in the warning is what is still held: c-1 and the placeholder, since d-1 went
    // with the page before.
    session.bus.publish<ConversationsSyncedEvent>(kCsSpace, QList<ConversationSyncItem> {}, QSet<QString> {});
    clock.settle();
    EXPECT_EQ(console.count(QStringLiteral("allConversationIds is empty but we have 2 local conversations")), 1);
}

TEST_F(ConversationEventsTest, ReactionsToTheUsersMessagesCountWhenTheyComeFromSomeoneElse)
{
    struct Case
    {
        const char *name;
        QString actor;
        QString author;
        int reactions;
    };
    // The rows share one store, so the numbers are a running total: the first row adds 1, the
    // user's own reaction and one to someone else's message add nothing.
    const Case cases[] = {
        { "someone on mine", "u-2", kCsMe, 1 },
        { "me on mine", kCsMe, kCsMe, 1 },
        { "me on someone's", kCsMe, "u-2", 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stack.server.push("message.reaction.updated",
            { { "applied", true }, { "actor_id", c.actor }, { "message_author_id", c.author },
                { "conversation_id", "c-1" }, { "message_msg_index", 42 } });
        EXPECT_EQ(store.conversations().first().reactionCount(), c.reactions);
        EXPECT_EQ(store.conversations().first().attentionCursorMsgIndex(), 42);
    }
}

TEST_F(ConversationEventsTest, AnUnreadableKeyFailsOnlyTheStoreThatReadsIt)
{
    Message::Fields mine;
    mine.id = QStringLiteral("m-5");
    mine.conversationId = QStringLiteral("c-1");
    mine.msgIndex = 5;
    mine.authorId = kCsMe;
    stack.messageRepository->page = { Message(std::move(mine)) };
    store.selectConversation(QStringLiteral("c-1"));
    auto load = startTask(stack.messages->loadMessages(QStringLiteral("c-1")));
    clock.settle();
    ASSERT_TRUE(stack.messages->getMessageById(QStringLiteral("m-5")));

    // The conversation store reads the actor, the message store does not.
    QJsonObject reaction { { "message_id", "m-5" }, { "conversation_id", "c-1" }, { "applied", true },
        { "actor_id", 5 }, { "message_author_id", kCsMe }, { "message_msg_index", 5 },
        { "reactions", QJsonArray { QJsonObject { { "reaction_key", "fire" }, { "count", 1 } } } } };
    // actor_id is a number here, not a string. The conversation store must then leave its count at
    // 0, while the message store still applies the reaction to the loaded m-5.
    stack.server.push("message.reaction.updated", reaction);
    EXPECT_EQ(stack.messages->getMessageById(QStringLiteral("m-5"))->reactions().size(), 1);
    EXPECT_EQ(store.conversations().first().reactionCount(), 0);

    reaction["actor_id"] = "u-2";
    stack.server.push("message.reaction.updated", reaction);
    EXPECT_EQ(store.conversations().first().reactionCount(), 1);
}

TEST_F(ConversationEventsTest, TheOpenThreadsUpdateCountsAsRead)
{
    stack.server.push("thread.pinned", { { "thread_id", "t-1" }, { "conversation_id", "c-1" }, { "unread_count", 3 } });
    stack.server.push("message.update",
        { { "conversation_id", "c-1" },
            { "thread", QJsonObject { { "thread_id", "t-1" }, { "unread_count", 4 }, { "reply_count", 9 } } } });
    EXPECT_EQ(store.getPinnedThreads(QStringLiteral("c-1")).first().unreadCount(), 4);
    // This counts threads with unread replies, not the replies: one thread with 4 unread gives 1.
    EXPECT_EQ(store.getThreadUnreadCount(QStringLiteral("c-1")), 1);
    EXPECT_TRUE(store.isKnownThreadConversation(QStringLiteral("t-1")));

    store.clearPinnedThreadUnread(QStringLiteral("t-1"));
    clock.settle();
    ASSERT_TRUE(events.last<ThreadUnreadClearedEvent>());
    EXPECT_TRUE(events.last<ThreadUnreadClearedEvent>()->remainingUnreadThreadIds.isEmpty());
    EXPECT_EQ(store.getThreadUnreadCount(QStringLiteral("c-1")), 0);
}

} // namespace
