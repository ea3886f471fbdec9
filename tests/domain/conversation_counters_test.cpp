// The unread counters on the conversation lists, fed with the server's typed
// frames and a selection, without any holder or widget.

#include "core/events/event_bus.h"
#include "domain/events/message_events.h"
#include "domain/stores/conversation_counters.h"
#include "domain/stores/conversation_lists.h"
#include "domain/stores/conversation_selection.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kPeer = QStringLiteral("u-2");
const QString kChat = QStringLiteral("c-1");
const QString kDirect = QStringLiteral("d-1");

class RecordingHost : public ConversationCounters::Host
{
public:
    std::optional<QString> currentUserId() const override { return kMe; }
    void readOutsideLists(const QString &conversationId) override { readsOutside << conversationId; }
    void countersChanged() override { ++changes; }

    QStringList readsOutside;
    int changes = 0;
};

server::MessageNew messageFrame(const QString &conversationId, qint64 msgIndex, const QString &authorId,
    QStringList mentioned = {}, bool everyone = false)
{
    server::MessageNew frame;
    frame.conversationId = conversationId;
    frame.msgIndex = msgIndex;
    frame.authorId = authorId;
    frame.mentionedUserIds = std::move(mentioned);
    frame.mentionsEveryone = everyone;
    return frame;
}

server::ConversationRead readFrame(const QString &conversationId, const QString &readerId, qint64 lastReadIndex)
{
    server::ConversationRead frame;
    frame.conversationId = conversationId;
    frame.readerId = readerId;
    frame.lastReadIndex = lastReadIndex;
    return frame;
}

server::ConversationUnreadCounts countsFrame(
    const QString &conversationId, qint64 replies, qint64 reactions, qint64 cursor)
{
    server::ConversationUnreadCounts frame;
    frame.conversationId = conversationId;
    frame.replyCount = replies;
    frame.reactionCount = reactions;
    frame.attentionCursorMsgIndex = cursor;
    return frame;
}

server::MessageReactionUpdated reactionFrame(
    const QString &conversationId, bool applied, const QString &actorId, const QString &authorId, qint64 msgIndex)
{
    server::MessageReactionUpdated frame;
    frame.conversationId = conversationId;
    frame.applied = applied;
    frame.actorId = actorId;
    frame.messageAuthorId = authorId;
    frame.messageMsgIndex = msgIndex;
    return frame;
}

class ConversationCountersTest : public ::testing::Test
{
protected:
    using Step = std::function<void(ConversationCounters &)>;

    // A chat read up to 100 of 100 and a direct chat with nothing unread,
    // `kChat` selected when asked, the main pane on it when asked.
    void reset(bool selected, bool paneActive)
    {
        Conversation::Fields chat;
        chat.id = kChat;
        chat.name = QStringLiteral("Общий");
        chat.lastMessageIndex = 100;
        chat.lastReadIndex = 100;
        DirectChatCompanion::Fields companion;
        companion.id = kPeer;
        DirectChat::Fields direct;
        direct.id = kDirect;
        direct.companion = DirectChatCompanion(std::move(companion));
        lists.setConversations({ Conversation(std::move(chat)) });
        lists.setDirectChats({ DirectChat(std::move(direct)) });
        lists.select(selected ? std::optional<Conversation>(lists.conversations().first()) : std::nullopt);
        selection.setConversationId(lists.selectedId());
        selection.setPaneActive(paneActive);
        lists.takeChanges();
        host.changes = 0;
    }

    // unread/mentions/replies/reactions/cursor, then the direct chat's unread.
    QString countersText() const
    {
        const Conversation &chat = lists.conversations().first();
        return QStringLiteral("%1/%2/%3/%4/%5 d%6")
            .arg(chat.unreadCount())
            .arg(chat.mentionCount())
            .arg(chat.replyCount())
            .arg(chat.reactionCount())
            .arg(chat.attentionCursorMsgIndex())
            .arg(lists.directChats().first().unreadCount());
    }

    VirtualClock clock;
    EventBus bus;
    ConversationLists lists;
    ConversationSelection selection;
    RecordingHost host;
    ConversationCounters counters { lists, selection, clock, bus, nullptr, host };
};

TEST_F(ConversationCountersTest, FramesChangeTheCountersAndSayWhichRecordsChanged)
{
    struct Case
    {
        const char *name;
        bool selected;
        bool paneActive;
        std::vector<Step> frames;
        QString counters;
        QStringList changedChats; // rows of the conversation list
        QStringList changedDirects;
    };
    const auto message = [](server::MessageNew frame) {
        return Step([frame](ConversationCounters &c) {
            c.handleNewMessage(*frame.conversationId.read(), frame, static_cast<int>(*frame.msgIndex.read()));
        });
    };
    const auto read
        = [](server::ConversationRead frame) { return Step([frame](ConversationCounters &c) { c.applyRead(frame); }); };
    const auto counts = [](server::ConversationUnreadCounts frame) {
        return Step([frame](ConversationCounters &c) { c.applyUnreadCounts(frame); });
    };
    const auto reaction = [](server::MessageReactionUpdated frame) {
        return Step([frame](ConversationCounters &c) { c.applyReaction(frame); });
    };
    const auto mentionRead = [](const QString &conversationId) {
        return Step([conversationId](ConversationCounters &c) {
            c.handleMentionRead(MentionReadEvent { QStringLiteral("m-1"), conversationId });
        });
    };
    const QStringList none;
    const QStringList chat { kChat };
    const QStringList direct { kDirect };
    const Case cases[] = {
        { "a message from someone counts, with its mention", false, false,
            { message(messageFrame(kChat, 120, kPeer, { kMe })) }, "20/1/0/0/0 d0", chat, none },
        { "a mention of everyone counts too", false, false, { message(messageFrame(kChat, 101, kPeer, {}, true)) },
            "1/1/0/0/0 d0", chat, none },
        { "my own message is read", false, false, { message(messageFrame(kChat, 120, kMe, { kMe })) }, "0/0/0/0/0 d0",
            chat, none },
        { "shown in the main pane it is read", true, true, { message(messageFrame(kChat, 120, kPeer, { kMe })) },
            "0/1/0/0/0 d0", chat, none },
        { "selected while the pane is elsewhere it counts", true, false, { message(messageFrame(kChat, 120, kPeer)) },
            "20/0/0/0/0 d0", chat, none },
        { "a direct chat counts one by one", false, false,
            { message(messageFrame(kDirect, 7, kPeer)), message(messageFrame(kDirect, 8, kPeer)) }, "0/0/0/0/0 d2",
            none, direct },
        { "my read on another device", false, false,
            { message(messageFrame(kChat, 120, kPeer, { kMe })), read(readFrame(kChat, kMe, 115)) }, "5/1/0/0/0 d0",
            chat, none },
        { "a read to the end drops the mentions", false, false,
            { message(messageFrame(kChat, 120, kPeer, { kMe })), read(readFrame(kChat, kMe, 120)) }, "0/0/0/0/0 d0",
            chat, none },
        { "someone else's read changes nothing", false, false, { read(readFrame(kChat, kPeer, 100)) }, "0/0/0/0/0 d0",
            none, none },
        { "a read of an older position changes nothing", false, false, { read(readFrame(kChat, kMe, 90)) },
            "0/0/0/0/0 d0", none, none },
        { "a read mention", false, false, { message(messageFrame(kChat, 120, kPeer, { kMe })), mentionRead(kChat) },
            "20/0/0/0/0 d0", chat, none },
        { "the server's counts", false, false, { counts(countsFrame(kChat, 2, 1, 56)) }, "0/0/2/1/56 d0", chat, none },
        { "the server's counts past the limits", false, false, { counts(countsFrame(kChat, 20000, -3, 56)) },
            "0/0/9999/0/56 d0", chat, none },
        { "no counts clear the cursor", false, false,
            { counts(countsFrame(kChat, 2, 1, 56)), counts(countsFrame(kChat, 0, 0, 56)) }, "0/0/0/0/0 d0", chat,
            none },
        { "the server's counts for the shown conversation wait", true, true, { counts(countsFrame(kChat, 2, 1, 56)) },
            "0/0/0/0/0 d0", none, none },
        { "a reaction to my message", false, false, { reaction(reactionFrame(kChat, true, kPeer, kMe, 55)) },
            "0/0/0/1/55 d0", chat, none },
        { "the earliest reacted message keeps the cursor", false, false,
            { reaction(reactionFrame(kChat, true, kPeer, kMe, 55)),
                reaction(reactionFrame(kChat, true, kPeer, kMe, 60)) },
            "0/0/0/2/55 d0", chat, none },
        { "a reaction taken back", false, false,
            { reaction(reactionFrame(kChat, true, kPeer, kMe, 55)),
                reaction(reactionFrame(kChat, false, kPeer, kMe, 55)) },
            "0/0/0/0/0 d0", chat, none },
        { "my own reaction is not attention", false, false, { reaction(reactionFrame(kChat, true, kMe, kMe, 55)) },
            "0/0/0/0/0 d0", none, none },
        { "a reaction to someone else's message", false, false,
            { reaction(reactionFrame(kChat, true, kPeer, QStringLiteral("u-3"), 55)) }, "0/0/0/0/0 d0", none, none },
        { "a reaction in the shown conversation is the pane's", true, true,
            { reaction(reactionFrame(kChat, true, kPeer, kMe, 55)) }, "0/0/0/0/0 d0", none, none },
        { "a reaction in a direct chat", false, false, { reaction(reactionFrame(kDirect, true, kPeer, kMe, 4)) },
            "0/0/0/0/0 d0", none, direct },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.selected, c.paneActive);
        for (const Step &frame : c.frames)
            frame(counters);
        EXPECT_EQ(countersText(), c.counters);
        const ChangeSet changes = lists.takeChanges();
        EXPECT_EQ(QStringList(changes.rows(ConversationLists::conversationList).changedIds().values()), c.changedChats);
        EXPECT_EQ(QStringList(changes.rows(ConversationLists::directChatList).changedIds().values()), c.changedDirects);
        const bool changed = !c.changedChats.isEmpty() || !c.changedDirects.isEmpty();
        EXPECT_EQ(changes.touches(ChangeSet::Aspect::counters), changed);
        EXPECT_EQ(host.changes > 0, changed);
    }
}

TEST_F(ConversationCountersTest, TheReactionRouteSaysWhetherTheMainPaneTakesIt)
{
    struct Case
    {
        const char *name;
        bool paneActive;
        server::MessageReactionUpdated frame;
        ConversationCounters::ReactionRoute route;
        bool applied;
        int msgIndex;
    };
    using Route = ConversationCounters::ReactionRoute;
    const Case cases[] = {
        { "counted in the list", false, reactionFrame(kChat, true, kPeer, kMe, 55), Route::counted, true, 55 },
        { "for the pane", true, reactionFrame(kChat, false, kPeer, kMe, 55), Route::mainPane, false, 55 },
        { "an index past the limit", true, reactionFrame(kChat, true, kPeer, kMe, -4), Route::mainPane, true, 0 },
        { "mine", true, reactionFrame(kChat, true, kMe, kMe, 55), Route::ignored, false, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset(true, c.paneActive);
        const ConversationCounters::ReactionOutcome outcome = counters.applyReaction(c.frame);
        EXPECT_EQ(outcome.route, c.route);
        EXPECT_EQ(outcome.applied, c.applied);
        EXPECT_EQ(outcome.msgIndex, c.msgIndex);
    }
}

TEST_F(ConversationCountersTest, SelectingClearsAndHoldsOffTheServersCountsForFiveSeconds)
{
    reset(false, false);
    counters.applyUnreadCounts(countsFrame(kChat, 2, 1, 56));
    counters.handleNewMessage(kChat, messageFrame(kChat, 120, kPeer, { kMe }), 120);
    lists.takeChanges();

    const CounterClearResult cleared = counters.clearAllCounters(kChat);
    EXPECT_EQ(cleared.attentionCount, 3);
    EXPECT_EQ(cleared.attentionCursorMsgIndex, 56);
    EXPECT_TRUE(cleared.attentionCleared);
    // The attention cursor keeps the read position where it was.
    EXPECT_EQ(countersText(), QStringLiteral("0/0/0/0/0 d0"));
    EXPECT_EQ(lists.conversations().first().lastReadIndex(), 100);
    EXPECT_TRUE(lists.takeChanges().touches(ChangeSet::Aspect::counters));

    // Counts the server made before it saw the clear.
    counters.applyUnreadCounts(countsFrame(kChat, 2, 1, 56));
    clock.advance(ConversationCounters::kClearProtectionMs - 1);
    counters.applyUnreadCounts(countsFrame(kChat, 2, 1, 56));
    EXPECT_EQ(countersText(), QStringLiteral("0/0/0/0/0 d0"));
    EXPECT_TRUE(lists.takeChanges().rows(ConversationLists::conversationList).isEmpty());
    clock.advance(1);
    counters.applyUnreadCounts(countsFrame(kChat, 2, 1, 56));
    EXPECT_EQ(countersText(), QStringLiteral("0/0/2/1/56 d0"));
}

TEST_F(ConversationCountersTest, ThePaneShownAgainClearsTheAttentionOfTheSelectedConversation)
{
    reset(true, false);
    counters.applyUnreadCounts(countsFrame(kChat, 2, 1, 56));
    lists.takeChanges();
    // Nothing while the pane shows something else.
    counters.clearCountersIfActive();
    EXPECT_EQ(countersText(), QStringLiteral("0/0/2/1/56 d0"));

    selection.setPaneActive(true);
    counters.clearCountersIfActive();
    EXPECT_EQ(countersText(), QStringLiteral("0/0/0/0/0 d0"));
    const ChangeSet changes = lists.takeChanges();
    EXPECT_EQ(changes.rows(ConversationLists::conversationList).changedIds(), QSet<QString> { kChat });
    EXPECT_TRUE(changes.touches(ChangeSet::Aspect::counters));
}

TEST_F(ConversationCountersTest, AReadOutsideTheListsGoesToTheHost)
{
    reset(false, false);
    counters.applyRead(readFrame(QStringLiteral("t-9"), kMe, 3));
    EXPECT_EQ(host.readsOutside, QStringList { QStringLiteral("t-9") });
    EXPECT_TRUE(lists.takeChanges().isEmpty());
}

} // namespace
