// The fake server's messaging model over a real socket: permission codes,
// pins, sync pages, message pages, event fan-out, scripted refusals and the
// server's own clock.
#include "fake_server.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QWebSocket>

#include <functional>
#include <memory>

namespace messaging_model_test {

using messaging_server::Model;
using messaging_server::Person;

// A client link that records every frame and waits for the reply to its request.
class Link
{
public:
    // The handler is connected before the socket opens, so frames the server pushes right after
    // the handshake are recorded too. The constructor waits for the connected state, which lets a
    // test send its first request at once.
    explicit Link(const QString &url)
    {
        QObject::connect(&_socket, &QWebSocket::textMessageReceived, &_socket,
            [this](const QString &text) { frames.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
        _socket.open(QUrl(url));
        waitUntil([this] { return _socket.state() == QAbstractSocket::ConnectedState; });
    }

    // Numbers the request r1, r2 and so on, sends it and waits until a recorded frame carries the
    // same request_id. Events that arrive in the meantime stay in frames for events() to find. If
    // the wait ends without a reply, the returned object is empty.
    QJsonObject request(const QString &type, const QJsonObject &payload = {})
    {
        const QString id = QStringLiteral("r%1").arg(++_next);
        const QJsonObject frame { { "type", type }, { "request_id", id }, { "payload", payload } };
        _socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        QJsonObject reply;
        waitUntil([&] {
            // The whole record is searched at each check, since pushed events can land before the
            // reply and its position is not known.
            for (const QJsonObject &f : frames) {
                if (f.value("request_id").toString() == id)
                    reply = f;
            }
            return !reply.isEmpty();
        });
        return reply;
    }
    // Drops the envelope and keeps the payload. A refusal then shows only as an "error" key in the
    // result, so tests that check for a type ending in ".error" use request() instead.
    QJsonObject call(const QString &type, const QJsonObject &payload = {})
    {
        return request(type, payload).value("payload").toObject();
    }
    // Every frame written to this link before now has arrived after this.
    void roundTrip() { request(QStringLiteral("message.reaction.presets"), { { "space_id", "s1" } }); }

    // Payloads of the pushed frames of one type, oldest first. A frame with a request_id is a
    // reply to this link and is left out, so the count grows only with events.
    QList<QJsonObject> events(const QString &type) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &f : frames) {
            if (f.value("type").toString() == type && !f.contains("request_id"))
                out.append(f.value("payload").toObject());
        }
        return out;
    }

    // Grows for the life of the link and is never cleared, so a test that wants the events of one
    // step has to compare counts from before and after it.
    QList<QJsonObject> frames;

private:
    // Declared after frames and so destroyed before it: the message handler, which appends to
    // frames, is gone by the time the list is.
    QWebSocket _socket;
    // Counts per link, so two links both use r1. That causes no mix-up because a link looks only
    // at its own frames.
    int _next = 0;
};

// Keeps the order of the reply, so comparing the result with a list checks the sorting of a page
// as well as its content.
QList<qint64> indexesOf(const QJsonObject &payload, const char *listKey = "messages")
{
    QList<qint64> out;
    for (const QJsonValue &m : payload.value(QLatin1String(listKey)).toArray())
        out.append(m.toObject().value("msg_index").toInteger());
    return out;
}

// Counts down with both ends included, newest first like a message page: range(4, 1) gives 4, 3,
// 2, 1. It is empty when from is below downTo.
QList<qint64> range(qint64 from, qint64 downTo)
{
    QList<qint64> out;
    for (qint64 i = from; i >= downTo; --i)
        out.append(i);
    return out;
}

// Every test starts from a fresh server with two spaces and three conversations in s1. Alice is
// the usual actor; the other users show what a member, an outsider to a conversation or a stranger
// to the space gets to see.
class MessagingModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only Alice and Boris get a person record with names here. Dave and Carol are known just
        // by their ids in the spaces and by their tokens.
        server.directory().addPerson(Person { "u-alice", "alice", "Alice", "Lindqvist", {}, {}, {}, "user", false });
        server.directory().addPerson(Person { "u-boris", "boris", "Борис", "Петров", {}, {}, {}, "user", false });
        // Dave is in the space but in none of its private conversations;
        // Carol is in another space altogether.
        server.directory().addSpace("s1", { "u-alice", "u-boris", "u-dave" });
        server.directory().addSpace("s2", { "u-carol" });
        // The token is the bare name and the user id has "u-" before it, so link("dave") speaks
        // for u-dave.
        for (const char *user : { "alice", "boris", "carol", "dave" })
            server.bindToken(QString::fromLatin1(user), QStringLiteral("u-") + QString::fromLatin1(user));
        general = model().seedConversation({ "s1", "general", "channel", true, {}, "u-alice", {}, {} });
        // The member list names only Boris. Alice comes in through the later field that holds her
        // id, and the tests count on her seeing this chat; the "hidden" chat of the sync test is
        // filled in the same way for Boris alone.
        secret = model().seedConversation({ "s1", "секрет", "chat", false, { "u-boris" }, "u-alice", {}, {} });
        direct = model().seedDirectChat("s1", "u-alice", "u-boris");
    }

    Model &model() { return server.messaging(); }
    // Each call opens a new connection, even for a token already in use, so calling it twice with
    // one token gives one user two devices. The link closes when the returned pointer goes.
    std::unique_ptr<Link> link(const QString &token)
    {
        return std::make_unique<Link>(server.url() + "?token=" + token);
    }

    // Declared before the server, so the virtual clock is in place while the server is built and
    // is removed only after the server has been destroyed.
    ScopedVirtualClock time;
    FakeServer server;
    QString general, secret, direct;
};

// Each request is sent twice with the same payload: first with every code except the one it needs,
// then with that code alone. The first shows that no other code can stand in for it, the second
// that no other code is needed as well.
TEST_F(MessagingModelTest, PermissionCodesDecideWhatAUserMayChange)
{
    auto alice = link("alice");
    const QString root = model().seedMessage(general, "u-boris", "Root of a thread");
    const QString thread = model().seedThread(root, "Тред", "u-boris");
    model().addTag("s1", "tag-design", { "u-dave" });

    struct Case
    {
        const char *name;
        // The single code expected to decide the request.
        QString code;
        QString type;
        QJsonObject payload;
    };
    // The order matters because the cases share one server. The thread has to be pinned before the
    // unpin case, and the delete comes last because the access case still needs the private chat.
    const std::vector<Case> cases {
        { "create a channel", "space:create_chat", "conversation.create",
            { { "space_id", "s1" }, { "name", "Новый" }, { "type", "channel" }, { "is_public", true },
                { "is_direct", false }, { "member_ids", QJsonArray {} } } },
        { "rename", "space:rename_chat", "conversation.update",
            { { "conversation_id", general }, { "new_name", "общий" } } },
        { "grant access", "space:manage_chat_access", "conversation.access.manage",
            { { "conversation_id", secret }, { "action", "ADD" }, { "subject_type", "tag" },
                { "subject_id", "tag-design" } } },
        { "pin a thread", "space:pin_thread", "thread.pin",
            { { "thread_id", thread }, { "conversation_id", general } } },
        { "unpin it", "space:pin_thread", "thread.unpin", { { "thread_id", thread } } },
        { "edit the palette", "space:manage", "message.reaction.preset.upsert",
            { { "space_id", "s1" },
                { "preset",
                    QJsonObject { { "reaction_key", "rocket" }, { "reaction_value", "🚀" }, { "label", "" },
                        { "is_active", true } } } } },
        { "delete", "space:delete_chat", "conversation.delete", { { "conversation_id", secret } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList allButOne = messaging_server::allConversationPermissions();
        allButOne.removeAll(c.code);
        // The loop relies on setPermissions replacing the earlier set. If codes piled up, the
        // second case would find its code left over from the first and would not be refused.
        model().setPermissions("u-alice", allButOne);
        const QJsonObject refused = alice->request(c.type, c.payload);
        EXPECT_EQ(refused.value("type").toString(), c.type + ".error");
        EXPECT_EQ(refused.value("payload").toObject().value("error").toString(), "permission denied");

        // The same payload now has to succeed, so this also fails if the refused attempt had used
        // up or half applied the change.
        model().setPermissions("u-alice", { c.code });
        const QJsonObject allowed = alice->request(c.type, c.payload);
        EXPECT_EQ(allowed.value("type").toString(), c.type + ".response")
            << allowed.value("payload").toObject().value("error").toString().toStdString();
    }

    // A direct chat needs no code at all.
    model().setPermissions("u-alice", {});
    const QJsonObject dm = alice->call("conversation.create",
        { { "space_id", "s1" }, { "name", "" }, { "type", "chat" }, { "is_public", false }, { "is_direct", true },
            { "member_ids", QJsonArray { "u-dave" } } });
    // The new conversation is the payload itself, with no wrapper around it, so its fields are
    // read directly.
    EXPECT_TRUE(dm.value("is_direct").toBool());
    EXPECT_FALSE(dm.contains("error"));
}

// Goes through the limit from each side: three pins fit, a repeat is accepted, a fourth is
// refused, another conversation has its own count, and an unpin makes room again.
TEST_F(MessagingModelTest, AConversationHoldsAtMostThreePinnedThreads)
{
    auto alice = link("alice");
    QStringList threads;
    // Threads 0 to 3 all hang on messages in the general channel, one more than can be pinned
    // there. The extra thread below belongs to the private chat.
    for (int i = 1; i <= 4; ++i)
        threads << model().seedThread(
            model().seedMessage(general, "u-boris", QString("тема %1").arg(i)), QString("Тред %1").arg(i), "u-boris");
    const QString elsewhere = model().seedThread(model().seedMessage(secret, "u-boris", "x"), "Другой", "u-boris");

    for (int i = 0; i < 3; ++i) {
        const QJsonObject pin
            = alice->call("thread.pin", { { "thread_id", threads[i] }, { "conversation_id", general } });
        EXPECT_EQ(pin.value("thread_id").toString(), threads[i]);
        EXPECT_EQ(pin.value("pinned_by").toString(), "u-alice");
    }
    // Pinning one of the three again is no fourth pin.
    EXPECT_FALSE(alice->call("thread.pin", { { "thread_id", threads[0] } }).contains("error"));
    const QJsonObject fourth
        = alice->request("thread.pin", { { "thread_id", threads[3] }, { "conversation_id", general } });
    EXPECT_EQ(fourth.value("type").toString(), "thread.pin.error");
    EXPECT_EQ(fourth.value("payload").toObject().value("error").toString(),
        "at most 3 threads can be pinned in a conversation");
    // The limit is per conversation.
    EXPECT_FALSE(alice->call("thread.pin", { { "thread_id", elsewhere } }).contains("error"));
    // Three pins in general and one in the private chat make 4 across the space. The refused
    // thread must not be among them, or the count would be 5.
    EXPECT_EQ(
        alice->call("thread.list", { { "space_id", "s1" }, { "filter", "pinned" } }).value("threads").toArray().size(),
        4);

    // After this, threads 0 and 2 are pinned in general, so the thread refused earlier now fits as
    // the third.
    EXPECT_FALSE(alice->call("thread.unpin", { { "thread_id", threads[1] } }).contains("error"));
    EXPECT_FALSE(alice->call("thread.pin", { { "thread_id", threads[3] } }).contains("error"));
}

// Walks a client through a full sync, feeding the watermark of each page into the next request,
// and then checks that a later change arrives once and only once.
TEST_F(MessagingModelTest, SyncPagesBy200WithHasMoreAndAWatermarkThatLosesNothing)
{
    // A minute before the seeding, so all the conversations count as changed since then.
    const QString before = messaging_server::isoTime(model().now().addSecs(-60));
    // 450 more public channels on top of the three of SetUp, and a private
    // conversation Alice does not see.
    for (int i = 0; i < 450; ++i)
        model().seedConversation({ "s1", QString("канал %1").arg(i), "channel", true, {}, "u-boris", {}, {} });
    const QString hidden = model().seedConversation({ "s1", "hidden", "chat", false, {}, "u-boris", {}, {} });
    auto alice = link("alice");

    QStringList seen;
    QString since = before;
    QList<int> pageSizes;
    QJsonObject page;
    // Five rounds are more than the three expected. The bound ends the test even if has_more
    // stayed true, and the page sizes would then fail the check below.
    for (int guard = 0; guard < 5; ++guard) {
        page = alice->call("conversation.sync", { { "space_id", "s1" }, { "updated_since", since }, { "limit", 500 } });
        ASSERT_FALSE(page.contains("error")) << page.value("error").toString().toStdString();
        const QJsonArray items = page.value("conversations").toArray();
        pageSizes << static_cast<int>(items.size());
        for (const QJsonValue &item : items)
            seen << item.toObject().value("conversation_id").toString();
        // The watermark has to come from the reply. Were it left at the starting value, each round
        // would ask for the first page again.
        since = page.value("sync_timestamp").toString();
        if (!page.value("has_more").toBool())
            break;
    }
    // 450 channels and the three conversations of SetUp make 453. The requested limit of 500 is
    // cut to 200, which gives 200, 200 and 53.
    EXPECT_EQ(pageSizes, (QList<int> { 200, 200, 53 }));
    EXPECT_EQ(QSet<QString>(seen.cbegin(), seen.cend()).size(), seen.size()) << "no conversation twice";
    EXPECT_TRUE(seen.contains(direct));
    EXPECT_FALSE(seen.contains(hidden));
    // Read from the last page, which carries only 53 conversations but still has to list all 453
    // ids.
    QStringList allIds;
    for (const QJsonValue &id : page.value("all_conversation_ids").toArray())
        allIds << id.toString();
    EXPECT_EQ(allIds.size(), 453);
    EXPECT_TRUE(allIds.contains(direct)) << "direct chats are among the space's ids";
    EXPECT_FALSE(allIds.contains(hidden));

    // The last watermark brings exactly what changed after it, with the message.
    model().actAs("u-boris", "message.send", { { "conversation_id", secret }, { "text", "после синхронизации" } });
    // The private chat was already delivered in the paging above. It comes again because the new
    // message changed it, and it has to be the only one.
    const QJsonObject next = alice->call("conversation.sync", { { "space_id", "s1" }, { "updated_since", since } });
    const QJsonArray items = next.value("conversations").toArray();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toObject().value("conversation_id").toString(), secret);
    EXPECT_EQ(
        items[0].toObject().value("messages").toArray()[0].toObject().value("text").toString(), "после синхронизации");
    EXPECT_FALSE(next.value("has_more").toBool());
    // Asking again from the newest watermark brings nothing, so the change just delivered is not
    // repeated.
    EXPECT_EQ(
        alice->call("conversation.sync", { { "space_id", "s1" }, { "updated_since", next.value("sync_timestamp") } })
            .value("conversations")
            .toArray()
            .size(),
        0);
}

// Builds 121 messages with three changes after a watermark, then reads them through each bound
// alone and through bounds combined with updated_since.
TEST_F(MessagingModelTest, MessagePagesReadBeforeAfterAroundAndUpdatedSinceTogether)
{
    auto alice = link("alice");
    // Odd indexes are Alice's and even ones are Boris's. The edits below use the same rule to act
    // as the author of the message.
    for (int i = 1; i <= 120; ++i)
        model().seedMessage(general, i % 2 ? "u-alice" : "u-boris", QString("сообщение %1").arg(i));
    // The clock moves a minute before the watermark is taken and another minute after it, so the
    // 120 messages lie clearly before it and the edits clearly after it.
    time.clock.advance(60'000);
    const QString watermark = messaging_server::isoTime(model().now());
    time.clock.advance(60'000);
    // Changed after the watermark: two old messages edited, one new one.
    for (const qint64 index : { 30, 110 }) {
        // Message indexes start at 1 and the stored list at 0, hence the minus one: message 30 is
        // at position 29.
        const QString id = model().conversation(general)->messages.at(index - 1).id;
        ASSERT_FALSE(model()
                         .actAs(index % 2 ? "u-alice" : "u-boris", "message.edit",
                             { { "conversation_id", general }, { "message_id", id }, { "text", "правка" } })
                         .payload.contains("error"));
    }
    model().actAs("u-boris", "message.send", { { "conversation_id", general }, { "text", "121" } });

    struct Case
    {
        const char *name;
        // Only what differs between cases; the loop adds the conversation and a limit of 50.
        QJsonObject bounds;
        QList<qint64> indexes;
    };
    // The bounds themselves are excluded: before 60 starts at 59, and after 10 ends at 11. A page
    // around 60 holds 25 messages above it, the message itself and 24 below, 85 down to 36. Around
    // 3 there are only two below, so the page is filled from above up to 50. With updated_since, a
    // message has to pass both tests: after 50 drops the edited message 30, and before 110 drops
    // 110 itself.
    const std::vector<Case> cases {
        { "newest page", {}, range(121, 72) },
        { "before", { { "before_msg_index", 60 } }, range(59, 10) },
        { "before the start", { { "before_msg_index", 5 } }, range(4, 1) },
        { "after, the messages right above it", { { "after_msg_index", 10 } }, range(60, 11) },
        { "after, near the end", { { "after_msg_index", 100 } }, range(121, 101) },
        { "around the middle", { { "around_msg_index", 60 } }, range(85, 36) },
        { "around the start", { { "around_msg_index", 3 } }, range(50, 1) },
        { "after and updated since", { { "after_msg_index", 50 }, { "updated_since", watermark } }, { 121, 110 } },
        { "updated since alone", { { "updated_since", watermark } }, { 121, 110, 30 } },
        { "before and updated since", { { "before_msg_index", 110 }, { "updated_since", watermark } }, { 30 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject payload = c.bounds;
        payload.insert("conversation_id", general);
        payload.insert("limit", 50);
        EXPECT_EQ(indexesOf(alice->call("message.list", payload)), c.indexes);
    }
    // A watermark that cannot be parsed is refused; it does not fall back to the newest page.
    EXPECT_EQ(alice->call("message.list", { { "conversation_id", general }, { "updated_since", "yesterday" } })
                  .value("error")
                  .toString(),
        "invalid updated_since");
    // The channel is public, but only within its space. Carol, who is in s2, gets the same answer
    // as for a conversation that does not exist.
    EXPECT_EQ(link("carol")->call("message.list", { { "conversation_id", general } }).value("error").toString(),
        "conversation not found");
}

// Performs one action per case and compares, for all five links, how many events of the expected
// type arrived. Checking the links that must stay silent matters as much as checking those that
// must hear.
TEST_F(MessagingModelTest, EventsReachEveryLinkOfTheMembersConcernedAndNoStranger)
{
    auto alice = link("alice");
    auto alicePhone = link("alice");
    auto boris = link("boris");
    auto dave = link("dave");
    auto carol = link("carol");
    const QString alicesMessage = model().seedMessage(secret, "u-alice", "Привет, Борис");
    const QString thread = model().seedThread(model().seedMessage(general, "u-alice", "root"), "Тред", "u-alice");
    const QList<Link *> everyone { alice.get(), alicePhone.get(), boris.get(), dave.get(), carol.get() };
    // Also used for the direct chat, since both conversations have just Alice and Boris in them.
    // Alice counts twice because each of her links has to get the event.
    const QList<Link *> secretViewers { alice.get(), alicePhone.get(), boris.get() };
    const QList<Link *> spaceViewers { alice.get(), alicePhone.get(), boris.get(), dave.get() };
    // The links of everyone that are not in the given list, so a case names only its listeners and
    // the rest are checked for silence.
    const auto others = [&](const QList<Link *> &hear) {
        QList<Link *> out;
        for (Link *l : everyone) {
            if (!hear.contains(l))
                out << l;
        }
        return out;
    };

    struct Case
    {
        const char *name;
        Link *actor;
        QString type;
        QJsonObject payload;
        QString event;
        // The links that must get exactly one event of this type. The actor's own link is listed
        // too wherever the action is echoed back to it.
        QList<Link *> hear;
    };
    // The cases build on each other. The direct message has to exist before Boris marks it read,
    // and Alice's message is edited and given two reactions before the last case deletes it. The
    // read mark of 999 lies far above the last index and must still be accepted.
    const std::vector<Case> cases {
        { "message in a public channel", boris.get(), "message.send",
            { { "conversation_id", general }, { "text", "всем" } }, "message.new", spaceViewers },
        { "message in a private chat", boris.get(), "message.send",
            { { "conversation_id", secret }, { "text", "тсс" } }, "message.new", secretViewers },
        { "message in the direct chat", alice.get(), "message.send",
            { { "conversation_id", direct }, { "text", "hi" } }, "message.new", secretViewers },
        { "read mark in the direct chat tells the author", boris.get(), "message.mark_read",
            { { "conversation_id", direct }, { "msg_index", 999 } }, "message.read",
            { alice.get(), alicePhone.get() } },
        { "reply in a thread", boris.get(), "message.send", { { "conversation_id", thread }, { "text", "в треде" } },
            "message.update", spaceViewers },
        { "edit", alice.get(), "message.edit",
            { { "conversation_id", secret }, { "message_id", alicesMessage }, { "text", "Привет!" } }, "message.edited",
            secretViewers },
        { "reaction", boris.get(), "message.reaction.toggle",
            { { "message_id", alicesMessage }, { "reaction_key", "fire" } }, "message.reaction.updated",
            secretViewers },
        { "reaction to Alice's message tells only her", boris.get(), "message.reaction.toggle",
            { { "message_id", alicesMessage }, { "reaction_key", "heart" } }, "conversation.unread_counts.updated",
            { alice.get(), alicePhone.get() } },
        { "read mark", alice.get(), "message.mark_read", { { "conversation_id", secret }, { "msg_index", 2 } },
            "conversation.read", secretViewers },
        { "rename", alice.get(), "conversation.update", { { "conversation_id", secret }, { "new_name", "тайна" } },
            "conversation.updated", secretViewers },
        { "pin", alice.get(), "thread.pin", { { "thread_id", thread } }, "thread.pinned", spaceViewers },
        { "delete", alice.get(), "message.delete", { { "message_id", alicesMessage } }, "message.deleted",
            secretViewers },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Links keep all their frames and several cases share an event type, such as the three
        // with message.new, so only the growth during this case counts.
        QHash<Link *, qsizetype> before;
        for (Link *l : everyone)
            before[l] = l->events(c.event).size();
        const QJsonObject reply = c.actor->request(c.type, c.payload);
        ASSERT_TRUE(reply.value("type").toString().endsWith(".response"))
            << reply.value("payload").toObject().value("error").toString().toStdString();
        // The actor's reply says nothing about the other sockets. A request and reply on every
        // link makes sure that earlier events have come in, without which a silent link could
        // simply be a late one.
        for (Link *l : everyone)
            l->roundTrip();
        for (Link *l : c.hear)
            EXPECT_EQ(l->events(c.event).size(), before[l] + 1) << "link " << everyone.indexOf(l);
        for (Link *l : others(c.hear))
            EXPECT_EQ(l->events(c.event).size(), before[l]) << "link " << everyone.indexOf(l);
    }

    // Each member gets the event as they see it.
    const QJsonObject forBoris = boris->events("message.reaction.updated").last();
    const QJsonObject forAlice = alice->events("message.reaction.updated").last();
    // The last update followed the second reaction, so entry 0 is "fire" and entry 1 is "heart".
    // Boris set both, hence true in his copy and false in Alice's.
    EXPECT_TRUE(forBoris.value("reactions").toArray()[1].toObject().value("reacted_by_me").toBool());
    EXPECT_FALSE(forAlice.value("reactions").toArray()[1].toObject().value("reacted_by_me").toBool());
    // Boris's "fire" and "heart" on Alice's message count as two.
    EXPECT_EQ(alice->events("conversation.unread_counts.updated").last().value("reaction_count").toInt(), 2);
    // Dave sees the reply as an update of the root message in general, whose thread now counts one
    // reply.
    EXPECT_EQ(dave->events("message.update").last().value("thread").toObject().value("reply_count").toInt(), 1);
}

// Shows the two ways a test can force an answer, a refusal queued in the model and a full reply
// scripted on the server, and that normal handling resumes once they are used up.
TEST_F(MessagingModelTest, ScriptedRefusalsAndScriptsComeBeforeTheModel)
{
    auto alice = link("alice");
    const QJsonObject sync { { "space_id", "s1" }, { "updated_since", messaging_server::isoTime(model().now()) } };
    // The first refusal applies to the next two syncs. The second is tied to s2, so Alice's three
    // syncs of s1 must leave it waiting for Carol.
    model().refuseNext("conversation.sync", "rate_limit_exceeded", 2);
    model().refuseNext("conversation.sync", "stale_sync", 1, "s2");
    EXPECT_EQ(alice->call("conversation.sync", sync).value("error").toString(), "rate_limit_exceeded");
    EXPECT_EQ(alice->call("conversation.sync", sync).value("error").toString(), "rate_limit_exceeded");
    EXPECT_FALSE(alice->call("conversation.sync", sync).contains("error"));
    EXPECT_EQ(
        link("carol")
            ->call("conversation.sync", { { "space_id", "s2" }, { "updated_since", sync.value("updated_since") } })
            .value("error")
            .toString(),
        "stale_sync");

    // A test's script answers first, once; then the model again.
    server.script("conversation.list", FakeServer::Reply::response({ { "conversations", QJsonArray {} } }));
    // The first list request gets the scripted empty list, the second the model's own answer with
    // two conversations.
    EXPECT_TRUE(alice->call("conversation.list", { { "space_id", "s1" } }).value("conversations").toArray().isEmpty());
    EXPECT_EQ(alice->call("conversation.list", { { "space_id", "s1" } }).value("conversations").toArray().size(), 2);
    // Three syncs from Alice and one from Carol make 4, of which three were refused.
    EXPECT_EQ(model().handled("conversation.sync").size(), 4) << "refused requests are recorded too";
    // The scripted answer counts as a request here as well, so both list calls are recorded.
    EXPECT_EQ(server.requests("conversation.list").size(), 2);
}

// Covers what tags add to a member's rights, how tags are listed, and the refusals of both tag
// requests.
TEST_F(MessagingModelTest, TagsAndTheirCodesAnswerTheTagRequests)
{
    auto alice = link("alice");
    // Leaves Dave a single code of his own, so any other code he shows below has to come from a
    // tag.
    model().setPermissions("u-dave", { "space:create_chat" });
    model().seedTag(
        { "tag-leads", "s1", { "u-dave", "u-boris" }, "Лиды", { "space:pin_thread", "space:manage_tags" } });
    model().seedTag({ "tag-other", "s2", { "u-carol" }, "Чужой", { "space:manage" } });
    model().addTag("s1", "tag-design", { "u-dave" });
    model().addTag("s1", "tag-leads", { "u-dave" }); // members change, name and codes stay

    const QJsonObject list = alice->call("space.tags.list", { { "space_id", "s1" } });
    // Joined as id=name, so one comparison checks order, ids and names. The tag made by addTag has
    // an empty name, and tag-other is missing because it belongs to s2.
    QStringList names;
    for (const QJsonValue &tag : list.value("tags").toArray())
        names << tag.toObject().value("id").toString() + "=" + tag.toObject().value("name").toString();
    EXPECT_EQ(names, (QStringList { "tag-leads=Лиды", "tag-design=" })) << "the space's own, in order";
    EXPECT_EQ(list.value("tags").toArray().first().toObject().value("permissions").toArray(),
        (QJsonArray { "space:pin_thread", "space:manage_tags" }));
    EXPECT_FALSE(list.value("can_manage_tags").toBool()) << "alice holds the directory's codes only";

    const QJsonObject dave = alice->call("user.space_tags", { { "space_id", "s1" }, { "user_id", "u-dave" } });
    EXPECT_EQ(dave.value("user_id").toString(), "u-dave");
    EXPECT_EQ(dave.value("tags").toArray().size(), 2);
    // The merged codes come in alphabetical order, while the tag itself keeps the order it was
    // seeded with: pin_thread before manage_tags.
    EXPECT_EQ(dave.value("effective_permissions").toArray(),
        (QJsonArray { "space:create_chat", "space:manage_tags", "space:pin_thread" }))
        << "narrowed own codes plus the tag's";
    // Dave may manage tags only through tag-leads, as his own set holds nothing but
    // space:create_chat.
    EXPECT_TRUE(dave.value("can_manage_tags").toBool());
    EXPECT_TRUE(model().hasPermission("s1", "u-dave", "space:pin_thread"));
    EXPECT_FALSE(model().hasPermission("s2", "u-dave", "space:manage")) << "another space's tag grants nothing";

    const struct
    {
        const char *name;
        QString token, type;
        QJsonObject payload;
        // The exact text expected. Left empty, it means that some error text must come but its
        // wording is not fixed.
        QString error;
    } refusals[] = {
        { "no space", "alice", "space.tags.list", {}, "space_id is required" },
        { "stranger's space", "carol", "space.tags.list", { { "space_id", "s1" } }, "space not found" },
        { "space id of the wrong kind", "alice", "space.tags.list", { { "space_id", 7 } }, "" },
        { "no user", "alice", "user.space_tags", { { "space_id", "s1" } }, "user_id is required" },
        { "user outside the space", "alice", "user.space_tags", { { "space_id", "s1" }, { "user_id", "u-carol" } },
            "user is not a member of this space" },
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.name);
        // A fresh link for each case, since the cases speak for different users. It lives until
        // the reply has been copied out.
        const QJsonObject reply = link(c.token)->request(c.type, c.payload);
        EXPECT_EQ(reply.value("type").toString(), c.type + ".error");
        if (!c.error.isEmpty())
            EXPECT_EQ(reply.value("payload").toObject().value("error").toString(), c.error);
        else
            EXPECT_FALSE(reply.value("payload").toObject().value("error").toString().isEmpty());
    }

    // A permission refusal on demand, once, in the shape every handler refuses with.
    model().refuseForPermission("space.tags.list");
    const QJsonObject refused = alice->request("space.tags.list", { { "space_id", "s1" } });
    EXPECT_EQ(refused.value("type").toString(), "space.tags.list.error");
    // Compares the whole payload, so a refusal that carried any further field would fail.
    EXPECT_EQ(refused.value("payload").toObject(), (QJsonObject { { "error", "permission denied" } }));
    EXPECT_FALSE(alice->call("space.tags.list", { { "space_id", "s1" } }).contains("error"));
}

// Moves the server's clock away from the client's and checks that message times, the age limit for
// watermarks and new watermarks all follow the server.
TEST_F(MessagingModelTest, TheServerClockRunsApartFromTheClients)
{
    auto alice = link("alice");
    // Taken before the message is sent and later compared for equality, which works only because
    // the virtual clock does not run on by itself in between.
    const QDateTime clientNow = Clock::instance().now().toUTC();
    model().setClockOffset(3 * 3600 * 1000);
    const QJsonObject sent = alice->call("message.send", { { "conversation_id", general }, { "text", "время" } });
    EXPECT_EQ(messaging_server::parseTime(sent.value("message").toObject().value("sent_at").toString()),
        clientNow.addSecs(3 * 3600));

    // A watermark the client thinks is six days old is more than seven days
    // old on a server that runs two days ahead.
    const QString sixDaysAgo = messaging_server::isoTime(clientNow.addDays(-6));
    model().setClockOffset(0);
    // With no offset the watermark is six days old for the server too and is accepted. This shows
    // that the later refusal comes from the offset alone.
    EXPECT_FALSE(
        alice->call("conversation.sync", { { "space_id", "s1" }, { "updated_since", sixDaysAgo } }).contains("error"));
    // Six days plus the two the server is ahead make eight, which is over the limit of seven.
    model().setClockOffset(2LL * 24 * 3600 * 1000);
    EXPECT_EQ(alice->call("conversation.sync", { { "space_id", "s1" }, { "updated_since", sixDaysAgo } })
                  .value("error")
                  .toString(),
        "stale_sync");
    // The client's present is two days old for this server, well within the limit, so the sync
    // succeeds and returns a watermark in server time.
    const QJsonObject page = alice->call(
        "conversation.sync", { { "space_id", "s1" }, { "updated_since", messaging_server::isoTime(clientNow) } });
    EXPECT_GE(messaging_server::parseTime(page.value("sync_timestamp").toString()), clientNow.addDays(2));
}

// Each case compares the full list in order, so it checks the order of the groups as well as the
// matches: specials, then tags, then members, then bots.
TEST_F(MessagingModelTest, MentionSearchOffersSpecialsTagsMembersAndBotsMatchingTheQuery)
{
    server.directory().addPerson(Person { "u-bot", "supportbot", "", "", "Support Bot", {}, {}, "bot", false });
    // The space already exists from SetUp. The test relies on this call adding the bot and keeping
    // the earlier members, or Alice could not search here.
    server.directory().addSpace("s1", { "u-bot" });
    model().seedTag({ "tag-sup", "s1", { "u-dave" }, "support-team", {} });
    // Its name also begins with "sup" but it belongs to s2, so the first case fails if tags of
    // other spaces leak in.
    model().seedTag({ "tag-far", "s2", { "u-carol" }, "support-far", {} });
    auto alice = link("alice");
    const struct
    {
        const char *name;
        QString query;
        int limit;
        QStringList expected; // type:id in order
    } cases[] = {
        { "a tag and a bot by name", "sup", 10, { "tag:tag-sup", "bot:u-bot" } },
        { "the special and a member", "al", 10, { "special:all", "user:u-alice" } },
        { "here by its start only", "he", 10, { "special:here" } },
        { "a member by display name, any case", "БОР", 10, { "user:u-boris" } },
        { "an empty query: everything, up to the limit", "", 4,
            { "special:all", "special:here", "tag:tag-sup", "user:u-alice" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = alice->call("message.search_mentions",
            { { "space_id", "s1" }, { "conversation_id", general }, { "query", c.query }, { "limit", c.limit } });
        // Type and id are joined into one text, such as "tag:tag-sup", to compare directly with
        // the expected list.
        QStringList got;
        for (const QJsonValue &t : reply.value("targets").toArray())
            got << t.toObject().value("type").toString() + ":" + t.toObject().value("id").toString();
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace messaging_model_test
