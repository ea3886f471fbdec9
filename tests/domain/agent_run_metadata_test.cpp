/*
 * Checks how a JSON text becomes an AgentRunMetadata, and how the ephemeral command exception and
 * the message events carry and print their values. The two table tests run a list of texts through
 * the static functions: tryParse must refuse a whole record when a required part is off, while
 * hasAgentRunKind answers the looser question of whether the text names that kind at all. A
 * further test covers the optional fields, whose bad values are replaced instead of refusing the
 * record. The tests share no state, so their order does not matter.
 */
#include "domain/entities/agent_run_metadata.h"
#include "domain/errors/ephemeral_command_exception.h"
#include "domain/events/bot_message_events.h"

#include <gtest/gtest.h>

TEST(AgentRunMetadataTest, ReadsOnlyVersionOneAgentRunsWithSequenceAndTerminalFlag)
{
    // The first marker takes the version and the second the body of the run, both as raw JSON, so
    // a quoted argument such as "\"1\"" makes a JSON string and a bare one a number. The body is
    // filled in first: fields.arg("12") gives "sequence":12,"is_terminal":false, which then goes
    // in as the second argument.
    const QString run = QStringLiteral(R"({"version":%1,"kind":"agent_run","agent_run":{%2}})");
    const QString fields = QStringLiteral(R"("sequence":%1,"is_terminal":false)");
    struct Case
    {
        const char *name;
        std::optional<QString> text;
        std::optional<qint64> sequence; // none: nothing read
    };
    // Whole values pass as numbers or as text: 5.0 reads as 5 and "007" as 7. Text is held to an
    // optional minus and digits, so "+5" and " 5" are refused, as is a value above
    // 9223372036854775807, the largest qint64. Version text is stricter than sequence text: "1"
    // passes but "01" does not, although "007" is a valid sequence. The flag must be a JSON
    // boolean; the text "false" refuses the run.
    const std::vector<Case> cases {
        { "whole number", run.arg("1", fields.arg("12")), 12 },
        { "version 1.0", run.arg("1.0", fields.arg("12")), 12 },
        { "version text", run.arg("\"1\"", fields.arg("12")), 12 },
        { "sequence text", run.arg("1", fields.arg("\"12\"")), 12 },
        { "sequence with zeros", run.arg("1", fields.arg("\"007\"")), 7 },
        { "negative sequence text", run.arg("1", fields.arg("\"-3\"")), -3 },
        { "sequence beyond 32 bits", run.arg("1", fields.arg("5000000000")), 5000000000 },
        { "sequence 5.0", run.arg("1", fields.arg("5.0")), 5 },
        { "fractional sequence", run.arg("1", fields.arg("1.5")), std::nullopt },
        { "fractional sequence text", run.arg("1", fields.arg("\"1.5\"")), std::nullopt },
        { "plus sign", run.arg("1", fields.arg("\"+5\"")), std::nullopt },
        { "leading space", run.arg("1", fields.arg("\" 5\"")), std::nullopt },
        { "sequence text beyond 64 bits", run.arg("1", fields.arg("\"99999999999999999999\"")), std::nullopt },
        { "no sequence", run.arg("1", R"("is_terminal":true)"), std::nullopt },
        { "terminal as text", run.arg("1", R"("sequence":1,"is_terminal":"false")"), std::nullopt },
        { "version 2", run.arg("2", fields.arg("12")), std::nullopt },
        { "version 01", run.arg("\"01\"", fields.arg("12")), std::nullopt },
        { "no version", QStringLiteral(R"({"kind":"agent_run","agent_run":{"sequence":1,"is_terminal":true}})"),
            std::nullopt },
        { "other kind", QStringLiteral(R"({"version":1,"kind":"poll","agent_run":{"sequence":1,"is_terminal":true}})"),
            std::nullopt },
        { "run not an object", QStringLiteral(R"({"version":1,"kind":"agent_run","agent_run":[]})"), std::nullopt },
        { "not an object", QStringLiteral("[1]"), std::nullopt },
        { "not JSON", QStringLiteral("{"), std::nullopt },
        { "empty", QString(), std::nullopt },
        { "none", std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AgentRunMetadata> parsed = AgentRunMetadata::tryParse(c.text);
        // Must be an ASSERT: once both sides agree, a parsed record implies an expected sequence,
        // so the dereference below cannot hit an empty optional. A mismatch ends the whole test,
        // and the rows after it are not run.
        ASSERT_EQ(parsed.has_value(), c.sequence.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->sequence(), *c.sequence);
        }
    }
}

TEST(AgentRunMetadataTest, OptionalFieldsFallBack)
{
    const auto full = AgentRunMetadata::tryParse(QStringLiteral(
        R"({"version":1,"kind":"agent_run","agent_run":{"sequence":3,"is_terminal":true,"status":"failed","status_text":"Ошибка","error_code":"E1","run_id":"r1"}})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status(), "failed");
    EXPECT_EQ(full->statusText(), "Ошибка");
    EXPECT_TRUE(full->isTerminal());
    EXPECT_EQ(full->errorCode(), "E1");

    // The fallbacks differ by field. An empty status becomes none, so callers can test for its
    // presence, while a status_text of the wrong type and a null error_code both become an empty
    // text. None of them makes the record unreadable, because sequence and is_terminal are still
    // valid.
    const auto odd = AgentRunMetadata::tryParse(QStringLiteral(
        R"({"version":1,"kind":"agent_run","agent_run":{"sequence":3,"is_terminal":false,"status":"","status_text":5,"error_code":null}})"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->status(), std::nullopt);
    EXPECT_EQ(odd->statusText(), "");
    EXPECT_EQ(odd->errorCode(), "");
}

TEST(EphemeralCommandTest, ExceptionAndEventCarryTheResult)
{
    const EphemeralCommandException error("c1", "m5", "only you");
    EXPECT_EQ(error.message(), "Ephemeral command result");
    EXPECT_EQ(error.code(), std::nullopt);
    EXPECT_EQ(error.toString(), "EphemeralCommandException(conversationId: c1, threadId: m5, content: only you)");
    // A missing thread prints as the word null, whereas empty content prints as nothing after the
    // colon, so the two stay distinguishable in a log.
    EXPECT_EQ(EphemeralCommandException("c1", std::nullopt, "").toString(),
        "EphemeralCommandException(conversationId: c1, threadId: null, content: )");

    // Rethrown through the base, it keeps its kind and fields.
    bool caught = false;
    // The handler names the derived type alone. If clone or raise fell back to a base
    // implementation, the copy would be sliced to the base, pass this handler by and fail the test
    // as an uncaught exception.
    try {
        error.clone()->raise();
    } catch (const EphemeralCommandException &e) {
        caught = true;
        EXPECT_EQ(e.content(), "only you");
        EXPECT_EQ(e.threadId(), "m5");
    }
    // Needed because the checks in the handler would be skipped without a failure if raise
    // returned instead of throwing.
    EXPECT_TRUE(caught);

    // The event is built with the content first, then the conversation and the thread, unlike the
    // exception above, which takes the content last. All are texts, so swapped arguments would
    // compile; the printed form shows where each one landed.
    EXPECT_EQ(textForm(SlashCommandEphemeralEvent { "hi", "c1", "m5" }),
        "SlashCommandEphemeralEvent(conversationId: c1, threadId: m5, content: hi)");
    EXPECT_EQ(textForm(InteractiveMessageReplacedEvent { "m1", "c1" }),
        "InteractiveMessageReplacedEvent(messageId: m1, conversationId: c1)");
    EXPECT_EQ(textForm(InteractiveMessageDeletedEvent { "m1", "c1" }),
        "InteractiveMessageDeletedEvent(messageId: m1, conversationId: c1)");
}

TEST(AgentRunMetadataTest, AgentRunKindIsRecognisedWhetherOrNotTheRunReads)
{
    struct Case
    {
        const char *name;
        std::optional<QString> text;
        bool hasKind;
        bool reads;
    };
    // The rows keep the two answers apart: version 2 and a bare kind are recognised but do not
    // read. The list and the cut-off text both contain the characters agent_run and must still
    // give false, so a plain text search would not be enough; the text has to parse as an object
    // whose kind is a string.
    const std::vector<Case> cases {
        { "only the kind", QStringLiteral(R"({"kind":"agent_run"})"), true, false },
        { "version 2",
            QStringLiteral(R"({"version":2,"kind":"agent_run","agent_run":{"sequence":1,"is_terminal":true}})"), true,
            false },
        { "readable run",
            QStringLiteral(R"({"version":1,"kind":"agent_run","agent_run":{"sequence":1,"is_terminal":true}})"), true,
            true },
        { "other kind", QStringLiteral(R"({"kind":"poll"})"), false, false },
        { "kind not a text", QStringLiteral(R"({"kind":["agent_run"]})"), false, false },
        { "list", QStringLiteral(R"(["agent_run"])"), false, false },
        { "not JSON", QStringLiteral(R"({"kind":"agent_run")"), false, false },
        { "empty", QString(), false, false },
        { "none", std::nullopt, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentRunMetadata::hasAgentRunKind(c.text), c.hasKind);
        EXPECT_EQ(AgentRunMetadata::tryParse(c.text).has_value(), c.reads);
    }
}
