/*
 * Reads a poll out of a bot message's metadata text and checks when there is one and where its
 * fields come from. Malformed or incomplete text gives no poll instead of an exception. A key
 * present in the JSON wins over the matching argument, even when its value is null, and the
 * arguments stand in only for absent keys.
 */
#include "presentation/widgets/integration/bot_metadata_renderer.h"

#include <gtest/gtest.h>

TEST(BotMetadataRendererTest, ExtractsOnlyValidPollsAndNeverThrows)
{
    const QString options = QStringLiteral(R"("options":[{"id":"a","text":"A"}])");
    struct Case
    {
        const char *name;
        std::optional<QString> text;
        QString id; // empty: no poll
    };
    // Without a poll_id the message id serves as the poll's id. In the third case the JSON holds a
    // null message_id, which blocks the "m1" argument, so no id is left and no poll comes out.
    const std::vector<Case> cases {
        { "own id", QStringLiteral(R"({"poll":{"poll_id":"p1","question":"Q",%1}})").arg(options), "p1" },
        { "takes the message id", QStringLiteral(R"({"poll":{"question":"Q",%1}})").arg(options), "m1" },
        { "null message id kept", QStringLiteral(R"({"poll":{"message_id":null,"question":"Q",%1}})").arg(options),
            "" },
        { "question a number", QStringLiteral(R"({"poll":{"poll_id":"p1","question":7,%1}})").arg(options), "" },
        { "no options", QStringLiteral(R"({"poll":{"poll_id":"p1","question":"Q"}})"), "" },
        { "poll not an object", QStringLiteral(R"({"poll":"p1"})"), "" },
        { "no poll", QStringLiteral(R"({"version":1,"blocks":[]})"), "" },
        { "list", QStringLiteral("[]"), "" },
        { "not JSON", QStringLiteral("{poll"), "" },
        { "empty", QString(), "" },
        { "none", std::nullopt, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Poll> poll = BotMetadataRenderer::extractNativePoll(c.text, "m1", "c1", "s1", "u1");
        ASSERT_EQ(poll.has_value(), !c.id.isEmpty());
        if (poll) {
            EXPECT_EQ(poll->id, c.id);
        }
    }
}

TEST(BotMetadataRendererTest, ArgumentsFillOnlyMissingKeys)
{
    // One key of each kind: conversation_id is padded and comes back trimmed, space_id is null and
    // stays unset, message_id and the author are absent and get filled.
    const QString text = QStringLiteral(
        R"({"poll":{"poll_id":"p1","conversation_id":" c-own ","space_id":null,"question":"Q","options":[{"id":"a","text":"A"}]}})");
    const std::optional<Poll> filled = BotMetadataRenderer::extractNativePoll(text, "m1", "c1", "s1", "u1");
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->messageId, "m1");
    EXPECT_EQ(filled->conversationId, "c-own");
    EXPECT_EQ(filled->spaceId, std::nullopt);
    EXPECT_EQ(filled->authorId, "u1");

    // Empty arguments count as missing, so the fields stay unset rather than holding empty
    // strings.
    const std::optional<Poll> bare = BotMetadataRenderer::extractNativePoll(text, "", "c1", "", "");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->messageId, std::nullopt);
    EXPECT_EQ(bare->authorId, std::nullopt);
}
