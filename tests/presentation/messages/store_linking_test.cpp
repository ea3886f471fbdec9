// The main message store linked to the conversation store: direct chats
// created by the first send, refusals that reach the conversation list, and
// attention counters cleared from the message pane.

#include "messages_store_fixture.h"

#include "../conversation_store_fixture.h"

#include "domain/events/notification_events.h"
#include "domain/stores/conversation_counters.h"

namespace {

using namespace conversation_store_test;

const QString kPeer = QStringLiteral("u-7");
const QString kPendingChat = QStringLiteral("pending:u-7");

class StoreLinkingTest : public ConversationStoreTest
{
protected:
    void SetUp() override
    {
        repository.conversations = { chatRecord("c-1") };
        repository.directChats = { directRecord("d-1", "u-2") };
        loaded();
    }

    int messageCalls(const QString &operation, const QString &conversationId) const
    {
        int n = 0;
        for (const auto &call : messageRepository.calls) {
            n += call.operation == operation
                    && call.args.value(QStringLiteral("conversation_id")).toString() == conversationId
                ? 1
                : 0;
        }
        return n;
    }

    // Opens the placeholder chat with kPeer from a member row.
    void openPendingChat()
    {
        auto open = startTask(store.openDirectChatFromMember({}, kPeer, QStringLiteral("Вера"), kCsSpace));
        clock.advance(1000);
        ASSERT_TRUE(open.done());
        ASSERT_EQ(store.selectedConversationId(), kPendingChat);
        ASSERT_EQ(messages.currentConversationId(), kPendingChat);
    }

    MessagesProvider &messages = *stack.messages;
    FakeMessageRepository &messageRepository = *stack.messageRepository;
};

} // namespace

TEST_F(StoreLinkingTest, FirstSendToAPendingChatCreatesItSelectsItWithoutLoadingAndSendsThere)
{
    openPendingChat();
    repository.onCreate = [](const NewConversation &request) {
        Conversation::Fields f;
        f.id = QStringLiteral("d-new");
        f.spaceId = request.spaceId;
        f.name = request.name;
        return Conversation(std::move(f));
    };
    messageRepository.onSend = [](const QJsonObject &args) {
        return storeMessage(QStringLiteral("m-1"), 1, kCsMe, [&](Message::Fields &f) {
            f.conversationId = args.value(QStringLiteral("conversation_id")).toString();
            f.text = args.value(QStringLiteral("text")).toString();
        });
    };

    auto send = startTask(messages.sendMessage(kPendingChat, QStringLiteral("Привет")));
    clock.advance(1000);
    ASSERT_TRUE(send.done());
    EXPECT_TRUE(send.result());

    // Created on the server once, with the peer as the only member.
    ASSERT_EQ(repository.created.size(), 1);
    EXPECT_EQ(repository.created.first().memberIds, QStringList { kPeer });
    EXPECT_EQ(repository.created.first().spaceId, kCsSpace);
    // The placeholder gave way to the real chat, selected in both stores.
    QStringList chatIds;
    for (const DirectChat &chat : store.directChats())
        chatIds << chat.id();
    EXPECT_EQ(chatIds, (QStringList { "d-1", "d-new" }));
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("d-new"));
    EXPECT_EQ(messages.currentConversationId(), QStringLiteral("d-new"));
    // A chat made a moment ago has nothing to load; the send went into it.
    EXPECT_EQ(messageCalls(QStringLiteral("loadMessages"), QStringLiteral("d-new")), 0);
    EXPECT_EQ(messageCalls(QStringLiteral("sendMessage"), QStringLiteral("d-new")), 1);
    EXPECT_EQ(messageCalls(QStringLiteral("sendMessage"), kPendingChat), 0);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().first().id(), QStringLiteral("m-1"));
    EXPECT_EQ(messages.messages().first().text(), QStringLiteral("Привет"));
    EXPECT_FALSE(messages.actionError());
}

TEST_F(StoreLinkingTest, AFailedCreationShowsTheConversationStoresErrorAndSendsNothing)
{
    openPendingChat();
    repository.failingWrites.insert(QStringLiteral("create"));

    auto send = startTask(messages.sendMessage(kPendingChat, QStringLiteral("Привет")));
    clock.advance(1000);
    ASSERT_TRUE(send.done());
    EXPECT_FALSE(send.result());
    ASSERT_TRUE(store.createError());
    ASSERT_TRUE(messages.actionError());
    EXPECT_EQ(*messages.actionError(), *store.createError());
    EXPECT_EQ(*messages.actionError(), QStringLiteral("boom"));
    EXPECT_EQ(messageRepository.count(QStringLiteral("sendMessage")), 0);
    // Still the placeholder, ready for another try.
    EXPECT_EQ(store.selectedConversationId(), kPendingChat);
    EXPECT_TRUE(messages.messages().isEmpty());
}

TEST_F(StoreLinkingTest, ARecipientWhoDeletedTheAccountIsMarkedInTheConversationList)
{
    store.selectConversation(QStringLiteral("d-1"));
    clock.advance(1000);
    ASSERT_EQ(messages.currentConversationId(), QStringLiteral("d-1"));
    messageRepository.failures[QStringLiteral("sendMessage")]
        = std::make_exception_ptr(RecipientDeletedException(QStringLiteral("d-1")));

    auto send = startTask(messages.sendMessage(QStringLiteral("d-1"), QStringLiteral("Ты тут?")));
    clock.advance(1000);
    ASSERT_TRUE(send.done());
    EXPECT_FALSE(send.result());
    ASSERT_EQ(store.directChats().first().id(), QStringLiteral("d-1"));
    EXPECT_TRUE(store.directChats().first().companion().isDeleted());
    // The failed message stays, without a retry.
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages().first().systemData()->value(QStringLiteral("_retryDisabled")).toBool(), true);
}

TEST_F(StoreLinkingTest, TheMessagePaneClearsTheConversationsAttentionCounters)
{
    ConversationCounters &coordinator = store.counters();
    messageRepository.page = storePage(3, 57);
    // c-1 came up first with nothing in it; open it again to read the page.
    store.selectConversation(QStringLiteral("d-1"));
    store.selectConversation(QStringLiteral("c-1"));
    clock.advance(1000);
    ASSERT_EQ(messages.messages().size(), 3);
    ASSERT_FALSE(messages.isActive());
    // Past the protection that selecting started.
    clock.advance(ConversationCounters::kClearProtectionMs + 1);
    events.clear();
    const auto counters = [this] {
        const Conversation &chat = store.conversations().first();
        return QStringLiteral("%1/%2/%3")
            .arg(chat.replyCount())
            .arg(chat.reactionCount())
            .arg(chat.attentionCursorMsgIndex());
    };

    // Replies and a reaction arrive while the pane is in the background; the
    // pane shows the marker at the reacted message.
    coordinator.handleServerUnreadCounts(QStringLiteral("c-1"), 2, 0, 56);
    coordinator.handleReactionAttention(QStringLiteral("c-1"), 55);
    messages.handleIncomingReactionAttention(55);
    ASSERT_EQ(counters(), QStringLiteral("2/1/55"));

    // Seen for 1.5 s: cleared in the conversation list, told to the server once.
    messages.markAttentionSeen(QStringLiteral("m-55"));
    messages.markAttentionSeen(QStringLiteral("m-56"));
    clock.advance(MessagesProvider::kAttentionDwellMs - 1);
    EXPECT_EQ(counters(), QStringLiteral("2/1/55"));
    EXPECT_EQ(messageRepository.count(QStringLiteral("markAttentionSeen")), 0);
    clock.advance(1);
    clock.advance(1000);
    EXPECT_EQ(counters(), QStringLiteral("0/0/0"));
    EXPECT_EQ(messageCalls(QStringLiteral("markAttentionSeen"), QStringLiteral("c-1")), 1);
    EXPECT_EQ(events.count<AttentionSeenEvent>(), 1);
    EXPECT_EQ(messages.attentionCount(), 0);
    messages.markAttentionSeen(QStringLiteral("m-55"));
    clock.advance(5000);
    EXPECT_EQ(messageRepository.count(QStringLiteral("markAttentionSeen")), 1);

    // Coming to the foreground on the selected conversation clears what came meanwhile.
    coordinator.handleServerUnreadCounts(QStringLiteral("c-1"), 0, 3, 50);
    ASSERT_EQ(counters(), QStringLiteral("0/3/50"));
    messages.activate();
    clock.advance(1000);
    EXPECT_EQ(counters(), QStringLiteral("0/0/0"));
    EXPECT_EQ(messageCalls(QStringLiteral("markAttentionSeen"), QStringLiteral("c-1")), 2);
    EXPECT_EQ(events.count<AttentionSeenEvent>(), 2);
    // Active now: nothing left to clear, nothing sent.
    messages.deactivate();
    messages.activate();
    clock.advance(1000);
    EXPECT_EQ(messageRepository.count(QStringLiteral("markAttentionSeen")), 2);
}
