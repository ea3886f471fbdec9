// Native polls on the local server: "/poll" sent as a message becomes one,
// votes are single-choice and the other members get the counts.
#include "local_server_harness.h"

#include <QJsonDocument>

namespace {

using namespace local_server_test;

// Two signed-in links send JSON requests, and the checks read the replies, a pushed frame and a
// listed message. A poll reaches clients in two shapes: inside a message it is JSON text under
// bot_metadata_json, which pollOf unpacks, while vote replies and broadcasts carry it as plain
// JSON. countsOf reads either shape, because the list and count keys are passed in. The message id
// from the first reply doubles as the poll id in all later votes, so the send has to come first.
class LocalServerPollsTest : public LocalServerFixture
{
};

// The metadata is a string that itself holds JSON, so it needs a second parse. A missing field or
// bad JSON gives an empty object, and the checks then fail on its values instead of crashing.
QJsonObject pollOf(const QJsonObject &message)
{
    return QJsonDocument::fromJson(message.value(QStringLiteral("bot_metadata_json")).toString().toUtf8())
        .object()
        .value(QStringLiteral("poll"))
        .toObject();
}

// Keeps the array's order, so one comparison covers all options: a single vote for the second of
// two reads as 0, 1. A missing count also reads as 0, while a missing list gives an empty result,
// which does not equal two zeros.
QList<int> countsOf(const QJsonObject &poll, const char *listKey, const char *countKey)
{
    QList<int> out;
    for (const QJsonValue &entry : poll.value(QLatin1String(listKey)).toArray())
        out << entry.toObject().value(QLatin1String(countKey)).toInt();
    return out;
}

TEST_F(LocalServerPollsTest, APollCommandBecomesAPollThatMembersVoteIn)
{
    start();
    auto alice = this->alice();
    auto boris = this->boris();
    const QJsonObject sent = alice->call(QStringLiteral("message.send"),
        { { "conversation_id", demo_seed::kNorthGeneralId }, { "text", R"(/poll "Обед?" "В 12" "В 13")" } });
    const QJsonObject message = sent.value(QStringLiteral("message")).toObject();
    const QString pollId = message.value(QStringLiteral("message_id")).toString();
    const QJsonObject poll = pollOf(message);
    EXPECT_EQ(poll.value(QStringLiteral("question")).toString(), QStringLiteral("Обед?"));
    EXPECT_EQ(poll.value(QStringLiteral("poll_id")).toString(), pollId);
    EXPECT_EQ(countsOf(poll, "options", "vote_count"), (QList<int> { 0, 0 }));
    // isNull is false for an absent key, so my_vote must be present and null before anyone votes.
    EXPECT_TRUE(poll.value(QStringLiteral("my_vote")).isNull());

    // Taken before the vote, so the wait below considers only frames from this point on.
    const qsizetype aliceFrom = alice->frames.size();
    const QJsonObject voted = boris->call(QStringLiteral("message.poll.vote"),
        { { "message_id", pollId }, { "conversation_id", demo_seed::kNorthGeneralId }, { "option_id", "o2" } });
    EXPECT_EQ(voted.value(QStringLiteral("poll")).toObject().value(QStringLiteral("my_vote")).toString(), "o2");
    const std::optional<QJsonObject> update = alice->waitForType(QStringLiteral("message.poll.updated"), aliceFrom);
    ASSERT_TRUE(update);
    const QJsonObject payload = TestLink::payloadOf(*update);
    EXPECT_EQ(payload.value(QStringLiteral("poll_id")).toString(), pollId);
    EXPECT_EQ(countsOf(payload, "results", "count"), (QList<int> { 0, 1 }));
    EXPECT_EQ(payload.value(QStringLiteral("total_votes")).toInt(), 1);
    EXPECT_FALSE(payload.contains(QStringLiteral("my_vote"))) << "a broadcast never tells anyone's vote";

    // A change moves the vote; a withdrawal clears it; each viewer sees their own.
    boris->call(QStringLiteral("message.poll.vote"),
        { { "message_id", pollId }, { "conversation_id", demo_seed::kNorthGeneralId }, { "option_id", "o1" } });
    alice->call(QStringLiteral("message.poll.vote"),
        { { "message_id", pollId }, { "conversation_id", demo_seed::kNorthGeneralId }, { "option_id", "o1" } });
    const QJsonObject withdrawn = boris->call(QStringLiteral("message.poll.unvote"), { { "message_id", pollId } });
    EXPECT_TRUE(withdrawn.value(QStringLiteral("poll")).toObject().value(QStringLiteral("my_vote")).isNull());
    const QJsonObject page = alice->call(
        QStringLiteral("message.list"), { { "conversation_id", demo_seed::kNorthGeneralId }, { "limit", 1 } });
    const QJsonObject listed = pollOf(page.value(QStringLiteral("messages")).toArray().first().toObject());
    // Starting at 0, 1, Boris moves to o1 (1, 0), Alice joins him (2, 0) and Boris withdraws (1,
    // 0).
    EXPECT_EQ(countsOf(listed, "options", "vote_count"), (QList<int> { 1, 0 }));
    EXPECT_EQ(listed.value(QStringLiteral("my_vote")).toString(), "o1");

    // request gives the whole reply frame, which errorOf takes; call gives the payload alone.
    const QJsonObject refused = alice->request(QStringLiteral("message.poll.vote"),
        { { "message_id", pollId }, { "conversation_id", demo_seed::kNorthGeneralId }, { "option_id", "o9" } });
    EXPECT_EQ(errorOf(refused), QStringLiteral("poll option not found"));
    const QJsonObject notAPoll = alice->request(
        QStringLiteral("message.poll.unvote"), { { "message_id", QStringLiteral("no-such-message") } });
    EXPECT_EQ(errorOf(notAPoll), QStringLiteral("poll not found"));
}

TEST_F(LocalServerPollsTest, APollCommandWithTooFewOptionsStaysText)
{
    start();
    auto alice = this->alice();
    const QJsonObject sent = alice->call(QStringLiteral("message.send"),
        { { "conversation_id", demo_seed::kNorthGeneralId }, { "text", R"(/poll "Обед?" "В 12")" } });
    // One option is too few, and the sign of that is the absent metadata key, not an empty poll.
    EXPECT_FALSE(sent.value(QStringLiteral("message")).toObject().contains(QStringLiteral("bot_metadata_json")));
}

} // namespace
