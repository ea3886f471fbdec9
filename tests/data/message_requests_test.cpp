// The message requests against the fake server: what goes over the wire, how
// the messaging model's answers read back, and how refusals and unreadable
// replies become error kinds.
#include "core/network/network_exception.h"
#include "data/repositories/message_repository_impl.h"
#include "domain/errors/ephemeral_command_exception.h"
#include "domain/use_cases/messages/message_use_cases.h"

#include "fake_web_socket_client.h"
#include "loopback_client_test.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <functional>

namespace message_requests {

using messaging_server::Person;

// "ok", or the kind and message of the failure.
QString outcomeOf(const TaskProbeBase &probe)
{
    // Must come before the success check, so that a task still waiting is not reported as a
    // failure.
    if (!probe.done())
        return QStringLiteral("not finished");
    if (probe.succeeded())
        return QStringLiteral("ok");
    const QString kind = probe.errorClass();
    // An exception without a class name is shown as "plain", which keeps the kind column filled in
    // every failure text.
    return (kind.isEmpty() ? QStringLiteral("plain") : kind) + QStringLiteral(" | ") + probe.errorMessage();
}

// Lines written to standard output while it is read; the logger prints there.
QString capturedStdout()
{
    // Reading also ends the capture, so each call needs a CaptureStdout() of its own before it.
    return QString::fromStdString(testing::internal::GetCapturedStdout());
}

// The defaults describe an active preset without a label that is not a default one; a test names
// further arguments only where they matter.
ReactionPreset preset(
    const QString &key, const QString &value, const QString &label = {}, bool isDefault = false, bool isActive = true)
{
    return ReactionPreset(ReactionPreset::Fields { key, value, label, isDefault, isActive });
}

// The display name is fixed, so the result fits the tests only with the id of Boris.
MentionDetail mention(const QString &userId)
{
    return MentionDetail(QStringLiteral("user"), userId, QStringLiteral("@boris"));
}

// Gives each test a fresh model with one space, two people and a channel of three messages, and a
// repository connected to it as Alice.
class MessageRequestsTest : public LoopbackClientTest
{
protected:
    void SetUp() override
    {
        server.directory().addPerson(Person { "u-alice", "alice", "Alice", "Lindqvist", {}, {}, {}, "user", false });
        server.directory().addPerson(Person { "u-boris", "boris", "Борис", "Петров", {}, {}, {}, "user", false });
        server.directory().addSpace("s1", { "u-alice", "u-boris" });
        // The client acts as Alice from here on: messages it sends have her as author, and its
        // reactions count as her own.
        server.setMessagingUser("u-alice");
        // Seeding returns the id the model chose. Tests use these returned ids and never write
        // them out.
        general = server.messaging().seedConversation({ "s1", "general", "channel", true, {}, "u-alice", {}, {} });
        // The three messages take the indexes 1 to 3, so the first message a test sends gets index
        // 4.
        first = server.messaging().seedMessage(general, "u-boris", "Привет");
        second = server.messaging().seedMessage(general, "u-boris", "Как дела?");
        // Written by Alice herself, so that the edit and delete requests have a message of her own
        // to work on.
        mine = server.messaging().seedMessage(general, "u-alice", "Моё");

        // Without the wrapper a failed connection would only leave connectClient(), and SetUp()
        // would go on to build a repository on it.
        ASSERT_NO_FATAL_FAILURE(connectClient());
        repository = makeRepository<MessageRepositoryImpl>();
    }

    // Shared, because the use cases take the repository as a shared pointer too.
    std::shared_ptr<MessageRepositoryImpl> repository;
    QString general, first, second, mine;
};

} // namespace message_requests

using namespace message_requests;

// Every request goes out with its type and exactly its keys: optional ones
// only when given, list ones only when not empty; the model accepts each.
TEST_F(MessageRequestsTest, EveryRequestSendsExactlyItsPayload)
{
    // Attachments are passed as JSON objects, and this one must come out in the payload unchanged.
    const QJsonObject file { { "type", "file" }, { "file_id", "f-1" } };
    // One request and the frame it must produce, compared as a whole object.
    struct Case
    {
        const char *name;
        // The calls return different result types; the common base of the probes lets them share
        // one table. Being a function, the request goes out only when the loop reaches its row.
        std::function<TaskProbeBase()> call;
        QString type;
        QJsonObject payload;
    };
    MessageRepositoryImpl &r = *repository;
    // The rows run in order against one model that keeps its state, so the delete of "mine" has to
    // stay after the edits of it. The first row passes empty lists, not absent ones, and neither
    // key may appear. In the palette row the preset is marked as default, yet the payload has no
    // such key, while its empty label is still sent.
    const std::vector<Case> cases {
        { "plain send: no empty lists",
            [&] { return run(r.sendMessage(general, "Текст", AttachmentEntries {}, QList<MentionDetail> {}, {})); },
            "message.send", { { "conversation_id", general }, { "text", "Текст" } } },
        { "reply with a mention and a file",
            [&] {
                // The counterpart of the first row: with every argument filled, all the optional
                // keys appear, and the replied-to message goes out as parent_message_id.
                return run(r.sendMessage(general, "@boris см.", AttachmentEntries { file },
                    QList<MentionDetail> { mention("u-boris") }, first));
            },
            "message.send",
            { { "conversation_id", general }, { "text", "@boris см." },
                { "mention_details",
                    QJsonArray { QJsonObject {
                        { "type", "user" }, { "target_id", "u-boris" }, { "display_name", "@boris" } } } },
                { "parent_message_id", first }, { "attachments", QJsonArray { file } } } },
        { "newest page", [&] { return run(r.loadMessages({ general })); }, "message.list",
            { { "conversation_id", general }, { "limit", 50 } } },
        { "page before",
            [&] {
                // Only the position that is set is sent. The limit of 50 comes from the query's
                // default, as no row sets it.
                MessagePageQuery q { general };
                q.beforeMsgIndex = 2;
                return run(r.loadMessages(q));
            },
            "message.list", { { "conversation_id", general }, { "limit", 50 }, { "before_msg_index", 2 } } },
        { "catch-up page",
            [&] {
                MessagePageQuery q { general };
                // Zero is a real position here and must be sent. A check for a non-zero value in
                // place of a set one would drop the key.
                q.afterMsgIndex = 0;
                q.updatedSince = QStringLiteral("2026-12-14T11:00:00.000Z");
                return run(r.loadMessages(q));
            },
            "message.list",
            { { "conversation_id", general }, { "limit", 50 }, { "after_msg_index", 0 },
                { "updated_since", "2026-12-14T11:00:00.000Z" } } },
        { "page around",
            [&] {
                // The third way to choose a page; neither of the other two positions may go out
                // beside it.
                MessagePageQuery q { general };
                q.aroundMsgIndex = 1;
                return run(r.loadMessages(q));
            },
            "message.list", { { "conversation_id", general }, { "limit", 50 }, { "around_msg_index", 1 } } },
        { "edit: unchanged attachments are not sent",
            [&] { return run(r.editMessage(general, mine, "Изменено", AttachmentEntries { file }, false, {})); },
            "message.edit", { { "conversation_id", general }, { "message_id", mine }, { "text", "Изменено" } } },
        { "edit: changed attachments, none given",
            [&] {
                // With the changed flag set, absent attachments are sent as an empty array next to
                // attachments_changed. In the row above, the flag is false and a given file is
                // left out together with both keys.
                return run(r.editMessage(
                    general, mine, "Без файлов", std::nullopt, true, QList<MentionDetail> { mention("u-boris") }));
            },
            "message.edit",
            { { "conversation_id", general }, { "message_id", mine }, { "text", "Без файлов" },
                { "mention_details",
                    QJsonArray { QJsonObject {
                        { "type", "user" }, { "target_id", "u-boris" }, { "display_name", "@boris" } } } },
                { "attachments_changed", true }, { "attachments", QJsonArray {} } } },
        { "read mark", [&] { return run(r.markAsRead(general, 1)); }, "message.mark_read",
            { { "conversation_id", general }, { "msg_index", 1 } } },
        { "mention read mark", [&] { return run(r.markMentionRead(second)); }, "message.mark_mention_read",
            { { "message_id", second } } },
        { "attention seen", [&] { return run(r.markAttentionSeen(general)); }, "conversation.attention_seen",
            { { "conversation_id", general } } },
        { "toggle", [&] { return run(r.toggleReaction(second, "like")); }, "message.reaction.toggle",
            { { "message_id", second }, { "reaction_key", "like" } } },
        { "reactions", [&] { return run(r.getMessageReactions(second)); }, "message.reaction.list",
            { { "message_id", second } } },
        { "reactions of several",
            [&] {
                // The ids go out as an array in the order they were given.
                return run(r.getMessageReactionsBatch(general, { first, second }));
            },
            "message.reaction.list_batch",
            { { "conversation_id", general }, { "message_ids", QJsonArray { first, second } } } },
        { "palette", [&] { return run(r.getReactionPresets("s1")); }, "message.reaction.presets",
            { { "space_id", "s1" } } },
        { "palette entry without its default flag",
            [&] { return run(r.upsertReactionPreset("s1", preset("rocket", "🚀", "", true, false))); },
            "message.reaction.preset.upsert",
            { { "space_id", "s1" },
                { "preset",
                    QJsonObject { { "reaction_key", "rocket" }, { "reaction_value", "🚀" }, { "label", "" },
                        { "is_active", false } } } } },
        { "mention candidates", [&] { return run(r.searchMentions(general, 10, "bo", "s1")); },
            "message.search_mentions",
            { { "space_id", "s1" }, { "conversation_id", general }, { "query", "bo" }, { "limit", 10 } } },
        { "delete", [&] { return run(r.deleteMessage(mine)); }, "message.delete", { { "message_id", mine } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Keeping only the base is enough here, since the loop looks at the outcome and not at the
        // value read back.
        const TaskProbeBase probe = c.call();
        EXPECT_EQ(outcomeOf(probe), "ok");
        // Several rows share a type, for example four use "message.list", so the frame of this row
        // is the last one.
        const QList<FakeServer::Frame> sent = server.requests(c.type);
        ASSERT_FALSE(sent.isEmpty());
        // Equality of whole objects fails on a key too many as well as on a missing one.
        EXPECT_EQ(sent.last().payload(), c.payload);
        // The frame shows what was sent; the model's own record shows that it was also accepted.
        // Its error text is printed if it was not.
        const auto handled = server.messaging().handled(c.type);
        ASSERT_FALSE(handled.isEmpty());
        EXPECT_TRUE(handled.last().outcome.ok)
            << handled.last().outcome.payload.value("error").toString().toStdString();
    }
}

// What the model answers reads back into records.
TEST_F(MessageRequestsTest, RepliesOfTheModelReadBackIntoRecords)
{
    // Here the lists are absent, not empty as in the payload table, and the send must work just
    // the same.
    auto sent = run(repository->sendMessage(general, "Ответ", std::nullopt, std::nullopt, first));
    ASSERT_EQ(outcomeOf(sent), "ok");
    const Message message = sent.value()->message;
    EXPECT_EQ(message.conversationId(), general);
    EXPECT_EQ(message.text(), "Ответ");
    EXPECT_EQ(message.authorId(), "u-alice");
    EXPECT_EQ(message.parentMessageId(), first);
    // Three messages were seeded, so this is the fourth.
    EXPECT_EQ(message.msgIndex(), 4);
    // The id read from the reply must be one under which the model really holds the message.
    ASSERT_NE(server.messaging().message(message.id()), nullptr);

    // Newest first.
    auto page = run(repository->loadMessages({ general }));
    ASSERT_EQ(outcomeOf(page), "ok");
    QStringList texts;
    for (const Message &m : *page.value())
        texts << m.text();
    // The reply sent at the top of this test leads the page: having a parent does not take it out
    // of the conversation's list.
    EXPECT_EQ(texts, (QStringList { "Ответ", "Моё", "Как дела?", "Привет" }));

    // The first toggle sets the reaction. The count is 1 and marked as the caller's own, because
    // nobody else has reacted.
    auto toggled = run(repository->toggleReaction(second, "like"));
    ASSERT_EQ(outcomeOf(toggled), "ok");
    ASSERT_EQ(toggled.value()->size(), 1);
    EXPECT_EQ(toggled.value()->first().reactionKey(), "like");
    EXPECT_TRUE(toggled.value()->first().reactedByMe());
    EXPECT_EQ(toggled.value()->first().count(), 1);

    // Relies on the toggle above: "second" has its one reaction, and "first" has none.
    auto batch = run(repository->getMessageReactionsBatch(general, { first, second }));
    ASSERT_EQ(outcomeOf(batch), "ok");
    EXPECT_EQ(batch.value()->value(second).size(), 1);
    // value() gives an empty list for an absent key too, so this holds whether or not the reply
    // mentions the message.
    EXPECT_TRUE(batch.value()->value(first).isEmpty());

    // Unlike the preset in the payload table, this one has a label, so that value and label can
    // both be checked on the way back.
    auto stored = run(repository->upsertReactionPreset("s1", preset("rocket", "🚀", "Ракета")));
    ASSERT_EQ(outcomeOf(stored), "ok");
    EXPECT_EQ(stored.value()->reactionValue(), "🚀");
    EXPECT_EQ(stored.value()->label(), "Ракета");
    auto palette = run(repository->getReactionPresets("s1"));
    ASSERT_EQ(outcomeOf(palette), "ok");
    // The preset looked for has the key but neither value nor label, so finding it relies on an
    // equality that overlooks those two fields.
    EXPECT_TRUE(palette.value()->contains(preset("rocket", {})));

    // "bor" fits Boris and not Alice, hence a single candidate out of the two members.
    auto targets = run(repository->searchMentions(general, 10, "bor", "s1"));
    ASSERT_EQ(outcomeOf(targets), "ok");
    ASSERT_EQ(targets.value()->size(), 1);
    EXPECT_EQ(targets.value()->first().id(), "u-boris");
}

// Refusals and replies that make no sense, each as the server might send it.
TEST_F(MessageRequestsTest, RefusalsAndUnreadableRepliesBecomeErrorKinds)
{
    using Reply = FakeServer::Reply;
    // Just enough fields for a message to be readable; rows that need a good message reuse it.
    const QJsonObject stored { { "message_id", "m-9" }, { "conversation_id", general }, { "text", "ok" } };
    MessageRepositoryImpl &r = *repository;
    // The two senders differ in text and parent: "reply" sends a command inside a thread and
    // serves the rows about command results.
    auto send = [&] { return run(r.sendMessage(general, "текст", std::nullopt, std::nullopt, std::nullopt)); };
    auto reply = [&] { return run(r.sendMessage(general, "/команда", std::nullopt, std::nullopt, first)); };
    // One scripted reply, the call that receives it and the outcome it must lead to.
    struct Case
    {
        const char *name;
        QString type;
        Reply reply;
        std::function<TaskProbeBase()> call;
        QString expected; // a failure's message is matched by its start
    };
    // RECIPIENT_DELETED is recognised in an ordinary response as well as in an error frame, and
    // has a fallback text when the server sends none. Other codes, such as SLOW_MODE, leave just
    // the server's text. A refusal passes on that text alone, except for the attention mark, which
    // puts its own words in front. A reply of the wrong shape gets a "Failed to" text for its
    // operation. A page reply without messages is no failure, but one bad entry fails the whole
    // page, even beside a good message.
    const std::vector<Case> cases {
        { "recipient deleted, without a text", "message.send",
            Reply::response({ { "error_code", "RECIPIENT_DELETED" } }), send,
            "RecipientDeletedException | recipient deleted their account" },
        { "recipient deleted, with the server's text", "message.send",
            Reply::error({ { "error_code", "RECIPIENT_DELETED" }, { "error", "user is gone" } }), send,
            "RecipientDeletedException | user is gone" },
        { "another error code is the server's text", "message.send",
            Reply::error({ { "error_code", "SLOW_MODE" }, { "error", "slow down" } }), send,
            "UnknownApiException | slow down" },
        { "an error wins over an ephemeral result", "message.send",
            Reply::response({ { "error", "no such command" }, { "ephemeral", true } }), reply,
            "UnknownApiException | no such command" },
        { "ephemeral result", "message.send",
            Reply::response({ { "ephemeral", true }, { "ephemeral_content", "Только вам" } }), reply,
            "EphemeralCommandException | Ephemeral command result" },
        { "no message", "message.send", Reply::response({}), send,
            "UnknownApiException | Message object not found in response" },
        { "message of the wrong kind", "message.send", Reply::response({ { "message", "m-9" } }), send,
            "UnknownApiException | Failed to send message: " },
        { "unreadable message", "message.send",
            Reply::response({ { "message", QJsonObject { { "message_id", "m-9" }, { "msg_index", "7" } } } }), send,
            "UnknownApiException | Failed to send message: " },
        { "payload that is no object", "message.send",
            Reply::frame({ { "type", "message.send.response" }, { "payload", "fine" } }), send,
            "UnknownApiException | Failed to send message: " },
        { "empty error text is no error", "message.send", Reply::response({ { "error", "" }, { "message", stored } }),
            send, "ok" },
        { "page without messages", "message.list", Reply::response({}),
            [&] { return run(r.loadMessages({ general })); }, "ok" },
        { "page with a non-object entry", "message.list", Reply::response({ { "messages", QJsonArray { stored, 5 } } }),
            [&] { return run(r.loadMessages({ general })); }, "UnknownApiException | Failed to load messages: " },
        { "refused edit", "message.edit", Reply::error({ { "error", "only the author can edit a message" } }),
            [&] { return run(r.editMessage(general, first, "x", std::nullopt, false, std::nullopt)); },
            "UnknownApiException | only the author can edit a message" },
        { "refused delete", "message.delete", Reply::error({ { "error", "permission denied" } }),
            [&] { return run(r.deleteMessage(first)); }, "UnknownApiException | permission denied" },
        { "refused attention mark", "conversation.attention_seen", Reply::error({ { "error", "nope" } }),
            [&] { return run(r.markAttentionSeen(general)); },
            "UnknownApiException | Failed to mark attention as seen: nope" },
        { "refused toggle", "message.reaction.toggle", Reply::error({ { "error", "message not found" } }),
            [&] { return run(r.toggleReaction(first, "like")); }, "UnknownApiException | message not found" },
        { "reactions of the wrong kind", "message.reaction.list", Reply::response({ { "reactions", "like" } }),
            [&] { return run(r.getMessageReactions(first)); },
            "UnknownApiException | Failed to get message reactions: " },
        { "batch item with unreadable reactions", "message.reaction.list_batch",
            Reply::response({ { "items",
                QJsonArray { QJsonObject { { "message_id", first }, { "reactions", QJsonArray { 1 } } } } } }),
            [&] { return run(r.getMessageReactionsBatch(general, { first })); },
            "UnknownApiException | Failed to get message reactions batch: " },
        { "unreadable palette", "message.reaction.presets",
            Reply::response({ { "presets", QJsonArray { QJsonObject { { "is_active", "yes" } } } } }),
            [&] { return run(r.getReactionPresets("s1")); }, "UnknownApiException | Failed to get reaction presets: " },
        { "no preset in the upsert reply", "message.reaction.preset.upsert",
            Reply::response({ { "preset", "rocket" } }),
            [&] { return run(r.upsertReactionPreset("s1", preset("rocket", "🚀"))); },
            "UnknownApiException | No preset in upsert response" },
        { "unreadable mention candidates", "message.search_mentions",
            Reply::response({ { "targets", QJsonObject {} } }),
            [&] { return run(r.searchMentions(general, 10, "", "s1")); },
            "UnknownApiException | Failed to search mentions: " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The scripted reply answers in place of the model, so a row does not depend on what the
        // model holds or would permit.
        server.script(c.type, c.reply);
        const TaskProbeBase probe = c.call();
        // The rows ending in a colon and a blank leave the rest of the message open, because that
        // part describes the parse error.
        EXPECT_TRUE(outcomeOf(probe).startsWith(c.expected)) << outcomeOf(probe).toStdString();
    }
}

TEST_F(MessageRequestsTest, SendFailuresCarryWhatTheStoreNeeds)
{
    using Reply = FakeServer::Reply;
    // The reply holds nothing but the code, so the conversation id checked below can only come
    // from the call itself.
    server.script("message.send", Reply::response({ { "error_code", "RECIPIENT_DELETED" } }));
    auto deleted = run(repository->sendMessage(general, "привет", std::nullopt, std::nullopt, std::nullopt));
    try {
        // The outcome string shows class and message only. Rethrowing gives access to the typed
        // exception and the fields it carries.
        deleted.rethrowIfFailed();
        // FAIL() returns from the test, so a send that wrongly succeeds cannot slip past the catch
        // block.
        FAIL() << "the send succeeded";
    } catch (const RecipientDeletedException &e) {
        EXPECT_EQ(e.conversationId(), general);
        EXPECT_EQ(e.code(), "RECIPIENT_DELETED");
    }

    // Without content the notice is empty; the thread is the replied-to message.
    server.script("message.send", Reply::response({ { "ephemeral", true } }));
    // The message replied to is passed as the parent, and the exception must hand it back as the
    // thread.
    auto ephemeral = run(repository->sendMessage(general, "/remind", std::nullopt, std::nullopt, first));
    try {
        ephemeral.rethrowIfFailed();
        FAIL() << "the send succeeded";
    } catch (const EphemeralCommandException &e) {
        EXPECT_EQ(e.conversationId(), general);
        EXPECT_EQ(e.threadId(), first);
        EXPECT_EQ(e.content(), "");
    }

    // Delivery statuses beside the message replace the message's own.
    const QJsonObject stored { { "message_id", "m-9" }, { "conversation_id", general }, { "text", "ok" },
        { "delivery_statuses", QJsonArray { QJsonObject { { "recipient_id", "u-x" }, { "status", "failed" } } } } };
    server.script("message.send",
        Reply::response({ { "message", stored },
            { "delivery_statuses",
                QJsonArray { QJsonObject { { "recipient_id", "u-boris" }, { "status", "delivered" } },
                    QJsonObject { { "recipient_id", "u-dave" }, { "status", "sent" } } } } }));
    auto withStatuses = run(repository->sendMessage(general, "ok", std::nullopt, std::nullopt, std::nullopt));
    ASSERT_EQ(outcomeOf(withStatuses), "ok");
    const auto statuses = withStatuses.value()->message.deliveryStatuses();
    // The statuses are optional; the test has to stop here before they are dereferenced.
    ASSERT_TRUE(statuses);
    // Two entries, not three: the list from beside the message replaces the message's own and is
    // not added to it.
    ASSERT_EQ(statuses->size(), 2);
    EXPECT_EQ(statuses->at(0).recipientId(), "u-boris");
    EXPECT_EQ(statuses->at(0).status(), MessageStatus::delivered);
    EXPECT_EQ(statuses->at(1).recipientId(), "u-dave");

    // An empty list beside it leaves the message's own.
    server.script("message.send", Reply::response({ { "message", stored }, { "delivery_statuses", QJsonArray {} } }));
    auto ownStatuses = run(repository->sendMessage(general, "ok", std::nullopt, std::nullopt, std::nullopt));
    ASSERT_EQ(outcomeOf(ownStatuses), "ok");
    ASSERT_TRUE(ownStatuses.value()->message.deliveryStatuses());
    // u-x is the recipient inside the message, which proves that the empty list did not wipe it.
    EXPECT_EQ(ownStatuses.value()->message.deliveryStatuses()->first().recipientId(), "u-x");

    // A later batch item for the same message wins.
    server.script("message.reaction.list_batch",
        Reply::response({ { "items",
            QJsonArray {
                QJsonObject { { "message_id", first },
                    { "reactions", QJsonArray { QJsonObject { { "reaction_key", "like" }, { "count", 1 } } } } },
                QJsonObject { { "message_id", first } } } } }));
    // The first item has one "like", and the second, for the same id, has no reactions key at all.
    // The missing key reads as an empty list, which then replaces the "like".
    auto batch = run(repository->getMessageReactionsBatch(general, { first }));
    ASSERT_EQ(outcomeOf(batch), "ok");
    // Needed beside the next check: value() is also empty for an absent key, and only contains()
    // shows that the entry exists.
    ASSERT_TRUE(batch.value()->contains(first));
    EXPECT_TRUE(batch.value()->value(first).isEmpty());
}

// The model's own limit, counted in UTF-16 code units like the client's.
TEST_F(MessageRequestsTest, TheServerTakes4000UnitsAndRefuses4001)
{
    // Exactly at the limit. The repository is called directly here, without the use case and its
    // own length check.
    const QString longest(4000, QLatin1Char('a'));
    EXPECT_EQ(
        outcomeOf(run(repository->sendMessage(general, longest, std::nullopt, std::nullopt, std::nullopt))), "ok");
    // One unit over. The kind and text are those of a server refusal, so the repository did send
    // the message and left the judgement to the model.
    EXPECT_EQ(outcomeOf(run(repository->sendMessage(
                  general, longest + QLatin1Char('a'), std::nullopt, std::nullopt, std::nullopt))),
        "UnknownApiException | message is too long: at most 4000 characters");

    // From here on the client's check is under test, on the same repository and therefore with the
    // same server counting the requests.
    SendMessageUseCase useCase(repository);
    // 2000 emoji are 4000 units; one more letter is one too many.
    QString emoji;
    // This emoji lies outside the basic plane and takes two UTF-16 units, a surrogate pair, so
    // 2000 of them make 4000. A count of characters would see 2000 and let the longer text
    // through.
    for (int i = 0; i < 2000; ++i)
        emoji += QStringLiteral("😀");
    // The two sends above are already recorded, so the check at the end has to count from here.
    const int before = static_cast<int>(server.requests("message.send").size());
    auto accepted = runTask(useCase.execute(general, emoji));
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->isSuccess());
    // 4001 units. The attachment is there to show that a file does not lift the limit on the text.
    auto refused = runTask(
        useCase.execute(general, emoji + QLatin1Char('a'), AttachmentEntries { QJsonObject { { "file_id", "f" } } }));
    ASSERT_TRUE(refused);
    ASSERT_TRUE(refused->isFailure());
    // The class tells the two checks apart: the client's refusal is a ValidationException, the
    // server's an UnknownApiException.
    EXPECT_EQ(refused->error().className(), "ValidationException");
    EXPECT_EQ(refused->error().message(), "Message text is too long (max 4000 characters)");
    // One more request and not two: the accepted text went out, the refused one never reached the
    // server.
    EXPECT_EQ(server.requests("message.send").size(), before + 1);
}

// Read marks: link failures are tried again after 2 s and 4 s; refusals are
// not; a mark lost after that is logged once and reported.
TEST(MessageReadMarkTest, RetriesLinkFailuresOnVirtualTimeAndReportsALostMark)
{
    // The 45000 ms only describe the time-out. The fake fails without waiting that long, as the
    // expected send times show.
    const TimeoutException timeout = TimeoutException::request("message.mark_read", std::chrono::milliseconds(45000));
    const NetworkException down(QStringLiteral("Нет соединения с сервером"));
    const QJsonObject ok { { "type", "message.mark_read.response" }, { "payload", QJsonObject {} } };
    // The replies given to the attempts, in order, and the moments at which the attempts must go
    // out.
    struct Case
    {
        const char *name;
        std::vector<FakeWebSocketClient::Reply> replies;
        // Milliseconds on the virtual clock. The waits add up: the first retry is due at 0 + 2000,
        // the second at 2000 + 4000 = 6000.
        std::vector<qint64> sentAt;
        QString logged; // empty: nothing logged
    };
    // The first row succeeds on the last attempt, so nothing is logged. The second uses up all
    // three attempts, and the log ends with the last error's text. In the third the server has
    // answered, and a refusal is final after one attempt although the link works.
    const std::vector<Case> cases {
        { "two time-outs, then through",
            { FakeWebSocketClient::failure(timeout), FakeWebSocketClient::failure(timeout),
                FakeWebSocketClient::whole(ok) },
            { 0, 2000, 6000 }, {} },
        { "the link stays down",
            { FakeWebSocketClient::failure(down), FakeWebSocketClient::failure(down),
                FakeWebSocketClient::failure(down) },
            { 0, 2000, 6000 }, "markAsRead failed after retries for c-1:7: Нет соединения с сервером" },
        { "refused: not tried again",
            { FakeWebSocketClient::frame("message.mark_read.error", { { "error", "conversation not found" } }) }, { 0 },
            "markAsRead failed after retries for c-1:7: markAsRead server error: conversation not found" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared first, so it is in place before the task starts its waits and is destroyed
        // after the client, the use case and the probe.
        ScopedVirtualClock time;
        FakeWebSocketClient client;
        // Set by hand, because this test has no fixture and no server to connect to.
        client.connected = true;
        // Queued one by one under the same type; each attempt uses up the next reply.
        for (const auto &reply : c.replies)
            client.reply("message.mark_read", reply);
        // The repository gets a plain pointer to the client, so the client is declared earlier in
        // order to outlive it.
        MarkMessageReadUseCase useCase(std::make_shared<MessageRepositoryImpl>(&client, ApiConfig(), ApiLogger()));

        testing::internal::CaptureStdout();
        // Started but not run to its end: the task has to stay suspended in its wait while the
        // test moves the clock.
        auto probe = startTask(useCase.execute("c-1", 7));
        // One millisecond before the first retry is due, so a retry that comes too early shows up
        // as a second request.
        time.clock.advance(1999);
        EXPECT_EQ(client.requests.size(), 1u);
        // The clock now stands at 61999 ms, far beyond the last retry at 6000, so a fourth attempt
        // would have had time to appear.
        time.clock.advance(60000);
        // Read before the assertions, because one that leaves the test early would keep the
        // capture open.
        const QString printed = capturedStdout();
        ASSERT_TRUE(probe.done());
        // A lost mark is reported, so that the store does not count it.
        EXPECT_EQ(probe.value()->isSuccess(), c.logged.isEmpty());
        // Comparing the whole list checks the number of attempts and their times together.
        std::vector<qint64> sentAt;
        for (const auto &request : client.requests) {
            sentAt.push_back(request.sentAtMs);
            // A retry must repeat the mark unchanged, with the same conversation and index.
            EXPECT_EQ(request.payload, (QJsonObject { { "conversation_id", "c-1" }, { "msg_index", 7 } }));
        }
        EXPECT_EQ(sentAt, c.sentAt);
        // A mark that got through in the end must leave no trace in the log, even when attempts
        // before it failed.
        if (c.logged.isEmpty())
            EXPECT_FALSE(printed.contains("markAsRead failed")) << printed.toStdString();
        else
            EXPECT_EQ(printed.count(c.logged), 1) << printed.toStdString();
    }
}

// A lost mention read mark is logged, once, and the caller never sees it.
TEST(MessageReadMarkTest, MentionReadMarkLogsEveryFailure)
{
    // Each row is a different way to fail: by the server's answer, by the link, or while the reply
    // is read.
    struct Case
    {
        const char *name;
        FakeWebSocketClient::Reply reply;
        // Copied to the client's connected flag, which is how the "no link" row fails.
        bool linked;
        QString logged;
    };
    // The "no link" row needs no reply of its own, as its expected text is about the connection.
    // The last row is matched only up to the colon, since what follows describes the parse error.
    const std::vector<Case> cases {
        { "refused",
            FakeWebSocketClient::frame("message.mark_mention_read.error", { { "error", "message not found" } }), true,
            "Failed to mark mention as read: message not found" },
        { "no link", {}, false, "Failed to mark mention as read: Нет соединения с сервером" },
        { "nonsense payload",
            FakeWebSocketClient::whole({ { "type", "message.mark_mention_read.response" }, { "payload", 5 } }), true,
            "Failed to mark mention as read: " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebSocketClient client;
        client.connected = c.linked;
        client.reply("message.mark_mention_read", c.reply);
        // As above, the repository keeps a plain pointer to the client, which therefore has to be
        // declared before it.
        MarkMentionReadUseCase useCase(std::make_shared<MessageRepositoryImpl>(&client, ApiConfig(), ApiLogger()));
        testing::internal::CaptureStdout();
        // Runs to its end without a virtual clock: this mark is given up after its first failure,
        // with no waits to step through.
        const auto result = runTask(useCase.execute("m-1"));
        // Ends the capture before the first assertion that can leave the test.
        const QString printed = capturedStdout();
        ASSERT_TRUE(result);
        // Success in spite of the failure, unlike the message read mark, which reports a lost mark
        // to its caller.
        EXPECT_TRUE(result->isSuccess());
        EXPECT_EQ(printed.count(c.logged), 1) << printed.toStdString();
        // The prefix may appear only once. A failure that already carries it and is wrapped a
        // second time would print it twice in a row.
        EXPECT_FALSE(printed.contains("Failed to mark mention as read: Failed to")) << printed.toStdString();
    }
}
