// The conversation lists fed with the server's typed frames: which records
// each frame changes, and the change set it leaves for the views.

#include "core/events/event_bus.h"
#include "domain/stores/conversation_counters.h"
#include "domain/stores/conversation_lists.h"
#include "domain/stores/conversation_selection.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const QString kListsMe = QStringLiteral("u-me");
const QString kListsPeer = QStringLiteral("u-2");
const QString kListsSpace = QStringLiteral("s-1");

class ListsHost : public ConversationCounters::Host
{
public:
    std::optional<QString> currentUserId() const override { return kListsMe; }
    void readOutsideLists(const QString &) override { }
    void countersChanged() override { ++changes; }

    int changes = 0;
};

Conversation listsConversation(
    const QString &id, ConversationType type = ConversationType::chat, std::optional<VoiceRuntime> runtime = {})
{
    Conversation::Fields f;
    f.id = id;
    f.spaceId = kListsSpace;
    f.name = QStringLiteral("Name of ") + id;
    f.type = type;
    f.voiceRuntime = std::move(runtime);
    return Conversation(std::move(f));
}

DirectChat listsDirect(const QString &id, const QString &peer, int unread = 0, bool deleted = false)
{
    DirectChatCompanion::Fields companion;
    companion.id = peer;
    companion.nickname = QStringLiteral("nick-") + peer;
    companion.avatarUrl = QStringLiteral("a.png");
    companion.isDeleted = deleted;
    Message::Fields last;
    last.id = QStringLiteral("m-0");
    DirectChat::Fields f;
    f.id = id;
    f.spaceId = kListsSpace;
    f.companion = DirectChatCompanion(std::move(companion));
    f.unreadCount = unread;
    f.lastMessage = Message(std::move(last));
    return DirectChat(std::move(f));
}

// "message.new" as the router decodes it; `messageId` empty for a message that did not read.
server::MessageNew listsMessageFrame(const QString &conversationId, std::optional<qint64> msgIndex,
    std::optional<QString> authorId, const QString &messageId = QStringLiteral("m-7"),
    std::optional<QString> spaceId = kListsSpace)
{
    server::MessageNew frame;
    frame.conversationId = conversationId;
    frame.msgIndex = msgIndex;
    frame.spaceId = std::move(spaceId);
    frame.authorId = std::move(authorId);
    frame.wireMessage = QJsonObject();
    if (!messageId.isEmpty()) {
        Message::Fields f;
        f.id = messageId;
        f.conversationId = conversationId;
        frame.message = Message(std::move(f));
    }
    return frame;
}

// The change set as one line: per list the ids that came (+), went (-) or
// changed (~), sorted, then the aspects touched.
QString changesText(const ChangeSet &changes)
{
    const auto ids = [](const QSet<QString> &set, const QString &mark) {
        QStringList list(set.cbegin(), set.cend());
        list.sort();
        for (QString &id : list)
            id.prepend(mark);
        return list;
    };
    QStringList parts;
    const std::pair<ConversationLists::List, const char *> lists[] = { { ConversationLists::conversationList, "chats" },
        { ConversationLists::directChatList, "directs" }, { ConversationLists::voiceChannelList, "voice" } };
    for (const auto &[list, name] : lists) {
        const RowChanges &rows = changes.rows(list);
        const QStringList entries
            = ids(rows.insertedIds(), "+") + ids(rows.removedIds(), "-") + ids(rows.changedIds(), "~");
        if (!entries.isEmpty())
            parts << QString::fromLatin1(name) + QLatin1Char(' ') + entries.join(QLatin1Char(' '));
    }
    if (changes.touches(ChangeSet::Aspect::selection))
        parts << QStringLiteral("selection");
    if (changes.touches(ChangeSet::Aspect::counters))
        parts << QStringLiteral("counters");
    return parts.join(QStringLiteral("; "));
}

class ConversationListsTest : public ::testing::Test
{
protected:
    // Chats c-1 and c-2, direct chats d-1 (with u-2) and d-2 (with u-3), voice
    // channel v-1; `selectedId` selected, the main pane on it when asked.
    void reset(const QString &selectedId = QString(), bool paneActive = false, int directUnread = 0)
    {
        lists.setConversations({ listsConversation("c-1"), listsConversation("c-2") });
        lists.setDirectChats({ listsDirect("d-1", kListsPeer, directUnread), listsDirect("d-2", "u-3", 0, true) });
        lists.setVoiceChannels({ listsConversation("v-1", ConversationType::voice) });
        if (selectedId.startsWith(DirectChat::kPendingPrefix)) {
            Conversation::Fields pending;
            pending.id = selectedId;
            lists.select(Conversation(std::move(pending)));
        } else {
            lists.select(findSelected(selectedId));
        }
        selection.setConversationId(lists.selectedId());
        selection.setPaneActive(paneActive);
        lists.takeChanges();
        host.changes = 0;
    }

    std::optional<Conversation> findSelected(const QString &id) const
    {
        if (const int at = lists.conversationIndex(id); at >= 0)
            return lists.conversations().at(at);
        if (const int at = lists.directChatIndex(id); at >= 0)
            return lists.directChats().at(at).toConversation();
        return std::nullopt;
    }

    const DirectChat &direct(const QString &id) const { return lists.directChats().at(lists.directChatIndex(id)); }

    QStringList idsOf(const QList<Conversation> &list) const
    {
        QStringList ids;
        for (const Conversation &record : list)
            ids << record.id();
        return ids;
    }

    VirtualClock clock;
    EventBus bus;
    ConversationLists lists;
    ConversationSelection selection;
    ListsHost host;
    ConversationCounters counters { lists, selection, clock, bus, nullptr, host };
};

TEST_F(ConversationListsTest, ADirectChatTakesANewMessageAsItsNewestAndCountsIt)
{
    enum class Via { indexed, withoutIndex };
    struct Case
    {
        const char *name;
        QString selected;
        bool paneActive;
        int unreadBefore;
        Via via;
        server::MessageNew frame;
        bool held;
        int unread;
        QString newest;
        QString changes;
    };
    const Case cases[] = {
        { "with an index the counters count it", "", false, 0, Via::indexed, listsMessageFrame("d-1", 7, kListsPeer),
            true, 1, "m-7", "directs ~d-1; counters" },
        { "without an index the chat counts it itself", "", false, 2, Via::withoutIndex,
            listsMessageFrame("d-1", std::nullopt, kListsPeer), true, 3, "m-7", "directs ~d-1; counters" },
        { "my own is read", "", false, 2, Via::withoutIndex, listsMessageFrame("d-1", std::nullopt, kListsMe), true, 0,
            "m-7", "directs ~d-1; counters" },
        { "shown in the main pane it is read, the selected copy follows", "d-1", true, 2, Via::withoutIndex,
            listsMessageFrame("d-1", std::nullopt, kListsPeer), true, 0, "m-7", "directs ~d-1; selection; counters" },
        { "selected while the pane is elsewhere it counts", "d-1", false, 2, Via::withoutIndex,
            listsMessageFrame("d-1", std::nullopt, kListsPeer), true, 3, "m-7", "directs ~d-1; selection; counters" },
        { "the count stops at the limit", "", false, Conversation::kMaxCount, Via::withoutIndex,
            listsMessageFrame("d-1", std::nullopt, kListsPeer), true, Conversation::kMaxCount, "m-7",
            "directs ~d-1; counters" },
        { "a message that did not read leaves the newest as it was", "", false, 0, Via::withoutIndex,
            listsMessageFrame("d-1", std::nullopt, kListsPeer, QString()), true, 1, "m-0", "directs ~d-1; counters" },
        { "a chat no list holds", "", false, 0, Via::withoutIndex, listsMessageFrame("d-9", std::nullopt, kListsPeer),
            false, 0, "m-0", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.selected, c.paneActive, c.unreadBefore);
        const QString id = *c.frame.conversationId.read();
        bool held = false;
        if (c.via == Via::indexed) {
            held = counters.handleNewMessage(id, c.frame, static_cast<int>(*c.frame.msgIndex.read()))
                && lists.applyDirectChatMessage(id, c.frame.message);
        } else {
            held = counters.handleNewDirectMessage(id, c.frame);
        }
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(direct("d-1").unreadCount(), c.unread);
        ASSERT_TRUE(direct("d-1").lastMessage());
        EXPECT_EQ(direct("d-1").lastMessage()->id(), c.newest);
        EXPECT_EQ(changesText(lists.takeChanges()), c.changes);
        EXPECT_EQ(host.changes > 0, c.held);
    }
}

TEST_F(ConversationListsTest, AMessageOfAConversationNoListCountedMayMeanTheListsAreOutOfDate)
{
    struct Case
    {
        const char *name;
        QString selected;
        server::MessageNew frame;
        std::optional<QString> currentSpace;
        bool knownThread;
        bool reload;
    };
    const QString pending = DirectChat::kPendingPrefix + kListsPeer;
    const Case cases[] = {
        { "in the current space", "", listsMessageFrame("c-9", 3, "u-5"), kListsSpace, false, true },
        { "naming no space", "", listsMessageFrame("c-9", 3, "u-5", "m-7", std::nullopt), kListsSpace, false, true },
        { "in another space", "", listsMessageFrame("c-9", 3, "u-5", "m-7", "s-2"), kListsSpace, false, false },
        { "with no space open", "", listsMessageFrame("c-9", 3, "u-5"), std::nullopt, false, false },
        { "a thread's", "", listsMessageFrame("t-1", 3, "u-5"), kListsSpace, true, false },
        { "the placeholder's peer wrote", pending, listsMessageFrame("d-9", 1, kListsPeer, "m-7", "s-2"), kListsSpace,
            false, true },
        { "the user wrote while the placeholder is open", pending, listsMessageFrame("d-9", 1, kListsMe), kListsSpace,
            false, true },
        { "someone else wrote while the placeholder is open", pending, listsMessageFrame("c-9", 1, "u-5"), kListsSpace,
            false, false },
        { "no author while the placeholder is open", pending, listsMessageFrame("c-9", 1, std::nullopt), kListsSpace,
            false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.selected);
        EXPECT_EQ(lists.needsReloadFor(c.frame, kListsMe, c.currentSpace, c.knownThread), c.reload);
        EXPECT_TRUE(lists.takeChanges().isEmpty());
    }

    // An author of another kind fails the frame.
    reset(pending);
    server::MessageNew unreadable = listsMessageFrame("c-9", 1, std::nullopt);
    unreadable.authorId = server::Field<QString>::unreadable(std::make_exception_ptr(std::runtime_error("kind")));
    EXPECT_THROW(lists.needsReloadFor(unreadable, kListsMe, kListsSpace, false), std::runtime_error);
}

TEST_F(ConversationListsTest, ACreatedConversationGoesAtTheEndOfItsListOnce)
{
    using Kind = ConversationLists::CreatedOutcome::Kind;
    const auto created = [](const QString &id, ConversationType type, QString space = kListsSpace, bool direct = false,
                             bool withId = true) {
        server::ConversationCreated frame;
        frame.spaceId = space;
        frame.isDirect = direct;
        if (withId)
            frame.conversationId = id;
        frame.conversation = listsConversation(id, type);
        return frame;
    };
    struct Case
    {
        const char *name;
        server::ConversationCreated frame;
        std::optional<QString> currentSpace;
        Kind kind;
        QString changes;
        QStringList chats;
        QStringList voice;
    };
    const QStringList chatsBefore { "c-1", "c-2" };
    const QStringList voiceBefore { "v-1" };
    const Case cases[] = {
        { "a chat", created("c-9", ConversationType::chat), kListsSpace, Kind::conversation, "chats +c-9",
            { "c-1", "c-2", "c-9" }, voiceBefore },
        { "a channel held already", created("c-1", ConversationType::channel), kListsSpace, Kind::ignored, "",
            chatsBefore, voiceBefore },
        { "a voice channel", created("v-9", ConversationType::voice), kListsSpace, Kind::voiceChannel, "voice +v-9",
            chatsBefore, { "v-1", "v-9" } },
        { "a voice channel held already", created("v-1", ConversationType::voice), kListsSpace, Kind::ignored, "",
            chatsBefore, voiceBefore },
        { "a thread", created("t-1", ConversationType::thread), kListsSpace, Kind::ignored, "", chatsBefore,
            voiceBefore },
        { "a direct chat waits for a reload", created("d-9", ConversationType::chat, kListsSpace, true), kListsSpace,
            Kind::directChat, "", chatsBefore, voiceBefore },
        { "another space's", created("c-9", ConversationType::chat, "s-2"), kListsSpace, Kind::ignored, "", chatsBefore,
            voiceBefore },
        { "with no space open", created("c-9", ConversationType::chat), std::nullopt, Kind::ignored, "", chatsBefore,
            voiceBefore },
        { "without an id", created("c-9", ConversationType::chat, kListsSpace, false, false), kListsSpace,
            Kind::ignored, "", chatsBefore, voiceBefore },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const ConversationLists::CreatedOutcome outcome = lists.applyCreated(c.frame, c.currentSpace);
        EXPECT_EQ(outcome.kind, c.kind);
        if (c.kind == Kind::directChat) {
            EXPECT_EQ(outcome.spaceId, kListsSpace);
            EXPECT_EQ(outcome.conversationId, QStringLiteral("d-9"));
        }
        EXPECT_EQ(changesText(lists.takeChanges()), c.changes);
        EXPECT_EQ(idsOf(lists.conversations()), c.chats);
        EXPECT_EQ(idsOf(lists.voiceChannels()), c.voice);
    }
}

TEST_F(ConversationListsTest, ARenameLandsOnTheListHoldingTheId)
{
    using Kind = ConversationLists::RenameOutcome::Kind;
    const auto renamed = [](const QString &id, std::optional<QString> name = QStringLiteral("Новое")) {
        server::ConversationUpdated frame;
        frame.conversationId = id;
        frame.name = std::move(name);
        return frame;
    };
    struct Case
    {
        const char *name;
        QString selected;
        server::ConversationUpdated frame;
        Kind kind;
        QString changes;
    };
    const Case cases[] = {
        { "the selected chat, its selected copy too", "c-1", renamed("c-1"), Kind::conversation,
            "chats ~c-1; selection" },
        { "a voice channel", "", renamed("v-1"), Kind::voiceChannel, "voice ~v-1" },
        { "a direct chat's companion", "", renamed("d-2"), Kind::directChat, "directs ~d-2" },
        { "an id no list holds", "", renamed("c-9"), Kind::none, "" },
        { "no name", "", renamed("c-1", std::nullopt), Kind::none, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.selected);
        const ConversationLists::RenameOutcome outcome = lists.applyRename(c.frame);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(changesText(lists.takeChanges()), c.changes);
        if (c.kind == Kind::conversation || c.kind == Kind::voiceChannel) {
            ASSERT_TRUE(outcome.renamed);
            EXPECT_EQ(outcome.renamed->name(), QStringLiteral("Новое"));
        } else {
            EXPECT_FALSE(outcome.renamed);
        }
    }
    reset("c-1");
    lists.applyRename(renamed("c-1"));
    EXPECT_EQ(lists.selected()->name(), QStringLiteral("Новое"));
    // A companion's nickname changes; the account stays deleted, the avatar stays.
    lists.applyRename(renamed("d-2"));
    EXPECT_EQ(direct("d-2").companion().nickname(), QStringLiteral("Новое"));
    EXPECT_TRUE(direct("d-2").companion().isDeleted());
    EXPECT_EQ(direct("d-2").companion().avatarUrl(), QStringLiteral("a.png"));
}

TEST_F(ConversationListsTest, ADeletionLeavesEveryListAndTheSelectionMovesOn)
{
    struct Case
    {
        const char *name;
        QString selected;
        QString deleted;
        bool selectionMoved;
        QString selectedAfter;
        QString changes;
    };
    const Case cases[] = {
        { "the selected chat", "c-1", "c-1", true, "c-2", "chats -c-1; selection" },
        { "a direct chat not selected", "c-2", "d-1", false, "c-2", "directs -d-1" },
        { "a voice channel", "", "v-1", false, "", "voice -v-1" },
        { "an id no list holds", "c-2", "c-9", false, "c-2", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.selected);
        EXPECT_EQ(lists.applyDeleted(c.deleted), c.selectionMoved);
        EXPECT_EQ(
            lists.conversationIndex(c.deleted) + lists.directChatIndex(c.deleted) + lists.voiceChannelIndex(c.deleted),
            -3);
        // The first chat left takes the selection.
        EXPECT_EQ(lists.selectedId(), c.selectedAfter);
        EXPECT_EQ(changesText(lists.takeChanges()), c.changes);
    }

    // With no chat left the first direct chat is chosen, then nothing.
    reset("c-1");
    lists.applyDeleted("c-1");
    lists.applyDeleted("c-2");
    EXPECT_EQ(lists.selectedId(), QStringLiteral("d-1"));
    lists.applyDeleted("d-1");
    lists.applyDeleted("d-2");
    EXPECT_FALSE(lists.selected());
}

TEST_F(ConversationListsTest, AVoiceChannelsStateStandsUntilTheServerPassesItsStamp)
{
    const QDateTime stamp = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00.000Z"), Qt::ISODateWithMs);
    VoiceRuntime::Fields stamped;
    stamped.active = true;
    stamped.roomId = QStringLiteral("r-1");
    stamped.participantsCount = 2;
    stamped.localUpdatedAt = stamp;
    enum class Frame { runtime, presence };
    struct Case
    {
        const char *name;
        Frame frame;
        QString channel;
        qint64 serverOffsetMs; // of the server's time from the stamp
        bool changed;
        int participants;
        bool active;
    };
    const Case cases[] = {
        { "an end before the stamp", Frame::runtime, "v-1", -1, false, 2, true },
        { "an end after the stamp", Frame::runtime, "v-1", 1, true, 2, false },
        { "a count before the stamp", Frame::presence, "v-1", -1, false, 2, true },
        { "a count after the stamp", Frame::presence, "v-1", 1, true, 0, false },
        { "a channel no list holds", Frame::presence, "v-9", 1, false, 2, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lists.setVoiceChannels({ listsConversation("v-1", ConversationType::voice, VoiceRuntime(stamped)) });
        lists.takeChanges();
        const QDateTime serverNow = stamp.addMSecs(c.serverOffsetMs);
        VoicePresenceUpdatedEvent::Fields presence;
        presence.conversationId = c.channel;
        const bool changed = c.frame == Frame::runtime
            ? lists.applyVoiceRuntime(c.channel, false, std::nullopt, serverNow)
            : lists.applyVoicePresence(presence, serverNow);
        EXPECT_EQ(changed, c.changed);
        const VoiceRuntime &held = *lists.voiceChannels().first().voiceRuntime();
        EXPECT_EQ(held.active(), c.active);
        EXPECT_EQ(held.participantsCount(), c.participants);
        // What the server said now is this client's own: no stamp left.
        EXPECT_EQ(held.localUpdatedAt().has_value(), !c.changed);
        EXPECT_EQ(held.roomId(), c.changed && c.frame == Frame::presence ? std::nullopt : stamped.roomId);
        EXPECT_EQ(changesText(lists.takeChanges()), c.changed ? "voice ~v-1" : "");
    }
}

TEST_F(ConversationListsTest, AVoiceSnapshotWritesItsRoomsAndEndsTheRoomsItNoLongerHas)
{
    using Room = ConversationLists::VoiceSyncOutcome::Room;
    const QDateTime ts = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00.000Z"), Qt::ISODateWithMs);
    const auto runtime = [](bool active, std::optional<QDateTime> stamp) {
        VoiceRuntime::Fields f;
        f.active = active;
        f.participantsCount = active ? 1 : 0;
        f.localUpdatedAt = std::move(stamp);
        return VoiceRuntime(std::move(f));
    };
    // v-1 idle, v-2 running (stamped after the snapshot), v-3 and v-4 running.
    lists.setVoiceChannels({ listsConversation("v-1", ConversationType::voice, runtime(false, std::nullopt)),
        listsConversation("v-2", ConversationType::voice, runtime(true, ts.addSecs(1))),
        listsConversation("v-3", ConversationType::voice, runtime(true, ts.addSecs(-1))),
        listsConversation("v-4", ConversationType::voice, runtime(true, std::nullopt)) });
    lists.takeChanges();
    VoiceSyncSnapshot snapshot;
    snapshot.ts = ts;
    const auto room = [&](const QString &id, int participants) {
        VoiceRuntime::Fields f;
        f.active = true;
        f.participantsCount = participants;
        f.localUpdatedAt = ts;
        snapshot.activeRooms.append({ id, QStringLiteral("r-") + id, false, VoiceRuntime(std::move(f)) });
        snapshot.allActiveConversationIds.insert(id);
    };
    room("v-1", 3);
    room("v-9", 1);
    room("v-2", 5);
    room("v-4", 2);

    const ConversationLists::VoiceSyncOutcome outcome = lists.applyVoiceSync(kListsSpace, snapshot);
    EXPECT_EQ(outcome.rooms, (QList<Room> { Room::upserted, Room::missed, Room::stale, Room::upserted }));
    EXPECT_EQ(outcome.upserted, 2);
    EXPECT_EQ(outcome.missed, 1);
    EXPECT_EQ(outcome.stale, 1);
    EXPECT_EQ(outcome.flipped, 1);
    EXPECT_TRUE(outcome.changed());
    QStringList states;
    for (const Conversation &channel : lists.voiceChannels())
        states << QStringLiteral("%1:%2").arg(channel.id()).arg(channel.voiceRuntime()->participantsCount());
    EXPECT_EQ(states, (QStringList { "v-1:3", "v-2:1", "v-3:0", "v-4:2" }));
    EXPECT_FALSE(lists.voiceChannels().at(2).voiceRuntime()->active());
    EXPECT_EQ(changesText(lists.takeChanges()), "voice ~v-1 ~v-2 ~v-3 ~v-4");

    // Another space's snapshot writes nothing here.
    const ConversationLists::VoiceSyncOutcome elsewhere = lists.applyVoiceSync(QStringLiteral("s-2"), snapshot);
    EXPECT_FALSE(elsewhere.changed());
    EXPECT_EQ(elsewhere.missed, 4);
    EXPECT_TRUE(lists.takeChanges().isEmpty());
}

} // namespace
