/*
 * Checks the answer to a vote and the two rules that change a poll around it.
 * PollVoteResult::fromJson reads the answer and records which members were present;
 * poll_rules::applied then lays it over a poll and leaves the rest alone. poll_rules::optimistic
 * needs no answer and works out the new counts from the poll and the chosen option id. Both rules
 * are tried on the small poll built by pollVotedOn.
 */
#include "domain/entities/poll_vote_result.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Malformed text ends up as an empty object, so a mistyped case would behave like the "{}" one.
QJsonObject object(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Options a (2), b (1), c (0); `vote` holds the user's choice.
Poll pollVotedOn(std::optional<QString> vote, qint64 total = 3)
{
    Poll poll;
    poll.id = QStringLiteral("p1");
    poll.question = QStringLiteral("Когда?");
    poll.options = { { "a", "Утром", 2 }, { "b", "Днём", 1 }, { "c", "Вечером", 0 } };
    // The default total of 3 matches the option counts, 2 + 1 + 0; passing another total puts the
    // two out of step on purpose.
    poll.totalVotes = total;
    poll.myVote = std::move(vote);
    return poll;
}

QList<qint64> counts(const Poll &poll)
{
    QList<qint64> out;
    for (const PollOption &option : poll.options)
        out << option.voteCount;
    return out;
}

} // namespace

TEST(PollVoteResultTest, ReadsResultsBeforeOptionsAndTellsAbsentFromNull)
{
    struct Case
    {
        const char *name;
        const char *json;
        QStringList ids;
        QList<qint64> counts;
        bool voteGiven;
        std::optional<QString> vote;
        bool totalGiven;
        qint64 total;
        std::optional<bool> closed;
    };
    // In the second case the only result has no id, so the options are read instead and the 7
    // among them is skipped. An explicit null in my_vote wins over option_id, which stands in only
    // when my_vote is absent and it is text itself. A null total counts as given with the value 0,
    // while a null is_closed counts as not given.
    const std::vector<Case> cases {
        { "results win over options, empty ids dropped",
            R"({"results":[{"option_id":"a","count":"4"},{"id":"","count":9},{"id":"b","vote_count":2.9}],
                "options":[{"id":"z","vote_count":1}],"total_votes":6})",
            { "a", "b" }, { 4, 2 }, false, std::nullopt, true, 6, std::nullopt },
        { "options when results give none", R"({"results":[{"count":1}],"options":[{"id":"x","count":3},7]})", { "x" },
            { 3 }, false, std::nullopt, false, 0, std::nullopt },
        { "my_vote null clears", R"({"my_vote":null,"option_id":"a"})", {}, {}, true, std::nullopt, false, 0,
            std::nullopt },
        { "my_vote trimmed", R"({"my_vote":" b ","is_closed":true})", {}, {}, true, QStringLiteral("b"), false, 0,
            true },
        { "option_id text stands for the vote", R"({"option_id":" c","is_closed":null})", {}, {}, true,
            QStringLiteral("c"), false, 0, std::nullopt },
        { "option_id number says nothing", R"({"option_id":5,"total_votes":null})", {}, {}, false, std::nullopt, true,
            0, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PollVoteResult result = PollVoteResult::fromJson(object(c.json));
        QStringList ids;
        QList<qint64> got;
        for (const PollOption &option : result.options) {
            ids << option.id;
            got << option.voteCount;
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(got, c.counts);
        // An empty myVote can mean "vote cleared" or "nothing said about the vote"; only this flag
        // tells them apart.
        EXPECT_EQ(result.myVoteGiven, c.voteGiven);
        EXPECT_EQ(result.myVote, c.vote);
        EXPECT_EQ(result.totalGiven, c.totalGiven);
        EXPECT_EQ(result.totalVotes, c.total);
        EXPECT_EQ(result.closed, c.closed);
    }
}

TEST(PollVoteResultTest, OptimisticStateCastsMovesAndWithdrawsNeverBelowZero)
{
    struct Case
    {
        const char *name;
        Poll before;
        QString chosen;
        QList<qint64> counts;
        qint64 total;
        std::optional<QString> vote;
    };
    // The vote is on c although c and the total are 0, so plain subtraction would give -1.
    // Withdrawing leaves both at 0, and moving to a raises a from 2 to 3 but not the total.
    Poll worn = pollVotedOn(QStringLiteral("c"), 0); // counts out of step with the vote
    // A first vote adds to the option and the total, 3 to 4. A change takes one from a and gives
    // it to b, so the total stays 3. Choosing the current option again withdraws it: b goes from 1
    // to 0 and the total from 3 to 2.
    const std::vector<Case> cases {
        { "first vote", pollVotedOn(std::nullopt), "c", { 2, 1, 1 }, 4, QStringLiteral("c") },
        { "change", pollVotedOn(QStringLiteral("a")), "b", { 1, 2, 0 }, 3, QStringLiteral("b") },
        { "withdraw", pollVotedOn(QStringLiteral("b")), "b", { 2, 0, 0 }, 2, std::nullopt },
        { "withdraw at zero", worn, "c", { 2, 1, 0 }, 0, std::nullopt },
        { "change from an empty option", worn, "a", { 3, 1, 0 }, 0, QStringLiteral("a") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Poll after = poll_rules::optimistic(c.before, c.chosen);
        EXPECT_EQ(counts(after), c.counts);
        EXPECT_EQ(after.totalVotes, c.total);
        EXPECT_EQ(after.myVote, c.vote);
        EXPECT_EQ(after.question, c.before.question);
    }
}

TEST(PollVoteResultTest, AppliedResultKeepsWhatItDoesNotSay)
{
    struct Case
    {
        const char *name;
        const char *json;
        QList<qint64> counts;
        qint64 total;
        std::optional<QString> vote;
        bool closed;
    };
    // Only named options change: b takes 5, then 6 from its duplicate, while a and c keep 2 and 0.
    // A total of 0 is a real value here and replaces the 3, unlike an absent total.
    const std::vector<Case> cases {
        { "nothing said", "{}", { 2, 1, 0 }, 3, QStringLiteral("a"), false },
        { "named options only, unknown ignored, later duplicate wins",
            R"({"results":[{"id":"b","count":5},{"id":"zz","count":8},{"id":"b","count":6}]})", { 2, 6, 0 }, 3,
            QStringLiteral("a"), false },
        { "total and vote cleared", R"({"total_votes":0,"my_vote":null})", { 2, 1, 0 }, 0, std::nullopt, false },
        { "closed", R"({"is_closed":true,"closed_at":"2026-12-16T05:00:00Z"})", { 2, 1, 0 }, 3, QStringLiteral("a"),
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Poll poll = pollVotedOn(QStringLiteral("a"));
        const Poll after = poll_rules::applied(poll, PollVoteResult::fromJson(object(c.json)));
        EXPECT_EQ(counts(after), c.counts);
        EXPECT_EQ(after.totalVotes, c.total);
        EXPECT_EQ(after.myVote, c.vote);
        EXPECT_EQ(after.closed, c.closed);
        EXPECT_EQ(after.closedAt.has_value(), c.closed);
        // An unknown id such as zz must not add an option, and the texts stay because the results
        // carry counts only.
        EXPECT_EQ(after.options.size(), poll.options.size());
        EXPECT_EQ(after.options.at(1).text, QStringLiteral("Днём"));
    }
}
