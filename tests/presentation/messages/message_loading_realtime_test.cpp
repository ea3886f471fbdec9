/*
 * Checks how the message list is filled and kept current: by pages, by the catch-up that a sync
 * event starts, and by single events from the server. A test opens a conversation on a page it
 * supplies, sets the next reply, delay or failure in the fake repository, lets the clock run where
 * needed and reads the list back, newest first. The catch-up cases also depend on the order in
 * which the watermark is set and the run begun. Events that must change a held message are tested
 * beside ones that must leave it alone. Both test names stand for the same fixture and merely
 * group the tests.
 */
#include "messages_store_fixture.h"

#include "domain/events/bot_message_events.h"
#include "domain/events/file_upload_events.h"
#include "domain/events/profile_events.h"

#include <QJsonDocument>

namespace {

using LoadingTest = MessagesStoreTest;
using RealtimeTest = MessagesStoreTest;

TEST_F(LoadingTest, PageSizesDecideWhetherMoreMayExist)
{
    struct Case
    {
        const char *name;
        int newest; // size of the newest page
        // Empty when the case asks for no older page, as with the page around an index below.
        std::optional<int> older; // size of an older page, when one is asked for
        std::optional<int> around;
        bool hasMore;
    };
    // A page of 50 is full, so more may exist, while 49 means the end was reached. An empty older
    // page also ends it. A short page around an index says nothing of the kind, and the earlier
    // answer stands.
    const std::vector<Case> cases {
        { "newest page of 50", 50, std::nullopt, std::nullopt, true },
        { "newest page of 49", 49, std::nullopt, std::nullopt, false },
        { "empty older page", 50, 0, std::nullopt, false },
        { "short page around an index", 50, std::nullopt, 3, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSelectedConversation(std::nullopt);
        // The page runs from index 100 down, so 50 messages end at 51. That is why the older load
        // below asks from 51 and is answered with 50 and down.
        open(storePage(c.newest, 100));
        if (c.older) {
            repo->page = storePage(*c.older, 50);
            auto older = startTask(store->loadMessages("c-1", 51));
            clock.settle();
        }
        if (c.around) {
            // Three messages from 12 down are 12, 11 and 10, the surroundings of the requested 11.
            repo->page = storePage(*c.around, 12);
            auto around = startTask(store->loadMessagesAround("c-1", 11));
            clock.settle();
        }
        EXPECT_EQ(store->hasMore(), c.hasMore);
    }
}

TEST_F(LoadingTest, OneLoadAtATimeAndStaleRepliesAreDropped)
{
    open(storePage(50, 100));
    repo->delays["loadMessages"] = 100;
    repo->page = storePage(50, 50);
    auto older = startTask(store->loadMessages("c-1", 51));
    // The same request again while the first is still waiting; it must not reach the repository.
    auto again = startTask(store->loadMessages("c-1", 51));
    clock.advance(10);
    // The load made by opening the conversation is not part of this count.
    EXPECT_EQ(calls("loadMessages"), 1);
    EXPECT_TRUE(store->isLoading());

    // Switched away meanwhile: the reply belongs to nobody.
    repo->page = storePage(3, 7, "other-");
    // The older load is still running, but the new conversation must not be held back by it: its
    // own page is requested at once.
    store->setSelectedConversation(storeConversation("c-2"));
    clock.advance(200);
    // Three messages from index 7 down, with none of the old conversation's page mixed in.
    EXPECT_EQ(ids(), (QStringList { "other-7", "other-6", "other-5" }));
    // The dropped reply must not leave the loading flag set either.
    EXPECT_FALSE(store->isLoading());
}

TEST_F(LoadingTest, NoConnectionBecomesALoadErrorUnlessTheStoreHasNoSupervisor)
{
    // The connection is down before the conversation is opened, so its first load already finds
    // none.
    session.manager.setPhase(ConnectionPhase::disconnected);
    clock.settle();
    open(storePage(3, 3));
    EXPECT_EQ(store->loadError(), QString("Нет соединения с сервером"));
    // The error comes from waiting for a connection, not from a failed request.
    EXPECT_EQ(calls("loadMessages"), 0);

    // A voice channel's chat does not wait: the request goes and its failure shows.
    repo->failures["loadMessages"] = std::make_exception_ptr(NetworkException("Нет соединения с сервером"));
    // The text is the same as above, but here it comes from the repository's exception, and the
    // one recorded call shows that the request was made.
    auto voice = makeStore(Kind::voice);
    voice->setCurrentConversation("v-1");
    clock.settle();
    EXPECT_EQ(calls("loadMessages"), 1);
    EXPECT_EQ(voice->loadError(), QString("Нет соединения с сервером"));
}

TEST_F(LoadingTest, CatchUpAsksFromThePreRunWatermarkAndMergesOrReloads)
{
    const QDateTime before = clock.now().addSecs(-600);
    // The form in which the server sends a deleted message: the flag set and the text gone.
    const auto deletedAnd = [](Message::Fields &f) {
        f.isDeleted = true;
        f.text = QString();
    };
    struct Case
    {
        const char *name;
        QList<Message> reply;
        QStringList ids;
        // True when the merge is given up and the newest page is loaded in its place.
        bool reloaded;
    };
    // The held messages have indexes 10 and 9. A newer message is merged, but a deleted or older
    // one that is not held is left out. Fifty messages fill a page, so there may be more changes
    // than the reply shows, and the list is loaded anew.
    const std::vector<Case> cases {
        { "new message merged", { storeMessage("m-11", 11) }, { "m-11", "m-10", "m-9" }, false },
        { "deleted message not held: nothing added", { storeMessage("m-12", 12, "u-bob", deletedAnd) },
            { "m-10", "m-9" }, false },
        { "older message not held: not inserted", { storeMessage("m-5", 5) }, { "m-10", "m-9" }, false },
        { "a full page: the newest page instead", storePage(50, 60), {}, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSelectedConversation(std::nullopt);
        open({ storeMessage("m-10", 10, "u-bob",
                   [](Message::Fields &f) {
                       f.reactions = { ReactionSummary({ "fire", "🔥", 1, false, {} }) };
                       f.reactionCount = 1;
                   }),
            storeMessage("m-9", 9) });
        session.syncState->setLastSyncedAt("s-1", before);
        // Has to come between the two watermarks: the run keeps the value it finds here, ten
        // minutes back. Asking from the later one would miss what changed in those ten minutes.
        session.syncState->beginCatchUp();
        // The run has moved the live watermark on already.
        session.syncState->setLastSyncedAt("s-1", clock.now());
        // A query with afterMsgIndex is the catch-up; one without it is the load of the newest
        // page, answered with a message that no other case holds.
        repo->pages = [&](const MessagePageQuery &query) {
            return query.afterMsgIndex ? c.reply : QList<Message> { storeMessage("fresh", 70) };
        };
        bus.publish<SyncMessagesEvent>();
        clock.settle();
        // The handler refers to this pass's case, so it is removed before the next one, whose
        // opening then gets its own page.
        repo->pages = nullptr;
        ASSERT_GE(calls("loadMessages"), 1);
        EXPECT_EQ(
            repo->calls.front().args.value("updated_since").toString(), before.toUTC().toString(Qt::ISODateWithMs));
        // The newest held index, so messages after m-10 are asked for together with changes since
        // the watermark.
        EXPECT_EQ(repo->calls.front().args.value("after_msg_index").toInt(), 10);
        // The reload costs a second request after the catch-up's own.
        EXPECT_EQ(calls("loadMessages"), c.reloaded ? 2 : 1);
        EXPECT_EQ(ids(), c.reloaded ? QStringList { "fresh" } : c.ids);
    }

    // A deleted held message turns into an empty deleted one that keeps its reactions.
    store->setSelectedConversation(std::nullopt);
    open({ storeMessage("m-10", 10, "u-bob", [](Message::Fields &f) {
        f.reactions = { ReactionSummary({ "fire", "🔥", 1, false, {} }) };
        f.thread = storeThread("th-10", 3);
    }) });
    session.syncState->setLastSyncedAt("s-1", before);
    // This copy carries neither reactions nor a thread, so whatever remains of them afterwards was
    // kept from the held message.
    repo->page = { storeMessage("m-10", 10, "u-bob", deletedAnd) };
    bus.publish<SyncMessagesEvent>();
    clock.settle();
    EXPECT_TRUE(held("m-10")->isDeleted());
    EXPECT_EQ(held("m-10")->reactions().size(), 1);
    EXPECT_EQ(held("m-10")->thread()->replyCount(), 3);
}

TEST_F(LoadingTest, MembersFillAuthorNamesAndAvatarGaps)
{
    // Set before the conversation is opened, so that the members are there when its page is
    // loaded.
    conversations->members
        = { ConversationMember({ .userId = "u-bob", .username = "bobby", .avatarUrl = "https://a/b.png" }) };
    // One message brings its own avatar and the other has none: the member's picture fills the gap
    // but never replaces what the message carries.
    open({ storeMessage("m-2", 2, "u-bob", [](Message::Fields &f) { f.authorAvatarUrl = "https://own.png"; }),
        storeMessage("m-1", 1, "u-bob") });
    EXPECT_EQ(held("m-2")->authorName(), QString("bobby"));
    EXPECT_EQ(held("m-2")->authorAvatarUrl(), QString("https://own.png"));
    EXPECT_EQ(held("m-1")->authorAvatarUrl(), QString("https://a/b.png"));
}

TEST_F(RealtimeTest, NewMessagesGoOnlyWhereTheyBelongAndLogNoText)
{
    open({ storeMessage("p-1", 10, "u-bob", [](Message::Fields &f) { f.thread = storeThread("th-1", 1); }),
        storeMessage("sys", 9, "u-bob", [](Message::Fields &f) { f.isSystem = true; }) });
    // Started after the page is loaded, so it holds the lines logged for the pushed messages.
    ConsoleCapture console;
    const Message secret = storeMessage("m-11", 11, "u-bob", [](Message::Fields &f) {
        f.text = "the secret plan";
        f.mentionDetails = { MentionDetail("user", "u-me", "@me") };
    });
    server.push(newMessage(secret));
    EXPECT_EQ(ids().first(), QString("m-11"));
    // Proves that something was logged and captured; without it the loop below could pass on an
    // empty list.
    EXPECT_TRUE(console.contains("m-11"));
    for (const QString &line : console.lines) {
        EXPECT_FALSE(line.contains("secret")) << line.toStdString();
        EXPECT_FALSE(line.contains("@me")) << line.toStdString();
    }

    // Indexes 12 to 14 are above the newest held 11, so it is not their place in the order that
    // keeps these out. The first belongs to another conversation, and the other two are replies to
    // held messages.
    server.push(newMessage(storeMessage("x-1", 12, "u-bob", [](Message::Fields &f) { f.conversationId = "c-2"; })));
    server.push(newMessage(storeMessage("r-1", 13, "u-bob", [](Message::Fields &f) { f.parentMessageId = "p-1"; })));
    server.push(newMessage(storeMessage("r-2", 14, "u-bob", [](Message::Fields &f) { f.parentMessageId = "sys"; })));
    EXPECT_EQ(ids(), (QStringList { "m-11", "p-1", "sys" }));
    // The reply is not listed, but it still raises its parent's count from 1 to 2. A parent that
    // is a system message takes no reply into the list either.
    EXPECT_EQ(held("p-1")->thread()->replyCount(), 2);
}

TEST_F(RealtimeTest, ConversationReadMarksWhatTheReaderRead)
{
    const auto withBob = [](Message::Fields &f) {
        f.deliveryStatuses
            = QList<DeliveryStatus> { DeliveryStatus({ QStringLiteral("u-bob"), MessageStatus::delivered }) };
    };
    // Bob reads up to index 10. That covers m-10, stops short of m-11 and does not touch m-9,
    // which is his own message.
    open({ storeMessage("m-11", 11, "u-me", withBob), storeMessage("m-10", 10, "u-me", withBob),
        storeMessage("m-9", 9, "u-bob"),
        storeMessage("p-1", 8, "u-me", [](Message::Fields &f) { f.thread = storeThread("th-1", 5, 2); }) });
    QJsonObject read;
    read = { { "conversation_id", "c-1" }, { "reader_id", "u-bob" }, { "last_read_index", 10 },
        { "read_at", "2026-12-14T10:00:00Z" } };
    server.push("conversation.read", read);
    EXPECT_EQ(held("m-10")->status(), MessageStatus::read);
    // The reader's own delivery entry moves from delivered to read along with the message and
    // takes over the time from the event.
    EXPECT_EQ(held("m-10")->deliveryStatuses()->first().status(), MessageStatus::read);
    EXPECT_EQ(held("m-10")->deliveryStatuses()->first().readAt(),
        QDateTime::fromString("2026-12-14T10:00:00Z", Qt::ISODate).toLocalTime());
    EXPECT_EQ(held("m-9")->status(), MessageStatus::sent);
    EXPECT_EQ(held("m-11")->status(), MessageStatus::sent);

    // The thread of a held root: only the user's own read counts.
    QJsonObject thread;
    // The conversation id is here the id of the thread, which the store has to find through its
    // root p-1.
    thread = { { "conversation_id", "th-1" }, { "reader_id", "u-bob" }, { "last_read_index", 4 } };
    server.push("conversation.read", thread);
    EXPECT_EQ(held("p-1")->thread()->unreadCount(), 2);
    // The same event with the user as reader clears the 2 unread replies that Bob's reading left
    // in place.
    thread["reader_id"] = "u-me";
    server.push("conversation.read", thread);
    EXPECT_EQ(held("p-1")->thread()->unreadCount(), 0);
    EXPECT_EQ(held("p-1")->thread()->lastReadIndex(), 4);
}

TEST_F(RealtimeTest, AgentRunEditsApplyOnlyWhenNewer)
{
    // Builds the metadata as compact text, because the message holds it as a string and the checks
    // compare it as one.
    const auto run = [](int sequence, const QString &statusText, bool terminal = false) {
        return QString::fromUtf8(
            QJsonDocument(QJsonObject { { "version", 1 }, { "kind", "agent_run" },
                              { "agent_run",
                                  QJsonObject { { "sequence", sequence }, { "status", "running" },
                                      { "status_text", statusText }, { "is_terminal", terminal } } } })
                .toJson(QJsonDocument::Compact));
    };
    struct Case
    {
        const char *name;
        // A plain JSON value and not a string, so that one case can send a number.
        QJsonValue metadata;
        QString text;
        bool applied;
    };
    // The held run is at sequence 5 with "working". Sequence 4 is old and 6 is newer. At 5 the
    // edit passes if it repeats the same state and is refused if the status text differs, since
    // the sequence cannot tell which of the two is later.
    const std::vector<Case> cases {
        { "lower sequence", run(4, "working"), "new", false },
        { "higher sequence", run(6, "working"), "new", true },
        { "same sequence, other status text", run(5, "thinking"), "text of b-1", false },
        { "same sequence and state, same text", run(5, "working"), "text of b-1", true },
        { "metadata of the wrong kind", 42, "new", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSelectedConversation(std::nullopt);
        open({ storeMessage("b-1", 3, "u-bot", [&](Message::Fields &f) { f.botMetadataJson = run(5, "working"); }) });
        QJsonObject edited;
        edited = { { "message_id", "b-1" }, { "conversation_id", "c-1" }, { "text", c.text },
            { "bot_metadata_json", c.metadata } };
        server.push("message.edited", edited);
        if (c.applied) {
            EXPECT_EQ(held("b-1")->text(), c.text);
            EXPECT_EQ(held("b-1")->botMetadataJson(), c.metadata.toString());
        } else {
            // A refused edit is refused whole: the new text is dropped together with the metadata.
            EXPECT_EQ(held("b-1")->text(), QString("text of b-1"));
            EXPECT_EQ(held("b-1")->botMetadataJson(), run(5, "working"));
        }
    }

    // Attachments: an empty list removes them all, no key keeps them.
    store->setSelectedConversation(std::nullopt);
    open({ storeMessage("m-1", 1, "u-bob",
        [](Message::Fields &f) { f.attachments = { FileAttachment({ .fileId = QStringLiteral("f-1") }) }; }) });
    QJsonObject keep;
    keep = { { "message_id", "m-1" }, { "conversation_id", "c-1" }, { "text", "edited" } };
    server.push("message.edited", keep);
    EXPECT_EQ(held("m-1")->attachments().size(), 1);
    // The same edit again, now with the key present: an empty list is an instruction, a missing
    // key is none.
    keep["attachments"] = QJsonArray {};
    server.push("message.edited", keep);
    EXPECT_TRUE(held("m-1")->attachments().isEmpty());
}

TEST_F(RealtimeTest, AProfileChangeReachesItsAuthorsRowsAndTheRepliesToThem)
{
    // Built on its own because it is used twice, as a row of the list and as the copy that the
    // reply m-2 carries. A profile change has to reach both.
    const Message parent
        = storeMessage("m-1", 1, "u-bob", [](Message::Fields &f) { f.authorAvatarUrl = "https://old.png"; });
    open({ storeMessage("m-3", 3, "u-me", [](Message::Fields &f) { f.authorAvatarUrl = "https://me-old.png"; }),
        storeMessage("m-2", 2, "u-eve",
            [&](Message::Fields &f) {
                f.parentMessageId = "m-1";
                f.parentMessage = std::make_shared<const Message>(parent);
            }),
        parent });

    // The new display name comes from the first name alone, as the last name is sent empty.
    server.push("user.profile_updated",
        { { "user_id", "u-bob" }, { "username", "bob" }, { "first_name", "Борис" }, { "last_name", "" },
            { "avatar_url", "https://new.png" } });
    EXPECT_EQ(held("m-1")->authorDisplayName(), QString("Борис"));
    EXPECT_EQ(held("m-1")->authorAvatarUrl(), QString("https://new.png"));
    ASSERT_TRUE(held("m-2")->parentMessage());
    EXPECT_EQ(held("m-2")->parentMessage()->authorDisplayName(), QString("Борис"));
    // Only the quoted parent was written by Bob; the reply itself keeps its author.
    EXPECT_EQ(held("m-2")->authorId(), QString("u-eve"));

    // The own profile as saved here, whether or not the server tells.
    bus.publish<ProfileUpdatedEvent>(
        User(QStringLiteral("u-me"), QStringLiteral("me"), QStringLiteral("me@example.com"), true,
            QStringLiteral("Мария"), std::nullopt, std::nullopt, QStringLiteral("https://me-new.png")));
    // Events from the bus take effect once the clock is settled, whereas the result of the push
    // above is read at once.
    clock.settle();
    EXPECT_EQ(held("m-3")->authorDisplayName(), QString("Мария"));
    EXPECT_EQ(held("m-3")->authorAvatarUrl(), QString("https://me-new.png"));
}

TEST_F(RealtimeTest, MentionReadsThreadsAttachmentsAndUploads)
{
    open({ storeMessage("m-2", 2, "u-bob",
               [](Message::Fields &f) {
                   f.attachments = {
                       FileAttachment({ .fileId = QStringLiteral("f-1"), .status = FileAttachmentStatus::uploading }),
                       FileAttachment({ .fileId = QStringLiteral("f-2"), .status = FileAttachmentStatus::uploading })
                   };
               }),
        storeMessage("m-1", 1) });
    QJsonObject mention;
    mention = { { "message_id", "m-1" }, { "conversation_id", "c-1" } };
    server.push("message.mention_read", mention);
    // A repeated event for the same message must not be published again.
    server.push("message.mention_read", mention);
    clock.settle();
    EXPECT_EQ(recorder.count<MentionReadEvent>(), 1);

    QJsonObject created;
    created = { { "root_message_id", "m-1" }, { "thread_id", "th-9" } };
    server.push("thread.created", created);
    // The event names no title, so the thread gets a default one.
    EXPECT_EQ(held("m-1")->thread()->title(), QString("Thread"));

    // Status names are matched with their case: "Uploading" is not "uploading" and counts as
    // ready. The last pair also shows that a failed file can go back to uploading.
    for (const auto &[status, expected] :
        std::vector<std::pair<QString, FileAttachmentStatus>> { { "Uploading", FileAttachmentStatus::ready },
            { "failed", FileAttachmentStatus::failed }, { "uploading", FileAttachmentStatus::uploading } }) {
        SCOPED_TRACE(status.toStdString());
        QJsonObject updated;
        updated = { { "message_id", "m-2" }, { "conversation_id", "c-1" }, { "file_id", "f-1" }, { "status", status },
            { "width", 640.7 } };
        server.push("message.attachment_updated", updated);
        EXPECT_EQ(held("m-2")->attachments().first().status(), expected);
        // The fraction is cut off, not rounded: 640.7 becomes 640.
        EXPECT_EQ(held("m-2")->attachments().first().width(), 640);
    }

    // A confirmation before its message is held, then applied when the message arrives.
    bus.publish<FileUploadConfirmedEvent>(QStringLiteral("f-3"));
    clock.settle();
    server.push(newMessage(storeMessage("m-3", 3, "u-bob", [](Message::Fields &f) {
        f.attachments
            = { FileAttachment({ .fileId = QStringLiteral("f-3"), .status = FileAttachmentStatus::uploading }) };
    })));
    // The message still says uploading, so the ready state comes from the confirmation remembered
    // under the file id.
    EXPECT_EQ(held("m-3")->attachments().first().status(), FileAttachmentStatus::ready);

    QJsonObject deleted;
    deleted = { { "message_id", "m-2" }, { "conversation_id", "c-1" } };
    server.push("message.deleted", deleted);
    clock.settle();
    EXPECT_TRUE(held("m-2")->isDeleted());
    EXPECT_TRUE(held("m-2")->text().isEmpty());
    EXPECT_TRUE(held("m-2")->attachments().isEmpty());
    // The deletion is announced on the bus as well, once, for others that follow the message.
    EXPECT_EQ(recorder.count<InteractiveMessageDeletedEvent>(), 1);
}

TEST_F(RealtimeTest, ReactionsToggleAtOnceAndPalettesDeduplicate)
{
    struct Case
    {
        const char *name;
        QList<ReactionSummary> before;
        QString key;
        QList<ReactionSummary> after;
    };
    // A known key gets its emoji, and an unknown one is shown as the key itself. Taking back a
    // reaction lowers 3 to 2, while a count of 1 removes the entry instead of leaving it at 0.
    const std::vector<Case> cases {
        { "new default key", {}, "heart",
            { ReactionSummary({ "heart", QString::fromUtf16(u"\u2764\uFE0F"), 1, true, {} }) } },
        { "unknown key", {}, "blob", { ReactionSummary({ "blob", "blob", 1, true, {} }) } },
        { "own single reaction", { ReactionSummary({ "fire", "🔥", 1, true, {} }) }, "fire", {} },
        { "own among three", { ReactionSummary({ "fire", "🔥", 3, true, {} }) }, "fire",
            { ReactionSummary({ "fire", "🔥", 2, false, {} }) } },
    };
    repo->delays["toggleReaction"] = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSelectedConversation(std::nullopt);
        open({ storeMessage("m-1", 1, "u-bob", [&](Message::Fields &f) { f.reactions = c.before; }) });
        auto toggle = startTask(store->toggleReaction("m-1", c.key));
        // Read before the clock moves, with the reply still 100 away, so the change can only be
        // the store's own.
        EXPECT_EQ(held("m-1")->reactions(), c.after);
        // Lets the request finish before the next case replaces the conversation.
        clock.advance(200);
    }

    // The key "rocket" comes twice. One entry remains, in the place of the first and with the
    // value of the last, so the result starts with the later emoji.
    repo->presets = { ReactionPreset({ "rocket", "🚀", "A" }), ReactionPreset({ "fire", "🔥", "B" }),
        ReactionPreset({ "rocket", "🛸", "C" }) };
    auto presets = startTask(store->loadReactionPresets("s-9"));
    clock.settle();
    ASSERT_EQ(presets.result().size(), 2);
    EXPECT_EQ(presets.result().first().reactionValue(), QString("🛸"));
    // Loaded presets are kept by space and can be read without another request.
    EXPECT_TRUE(store->getReactionPresets("s-9"));
    QJsonObject changed;
    changed = { { "space_id", "s-9" } };
    server.push("message.reaction.presets.updated", changed);
    // The event discards the kept presets instead of updating them, as it carries nothing but the
    // space id.
    EXPECT_FALSE(store->getReactionPresets("s-9"));
}

} // namespace
