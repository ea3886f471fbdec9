#include "conversation_store_fixture.h"

#include "domain/events/message_events.h"
#include "domain/events/notification_events.h"
#include "domain/stores/conversation_counters.h"

namespace {

using namespace conversation_store_test;

// A new message as the counters read it: its author and whom it mentions.
server::MessageNew counted(const QString &authorId, QStringList mentioned = {}, bool everyone = false)
{
    server::MessageNew message;
    message.authorId = authorId;
    message.mentionedUserIds = std::move(mentioned);
    message.mentionsEveryone = everyone;
    return message;
}

class ConversationCountersTest : public ConversationStoreTest
{
protected:
    void SetUp() override
    {
        repository.delayMs = 0;
        repository.conversations = { chatRecord("c-0"), chatRecord("c-1", [](Conversation::Fields &f) {
                                        f.lastMessageIndex = 100;
                                        f.lastReadIndex = 100;
                                    }) };
        repository.directChats = { directRecord("d-1", "u-2") };
        loaded();
        coordinator = &store.counters();
        events.clear();
    }
    const Conversation &chat() const { return store.conversations().at(1); }
    ConversationCounters *coordinator = nullptr;
};

TEST_F(ConversationCountersTest, NewMessagesCountFromTheReadPosition)
{
    struct Case
    {
        const char *name;
        server::MessageNew message;
        int index;
        int unread;
        int lastRead;
        int mentions;
    };
    const Case cases[] = {
        { "from someone", counted("u-2"), 120, 20, 100, 0 },
        { "far ahead", counted("u-2"), 20100, 9999, 100, 0 },
        { "mine", counted(kCsMe), 121, 0, 121, 0 },
        { "mentions all", counted("u-2", {}, true), 130, 30, 100, 1 },
        { "I mention myself", counted(kCsMe, { kCsMe }), 131, 0, 131, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto reset = startTask(store.loadConversations(kCsSpace, true));
        clock.settle();
        ASSERT_TRUE(coordinator->handleNewMessage(QStringLiteral("c-1"), c.message, c.index));
        EXPECT_EQ(chat().unreadCount(), c.unread);
        EXPECT_EQ(chat().lastReadIndex(), c.lastRead);
        EXPECT_EQ(chat().mentionCount(), c.mentions);
        EXPECT_EQ(chat().lastMessageIndex(), c.index);
    }
    EXPECT_FALSE(coordinator->handleNewMessage(QStringLiteral("nowhere"), {}, 1));
    // A direct chat's count has no upper bound of its own.
    for (int i = 0; i < 10000; ++i)
        coordinator->handleNewMessage(QStringLiteral("d-1"), counted("u-2"), i);
    EXPECT_EQ(store.directChats().first().unreadCount(), 10000);
}

TEST_F(ConversationCountersTest, ReadsAndServerCountsWithTheFiveSecondClearProtection)
{
    coordinator->handleNewMessage(QStringLiteral("c-1"), counted("u-2", { kCsMe }), 120);
    coordinator->handleMessageRead(MessageReadEvent(QStringLiteral("c-1"), 90));
    EXPECT_EQ(chat().unreadCount(), 20);
    coordinator->handleMessageRead(MessageReadEvent(QStringLiteral("c-1"), 110));
    EXPECT_EQ(chat().mentionCount(), 1);
    coordinator->handleMessageRead(MessageReadEvent(QStringLiteral("c-1"), 120));
    EXPECT_EQ(chat().unreadCount(), 0);
    EXPECT_EQ(chat().mentionCount(), 0);

    coordinator->handleServerUnreadCounts(QStringLiteral("c-1"), 3, 0, 75);
    coordinator->handleServerUnreadCounts(QStringLiteral("c-1"), 3, 0, 0);
    EXPECT_EQ(chat().attentionCursorMsgIndex(), 75);

    const CounterClearResult cleared = coordinator->clearAllCounters(QStringLiteral("c-1"));
    EXPECT_EQ(cleared.attentionCount, 3);
    EXPECT_EQ(cleared.attentionCursorMsgIndex, 75);
    EXPECT_TRUE(cleared.attentionCleared);
    EXPECT_EQ(chat().replyCount(), 0);
    clock.settle();
    EXPECT_EQ(events.count<AttentionSeenEvent>(), 1);
    EXPECT_EQ(stack.messageRepository->count(QStringLiteral("markAttentionSeen")), 1);

    clock.advance(4900);
    coordinator->handleServerUnreadCounts(QStringLiteral("c-1"), 2, 0, 80);
    EXPECT_EQ(chat().replyCount(), 0);
    clock.advance(100);
    coordinator->handleServerUnreadCounts(QStringLiteral("c-1"), 2, 0, 80);
    EXPECT_EQ(chat().replyCount(), 2);

    // An unknown id still starts its protection.
    const CounterClearResult unknown = coordinator->clearAllCounters(QStringLiteral("nowhere"));
    EXPECT_FALSE(unknown.attentionCleared);
}

TEST_F(ConversationCountersTest, ReactionCursorsAndRemoval)
{
    coordinator->handleReactionAttention(QStringLiteral("c-1"), 50);
    coordinator->handleReactionAttention(QStringLiteral("c-1"), 40);
    EXPECT_EQ(chat().attentionCursorMsgIndex(), 40);
    coordinator->handleReactionAttention(QStringLiteral("c-1"), 60);
    EXPECT_EQ(chat().attentionCursorMsgIndex(), 40);
    EXPECT_EQ(chat().reactionCount(), 3);
    for (int i = 0; i < 3; ++i)
        coordinator->handleReactionRemoval(QStringLiteral("c-1"));
    EXPECT_EQ(chat().reactionCount(), 0);
    EXPECT_EQ(chat().attentionCursorMsgIndex(), 0);
}

TEST_F(ConversationCountersTest, SelectingClearsTheCountersAndOpensAtTheAttention)
{
    coordinator->handleNewMessage(QStringLiteral("c-1"), counted("u-2"), 130);
    coordinator->handleServerUnreadCounts(QStringLiteral("c-1"), 2, 0, 57);
    store.selectConversation(QStringLiteral("c-1"), false);
    EXPECT_EQ(stack.messages->currentConversationId(), QStringLiteral("c-1"));
    EXPECT_EQ(store.selectedConversation()->unreadCount(), 0);
    EXPECT_EQ(store.selectedConversation()->lastReadIndex(), 100);

    // A direct chat with attention and no wish to load: the message store is not told.
    coordinator->handleServerUnreadCounts(QStringLiteral("d-1"), 1, 0, 9);
    store.selectConversation(QStringLiteral("d-1"), false);
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("d-1"));
    EXPECT_EQ(stack.messages->currentConversationId(), QStringLiteral("c-1"));

    // A reload within 5 s does not bring the attention back.
    repository.directChats = { directRecord("d-1", "u-2").copyWith({ .replyCount = 4 }) };
    auto reload = startTask(store.loadConversations(kCsSpace, true));
    clock.settle();
    EXPECT_EQ(store.directChats().first().replyCount(), 0);
}

} // namespace
