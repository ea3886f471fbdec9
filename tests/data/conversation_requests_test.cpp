// The conversation and thread requests through their use cases, over the
// real WebSocket client and the fake server's messaging model: what goes
// over the wire, how refusals become error kinds, and which replies cannot
// be read. Scripted replies stand in where the model never answers so.
#include "core/time/clock.h"
#include "data/repositories/conversation_repository_impl.h"
#include "domain/errors/stale_sync_exception.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/conversations/thread_use_cases.h"

#include "loopback_client_test.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <functional>
#include <memory>
#include <vector>

namespace conversation_requests_test {

using messaging_server::Person;

// The outcome of any use case, reduced to what the tables compare.
struct Outcome
{
    // Starts as a failure, so an outcome nobody filled in can't pass a check for success.
    bool ok = false;
    QString kind; // the error's class
    QString message;
    std::optional<QString> code;
};

// Flattens a Result of whatever type into plain strings, so one table can hold operations with
// different result types. The value itself is dropped; a test that needs it keeps the Result in a
// local of its own.
template <typename T> Outcome outcomeOf(const Result<T> &result)
{
    // On success the error is not touched, and kind, message and code stay empty.
    if (result.isSuccess())
        return Outcome { true, {}, {}, {} };
    // className() gives the error's kind as text, which lets the tables compare kinds as strings
    // without a cast per exception type.
    return Outcome { false, result.error().className(), result.error().message(), result.error().code() };
}

// Fixture shared by the tests that talk to the fake server: the acting user is "u-me", in space
// "s1" with two conversations, over a connected client. The ids seeded here appear literally in
// the expected payloads below, so changing one means changing the tables too.
class ConversationRequestsTest : public LoopbackClientTest
{
protected:
    void SetUp() override
    {
        // Only "u-me" and "u-peer" get a directory entry. "u-third" is listed in the space below
        // without one, and the tests use it purely as an id to add, tag or chat with.
        server.directory().addPerson(Person { "u-me", "me", "Мария", "Иванова", {}, {}, {}, "user", false });
        server.directory().addPerson(Person { "u-peer", "peer", "Пётр", "Смирнов", {}, {}, {}, "user", false });
        server.directory().addSpace("s1", { "u-me", "u-peer", "u-third" });
        // Makes "u-me" the user the messaging model acts for; the same id is passed to the create
        // use case as the current user, and the pin case expects it back as the one who pinned.
        server.setMessagingUser("u-me");
        model().addTag("s1", "t1", { "u-third" });
        // The order of these two seeds matters: the list test expects this channel at index 0 and
        // the private chat at index 1. This one is public with no member list.
        general = model().seedConversation({ "s1", "general", "channel", true, {}, "u-peer", {}, {} });
        // Private, with exactly two members, which is the count the members case expects.
        secret = model().seedConversation({ "s1", "секрет", "chat", false, { "u-me", "u-peer" }, "u-me", {}, {} });

        // A fatal assertion inside a helper only leaves that helper. The wrapper turns it into a
        // return from SetUp, so the repository is not built over a client that failed to connect.
        ASSERT_NO_FATAL_FAILURE(connectClient());
        repository = makeRepository<ConversationRepositoryImpl>();
    }

    // Shortcut to the server's messaging state. Seeding through it changes the server directly and
    // sends no request, so it does not show up in sentTypes().
    messaging_server::Model &model() { return server.messaging(); }

    // Drives one use case to its end and hands back its Result. The callers pass tasks made by
    // temporary use cases; a temporary lives until the end of the full expression, and this call
    // waits inside that expression, so the use case outlives its task.
    template <typename T> Result<T> run(QCoro::Task<Result<T>> task)
    {
        auto probe = startTask(std::move(task));
        // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function
        // that returns a value. A timeout is recorded and the code goes on to the fallback below.
        EXPECT_TRUE(waitUntil([&] { return probe.done(); }));
        // Failures must arrive as a failed Result; an exception that escapes the task is itself a
        // test failure.
        EXPECT_FALSE(probe.error()) << "a use case never throws";
        // If the task gave no value, a failure with the text "no result" stands in, so the caller
        // always has a Result to inspect and the test can go on reporting.
        return probe.value().value_or(Result<T>::failure(UnknownApiException(QStringLiteral("no result"))));
    }

    // The payload of the newest request of that type.
    QJsonObject lastPayload(const QString &type) const
    {
        // Requests are looked up by type, so heartbeats and other operations in between do not
        // matter.
        const QList<FakeServer::Frame> sent = server.requests(type);
        // With no such request the payload is an empty object, which then shows up as a plain
        // mismatch in the comparison instead of an access to a missing element.
        return sent.isEmpty() ? QJsonObject() : sent.last().payload();
    }

    // Every request type that went out, heartbeats left aside.
    QStringList sentTypes() const
    {
        // Built from the frames the server received on its newest connection, in order of arrival.
        // Comparing the whole list therefore catches extra requests and a wrong order, not only
        // missing ones.
        QStringList types;
        for (const FakeServer::Frame &frame : server.connection(server.lastConnection()).received) {
            // Heartbeats are sent on the link's own schedule, so keeping them would make the list
            // depend on how long the test runs.
            if (!frame.type().startsWith(QLatin1String("heartbeat")))
                types << frame.type();
        }
        return types;
    }

    // A UTC timestamp with milliseconds, the given number of seconds in the past, taken from the
    // application's Clock rather than straight from the system.
    QString isoAgo(int seconds) const
    {
        return Clock::instance().now().toUTC().addSecs(-seconds).toString(Qt::ISODateWithMs);
    }

    // Held by shared pointer because the use cases are given it as one; a new use case is built
    // for nearly each call while the repository stays the same.
    std::shared_ptr<ConversationRepositoryImpl> repository;
    QString general, secret;
};

// One of each request, in the order a session makes them: the exact payload
// of each, and what its reply reads as.
TEST_F(ConversationRequestsTest, EveryRequestGoesOutAsTheServerExpectsAndItsReplyIsRead)
{
    // The thread case needs an existing message to hang the thread on. Its text is read back later
    // through the thread data case.
    const QString root = model().seedMessage(general, "u-peer", "Корень треда");
    // Taken once and reused. The sync case sends this string and compares the payload with it, and
    // a second call could differ by milliseconds.
    const QString since = isoAgo(60);
    // Empty until the thread case runs; the later thread cases capture it by reference and read
    // the id then.
    QString threadId;

    struct Case
    {
        // Used only as the trace label that tells which row of the table failed.
        const char *name;
        QString type;
        std::function<Outcome()> run;
        std::function<QJsonObject()> payload; // built after the run: ids come from earlier cases
        // Runs only after the outcome was found to be a success, so a check may dereference data()
        // without testing it first.
        std::function<void()> check;
    };
    // These results live outside the table because both the run and the check of a case, and
    // sometimes later cases, need them. Each starts as a failure marked "unset" or "x" and is
    // overwritten when its case runs.
    Result<QList<Conversation>> listed = Result<QList<Conversation>>::failure(UnknownApiException("unset"));
    Result<QList<DirectChat>> chats = Result<QList<DirectChat>>::failure(UnknownApiException("unset"));
    Result<ConversationSyncResult> page = Result<ConversationSyncResult>::failure(UnknownApiException("unset"));
    Result<Conversation> created = Result<Conversation>::failure(UnknownApiException("unset"));
    Result<Conversation> direct = Result<Conversation>::failure(UnknownApiException("unset"));
    Result<Conversation> renamed = Result<Conversation>::failure(UnknownApiException("unset"));
    Result<Conversation> thread = Result<Conversation>::failure(UnknownApiException("unset"));
    Result<server::ThreadData> threadData = Result<server::ThreadData>::failure(UnknownApiException("unset"));
    Result<server::ThreadPinned> pinned = Result<server::ThreadPinned>::failure(UnknownApiException("unset"));
    Result<QList<ThreadInfo>> pins = Result<QList<ThreadInfo>>::failure(UnknownApiException("unset"));
    Result<QList<ConversationMember>> members = Result<QList<ConversationMember>>::failure(UnknownApiException("x"));
    Result<QList<DeletedConversation>> deleted = Result<QList<DeletedConversation>>::failure(UnknownApiException("x"));

    // The rows form one session and cannot be reordered or dropped freely: the rename and the
    // grant use the channel created earlier, the thread cases use the created thread, and the
    // delete removes the parent they all rely on. The lambdas capture by reference for that
    // reason.
    const std::vector<Case> cases {
        { "conversation list", "conversation.list",
            [&] {
                // The type filter is given by the caller and goes out unchanged and in the same
                // order, since JSON arrays compare by position.
                listed = run(LoadConversationsUseCase(repository).execute("s1", { "chat", "channel", "voice" }));
                return outcomeOf(listed);
            },
            [] {
                return QJsonObject { { "space_id", "s1" }, { "types", QJsonArray { "chat", "channel", "voice" } } };
            },
            [&] {
                // ASSERT in a lambda leaves only the lambda. Here that is enough to keep at(0) and
                // at(1) from being reached on a short list; the loop itself goes on to the next
                // row.
                ASSERT_EQ(listed.data()->size(), 2);
                EXPECT_EQ(listed.data()->at(0).id(), general) << "the server's order";
                EXPECT_EQ(listed.data()->at(1).name(), "секрет");
            } },
        { "direct chats", "conversation.direct_list",
            [&] {
                // Seeded here and not at the top, so it first exists after the list case has
                // counted its two conversations. The sync case then counts it as the third.
                model().seedDirectChat("s1", "u-me", "u-peer");
                chats = run(LoadDirectChatsUseCase(repository).execute("s1"));
                return outcomeOf(chats);
            },
            [] {
                return QJsonObject { { "space_id", "s1" } };
            },
            [&] {
                ASSERT_EQ(chats.data()->size(), 1);
                // The companion is the other person of the pair: the chat is seeded for "u-me" and
                // "u-peer", and "u-me" is the one asking.
                EXPECT_EQ(chats.data()->first().companion().id(), "u-peer");
            } },
        { "sync page", "conversation.sync",
            [&] {
                page = run(SyncConversationsUseCase(repository).execute("s1", since));
                return outcomeOf(page);
            },
            [&] {
                // The caller gives only the space and the timestamp; the page size of 200 is added
                // on the way to the wire.
                return QJsonObject { { "space_id", "s1" }, { "updated_since", since }, { "limit", 200 } };
            },
            [&] {
                EXPECT_FALSE(page.data()->hasMore);
                EXPECT_FALSE(page.data()->syncTimestamp.isEmpty());
                // The ids are general, secret and the direct chat seeded one case earlier.
                EXPECT_EQ(page.data()->allConversationIds.size(), 3) << "two conversations and the direct chat";
            } },
        { "members", "conversation.members",
            [&] {
                members = run(GetConversationMembersUseCase(repository).execute(secret));
                return outcomeOf(members);
            },
            [&] {
                return QJsonObject { { "conversation_id", secret } };
            },
            [&] { EXPECT_EQ(members.data()->size(), 2); } },
        { "private channel with a tag", "conversation.create",
            [&] {
                // Two things are normalised here. The user is put in front of the members, so
                // "u-peer" goes out as "u-me", "u-peer". The tags " t1 ", "t1" and "" are trimmed,
                // stripped of blanks and made unique, which leaves a single "t1".
                created = run(CreateConversationUseCase(repository)
                                  .execute(false, QStringList { "u-peer" }, "Дизайн", "s1", ConversationType::channel,
                                      "u-me", false, QStringList { " t1 ", "t1", "" }));
                return outcomeOf(created);
            },
            [] {
                // Whole objects are compared, so an unexpected extra key fails as well. The order
                // of keys does not matter to QJsonObject, the order inside the arrays does.
                return QJsonObject { { "space_id", "s1" }, { "name", "Дизайн" }, { "type", "channel" },
                    { "is_public", false }, { "is_direct", false }, { "member_ids", QJsonArray { "u-me", "u-peer" } },
                    { "tag_ids", QJsonArray { "t1" } } };
            },
            [&] {
                EXPECT_EQ(created.data()->name(), "Дизайн");
                EXPECT_EQ(created.data()->type(), ConversationType::channel);
            } },
        { "direct chat", "conversation.create",
            [&] {
                // For a direct chat the user is removed from the members, the reverse of the
                // private channel above: "u-me", "u-third" goes out as "u-third" alone. The title
                // "ignored" is replaced by an empty name.
                direct = run(CreateConversationUseCase(repository)
                                 .execute(false, QStringList { "u-me", "u-third" }, "ignored", "s1",
                                     ConversationType::chat, "u-me", true));
                return outcomeOf(direct);
            },
            [] {
                // There is no "tag_ids" key at all here: without tags the key is left out, not
                // sent as an empty list.
                return QJsonObject { { "space_id", "s1" }, { "name", "" }, { "type", "chat" }, { "is_public", false },
                    { "is_direct", true }, { "member_ids", QJsonArray { "u-third" } } };
            },
            [&] { EXPECT_TRUE(direct.data()->isDirect()); } },
        { "rename", "conversation.update",
            [&] {
                // The name is trimmed before it is sent, "  Макеты  " becoming "Макеты". The id
                // comes from the private channel created two cases before.
                renamed = run(UpdateConversationUseCase(repository).execute(created.data()->id(), "  Макеты  "));
                return outcomeOf(renamed);
            },
            [&] {
                return QJsonObject { { "conversation_id", created.data()->id() }, { "new_name", "Макеты" } };
            },
            [&] { EXPECT_EQ(renamed.data()->name(), "Макеты"); } },
        { "grant a user", "conversation.access.manage",
            [&] {
                // This operation has no value worth checking, so only its success and its payload
                // are looked at and the check stays empty.
                return outcomeOf(run(ManageConversationAccessUseCase(repository)
                                         .execute("ADD", created.data()->id(), "u-third", "user")));
            },
            [&] {
                return QJsonObject { { "conversation_id", created.data()->id() }, { "action", "ADD" },
                    { "subject_type", "user" }, { "subject_id", "u-third" } };
            },
            [] {} },
        { "thread", "thread.create",
            [&] {
                // The root message belongs to the general channel, which is also passed as the
                // parent. The member list is sent as given; it already contains the user.
                thread
                    = run(CreateThreadUseCase(repository).execute({ "u-me", "u-peer" }, general, root, "Обсуждение"));
                // The pointer is tested because this line runs before the loop has looked at the
                // outcome. If the creation failed, the id stays empty and the loop's assertion
                // reports the real error instead of a crash here.
                threadId = thread.data() ? thread.data()->id() : QString();
                return outcomeOf(thread);
            },
            [&] {
                return QJsonObject { { "parent_conversation_id", general }, { "root_message_id", root },
                    { "title", "Обсуждение" }, { "member_ids", QJsonArray { "u-me", "u-peer" } } };
            },
            [&] {
                EXPECT_EQ(thread.data()->type(), ConversationType::thread);
                EXPECT_EQ(thread.data()->parentId(), general);
            } },
        { "thread data", "thread.get",
            [&] {
                threadData = run(GetThreadDataUseCase(repository).execute(threadId));
                return outcomeOf(threadData);
            },
            [&] {
                // Read when the payload is built, after the run, so it holds the id the thread
                // case stored.
                return QJsonObject { { "thread_id", threadId } };
            },
            [&] { EXPECT_EQ(threadData.data()->rootMessage.read()->text(), "Корень треда"); } },
        { "pin", "thread.pin",
            [&] {
                // The conversation comes first and the thread second in the arguments. Both are
                // plain strings, so a swap would compile; the payload comparison is what catches
                // it.
                pinned = run(PinThreadUseCase(repository).execute(general, threadId));
                return outcomeOf(pinned);
            },
            [&] {
                return QJsonObject { { "thread_id", threadId }, { "conversation_id", general } };
            },
            [&] { EXPECT_EQ(pinned.data()->thread.read()->pinnedBy(), "u-me"); } },
        { "pinned threads", "thread.list",
            [&] {
                // Arguments are the filter and then the space. The limit of 100 and the offset of
                // 0 in the payload are not chosen by the caller.
                pins = run(GetPinnedThreadsUseCase(repository).execute("pinned", "s1"));
                return outcomeOf(pins);
            },
            [] {
                return QJsonObject { { "space_id", "s1" }, { "filter", "pinned" }, { "limit", 100 }, { "offset", 0 } };
            },
            [&] {
                // Exactly one, because the case before pinned the only thread of this test.
                // Running this row after the unpin would break it.
                ASSERT_EQ(pins.data()->size(), 1);
                EXPECT_EQ(pins.data()->first().threadId(), threadId);
                EXPECT_TRUE(pins.data()->first().isPinned());
            } },
        { "thread title", "thread.update_title",
            [&] { return outcomeOf(run(UpdateThreadTitleUseCase(repository).execute(threadId, " Итоги "))); },
            [&] {
                // Trimmed like a conversation name: " Итоги " goes out as "Итоги".
                return QJsonObject { { "thread_id", threadId }, { "title", "Итоги" } };
            },
            [] {} },
        { "unpin", "thread.unpin", [&] { return outcomeOf(run(UnpinThreadUseCase(repository).execute(threadId))); },
            [&] {
                return QJsonObject { { "thread_id", threadId } };
            },
            [] {} },
        { "delete", "conversation.delete",
            [&] {
                // Has to stay last among the rows that use the general channel or its thread,
                // since it removes both.
                deleted = run(DeleteConversationUseCase(repository).execute(general));
                return outcomeOf(deleted);
            },
            [&] {
                return QJsonObject { { "conversation_id", general } };
            },
            [&] {
                // One request yields two records, the channel first and the thread after it, the
                // second naming the channel as its parent.
                ASSERT_EQ(deleted.data()->size(), 2) << "the channel and its thread";
                EXPECT_EQ(deleted.data()->at(0).conversationId, general);
                EXPECT_EQ(deleted.data()->at(1).parentId, general);
                EXPECT_TRUE(deleted.data()->at(0).deletedAt.has_value());
            } },
    };
    // Collected from the rows as they run, so adding a case does not need a second list kept in
    // step.
    QStringList expectedTypes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The run comes before payload() and check(): both read variables that this call fills in.
        const Outcome outcome = c.run();
        // Fatal, and in the test body itself, so the first failed operation ends the whole
        // session. Later rows depend on its result, and their checks would dereference data that
        // is absent.
        ASSERT_TRUE(outcome.ok) << outcome.kind.toStdString() << ": " << outcome.message.toStdString();
        // Read straight after the run, because only the newest request of a type is looked at and
        // "conversation.create" occurs twice in the table.
        EXPECT_EQ(lastPayload(c.type), c.payload());
        c.check();
        expectedTypes << c.type;
    }
    EXPECT_EQ(sentTypes(), expectedTypes) << "one request per operation, in order";
}

// The payload of a create for each shape of input the screens hand over.
TEST_F(ConversationRequestsTest, CreateSendsTheMembersTagsAndNameItWasGiven)
{
    struct Case
    {
        const char *name;
        bool isPublic;
        // No value means the caller gave no member list at all, which is not the same input as an
        // empty list.
        std::optional<QStringList> memberIds;
        QString title;
        bool isDirect;
        std::optional<QStringList> tagIds;
        QJsonArray sentMembers;
        // No value means the "tag_ids" key must be absent from the payload.
        std::optional<QJsonArray> sentTags;
        QString sentName;
    };
    // The limit counts UTF-16 code units. Each of these letters is one unit though two bytes in
    // UTF-8, so the string is exactly 100 long by that count and 200 by bytes.
    const QString hundred(100, QChar(u'я'));
    // Without members a public channel sends just the user. For a private one the user is put in
    // front and the rest is kept as given: "u-peer" twice gives three entries, while a list that
    // already holds only the user stays at one. A direct chat drops the user and sends an empty
    // name, so its title of 150 letters is not refused for length.
    const std::vector<Case> cases {
        { "name of exactly 100 code units", true, std::nullopt, hundred, false, std::nullopt, { "u-me" }, std::nullopt,
            hundred },
        { "a name of spaces passes unchanged", true, std::nullopt, "   ", false, std::nullopt, { "u-me" }, std::nullopt,
            "   " },
        { "private: the user goes first", false, QStringList { "u-peer" }, "Команда", false, std::nullopt,
            { "u-me", "u-peer" }, std::nullopt, "Команда" },
        { "private: repeated ids stay repeated", false, QStringList { "u-peer", "u-peer" }, "Команда", false,
            std::nullopt, { "u-me", "u-peer", "u-peer" }, std::nullopt, "Команда" },
        { "private: only the user, with a tag", false, QStringList { "u-me" }, "Теги", false,
            QStringList { " t1 ", "t1", "" }, { "u-me" }, QJsonArray { "t1" }, "Теги" },
        { "public: blank tags are no tags", true, std::nullopt, "Все", false, QStringList { "  " }, { "u-me" },
            std::nullopt, "Все" },
        { "direct: the user is taken out", false, QStringList { "u-me", "u-peer" }, "", true, std::nullopt,
            { "u-peer" }, std::nullopt, "" },
        { "direct: a long name is not sent", false, QStringList { "u-third" }, QString(150, QChar(u'x')), true,
            std::nullopt, { "u-third" }, std::nullopt, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The result is kept, not asserted at once, because one row is refused by the server and
        // its payload still has to be examined.
        const auto result = run(CreateConversationUseCase(repository)
                                    .execute(c.isPublic, c.memberIds, c.title, "s1", ConversationType::channel, "u-me",
                                        c.isDirect, c.tagIds));
        // Valid for a refused row as well: the server received the request before it said no.
        const QJsonObject sent = lastPayload("conversation.create");
        EXPECT_EQ(sent.value("member_ids").toArray(), c.sentMembers);
        EXPECT_EQ(sent.value("name").toString(), c.sentName);
        EXPECT_EQ(sent.value("is_direct").toBool(), c.isDirect);
        // Checked apart from the contents, because reading a missing key gives an empty array and
        // would hide the difference between no key and an empty list.
        EXPECT_EQ(sent.contains("tag_ids"), c.sentTags.has_value());
        if (c.sentTags) {
            EXPECT_EQ(sent.value("tag_ids").toArray(), *c.sentTags);
        }
        // The model refuses a blank name itself; everything else is created.
        if (c.title.trimmed().isEmpty() && !c.isDirect)
            EXPECT_EQ(result.error().message(), "conversation name is required");
        else
            EXPECT_TRUE(result.isSuccess()) << result.toString().toStdString();
    }
}

// Refused input sends nothing and reads exactly as the forms show it.
TEST_F(ConversationRequestsTest, RefusedInputSendsNothing)
{
    // A single use case serves all create rows. The closures hold a reference to it, so it must be
    // declared before the table and outlive it.
    CreateConversationUseCase create(repository);
    // Builds the action of a create row from the few inputs that vary; the space, the type and the
    // user are the same throughout.
    const auto createWith = [&](bool isPublic, std::optional<QStringList> members, QString name, bool isDirect,
                                std::optional<QStringList> tags = std::nullopt) {
        // The parameters are captured by copy because they are gone once createWith returns, long
        // before the row is run. The use case is captured by reference, as it lives to the end of
        // the test.
        return [=, this, &create] {
            return outcomeOf(
                run(create.execute(isPublic, members, name, "s1", ConversationType::channel, "u-me", isDirect, tags)));
        };
    };
    struct Case
    {
        const char *name;
        std::function<Outcome()> run;
        QString message;
    };
    // Each row breaks one rule and is expected to report that rule's own text. The length row uses
    // 101 units, the first length refused, as 100 goes through in the create test. Own id given as
    // the only member does not count: it leaves a direct chat without a peer and a private
    // channel, if it has no tag either, without anyone to share it with.
    const std::vector<Case> cases {
        { "create: empty name", createWith(true, std::nullopt, "", false), "Conversation name is required" },
        { "create: 101 code units", createWith(true, std::nullopt, QString(101, QChar(u'ж')), false),
            "Conversation name must be less than 100 characters" },
        { "create: tags on a public channel", createWith(true, std::nullopt, "A", false, QStringList { "t1" }),
            "Tags are only supported for private non-direct conversations" },
        { "create: tags on a direct chat", createWith(false, QStringList { "u-peer" }, "", true, QStringList { "t1" }),
            "Tags are only supported for private non-direct conversations" },
        { "create: direct with only the user", createWith(false, QStringList { "u-me" }, "", true),
            "Direct conversation requires exactly one peer member" },
        { "create: direct with two peers", createWith(false, QStringList { "u-peer", "u-third" }, "", true),
            "Direct conversation requires exactly one peer member" },
        { "create: direct without members", createWith(false, std::nullopt, "", true),
            "Direct conversation requires exactly one peer member" },
        { "create: private with only the user", createWith(false, QStringList { "u-me" }, "A", false),
            "Select at least one member or tag for a private conversation" },
        { "create: private with no members", createWith(false, std::nullopt, "A", false),
            "Select at least one member or tag for a private conversation" },
        { "update: no id", [&] { return outcomeOf(run(UpdateConversationUseCase(repository).execute("", "A"))); },
            "conversation_id is required" },
        { "update: blank name",
            [&] { return outcomeOf(run(UpdateConversationUseCase(repository).execute(general, " \t "))); },
            "Name cannot be empty" },
        { "delete: no id", [&] { return outcomeOf(run(DeleteConversationUseCase(repository).execute(""))); },
            "conversation_id is required" },
        { "access: no conversation",
            [&] { return outcomeOf(run(ManageConversationAccessUseCase(repository).execute("ADD", "", "u", "user"))); },
            "conversation_id is required" },
        { "access: lower-case action",
            [&] {
                // The action is compared case-sensitively. The conversation and the subject are
                // filled in, so the lower-case "add" is the only thing to object to.
                return outcomeOf(run(ManageConversationAccessUseCase(repository).execute("add", secret, "u", "user")));
            },
            "action must be ADD or REMOVE" },
        { "access: capital subject type",
            [&] {
                // The subject type is case-sensitive in the other direction: "tag" is accepted and
                // "Tag" is not.
                return outcomeOf(run(ManageConversationAccessUseCase(repository).execute("ADD", secret, "t1", "Tag")));
            },
            "subject_type must be user or tag" },
        { "access: no subject",
            [&] {
                // Action and subject type are both valid here, which leaves the empty subject id
                // as the reason for the refusal.
                return outcomeOf(run(ManageConversationAccessUseCase(repository).execute("REMOVE", secret, "", "tag")));
            },
            "subject_id is required" },
        { "thread: no root message",
            [&] { return outcomeOf(run(CreateThreadUseCase(repository).execute({}, general, "", "T"))); },
            "root_message_id is required for thread creation" },
        { "thread data: no id", [&] { return outcomeOf(run(GetThreadDataUseCase(repository).execute(""))); },
            "thread_id is required" },
        { "pin: no conversation", [&] { return outcomeOf(run(PinThreadUseCase(repository).execute("", "th"))); },
            "thread_id and conversation_id are required" },
        { "pin: no thread", [&] { return outcomeOf(run(PinThreadUseCase(repository).execute(general, ""))); },
            "thread_id and conversation_id are required" },
        { "unpin: no id", [&] { return outcomeOf(run(UnpinThreadUseCase(repository).execute(""))); },
            "thread_id is required" },
        { "title: no id", [&] { return outcomeOf(run(UpdateThreadTitleUseCase(repository).execute("", "T"))); },
            "thread_id is required" },
        { "title: spaces only",
            [&] { return outcomeOf(run(UpdateThreadTitleUseCase(repository).execute("th", "   "))); },
            "Название треда не может быть пустым" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = c.run();
        EXPECT_FALSE(outcome.ok);
        // The kind is what tells a local refusal from one by the server with a similar text.
        EXPECT_EQ(outcome.kind, "ValidationException");
        EXPECT_EQ(outcome.message, c.message);
        // Input errors carry no code; they are told apart by their message.
        EXPECT_EQ(outcome.code, std::nullopt);
    }
    // Checked once after all rows, over the whole connection, so a single request from any of them
    // would show. This is what proves the refusals are made before the repository sends anything.
    EXPECT_EQ(sentTypes(), QStringList()) << "nothing went out";
}

// The server's "error" texts, compared exactly, per operation.
TEST_F(ConversationRequestsTest, RefusalsBecomeTheKindsTheScreensShow)
{
    // Pin, unpin and retitle need a thread that exists on the server, and a thread needs a root
    // message, so both are seeded directly.
    const QString thread = model().seedThread(model().seedMessage(general, "u-peer", "root"), "Тред", "u-peer");
    const QString since = isoAgo(60);
    struct Case
    {
        const char *name;
        QString type;
        QString error; // scripted into the model; empty: the model refuses by itself
        std::function<Outcome()> run;
        QString kind;
        QString message;
        // Set only for a denial that was recognised; the other failures in the table have none.
        std::optional<QString> code;
    };
    // These inputs pass the local checks on purpose. Otherwise the use case would refuse them
    // itself and the server's answer would never be seen.
    const auto create = [&] {
        return outcomeOf(run(CreateConversationUseCase(repository)
                                 .execute(true, std::nullopt, "Новый", "s1", ConversationType::channel, "u-me")));
    };
    // Private and with a member, so tags are allowed locally. Whether the tag belongs to the space
    // is something only the server can tell, and "t-elsewhere" was never added to "s1".
    const auto createTagged = [&] {
        return outcomeOf(run(CreateConversationUseCase(repository)
                                 .execute(false, QStringList { "u-peer" }, "Новый", "s1", ConversationType::channel,
                                     "u-me", false, QStringList { "t-elsewhere" })));
    };
    const auto rename = [&] { return outcomeOf(run(UpdateConversationUseCase(repository).execute(general, "x"))); };
    const auto remove = [&] { return outcomeOf(run(DeleteConversationUseCase(repository).execute(secret))); };
    const auto grant = [&] {
        return outcomeOf(run(ManageConversationAccessUseCase(repository).execute("ADD", secret, "u-third", "user")));
    };
    const auto pin = [&] { return outcomeOf(run(PinThreadUseCase(repository).execute(general, thread))); };
    const auto unpin = [&] { return outcomeOf(run(UnpinThreadUseCase(repository).execute(thread))); };
    const auto retitle = [&] { return outcomeOf(run(UpdateThreadTitleUseCase(repository).execute(thread, "Новое"))); };
    const auto sync = [&] { return outcomeOf(run(SyncConversationsUseCase(repository).execute("s1", since))); };
    const auto list = [&] {
        return outcomeOf(run(LoadConversationsUseCase(repository).execute("s1", { "chat", "channel", "voice" })));
    };
    // The root id is not empty, which is all the local check asks; that no such message exists is
    // found out by the model.
    const auto newThread
        = [&] { return outcomeOf(run(CreateThreadUseCase(repository).execute({ "u-me" }, general, "no-such", "T"))); };
    // An id unknown to the model, so the refusal comes from its own lookup and needs no script.
    const auto members
        = [&] { return outcomeOf(run(GetConversationMembersUseCase(repository).execute("no-such-conversation"))); };
    // The exact text that counts as a denial. The rows with "Permission denied" and "PERMISSION
    // DENIED" show that other capitals are passed on as an unknown error with the server's words.
    const QString denied = "permission denied";
    const std::optional<QString> deniedCode = QStringLiteral("permission_denied");
    // What a text turns into depends on the operation. The same "permission denied" becomes a
    // PermissionException for a create or a pin, but stays a plain text for the list and the sync;
    // "stale_sync" has its special kind in the sync row. A text without a mapping reaches the
    // caller as an UnknownApiException with its wording intact.
    const std::vector<Case> cases {
        { "create: denied", "conversation.create", denied, create, "PermissionException",
            "Insufficient permissions to create conversation", deniedCode },
        { "create: other capitals are another text", "conversation.create", "Permission denied", create,
            "UnknownApiException", "Permission denied", std::nullopt },
        { "create: a tag of another space (the model's own refusal)", "conversation.create", {}, createTagged,
            "ValidationException", "Selected tag does not belong to this space", std::nullopt },
        { "create: anything else", "conversation.create", "conversation name is too long", create,
            "UnknownApiException", "conversation name is too long", std::nullopt },
        { "update: denied", "conversation.update", denied, rename, "PermissionException",
            "Insufficient permissions to update conversation", deniedCode },
        { "delete: denied", "conversation.delete", denied, remove, "PermissionException",
            "Insufficient permissions to delete conversation", deniedCode },
        { "access: denied", "conversation.access.manage", denied, grant, "PermissionException",
            "Insufficient permissions to manage access conversation", deniedCode },
        { "pin: denied", "thread.pin", denied, pin, "PermissionException",
            "Insufficient permissions to pin thread conversation", deniedCode },
        { "pin: the model's limit", "thread.pin", "at most 3 threads can be pinned in a conversation", pin,
            "UnknownApiException", "at most 3 threads can be pinned in a conversation", std::nullopt },
        { "unpin: denied", "thread.unpin", denied, unpin, "PermissionException",
            "Insufficient permissions to unpin thread conversation", deniedCode },
        { "title: denied", "thread.update_title", denied, retitle, "PermissionException",
            "Insufficient permissions to update thread title conversation", deniedCode },
        { "title: other capitals", "thread.update_title", "PERMISSION DENIED", retitle, "UnknownApiException",
            "PERMISSION DENIED", std::nullopt },
        { "sync: stale watermark", "conversation.sync", "stale_sync", sync, "StaleSyncException",
            "Sync data is stale (>7 days). Full resync required.", std::nullopt },
        { "sync: rate limit keeps its text", "conversation.sync", "rate_limit_exceeded", sync, "UnknownApiException",
            "rate_limit_exceeded", std::nullopt },
        { "sync: anything else", "conversation.sync", "permission denied", sync, "UnknownApiException",
            "permission denied", std::nullopt },
        { "list: even a denial is only a text", "conversation.list", denied, list, "UnknownApiException",
            "permission denied", std::nullopt },
        { "thread: the model's own refusal", "thread.create", {}, newThread, "UnknownApiException", "message not found",
            std::nullopt },
        { "members: the model's own refusal", "conversation.members", {}, members, "UnknownApiException",
            "conversation not found", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The script is set right before the run and used up by that one request. Rows with no
        // text skip it, so the model answers by its own rules.
        if (!c.error.isEmpty())
            model().refuseNext(c.type, c.error);
        // Counted per row because several rows use the same request type and the server keeps the
        // earlier requests.
        const qsizetype before = server.requests(c.type).size();
        const Outcome outcome = c.run();
        // Exactly one more shows two things: the input got past the local checks, and a refused
        // request is not repeated, not even after a rate limit or a stale sync.
        EXPECT_EQ(server.requests(c.type).size(), before + 1);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.code, c.code);
    }

    // A real refusal of the model, not a scripted one, reads the same way.
    model().setPermissions("u-me", {});
    // With the user's permissions emptied the model produces the denial text itself, which ties
    // the scripted rows above to what the model really says.
    const Outcome refused = rename();
    EXPECT_EQ(refused.kind, "PermissionException");
    EXPECT_EQ(refused.message, "Insufficient permissions to update conversation");
}

// Replies the model never sends: absent payloads, wrong kinds of values.
TEST_F(ConversationRequestsTest, RepliesThatCannotBeReadFailAsAWhole)
{
    // Scripts the server's answer to the next request of that type, which lets a row send shapes
    // the model does not produce.
    const auto reply = [&](const QString &type, const QJsonValue &payload) {
        QJsonObject frame { { "type", type + ".response" } };
        // An undefined value leaves the key out of the frame, while null is written as an explicit
        // null. The table needs both forms.
        if (!payload.isUndefined())
            frame.insert("payload", payload);
        server.script(type, FakeServer::Reply::frame(frame));
    };
    // A conversation entry that reads well by itself, plus whatever the row wants to add. The
    // single bad field is then the only possible cause of the failure.
    const auto conversation = [](QJsonObject extra) {
        extra.insert("conversation_id", "c-1");
        extra.insert("name", "x");
        return extra;
    };
    const auto list = [&] {
        return outcomeOf(run(LoadConversationsUseCase(repository).execute("s1", { "chat", "channel", "voice" })));
    };
    const auto direct = [&] { return outcomeOf(run(LoadDirectChatsUseCase(repository).execute("s1"))); };
    // "t" is no timestamp, yet it is sent as it is: the client does not check it, and the scripted
    // reply does not depend on it.
    const auto sync = [&] { return outcomeOf(run(SyncConversationsUseCase(repository).execute("s1", "t"))); };
    const auto create = [&] {
        return outcomeOf(run(CreateConversationUseCase(repository)
                                 .execute(true, std::nullopt, "A", "s1", ConversationType::channel, "u-me")));
    };
    const auto rename = [&] { return outcomeOf(run(UpdateConversationUseCase(repository).execute(general, "A"))); };
    // An empty member list and a made-up root message are enough, since the model is not asked
    // here.
    const auto thread = [&] { return outcomeOf(run(CreateThreadUseCase(repository).execute({}, general, "m", "T"))); };
    const auto threads = [&] { return outcomeOf(run(GetPinnedThreadsUseCase(repository).execute("unread", "s1"))); };
    const auto grant = [&] {
        return outcomeOf(run(ManageConversationAccessUseCase(repository).execute("ADD", secret, "u-third", "user")));
    };
    const auto pin = [&] { return outcomeOf(run(PinThreadUseCase(repository).execute(general, "th"))); };

    struct Case
    {
        const char *name;
        QString type;
        QJsonValue payload; // undefined: no "payload" key at all
        std::function<Outcome()> run;
        QString message; // empty: success
    };
    // Two distinct values in Qt: undefined means there is nothing there, null is a value that can
    // be written to JSON.
    const QJsonValue absent(QJsonValue::Undefined);
    const QJsonValue null(QJsonValue::Null);
    // Readers are strict about kinds: "5" and 5.5 are no counts, "yes" is no flag, and one bad
    // entry fails the whole list instead of being skipped. A missing payload is judged per
    // operation. Create, update and thread creation need a conversation back and report an empty
    // response, whereas a list reads as empty, and access and pin count as done.
    const std::vector<Case> cases {
        { "list: a number among the entries", "conversation.list",
            QJsonObject { { "conversations", QJsonArray { conversation({}), 7 } } }, list,
            "Failed to load conversations: " },
        { "list: a count sent as text", "conversation.list",
            QJsonObject { { "conversations", QJsonArray { conversation({ { "unread_count", "5" } }) } } }, list,
            "Failed to load conversations: " },
        { "list: the list is an object", "conversation.list", QJsonObject { { "conversations", QJsonObject {} } }, list,
            "Failed to load conversations: " },
        { "list: the payload is a list", "conversation.list", QJsonArray {}, list, "Failed to load conversations: " },
        { "list: no payload is no conversations", "conversation.list", absent, list, {} },
        { "direct: a fraction for a count", "conversation.direct_list",
            QJsonObject { { "chats", QJsonArray { QJsonObject { { "id", "d" }, { "unread_count", 5.5 } } } } }, direct,
            "Failed to load direct chats: " },
        { "sync: a flag sent as text", "conversation.sync", QJsonObject { { "has_more", "yes" } }, sync,
            "Failed to sync conversations: " },
        { "sync: an item that does not read", "conversation.sync",
            QJsonObject { { "conversations", QJsonArray { QJsonObject { { "conversation_id", 5 } } } } }, sync,
            "Failed to sync conversations: " },
        { "sync: a timestamp that is a number", "conversation.sync", QJsonObject { { "sync_timestamp", 17 } }, sync,
            "Failed to sync conversations: " },
        { "create: null payload", "conversation.create", null, create, "Empty response from conversation.create" },
        { "create: no payload", "conversation.create", absent, create, "Empty response from conversation.create" },
        { "create: a name that is a number", "conversation.create", QJsonObject { { "name", 3 } }, create,
            "Failed to create conversation: " },
        { "update: no payload", "conversation.update", null, rename, "Empty response from conversation.update" },
        { "thread: no payload", "thread.create", null, thread, "Empty response from thread.create" },
        { "threads: a count sent as text", "thread.list",
            QJsonObject { { "threads", QJsonArray { QJsonObject { { "thread_id", "t" }, { "reply_count", "3" } } } } },
            threads, "Failed to list threads: " },
        { "threads: no payload is none", "thread.list", null, threads, {} },
        { "access: a payload that is a number", "conversation.access.manage", 5, grant,
            "Failed to manage conversation access: " },
        { "access: no payload is done", "conversation.access.manage", absent, grant, {} },
        { "pin: no payload is an empty reply", "thread.pin", null, pin, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The script must be in place before the run, as the request goes out inside it.
        reply(c.type, c.payload);
        const Outcome outcome = c.run();
        // An empty expectation marks the rows where the reply is odd but accepted.
        if (c.message.isEmpty()) {
            EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
            continue;
        }
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.kind, "UnknownApiException");
        // Only the start is compared. What follows is the reader's own description of the failure,
        // and the table does not fix its wording.
        EXPECT_TRUE(outcome.message.startsWith(c.message)) << outcome.message.toStdString();
        // The texts ending in a colon promise a reason, so something must come after it. The
        // "Empty response from" texts are complete and are let through without this check.
        if (c.message.endsWith(QLatin1String(": "))) {
            EXPECT_GT(outcome.message.size(), c.message.size()) << "the failure's text follows";
        }
    }
}

// A sync page is read more loosely than a conversation list, but only in part. Entries that are
// not objects are skipped, and ids of other kinds are turned into text. An object with a field of
// the wrong kind still fails the page, as the table of unreadable replies shows.
TEST_F(ConversationRequestsTest, SyncPageReadsLeniently)
{
    // Of the three entries only the middle one is an object, so one conversation is expected to
    // remain.
    server.script("conversation.sync",
        FakeServer::Reply::response(
            { { "conversations", QJsonArray { 4, QJsonObject { { "conversation_id", "c-1" } }, "text" } },
                { "all_conversation_ids", QJsonArray { "c-1", 7, QJsonValue::Null } }, { "has_more", true },
                { "sync_timestamp", "2030-01-01T00:00:00Z" } }));
    const auto page = run(SyncConversationsUseCase(repository).execute("s1", "2029-12-31T00:00:00Z"));
    ASSERT_TRUE(page.isSuccess()) << page.toString().toStdString();
    ASSERT_EQ(page.data()->conversations.size(), 1) << "entries that are not objects are skipped";
    EXPECT_EQ(page.data()->conversations.first().conversationId, "c-1");
    // Nothing is dropped from the id list: the number 7 becomes "7" and null becomes the word
    // "null", so its length always matches what was sent.
    EXPECT_EQ(page.data()->allConversationIds, (QStringList { "c-1", "7", "null" }));
    EXPECT_TRUE(page.data()->hasMore);
    EXPECT_EQ(page.data()->syncTimestamp, "2030-01-01T00:00:00Z");

    // An empty "error" is no error; an absent payload is an empty page.
    server.script("conversation.sync", FakeServer::Reply::response({ { "error", "" } }));
    // With none of the page's fields in the reply, the flag falls back to false and the lists to
    // empty, so a caller that pages until "has_more" is false stops here.
    const auto empty = run(SyncConversationsUseCase(repository).execute("s1", "t"));
    ASSERT_TRUE(empty.isSuccess());
    EXPECT_FALSE(empty.data()->hasMore);
    EXPECT_TRUE(empty.data()->allConversationIds.isEmpty());
    // This frame has a type and no "payload" key at all, one step further than the reply before
    // it.
    server.script("conversation.sync", FakeServer::Reply::frame({ { "type", "conversation.sync.response" } }));
    const auto none = run(SyncConversationsUseCase(repository).execute("s1", "t"));
    ASSERT_TRUE(none.isSuccess());
    // The timestamp is empty in this case, not carried over from the request, so there is nothing
    // here to ask the next page with.
    EXPECT_TRUE(none.data()->syncTimestamp.isEmpty());
    EXPECT_TRUE(none.data()->conversations.isEmpty());
}

// Paging: 200 per page, the next page asked for with the previous page's
// timestamp, until "has_more" is false.
TEST_F(ConversationRequestsTest, SyncPagesBy200WithTheLastTimestamp)
{
    // A minute back, so that everything seeded during this test counts as updated since then.
    const QString since = isoAgo(60);
    // Together with the two conversations of the fixture this makes 252, which splits into a full
    // page of 200 and a rest of 52.
    for (int i = 0; i < 250; ++i)
        model().seedConversation({ "s1", QString("канал %1").arg(i), "channel", true, {}, "u-peer", {}, {} });
    SyncConversationsUseCase sync(repository);

    // One execute fetches one page. Going on to the next page is left to the caller, which is why
    // the test makes the second call itself.
    const auto first = run(sync.execute("s1", since));
    ASSERT_TRUE(first.isSuccess()) << first.toString().toStdString();
    EXPECT_EQ(first.data()->conversations.size(), 200);
    EXPECT_TRUE(first.data()->hasMore);
    // The first page's timestamp takes the place of the original one; passing "since" again would
    // ask for the same start.
    const auto second = run(sync.execute("s1", first.data()->syncTimestamp));
    ASSERT_TRUE(second.isSuccess());
    EXPECT_EQ(second.data()->conversations.size(), 52);
    EXPECT_FALSE(second.data()->hasMore);
    // The id list covers all conversations, not just the 52 on this page.
    EXPECT_EQ(second.data()->allConversationIds.size(), 252);

    const QList<FakeServer::Frame> sent = server.requests("conversation.sync");
    // Fatal because the two entries are indexed right after it. It also shows that neither call
    // fetched a further page on its own.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].payload(), (QJsonObject { { "space_id", "s1" }, { "updated_since", since }, { "limit", 200 } }));
    EXPECT_EQ(sent[1].payload(),
        (QJsonObject { { "space_id", "s1" }, { "updated_since", first.data()->syncTimestamp }, { "limit", 200 } }));
}

// The link's own failures reach the caller unchanged.
TEST_F(ConversationRequestsTest, TransportFailuresPassThroughUnchanged)
{
    // Shortened so the test does not sit through the normal timeout. The fixture's repository was
    // already built in SetUp, so a second one is made from the changed configuration over the same
    // client.
    config.requestTimeout = std::chrono::milliseconds(200);
    auto quick = std::make_shared<ConversationRepositoryImpl>(client.get(), config, config.logger);
    // The request is accepted and never answered, so the only way for the call to end is its own
    // timeout.
    server.script("thread.list", FakeServer::Reply::never());
    const auto late = run(GetPinnedThreadsUseCase(quick).execute("pinned", "s1"));
    // The error keeps its own class and message and is not wrapped in the words of the use case,
    // unlike the unexpected failures tested at the end.
    EXPECT_EQ(late.error().className(), "TimeoutException");
    EXPECT_EQ(late.error().message(),
        "The server is taking too long to respond to \"thread.list\" request. Please try again.");

    // Done last, since the timeout part above needs a live connection. Fatal, because the offline
    // check means nothing while the client is still connected.
    ASSERT_TRUE(runTask(client->disconnect()));
    // Uses the fixture's repository with its normal timeout: the failure comes from the missing
    // connection, not from waiting.
    const auto offline = run(LoadDirectChatsUseCase(repository).execute("s1"));
    EXPECT_EQ(offline.error().className(), "NetworkException");
    EXPECT_EQ(offline.error().message(), "Нет соединения с сервером");
}

// Every operation fails with an error that is no API error kind.
class BrokenRepository final : public ConversationRepository
{
    // Has to be a coroutine. The exception is then stored in the task and thrown where the use
    // case awaits it, as with a real repository; a plain function would throw at the call itself.
    template <typename T> static QCoro::Task<T> fail()
    {
        throw PlainException(QStringLiteral("boom"));
        // Never reached, but a co_return is what makes this function a coroutine at all. It also
        // requires T to be default constructible.
        co_return T {};
    }
    // The same for operations without a value, which cannot share the template because "T {}"
    // can't be returned for void.
    static QCoro::Task<> failVoid()
    {
        throw PlainException(QStringLiteral("boom"));
        co_return;
    }

public:
    // The overrides pass the failed task on as it is and ignore their arguments, so a use case
    // gets the same error whichever operation it calls.
    QCoro::Task<QList<Conversation>> loadConversations(QString, QStringList) override
    {
        return fail<QList<Conversation>>();
    }
    QCoro::Task<QList<DirectChat>> loadDirectChats(QString) override { return fail<QList<DirectChat>>(); }
    QCoro::Task<ConversationSyncResult> syncConversations(QString, QString, int) override
    {
        return fail<ConversationSyncResult>();
    }
    QCoro::Task<QList<ConversationMember>> getConversationMembers(QString) override
    {
        return fail<QList<ConversationMember>>();
    }
    QCoro::Task<Conversation> createConversation(NewConversation) override { return fail<Conversation>(); }
    QCoro::Task<Conversation> updateConversation(QString, QString) override { return fail<Conversation>(); }
    QCoro::Task<QList<DeletedConversation>> deleteConversation(QString) override
    {
        return fail<QList<DeletedConversation>>();
    }
    QCoro::Task<> manageConversationAccess(QString, QString, QString, QString) override { return failVoid(); }
    QCoro::Task<Conversation> createThread(QStringList, QString, QString, QString) override
    {
        return fail<Conversation>();
    }
    QCoro::Task<server::ThreadData> getThread(QString) override { return fail<server::ThreadData>(); }
    QCoro::Task<QList<ThreadInfo>> listThreads(QString, QString) override { return fail<QList<ThreadInfo>>(); }
    QCoro::Task<server::ThreadPinned> pinThread(QString, QString) override { return fail<server::ThreadPinned>(); }
    QCoro::Task<> unpinThread(QString) override { return failVoid(); }
    QCoro::Task<> updateThreadTitle(QString, QString) override { return failVoid(); }
};

// A repository failure that is no API error: each use case's own words.
TEST(ConversationUseCaseFailures, UnexpectedFailuresCarryTheUseCasesWords)
{
    // One instance serves all rows, as it keeps no state.
    const auto broken = std::make_shared<BrokenRepository>();
    struct Case
    {
        const char *name;
        // Hands over just the error, which has the same type for every use case, so results of
        // different types fit in one table without outcomeOf.
        std::function<ApiExceptionPtr()> run;
        QString message;
    };
    // The inputs are short but pass each use case's own checks; an empty id would give a
    // ValidationException and the repository would not be called. The tail "Exception: boom" is
    // the thrown error as text, and each use case puts its own words before it, except for the
    // members, where the text stands alone.
    const std::vector<Case> cases {
        { "load", [&] { return runNow(LoadConversationsUseCase(broken).execute("s", {})).errorPtr(); },
            "Unexpected error loading conversations: Exception: boom" },
        { "direct", [&] { return runNow(LoadDirectChatsUseCase(broken).execute("s")).errorPtr(); },
            "Unexpected error loading direct chats: Exception: boom" },
        { "sync", [&] { return runNow(SyncConversationsUseCase(broken).execute("s", "t")).errorPtr(); },
            "Unexpected error syncing conversations: Exception: boom" },
        { "members: the failure alone",
            [&] { return runNow(GetConversationMembersUseCase(broken).execute("c")).errorPtr(); }, "Exception: boom" },
        { "create",
            [&] {
                // A public channel with a name and no members is the smallest create that passes
                // the local checks.
                return runNow(CreateConversationUseCase(broken).execute(
                                  true, std::nullopt, "A", "s", ConversationType::channel, "me"))
                    .errorPtr();
            },
            "Unexpected error creating conversation: Exception: boom" },
        { "update", [&] { return runNow(UpdateConversationUseCase(broken).execute("c", "A")).errorPtr(); },
            "Unexpected error updating conversation: Exception: boom" },
        { "delete", [&] { return runNow(DeleteConversationUseCase(broken).execute("c")).errorPtr(); },
            "Unexpected error deleting conversation: Exception: boom" },
        { "access",
            [&] { return runNow(ManageConversationAccessUseCase(broken).execute("ADD", "c", "u", "user")).errorPtr(); },
            "Unexpected error managing conversation access: Exception: boom" },
        { "thread", [&] { return runNow(CreateThreadUseCase(broken).execute({}, "c", "m", "T")).errorPtr(); },
            "Unexpected error creating thread: Exception: boom" },
        { "thread data", [&] { return runNow(GetThreadDataUseCase(broken).execute("t")).errorPtr(); },
            "Unexpected error getting thread: Exception: boom" },
        { "threads", [&] { return runNow(GetPinnedThreadsUseCase(broken).execute("pinned", "s")).errorPtr(); },
            "Unexpected error loading threads: Exception: boom" },
        { "pin", [&] { return runNow(PinThreadUseCase(broken).execute("c", "t")).errorPtr(); },
            "Unexpected error pinning thread: Exception: boom" },
        { "unpin", [&] { return runNow(UnpinThreadUseCase(broken).execute("t")).errorPtr(); },
            "Unexpected error unpinning thread: Exception: boom" },
        { "title", [&] { return runNow(UpdateThreadTitleUseCase(broken).execute("t", "T")).errorPtr(); },
            "Unexpected error updating thread title: Exception: boom" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No server or client takes part. The broken repository fails without waiting for
        // anything, so the task can be run to its end on the spot.
        const ApiExceptionPtr error = c.run();
        // An operation that succeeded would leave nothing to look at, so the test stops here
        // before the pointer is used.
        ASSERT_TRUE(error);
        // An error that is no API error is still handed on as one, so callers have a single family
        // of errors to deal with.
        EXPECT_EQ(error->className(), "UnknownApiException");
        EXPECT_EQ(error->message(), c.message);
    }
}

} // namespace conversation_requests_test
