// Conversations and messages on the local server: the demo data, a message
// going from one session to another, a catch-up after a break, and what a
// restart keeps.
#include "local_server_harness.h"

#include "local_server/state_file.h"

#include <QTemporaryDir>

namespace {

using namespace local_server_test;

// Drives conversations, messages, sync, the reaction palette, the command list and delivery events
// through links of Alice and Boris, and compares what comes back with the demo data. Direct
// answers come from call() or request(), while events caused by another link or by the console are
// awaited with waitForType(). Where an older frame of the same type could be mistaken for the new
// one, a test notes frames.size() before the action and searches from there. Expected indexes
// build on the demo data and on messages sent earlier in the same test.
QStringList namesOf(const QJsonObject &payload, const char *listKey, const char *nameKey)
{
    QStringList out;
    for (const QJsonValue &entry : payload.value(QLatin1String(listKey)).toArray())
        out << entry.toObject().value(QLatin1String(nameKey)).toString();
    return out;
}

class LocalServerMessagingTest : public LocalServerFixture
{
protected:
    // Asks the server for the first direct chat of the North space. An empty string means there is
    // none, so the tests that write to the chat assert that the id is not empty before they use
    // it.
    QString directChatOf(TestLink &link)
    {
        const QJsonArray chats
            = link.call(QStringLiteral("conversation.direct_list"), { { "space_id", demo_seed::kNorthSpaceId } })
                  .value(QStringLiteral("chats"))
                  .toArray();
        return chats.isEmpty() ? QString() : chats.first().toObject().value(QStringLiteral("id")).toString();
    }
};

TEST_F(LocalServerMessagingTest, TheDemoSpacesHaveConversationsADirectChatAndThreads)
{
    start();
    auto alice = this->alice();
    const QJsonObject list = alice->call(QStringLiteral("conversation.list"),
        { { "space_id", demo_seed::kNorthSpaceId }, { "types", QJsonArray { "chat", "channel", "voice" } } });
    // Lists of strings are compared with their order, so this fixes the order of the conversations
    // as well as their names. The next check relies on it when it takes the first entry as the
    // general one.
    EXPECT_EQ(namesOf(list, "conversations", "name"),
        (QStringList {
            QStringLiteral("общий"), QStringLiteral("дизайн"), QStringLiteral("Планёрка"), QStringLiteral("Созвон") }));
    const QJsonObject general = list.value(QStringLiteral("conversations")).toArray().first().toObject();
    EXPECT_EQ(general.value(QStringLiteral("unread_count")).toInt(), 4);
    EXPECT_EQ(general.value(QStringLiteral("mention_count")).toInt(), 1);
    // The catch-up test below asks for messages after index 11 for this reason: a change to the
    // demo messages of this conversation has to be made in both places.
    EXPECT_EQ(general.value(QStringLiteral("last_message_index")).toInt(), 11);

    const QJsonArray chats
        = alice->call(QStringLiteral("conversation.direct_list"), { { "space_id", demo_seed::kNorthSpaceId } })
              .value(QStringLiteral("chats"))
              .toArray();
    ASSERT_EQ(chats.size(), 1);
    const QJsonObject chat = chats.first().toObject();
    // The companion is the other side of the chat as the asking user sees it, so Alice gets Boris.
    EXPECT_EQ(chat.value(QStringLiteral("companion")).toObject().value(QStringLiteral("id")).toString(), "u-boris");
    EXPECT_EQ(chat.value(QStringLiteral("unread_count")).toInt(), 2);
    EXPECT_EQ(chat.value(QStringLiteral("last_message")).toObject().value(QStringLiteral("text")).toString(),
        QStringLiteral("Спасибо заранее 🙏"));

    // The same thread is both pinned and unread in the demo data, so both filters have to give
    // exactly this one title.
    for (const char *filter : { "pinned", "unread" }) {
        SCOPED_TRACE(filter);
        EXPECT_EQ(namesOf(alice->call(QStringLiteral("thread.list"),
                              { { "space_id", demo_seed::kNorthSpaceId }, { "filter", filter } }),
                      "threads", "title"),
            QStringList { QStringLiteral("Макеты главной") });
    }
    // Orbit has its own; the stranger-free private chat stays hidden from a non-member.
    EXPECT_EQ(
        namesOf(this->boris()->call(QStringLiteral("conversation.list"), { { "space_id", demo_seed::kOrbitSpaceId } }),
            "conversations", "name"),
        (QStringList { QStringLiteral("general"), QStringLiteral("random"), QStringLiteral("Lounge") }));
    // The conversation id is enough to read the history: neither a space nor a limit is sent.
    EXPECT_EQ(alice->call(QStringLiteral("message.list"), { { "conversation_id", demo_seed::kOrbitGeneralId } })
                  .value(QStringLiteral("messages"))
                  .toArray()
                  .size(),
        5);
}

TEST_F(LocalServerMessagingTest, AMessageGoesFromOneSessionToTheOtherAndTheReadMarkComesBack)
{
    start();
    auto alice = this->alice();
    auto boris = this->boris();
    const QString chat = directChatOf(*alice);
    ASSERT_FALSE(chat.isEmpty());

    // Noted before the message is sent, because the event can reach Boris before Alice's reply has
    // been looked at.
    const qsizetype borisFrom = boris->frames.size();
    const QJsonObject sent = alice->request(QStringLiteral("message.send"),
        { { "conversation_id", chat }, { "text", QStringLiteral("Посмотрю roadmap сегодня вечером") } });
    ASSERT_EQ(typeOf(sent), QStringLiteral("message.send.response")) << errorOf(sent).toStdString();
    const QJsonObject message = TestLink::payloadOf(sent).value(QStringLiteral("message")).toObject();
    // Later steps count on this index: Boris marks message 5 as read, and the next message in the
    // chat becomes number 6.
    EXPECT_EQ(message.value(QStringLiteral("msg_index")).toInt(), 5);

    const std::optional<QJsonObject> arrived = boris->waitForType(QStringLiteral("message.new"), borisFrom);
    ASSERT_TRUE(arrived);
    // Both sequence numbers sit on the frame itself, beside the payload and not inside it.
    EXPECT_TRUE(arrived->contains(QStringLiteral("seq")));
    EXPECT_TRUE(arrived->contains(QStringLiteral("user_seq")));
    const QJsonObject event = TestLink::payloadOf(*arrived);
    EXPECT_EQ(event.value(QStringLiteral("conversation_id")).toString(), chat);
    EXPECT_EQ(event.value(QStringLiteral("message")).toObject().value(QStringLiteral("text")).toString(),
        QStringLiteral("Посмотрю roadmap сегодня вечером"));
    EXPECT_TRUE(alice->waitForType(QStringLiteral("message.new"))) << "the sender's links hear of it too";

    const QJsonObject page
        = boris->call(QStringLiteral("message.list"), { { "conversation_id", chat }, { "limit", 50 } });
    // The page starts with the newest message, so the one just sent has to be its first entry.
    EXPECT_EQ(page.value(QStringLiteral("messages")).toArray().first().toObject().value(QStringLiteral("message_id")),
        message.value(QStringLiteral("message_id")));

    // One mark serves both waits below, for the read event and for the reaction count.
    const qsizetype aliceFrom = alice->frames.size();
    boris->call(QStringLiteral("message.mark_read"), { { "conversation_id", chat }, { "msg_index", 5 } });
    const std::optional<QJsonObject> read = alice->waitForType(QStringLiteral("conversation.read"), aliceFrom);
    ASSERT_TRUE(read);
    // Alice wrote the message, so she is told who has read it and up to which index.
    EXPECT_EQ(TestLink::payloadOf(*read).value(QStringLiteral("reader_id")).toString(), "u-boris");
    EXPECT_EQ(TestLink::payloadOf(*read).value(QStringLiteral("last_read_index")).toInt(), 5);

    // Boris reacts to Alice's message, which raises the reaction count that Alice is sent to 1.
    boris->call(QStringLiteral("message.reaction.toggle"),
        { { "message_id", message.value(QStringLiteral("message_id")) }, { "reaction_key", "heart" } });
    const std::optional<QJsonObject> attention
        = alice->waitForType(QStringLiteral("conversation.unread_counts.updated"), aliceFrom);
    ASSERT_TRUE(attention);
    EXPECT_EQ(TestLink::payloadOf(*attention).value(QStringLiteral("reaction_count")).toInt(), 1);

    // The console speaks in a user's name too.
    const qsizetype beforeSay = alice->frames.size();
    // The command takes the address, the conversation id and then the text, which may hold spaces.
    // It answers with the new index, 5 + 1 = 6.
    EXPECT_EQ(command(QStringLiteral("say boris@example.com %1 Ещё вопрос").arg(chat)),
        QStringList { QStringLiteral("sent as message 6") });
    const std::optional<QJsonObject> said = alice->waitForType(QStringLiteral("message.new"), beforeSay);
    ASSERT_TRUE(said);
    // Here the index is read straight from the payload, while the text above was read from the
    // message object inside it.
    EXPECT_EQ(TestLink::payloadOf(*said).value(QStringLiteral("msg_index")).toInt(), 6);
}

// Plays one absence from start to end: Alice syncs and leaves, Boris writes in two conversations,
// the server stops and starts again from its state file, and Alice syncs from the point where she
// left off.
TEST_F(LocalServerMessagingTest, AfterABreakTheSyncBringsWhatChangedAndARestartKeepsIt)
{
    // The folder is removed together with this object, so it has to outlive both runs of the
    // server, which use the same state path.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Backend::Options options;
    options.statePath = folder.filePath(QStringLiteral("state.json"));
    // The first run is given no stored state and so begins with the demo data. The second run
    // below gets the state loaded from the file.
    start(std::nullopt, options);

    auto alice = this->alice();
    const QJsonObject sync { { "space_id", demo_seed::kNorthSpaceId },
        { "updated_since", local_server::isoTime(serverClock.now().addSecs(-60)) }, { "limit", 200 } };
    const QJsonObject first = alice->call(QStringLiteral("conversation.sync"), sync);
    // A sync can report its error inside the payload of its answer, so the field has to be ruled
    // out before the rest is read. The stale sync at the end is found through the same field.
    ASSERT_FALSE(first.contains(QStringLiteral("error")))
        << first.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_FALSE(first.value(QStringLiteral("has_more")).toBool());
    // The point to continue from is the server's own timestamp, handed back unchanged as
    // updated_since after the restart.
    const QString watermark = first.value(QStringLiteral("sync_timestamp")).toString();
    const QJsonArray ids = first.value(QStringLiteral("all_conversation_ids")).toArray();
    EXPECT_TRUE(ids.contains(directChatOf(*alice))) << "the direct chat is among the space's ids";
    // With her link closed, Alice can't hear of the new messages as they are sent. What she finds
    // later has to come from the sync and the message list.
    alice->close();

    // While Alice is away.
    clock.advance(5 * 60 * 1000);
    auto boris = this->boris();
    for (const QString &conversation : { demo_seed::kNorthGeneralId, demo_seed::kNorthPlanningId }) {
        EXPECT_EQ(typeOf(boris->request(QStringLiteral("message.send"),
                      { { "conversation_id", conversation }, { "text", QStringLiteral("пока тебя не было") } })),
            QStringLiteral("message.send.response"));
    }
    clock.advance(200); // the state file is written
    // Stopped before the file is read, so that the loaded state is what the first run left behind.
    stop();
    const local_server::state_file::Loaded loaded = local_server::state_file::load(options.statePath);
    // load() tells of a failure through a text, and an empty one means success. Going on after a
    // failure would start the second run from the wrong state.
    ASSERT_TRUE(loaded.error.isEmpty()) << loaded.error.toStdString();
    start(loaded.state, options);

    alice = this->alice();
    // Inserting an existing key replaces its value, so the space and the limit stay as in the
    // first sync and the starting time alone changes.
    QJsonObject since = sync;
    since.insert(QStringLiteral("updated_since"), watermark);
    const QJsonObject page = alice->call(QStringLiteral("conversation.sync"), since);
    // Exactly the two conversations Boris wrote in come back, not the whole list of the space.
    // This shows that a watermark given out before the restart still holds after it.
    EXPECT_EQ(namesOf(page, "conversations", "conversation_id"),
        (QStringList { demo_seed::kNorthGeneralId, demo_seed::kNorthPlanningId }));
    EXPECT_FALSE(page.value(QStringLiteral("has_more")).toBool());

    // The open conversation catches up on what is newer and changed since.
    const QJsonObject caughtUp = alice->call(QStringLiteral("message.list"),
        { { "conversation_id", demo_seed::kNorthGeneralId }, { "limit", 50 }, { "after_msg_index", 11 },
            { "updated_since", watermark } });
    // Index 11 was the last demo message here, so Boris's message is the one entry beyond it. The
    // older messages have not changed since the watermark and must stay out.
    EXPECT_EQ(namesOf(caughtUp, "messages", "text"), QStringList { QStringLiteral("пока тебя не было") });

    // A start eight days back is refused as stale, while the one 60 seconds back was accepted
    // above.
    since.insert(QStringLiteral("updated_since"), local_server::isoTime(serverClock.now().addDays(-8)));
    EXPECT_EQ(alice->call(QStringLiteral("conversation.sync"), since).value(QStringLiteral("error")).toString(),
        QStringLiteral("stale_sync"));
}

} // namespace

// The palette of a space changes only for those who manage it: the owner's
// change is stored and announced, a member's is refused and changes nothing.
TEST_F(LocalServerMessagingTest, OnlyManagersChangeTheReactionPalette)
{
    start();
    auto alice = this->alice();
    auto boris = this->boris();
    const QJsonObject preset { { "reaction_key", "coffee" }, { "reaction_value", "☕" }, { "label", "" },
        { "is_active", true } };
    // Both users send this same object, so the different outcomes can come only from who is
    // asking.
    const QJsonObject change { { "space_id", demo_seed::kNorthSpaceId }, { "preset", preset } };
    // Reads the palette from the server again at each use, so the check before the change and the
    // one after it see its current content.
    const auto keys = [&](TestLink &link) {
        return namesOf(
            link.call(QStringLiteral("message.reaction.presets"), { { "space_id", demo_seed::kNorthSpaceId } }),
            "presets", "reaction_key");
    };

    // Boris has to try first: once Alice has stored the preset, its absence could no longer show
    // that his request changed nothing.
    const QJsonObject refused = boris->request(QStringLiteral("message.reaction.preset.upsert"), change);
    EXPECT_EQ(refused.value("type").toString(), QStringLiteral("message.reaction.preset.upsert.error"));
    EXPECT_EQ(refused.value("payload").toObject().value("error").toString(), QStringLiteral("permission denied"));
    EXPECT_FALSE(keys(*boris).contains(QStringLiteral("coffee")));

    const QJsonObject stored = alice->call(QStringLiteral("message.reaction.preset.upsert"), change);
    EXPECT_EQ(stored.value("preset").toObject().value("reaction_key").toString(), QStringLiteral("coffee"));
    // Read through Boris's link, because the palette belongs to the space and Alice's change has
    // to be visible to him too.
    EXPECT_TRUE(keys(*boris).contains(QStringLiteral("coffee")));
}

// The composer's "/" list: the local server offers the built-in commands and a
// bot command in every space.
TEST_F(LocalServerMessagingTest, TheCommandListOffersTheBuiltInAndBotCommands)
{
    start();
    auto alice = this->alice();
    const QJsonObject answer = alice->call(QStringLiteral("integration.commands.list"),
        { { "space_id", demo_seed::kNorthSpaceId }, { "conversation_id", demo_seed::kNorthGeneralId } });
    const QStringList triggers = namesOf(answer, "commands", "trigger");
    EXPECT_TRUE(triggers.contains(QStringLiteral("/poll")));
    EXPECT_TRUE(triggers.contains(QStringLiteral("/remind")));
    // Two commands are checked by name. The count asks for at least one more without fixing its
    // trigger.
    EXPECT_GE(triggers.size(), 3);
}

TEST_F(LocalServerMessagingTest, TheAuthorHearsOfDeliveryAndFailureAndRecipientsOfProcessedFiles)
{
    start();
    auto alice = this->alice();
    auto boris = this->boris();
    const QString chat = directChatOf(*alice);
    ASSERT_FALSE(chat.isEmpty());

    // Both marks are noted before the message is sent, since the delivery and file events may
    // arrive close to the reply.
    const qsizetype aliceFrom = alice->frames.size();
    const qsizetype borisFrom = boris->frames.size();
    // The first attachment is a file with its size, the second is marked as a meme. The difference
    // matters below, where an update is expected for f-plan alone.
    const QJsonObject sent = alice->request(QStringLiteral("message.send"),
        { { "conversation_id", chat }, { "text", QStringLiteral("Схема") },
            { "attachments",
                QJsonArray { QJsonObject { { "file_id", "f-plan" }, { "file_name", "plan.png" }, { "width", 640 },
                                 { "height", 480 } },
                    QJsonObject { { "type", "meme" }, { "file_id", "f-meme" } } } } });
    ASSERT_EQ(typeOf(sent), QStringLiteral("message.send.response")) << errorOf(sent).toStdString();
    const QString messageId
        = TestLink::payloadOf(sent).value(QStringLiteral("message")).toObject().value("message_id").toString();

    const std::optional<QJsonObject> delivered = alice->waitForType(QStringLiteral("message.delivered"), aliceFrom);
    ASSERT_TRUE(delivered);
    const QJsonObject delivery = TestLink::payloadOf(*delivered);
    EXPECT_EQ(delivery.value("message_id").toString(), messageId);
    EXPECT_EQ(delivery.value("conversation_id").toString(), chat);
    EXPECT_EQ(delivery.value("recipient_id").toString(), "u-boris");
    // The exact moment is not fixed here, only that the text can be read as an ISO time with
    // milliseconds.
    EXPECT_TRUE(QDateTime::fromString(delivery.value("delivered_at").toString(), Qt::ISODateWithMs).isValid());

    // Each side hears of the file once; the meme is not a file the server processes.
    for (TestLink *link : { alice.get(), boris.get() }) {
        // Frames are counted per link, so each side has to be searched from its own mark.
        const qsizetype from = link == alice.get() ? aliceFrom : borisFrom;
        ASSERT_TRUE(link->waitForType(QStringLiteral("message.attachment_updated"), from));
        QList<QJsonObject> updates;
        // The wait above proves that one update came. This pass over the frames since the mark
        // collects any further ones, so that a repeated update or one for the meme makes the size
        // check fail.
        for (qsizetype i = from; i < link->frames.size(); ++i) {
            if (typeOf(link->frames.at(i)) == QLatin1String("message.attachment_updated"))
                updates.append(TestLink::payloadOf(link->frames.at(i)));
        }
        ASSERT_EQ(updates.size(), 1);
        // The whole object is compared, so an added or a missing field fails as well as a wrong
        // value.
        EXPECT_EQ(updates.first(),
            (QJsonObject { { "message_id", messageId }, { "conversation_id", chat }, { "file_id", "f-plan" },
                { "status", "ready" }, { "width", 640 }, { "height", 480 } }));
    }
    for (qsizetype i = borisFrom; i < boris->frames.size(); ++i)
        EXPECT_NE(typeOf(boris->frames.at(i)), QStringLiteral("message.delivered")) << "only the author is told";

    const struct
    {
        QString line;
        QString answer;
    } failCommands[] = {
        { QStringLiteral("fail m-none boris@example.com"), QStringLiteral("no message m-none") },
        { QStringLiteral("fail %1 nobody@example.com").arg(messageId), QStringLiteral("no account for nobody@example.com") },
        { QStringLiteral("fail %1 boris@example.com Ящик переполнен").arg(messageId),
            QStringLiteral("told the author that %1 did not reach boris@example.com").arg(messageId) },
    };
    // Noted before the first command, though the third alone names both a known message and a
    // known account and so leads to an event.
    const qsizetype beforeFail = alice->frames.size();
    for (const auto &c : failCommands)
        EXPECT_EQ(command(c.line), QStringList { c.answer }) << c.line.toStdString();
    const std::optional<QJsonObject> failed = alice->waitForType(QStringLiteral("message.failed"), beforeFail);
    ASSERT_TRUE(failed);
    const QJsonObject failure = TestLink::payloadOf(*failed);
    EXPECT_EQ(failure.value("message_id").toString(), messageId);
    EXPECT_EQ(failure.value("conversation_id").toString(), chat);
    EXPECT_EQ(failure.value("recipient_id").toString(), "u-boris");
    // The words after the address become the error text, spaces included.
    EXPECT_EQ(failure.value("error_message").toString(), QStringLiteral("Ящик переполнен"));
    EXPECT_TRUE(failure.contains("failed_at"));
}
