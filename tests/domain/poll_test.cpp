/*
 * Checks how a poll is read from JSON, when it counts as usable and how it is written back. The
 * tables hold JSON text, which pollJson turns into an object for Poll::fromJson; the tests then
 * compare fields, isValid() or the thrown json::TypeError. Absent members and junk list entries
 * are tolerated, while a known member of the wrong kind or a count out of range throws, so a
 * change to the reader has to keep both sides.
 */
#include "core/json/json_read.h"
#include "domain/entities/poll.h"
#include "domain/entities/poll_vote_result.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Malformed text gives a null document and object() then gives an empty object, so a typo in a
// case shows up as missing members, not as a parse error.
QJsonObject pollJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

TEST(PollTest, LenientIntegersTruncateParseOrFallToZero)
{
    struct Case
    {
        const char *name;
        QJsonValue value;
        qint64 expected;
    };
    // Numbers are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Text must hold a whole
    // integer: "12" gives 12, but "1.5" gives 0 and not 1. Other kinds give 0 without throwing.
    const std::vector<Case> cases {
        { "integer", QJsonValue(7), 7 },
        { "fraction", QJsonValue(2.9), 2 },
        { "negative fraction", QJsonValue(-2.9), -2 },
        { "digits text", QJsonValue(QStringLiteral("12")), 12 },
        { "fraction text", QJsonValue(QStringLiteral("1.5")), 0 },
        { "word", QJsonValue(QStringLiteral("many")), 0 },
        { "boolean", QJsonValue(true), 0 },
        { "object", QJsonValue(QJsonObject { { "n", 3 } }), 0 },
        { "null", QJsonValue(QJsonValue::Null), 0 },
        { "absent", QJsonValue(QJsonValue::Undefined), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(poll_json::lenientInteger(c.value), c.expected);
    }
}

TEST(PollTest, IdFallsBackThroughPollIdIdAndMessageId)
{
    struct Case
    {
        const char *name;
        const char *json;
        QString id;
    };
    // A null member counts as absent, so the lookup moves on to the next key, and the number 42 is
    // taken as the text "42". With none of the keys present the id stays empty.
    const std::vector<Case> cases {
        { "poll id first", R"({"poll_id":"p","id":"i","message_id":"m"})", "p" },
        { "id next", R"({"id":"i","message_id":"m"})", "i" },
        { "null poll id skipped", R"({"poll_id":null,"message_id":"m"})", "m" },
        { "number in text form", R"({"poll_id":42})", "42" },
        { "none", R"({"question":"Q"})", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Poll::fromJson(pollJson(c.json)).id, c.id);
    }
}

TEST(PollTest, ResultsOverrideTheCountsOfTheOptionsTheyName)
{
    // Option a goes from 2 to 5 and ends at 6, because the later duplicate wins. Option b has "4"
    // replaced by 2.9, cut to 2, and c is not named, so it keeps 1. The empty id and the unknown
    // zz add no option, and the text among the options is dropped.
    const Poll poll = Poll::fromJson(pollJson(R"({
        "poll_id":"p1","question":"  Обед?  ",
        "options":[{"id":"a","text":" Суп ","vote_count":2},{"option_id":"b","text":"Рыба","count":"4"},
                   {"id":"c","text":"Ничего","vote_count":1},"junk"],
        "results":[{"option_id":"a","count":5},{"id":"b","vote_count":2.9},{"option_id":"","count":9},
                   {"option_id":"zz","count":3},{"option_id":"a","count":6}],
        "total_votes":"9","my_vote":" a ","allow_multiple":true})"));
    EXPECT_EQ(poll.question, "Обед?");
    const QList<PollOption> expected {
        { "a", "Суп", 6 },
        { "b", "Рыба", 2 },
        { "c", "Ничего", 1 },
    };
    EXPECT_EQ(poll.options, expected);
    EXPECT_EQ(poll.totalVotes, 9);
    EXPECT_EQ(poll.myVote, "a");
    EXPECT_TRUE(poll.multipleChoice);
    EXPECT_TRUE(poll.isValid());
}

TEST(PollTest, ValidNeedsAnIdAQuestionAndAnOption)
{
    struct Case
    {
        const char *name;
        const char *json;
        bool valid;
    };
    // A blank question is trimmed to nothing while reading. Options that are not a list, or a list
    // without objects, read as no options instead of throwing, so isValid() is what rejects them.
    const std::vector<Case> cases {
        { "complete", R"({"poll_id":"p","question":"Q","options":[{"id":"a","text":"A"}]})", true },
        { "blank question", R"({"poll_id":"p","question":"  ","options":[{"id":"a","text":"A"}]})", false },
        { "no id", R"({"question":"Q","options":[{"id":"a","text":"A"}]})", false },
        { "no options", R"({"poll_id":"p","question":"Q","options":[]})", false },
        { "options not a list", R"({"poll_id":"p","question":"Q","options":{"id":"a"}})", false },
        { "only junk options", R"({"poll_id":"p","question":"Q","options":[1,"a"]})", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Poll::fromJson(pollJson(c.json)).isValid(), c.valid);
    }
}

TEST(PollTest, MembersOfTheWrongKindThrow)
{
    for (const char *json : { R"({"poll_id":"p","question":5})", R"({"poll_id":"p","my_vote":true})",
             R"({"poll_id":"p","is_closed":"yes"})", R"({"poll_id":"p","options":[{"id":"a","text":3}]})" }) {
        SCOPED_TRACE(json);
        EXPECT_THROW(Poll::fromJson(pollJson(json)), json::TypeError);
    }
}

TEST(PollTest, CountsOutsideZeroToIntMaxAreABadPollNotANumberToShow)
{
    // The range holds for option counts, results and the total, in number and in text form.
    // 2147483648 is one above the largest allowed value and is refused, not wrapped or clamped.
    const std::vector<const char *> bad {
        R"({"poll_id":"p","question":"Q","options":[{"id":"a","text":"A","vote_count":-5}]})",
        R"({"poll_id":"p","question":"Q","options":[{"id":"a","text":"A","count":"-1"}]})",
        R"({"poll_id":"p","question":"Q","options":[{"id":"a","text":"A"}],"total_votes":9223372036854775807})",
        R"({"poll_id":"p","question":"Q","options":[{"id":"a","text":"A"}],"total_votes":2147483648})",
        R"({"poll_id":"p","question":"Q","options":[{"id":"a","text":"A"}],"results":[{"option_id":"a","count":-2}]})",
    };
    for (const char *json : bad) {
        SCOPED_TRACE(json);
        EXPECT_THROW(Poll::fromJson(pollJson(json)), json::TypeError);
        EXPECT_THROW(PollVoteResult::fromJson(pollJson(json)), json::TypeError);
    }
    // Both ends of the range are allowed: 0 as the total and 2147483647 as a count.
    const Poll fine = Poll::fromJson(pollJson(
        R"({"poll_id":"p","question":"Q","options":[{"id":"a","text":"A","vote_count":2147483647}],"total_votes":0})"));
    EXPECT_EQ(fine.options.at(0).voteCount, 2147483647);
}

TEST(PollTest, WrittenFormReadsBackToAnEqualPoll)
{
    Poll poll;
    poll.id = "p1";
    poll.messageId = "m1";
    poll.conversationId = "c1";
    poll.question = "Q";
    poll.options = { { "a", "A", 3 }, { "b", "B", 0 } };
    poll.totalVotes = 3;
    poll.multipleChoice = true;
    poll.closed = true;
    poll.closedAt = QDateTime(QDate(2026, 3, 1), QTime(10, 30), Qt::UTC);
    poll.closedBy = "u9";

    const QJsonObject json = poll.toJson();
    // A missing vote is written as an explicit null, while the unset space_id and created_at are
    // left out altogether.
    EXPECT_TRUE(json.contains("my_vote"));
    EXPECT_TRUE(json.value("my_vote").isNull());
    EXPECT_FALSE(json.contains("space_id"));
    EXPECT_FALSE(json.contains("created_at"));
    EXPECT_EQ(json.value("multi_choice"), QJsonValue(true));
    EXPECT_EQ(json.value("allow_multiple"), QJsonValue(true));
    EXPECT_EQ(json.value("closed_at").toString(), "2026-03-01T10:30:00.000Z");

    const Poll back = Poll::fromJson(json);
    EXPECT_EQ(back, poll);
    EXPECT_EQ(qHash(back), qHash(poll));

    Poll voted = poll;
    voted.myVote = "a";
    EXPECT_NE(voted, poll);
    // Unequal values may share a hash in general; this check is here to show that myVote takes
    // part in qHash as well as in equality.
    EXPECT_NE(qHash(voted), qHash(poll));
    EXPECT_EQ(Poll::fromJson(voted.toJson()).myVote, "a");
}
