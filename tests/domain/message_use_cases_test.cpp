// The message use cases over a scripted repository: which inputs are refused
// before anything is sent, what reaches the repository, and how its failures
// come back.
#include "domain/errors/ephemeral_command_exception.h"
#include "domain/use_cases/messages/message_use_cases.h"

#include "fake_message_repository.h"
#include "task_probe.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <functional>
#include <stdexcept>

namespace message_use_cases {

// "ok", or the kind and message of the failed Result.
template <typename T> QString outcomeOf(QCoro::Task<Result<T>> task)
{
    // A coroutine task can be moved but not copied, so it is handed over to runNow, which gives
    // back the finished Result and lets the tests stay plain functions.
    const Result<T> result = runNow(std::move(task));
    // The value of a successful Result is dropped here, so a table row expecting "ok" says nothing
    // about what was returned.
    if (result.isSuccess())
        return QStringLiteral("ok");
    // Joining class name and message pins both at once: a missing space id, for example, reads
    // "ValidationException | Space ID is required", and a change to either half fails the row.
    return result.error().className() + QStringLiteral(" | ") + result.error().message();
}

// Varies just the three texts the checks look at; the two flags stay false and true for every
// preset built here. Leaving out the label gives an empty one.
ReactionPreset preset(const QString &key, const QString &value, const QString &label = {})
{
    return ReactionPreset(ReactionPreset::Fields { key, value, label, false, true });
}

// Shared by the calls and by the expected arguments, so an edit here changes both sides of the
// comparison together.
const QJsonObject kFile { { "type", "file" }, { "file_id", "f-1" } };

// All use cases share one fake repository, so a call made through any of them lands in the same
// recorded list, and one failWith setting applies to whichever is run next.
struct UseCases
{
    // The pointer is copied into each member rather than moved, because every later initialiser
    // still needs it; moving it into the first member would leave the rest with null.
    explicit UseCases(std::shared_ptr<FakeMessageRepository> r)
        : repository(r)
        , load(r)
        , sync(r)
        , send(r)
        , edit(r)
        , remove(r)
        , markRead(r)
        , markMentionRead(r)
        , attentionSeen(r)
        , searchMentions(r)
        , toggle(r)
        , reactions(r)
        , batch(r)
        , presets(r)
        , upsert(r)
    {
    }
    // Kept under the fake's own type so that tests can read its recorded calls and set failWith,
    // neither of which goes through a use case.
    std::shared_ptr<FakeMessageRepository> repository;
    LoadMessagesUseCase load;
    SyncMessagesUseCase sync;
    SendMessageUseCase send;
    EditMessageUseCase edit;
    DeleteMessageUseCase remove;
    MarkMessageReadUseCase markRead;
    MarkMentionReadUseCase markMentionRead;
    MarkAttentionSeenUseCase attentionSeen;
    SearchMentionsUseCase searchMentions;
    ToggleReactionUseCase toggle;
    GetMessageReactionsUseCase reactions;
    GetMessageReactionsBatchUseCase batch;
    GetReactionPresetsUseCase presets;
    UpsertReactionPresetUseCase upsert;
};

} // namespace message_use_cases

using namespace message_use_cases;

// Checks run before the request; a refused input sends nothing.
TEST(MessageUseCasesTest, RefusedInputSendsNothing)
{
    // Exactly at the limit, counted in QString's UTF-16 units. The rows build their neighbours
    // from it: one more letter gives 4001, and 3999 letters plus two spaces also give 4001.
    const QString longest(4000, QLatin1Char('x'));
    struct Case
    {
        const char *name;
        // Takes the fixture as a parameter so that the loop can build a new one for each row, and
        // returns text so that use cases with different result types fit one column.
        std::function<QString(UseCases &)> call;
        QString expected;
        // Independent of the expected outcome: an empty batch of reactions expects "ok" and still
        // no call, so success alone does not imply a request.
        QString operation; // what reaches the repository; empty: nothing
    };
    // Rows come in near pairs that differ in one input, which shows where a rule starts to apply.
    // Blank text is refused with no attachments or an empty list, yet passes with one file. The
    // lambdas that use the long text capture it by reference, so it has to be declared before this
    // table.
    const std::vector<Case> cases {
        { "spaces only", [](UseCases &u) { return outcomeOf(u.send.execute("c-1", "  \n ")); },
            "ValidationException | Message must contain either text or attachments", {} },
        { "spaces only with an empty attachment list",
            [](UseCases &u) { return outcomeOf(u.send.execute("c-1", " ", AttachmentEntries {})); },
            "ValidationException | Message must contain either text or attachments", {} },
        { "spaces only with a file",
            [](UseCases &u) { return outcomeOf(u.send.execute("c-1", " ", AttachmentEntries { kFile })); }, "ok",
            "sendMessage" },
        { "4000 units", [&](UseCases &u) { return outcomeOf(u.send.execute("c-1", longest)); }, "ok", "sendMessage" },
        { "4001 units with a file",
            [&](UseCases &u) {
                // An attachment lifts the rule against blank text but not the length limit, so
                // 4001 units are refused even with a file present.
                return outcomeOf(u.send.execute("c-1", longest + QLatin1Char('x'), AttachmentEntries { kFile }));
            },
            "ValidationException | Message text is too long (max 4000 characters)", {} },
        // The length is the text as typed: trailing spaces count.
        { "3999 letters and two spaces",
            [&](UseCases &u) { return outcomeOf(u.send.execute("c-1", longest.left(3999) + "  ")); },
            "ValidationException | Message text is too long (max 4000 characters)", {} },
        { "edit empties the text, attachments unchanged",
            [](UseCases &u) {
                // The last argument tells whether the attachments are being changed. With false
                // the given file does not count towards having content, so blank text is refused;
                // the later row with true and the same file passes.
                return outcomeOf(u.edit.execute("c-1", "m-1", " ", AttachmentEntries { kFile }, false));
            },
            "ValidationException | Сообщение должно содержать текст или вложения", {} },
        { "edit empties the text and removes every attachment",
            [](UseCases &u) { return outcomeOf(u.edit.execute("c-1", "m-1", "", std::nullopt, true)); },
            "ValidationException | Сообщение должно содержать текст или вложения", {} },
        { "edit empties the text, keeps a file",
            [](UseCases &u) { return outcomeOf(u.edit.execute("c-1", "m-1", "", AttachmentEntries { kFile }, true)); },
            "ok", "editMessage" },
        { "edit has no length limit",
            [&](UseCases &u) { return outcomeOf(u.edit.execute("c-1", "m-1", longest + longest)); }, "ok",
            "editMessage" },
        { "attention without a conversation", [](UseCases &u) { return outcomeOf(u.attentionSeen.execute("")); },
            "ValidationException | Conversation ID is required", {} },
        { "toggle without a message", [](UseCases &u) { return outcomeOf(u.toggle.execute("", "like")); },
            "ValidationException | Message ID is required", {} },
        { "toggle without a key", [](UseCases &u) { return outcomeOf(u.toggle.execute("m-1", "")); },
            "ValidationException | Reaction key is required", {} },
        { "a key of spaces is a key", [](UseCases &u) { return outcomeOf(u.toggle.execute("m-1", " ")); }, "ok",
            "toggleReaction" },
        { "reactions without a message", [](UseCases &u) { return outcomeOf(u.reactions.execute("")); },
            "ValidationException | Message ID is required", {} },
        { "reactions of no messages", [](UseCases &u) { return outcomeOf(u.batch.execute("c-1", {})); }, "ok", {} },
        { "palette without a space", [](UseCases &u) { return outcomeOf(u.presets.execute("")); },
            "ValidationException | Space ID is required", {} },
        { "palette entry without a space",
            [](UseCases &u) { return outcomeOf(u.upsert.execute("", preset("rocket", "🚀"))); },
            "ValidationException | Space ID is required", {} },
        { "palette entry without a key", [](UseCases &u) { return outcomeOf(u.upsert.execute("s1", preset("", "🚀"))); },
            "ValidationException | Reaction key is required", {} },
        { "palette entry without an emoji",
            [](UseCases &u) { return outcomeOf(u.upsert.execute("s1", preset("rocket", ""))); },
            "ValidationException | Reaction value (emoji) is required", {} },
        { "palette entry without a label",
            [](UseCases &u) { return outcomeOf(u.upsert.execute("s1", preset("rocket", "🚀", ""))); }, "ok",
            "upsertReactionPreset" },
    };
    for (const Case &c : cases) {
        // Names the row in any failure message, since all rows share the same assertion lines.
        SCOPED_TRACE(c.name);
        // A new repository per row keeps the recorded calls of earlier rows out of the counts
        // below.
        UseCases u(std::make_shared<FakeMessageRepository>());
        // Runs the use case as well as comparing its outcome, so it has to come before the
        // recorded calls are examined.
        EXPECT_EQ(c.call(u), c.expected);
        if (c.operation.isEmpty()) {
            EXPECT_TRUE(u.repository->calls.empty());
        } else {
            // Stops the test if the count is wrong, because the next line indexes the first call.
            // Exactly one also rules out a request sent twice.
            ASSERT_EQ(u.repository->calls.size(), 1u);
            EXPECT_EQ(u.repository->calls[0].operation, c.operation);
        }
    }
}

// The fixed page size and mention limit, and every argument passed on as given.
TEST(MessageUseCasesTest, ArgumentsReachTheRepositoryAsGiven)
{
    // One fixture serves all the calls in this test, so the recorded list keeps their order and
    // entry i belongs to expected row i. A call added here needs its row at the same position.
    UseCases u(std::make_shared<FakeMessageRepository>());
    EXPECT_EQ(outcomeOf(u.load.execute("c-1")), "ok");
    // The bare second argument becomes before_msg_index; the next call skips it with nullopt so
    // that 77 arrives as around_msg_index instead.
    EXPECT_EQ(outcomeOf(u.load.execute("c-1", 120)), "ok");
    EXPECT_EQ(outcomeOf(u.load.execute("c-1", std::nullopt, 77)), "ok");
    // Index 0 is a real position and must not be mistaken for a missing one: the expected row
    // contains after_msg_index 0.
    EXPECT_EQ(outcomeOf(u.sync.execute("c-1", 0, "2026-12-15T01:00:00.000Z")), "ok");
    EXPECT_EQ(outcomeOf(u.searchMentions.execute("c-1", "bo", "s1")), "ok");
    // The mention list is present but empty, and its expected record is the number 0, not an
    // array.
    EXPECT_EQ(
        outcomeOf(u.send.execute("c-1", "hi", AttachmentEntries { kFile }, QList<MentionDetail> {}, "m-0")), "ok");
    EXPECT_EQ(outcomeOf(u.markRead.execute("c-1", 41)), "ok");
    // QJsonObject equality ignores the order of keys but fails on an extra or missing one. The
    // first row therefore also proves that a plain load sends neither before_msg_index nor
    // around_msg_index.
    const std::vector<QJsonObject> expected {
        { { "conversation_id", "c-1" }, { "limit", 50 } },
        { { "conversation_id", "c-1" }, { "limit", 50 }, { "before_msg_index", 120 } },
        { { "conversation_id", "c-1" }, { "limit", 50 }, { "around_msg_index", 77 } },
        { { "conversation_id", "c-1" }, { "limit", 50 }, { "after_msg_index", 0 },
            { "updated_since", "2026-12-15T01:00:00.000Z" } },
        { { "conversation_id", "c-1" }, { "limit", 10 }, { "query", "bo" }, { "space_id", "s1" } },
        { { "conversation_id", "c-1" }, { "text", "hi" }, { "attachments", QJsonArray { kFile } },
            { "mention_details", 0 }, { "parent_message_id", "m-0" } },
        { { "conversation_id", "c-1" }, { "msg_index", 41 } },
    };
    // Guards the indexing in the loop, which would run past the end if a call had not been
    // recorded.
    ASSERT_EQ(u.repository->calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(u.repository->calls[i].args, expected[i]) << i;
}

// An ApiException comes back as it is; anything else as an
// UnknownApiException with the use case's words.
TEST(MessageUseCasesTest, FailuresComeBackInTheResult)
{
    struct Case
    {
        const char *name;
        std::function<QString(UseCases &)> call;
        // The wording is fixed per use case. Most put their own phrase before the error text,
        // while "edit" and "read mark" pass on "boom" alone.
        QString plain; // outcome for a plain error "boom"
    };
    // Each use case of the fixture has one row, with input that passes its checks; otherwise a
    // ValidationException would come back before the repository could fail. The batch row needs at
    // least one id, since an empty batch succeeds without a call.
    const std::vector<Case> cases {
        { "load", [](UseCases &u) { return outcomeOf(u.load.execute("c-1")); },
            "UnknownApiException | Unexpected error loading messages: boom" },
        { "catch-up", [](UseCases &u) { return outcomeOf(u.sync.execute("c-1", 4, "2026-12-15T01:00:00Z")); },
            "UnknownApiException | Unexpected error syncing messages: boom" },
        { "send", [](UseCases &u) { return outcomeOf(u.send.execute("c-1", "hi")); },
            "UnknownApiException | Unexpected error sending message: boom" },
        { "edit", [](UseCases &u) { return outcomeOf(u.edit.execute("c-1", "m-1", "hi")); },
            "UnknownApiException | boom" },
        { "delete", [](UseCases &u) { return outcomeOf(u.remove.execute("m-1")); },
            "UnknownApiException | Unexpected error deleting message: boom" },
        { "read mark", [](UseCases &u) { return outcomeOf(u.markRead.execute("c-1", 3)); },
            "UnknownApiException | boom" },
        { "mention read mark", [](UseCases &u) { return outcomeOf(u.markMentionRead.execute("m-1")); },
            "UnknownApiException | Unexpected error marking mention as read: boom" },
        { "attention", [](UseCases &u) { return outcomeOf(u.attentionSeen.execute("c-1")); },
            "UnknownApiException | Unexpected error marking attention as seen: boom" },
        { "mentions", [](UseCases &u) { return outcomeOf(u.searchMentions.execute("c-1", "", "s1")); },
            "UnknownApiException | Unexpected error searching mentions: boom" },
        { "toggle", [](UseCases &u) { return outcomeOf(u.toggle.execute("m-1", "like")); },
            "UnknownApiException | Unexpected error toggling reaction: boom" },
        { "reactions", [](UseCases &u) { return outcomeOf(u.reactions.execute("m-1")); },
            "UnknownApiException | Unexpected error loading reactions: boom" },
        { "batch", [](UseCases &u) { return outcomeOf(u.batch.execute("c-1", { "m-1" })); },
            "UnknownApiException | Unexpected error loading reactions batch: boom" },
        { "palette", [](UseCases &u) { return outcomeOf(u.presets.execute("s1")); },
            "UnknownApiException | Unexpected error loading reaction presets: boom" },
        { "palette entry", [](UseCases &u) { return outcomeOf(u.upsert.execute("s1", preset("rocket", "🚀"))); },
            "UnknownApiException | Unexpected error upserting preset: boom" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UseCases u(std::make_shared<FakeMessageRepository>());
        // A std::runtime_error is not an ApiException, so it takes the path that wraps it as
        // unknown.
        u.repository->failWith = std::make_exception_ptr(std::runtime_error("boom"));
        EXPECT_EQ(c.call(u), c.plain);
        // Replaces the first failure on the same fixture, so the two outcomes differ through the
        // error type alone.
        u.repository->failWith = std::make_exception_ptr(RecipientDeletedException("c-1"));
        // One text fits every row because no use case adds its phrase to an ApiException, not even
        // those that prefix "boom".
        EXPECT_EQ(c.call(u), "RecipientDeletedException | recipient deleted their account");
    }

    // The store tells these apart by kind.
    UseCases u(std::make_shared<FakeMessageRepository>());
    u.repository->failWith = std::make_exception_ptr(
        EphemeralCommandException("c-1", QStringLiteral("m-0"), QStringLiteral("Только вам")));
    // The Result itself is kept here, since outcomeOf would reduce the error to text and lose the
    // content and thread id.
    const Result<SendMessageResult> result = runNow(u.send.execute("c-1", "/remind"));
    ASSERT_TRUE(result.isFailure());
    // The cast succeeds only if the error kept its dynamic type on the way through the use case; a
    // copy made as the base class would yield null. The pointer refers to the error held by the
    // result, which must stay alive while it is used.
    const auto *ephemeral = dynamic_cast<const EphemeralCommandException *>(result.errorPtr().get());
    ASSERT_NE(ephemeral, nullptr);
    EXPECT_EQ(ephemeral->content(), "Только вам");
    EXPECT_EQ(ephemeral->threadId(), "m-0");
}
