// Server frames through the real router into both stores, and the change
// sets the stores deliver: which rows each frame inserts, removes and
// changes, and whether it moves the counters. No widgets.

#include "conversation_store_stack.h"
#include "fake_session.h"
#include "task_probe.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <functional>

namespace {

// Tells the user's own actions from those of others: a read by this id lowers the unread count of
// a chat, while a read by somebody else changes message rows.
const QString kSetsMe = QStringLiteral("u-me");
const QString kSetsSpace = QStringLiteral("s-1");

QJsonObject setsFrame(const QString &type, const QJsonObject &payload)
{
    return serverFrame(type, payload);
}

// Always belongs to "c-1" and, unless told otherwise, comes from somebody other than the signed-in
// user.
Message setsMessage(const QString &id, int index, const QString &author = QStringLiteral("u-bob"))
{
    Message::Fields f;
    f.id = id;
    f.conversationId = QStringLiteral("c-1");
    f.msgIndex = index;
    f.authorId = author;
    f.authorName = author;
    f.text = QStringLiteral("text of ") + id;
    f.status = MessageStatus::sent;
    return Message(std::move(f));
}

QJsonObject setsNewMessage(const QString &conversation, const QString &id, int index, const QString &author)
{
    // Takes the fields of a standard message and moves them to the given conversation. The id and
    // index stand both beside the message and inside it, so both places are filled from the same
    // arguments and cannot disagree.
    Message::Fields f = setsMessage(id, index, author).fields();
    f.conversationId = conversation;
    return setsFrame("message.new",
        { { "conversation_id", conversation }, { "msg_index", index }, { "space_id", kSetsSpace },
            { "message", Message(std::move(f)).toJson() } });
}

// QSet has no defined order, so the ids are sorted before comparison. The order is that of text,
// so expected lists have to follow it too: "m-10" would come before "m-2".
QStringList setsSorted(const QSet<QString> &ids)
{
    QStringList list(ids.cbegin(), ids.cend());
    list.sort();
    return list;
}

// Both stores over the shared fakes, signed in, the space loaded: chats
// "c-1" (open, messages m-1..m-5, m-4 the user's own) and "c-2" (seven
// unread), direct chat "d-1" with "u-ann". The message store is not active.
class SetsStores
{
public:
    // The order counts: signing in yields the provider the stack is built on, and the repositories
    // must hold their data before the load reads it. The change signals are connected last, so the
    // rows of the first load are not collected.
    SetsStores()
    {
        AuthProvider &auth = session.signedInAs(User(kSetsMe, "me", "me@example.com", true));
        stack = std::make_unique<ConversationStoreStack>(session.bus, &auth);
        stack->repository->delayMs = 0;
        // Unread is last message minus last read: 5 - 5 = 0 for "c-1" and 9 - 2 = 7 for "c-2".
        stack->repository->conversations = { chat("c-1", 5, 5), chat("c-2", 9, 2) };
        DirectChatCompanion::Fields companion;
        companion.id = QStringLiteral("u-ann");
        companion.nickname = QStringLiteral("Ann");
        DirectChat::Fields direct;
        direct.id = QStringLiteral("d-1");
        direct.spaceId = kSetsSpace;
        direct.companion = DirectChatCompanion(std::move(companion));
        stack->repository->directChats = { DirectChat(std::move(direct)) };
        // The page lists the newest message first.
        stack->messageRepository->page = { setsMessage("m-5", 5), setsMessage("m-4", 4, kSetsMe), setsMessage("m-3", 3),
            setsMessage("m-2", 2), setsMessage("m-1", 1) };
        auto load = startTask(stack->store->loadConversations(kSetsSpace));
        session.clock.advance(1000);
        // Merging adds up all deliveries, so a test sees the total effect of its frames however
        // many signals carried it.
        QObject::connect(stack->messages.get(), &MessagesProvider::changesReady,
            [this](const ChangeSet &changes) { messageChanges.merge(changes); });
        QObject::connect(stack->store.get(), &ConversationsProvider::changesReady,
            [this](const ChangeSet &changes) { conversationChanges.merge(changes); });
    }

    static Conversation chat(const QString &id, int lastMessage, int lastRead)
    {
        Conversation::Fields f;
        f.id = id;
        f.spaceId = kSetsSpace;
        f.name = QStringLiteral("Chat ") + id;
        f.lastMessageIndex = lastMessage;
        f.lastReadIndex = lastRead;
        f.unreadCount = lastMessage - lastRead;
        return Conversation(std::move(f));
    }

    // Declared before the stack, which uses its bus and sign-in state and therefore has to be
    // destroyed first.
    SessionStack session;
    std::unique_ptr<ConversationStoreStack> stack;
    ChangeSet messageChanges;
    ChangeSet conversationChanges;
};

} // namespace

TEST(StoreChangeSetsTest, RecordedFramesGiveTheRowsAndCountersTheyChange)
{
    using L = ConversationLists;
    // Another member reacts to a message of the user's own, which is why the conversation row and
    // the counters change along with the message row.
    const auto reaction = [](const QString &id, int index, bool applied) {
        return setsFrame("message.reaction.updated",
            { { "message_id", id }, { "conversation_id", "c-1" },
                { "reactions",
                    QJsonArray {
                        QJsonObject { { "reaction_key", "fire" }, { "reaction_value", "🔥" }, { "count", 1 } } } },
                { "applied", applied }, { "actor_id", "u-ann" }, { "message_author_id", kSetsMe },
                { "message_msg_index", index } });
    };
    // The conversation is a parameter so that an edit can name "m-3", an id held in the open chat,
    // while belonging to "c-2". Such an edit must not touch the open chat's row.
    const auto edit = [](const QString &conversation, const QString &id) {
        return setsFrame(
            "message.edited", { { "message_id", id }, { "conversation_id", conversation }, { "text", "new" } });
    };
    // The columns list exact sets, so an empty one asserts that no such row was reported.
    struct Case
    {
        const char *name;
        QList<QJsonObject> frames;
        // The message store's rows.
        QStringList inserted;
        QStringList removed;
        QStringList changed;
        // The conversation store's rows: chats and channels, direct chats.
        QStringList conversationsInserted;
        QStringList conversationsRemoved;
        QStringList conversationsChanged;
        QStringList directChatsChanged;
        bool counters;
    };
    // An insert followed by an edit of the same row within one turn stays an insert: "m-6" is in
    // the inserted set and not in the changed one. A deleted message counts as changed because its
    // row remains. A read up to index 3 changes m-1 to m-3 and leaves m-4 and m-5 alone. The
    // counters move with new messages, the reaction and the user's own read, but not with a
    // renamed, created or deleted chat.
    const std::vector<Case> cases {
        { "a new message in the open chat", { setsNewMessage("c-1", "m-6", 6, "u-bob") }, { "m-6" }, {}, {}, {}, {},
            { "c-1" }, {}, true },
        { "a new message in another chat", { setsNewMessage("c-2", "x-10", 10, "u-bob") }, {}, {}, {}, {}, {},
            { "c-2" }, {}, true },
        { "a new message in the direct chat", { setsNewMessage("d-1", "y-3", 3, "u-ann") }, {}, {}, {}, {}, {}, {},
            { "d-1" }, true },
        { "two new messages and an edit of the first, in one turn",
            { setsNewMessage("c-1", "m-6", 6, "u-bob"), setsNewMessage("c-1", "m-7", 7, "u-bob"), edit("c-1", "m-6") },
            { "m-6", "m-7" }, {}, {}, {}, {}, { "c-1" }, {}, true },
        { "an edit", { edit("c-1", "m-3") }, {}, {}, { "m-3" }, {}, {}, {}, {}, false },
        { "an edit in a chat that is not open", { edit("c-2", "m-3") }, {}, {}, {}, {}, {}, {}, {}, false },
        { "a deletion keeps the row",
            { setsFrame("message.deleted", { { "message_id", "m-2" }, { "conversation_id", "c-1" } }) }, {}, {},
            { "m-2" }, {}, {}, {}, {}, false },
        { "a reaction to the user's message", { reaction("m-4", 4, true) }, {}, {}, { "m-4" }, {}, {}, { "c-1" }, {},
            true },
        { "a read by another member up to m-3",
            { setsFrame("conversation.read",
                { { "conversation_id", "c-1" }, { "reader_id", "u-ann" }, { "last_read_index", 3 } }) },
            {}, {}, { "m-1", "m-2", "m-3" }, {}, {}, {}, {}, false },
        { "the user's read on another device",
            { setsFrame("conversation.read",
                { { "conversation_id", "c-2" }, { "reader_id", kSetsMe }, { "last_read_index", 9 } }) },
            {}, {}, {}, {}, {}, { "c-2" }, {}, true },
        { "a thread created on m-1",
            { setsFrame("thread.created", { { "root_message_id", "m-1" }, { "thread_id", "t-1" }, { "title", "T" } }) },
            {}, {}, { "m-1" }, {}, {}, {}, {}, false },
        { "a chat renamed",
            { setsFrame("conversation.updated", { { "conversation_id", "c-2" }, { "name", "Renamed" } }) }, {}, {}, {},
            {}, {}, { "c-2" }, {}, false },
        { "a chat created",
            { setsFrame("conversation.created",
                { { "conversation_id", "c-3" }, { "space_id", kSetsSpace }, { "name", "New" }, { "type", "chat" } }) },
            {}, {}, {}, { "c-3" }, {}, {}, {}, false },
        { "a chat deleted",
            { setsFrame("conversation.deleted", { { "conversation_id", "c-2" }, { "space_id", kSetsSpace } }) }, {}, {},
            {}, {}, { "c-2" }, {}, {}, false },
        { "a type nobody reads", { setsFrame("message.unheard_of", { { "conversation_id", "c-1" } }) }, {}, {}, {}, {},
            {}, {}, {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New stores for each case, so no frame builds on the rows left by the one before.
        SetsStores stores;
        ASSERT_EQ(stores.stack->messages->messages().size(), 5);
        // Drops whatever was collected before the frames, so the sets below describe only their
        // effect.
        stores.messageChanges.clear();
        stores.conversationChanges.clear();
        for (const QJsonObject &f : c.frames)
            stores.stack->server.push(f);
        // All frames of a case are pushed before the clock runs, which makes them one turn;
        // settling lets the stores deliver their gathered changes.
        stores.session.clock.settle();

        const RowChanges &messages = stores.messageChanges.rows();
        EXPECT_EQ(setsSorted(messages.insertedIds()), c.inserted);
        EXPECT_EQ(setsSorted(messages.removedIds()), c.removed);
        EXPECT_EQ(setsSorted(messages.changedIds()), c.changed);
        // The stores have to name the rows they touched; announcing a reset of the whole list is
        // not accepted for any of these frames.
        EXPECT_FALSE(messages.isReset());
        const ChangeSet &lists = stores.conversationChanges;
        EXPECT_EQ(setsSorted(lists.rows(L::conversationList).insertedIds()), c.conversationsInserted);
        EXPECT_EQ(setsSorted(lists.rows(L::conversationList).removedIds()), c.conversationsRemoved);
        EXPECT_EQ(setsSorted(lists.rows(L::conversationList).changedIds()), c.conversationsChanged);
        EXPECT_EQ(setsSorted(lists.rows(L::directChatList).changedIds()), c.directChatsChanged);
        // Holds for every case, so it is checked here instead of having a column of its own: no
        // frame adds a direct chat or touches the voice channels.
        EXPECT_TRUE(lists.rows(L::directChatList).insertedIds().isEmpty());
        EXPECT_TRUE(lists.rows(L::voiceChannelList).isEmpty());
        EXPECT_EQ(lists.touches(ChangeSet::Aspect::counters), c.counters);
    }
}
