// The poll registry over the real link repository and event router: optimistic
// taps, rollback, one request per poll, server updates and sign-out.

#include "core/config/api_config.h"
#include "core/errors/api_exception.h"
#include "core/logging/api_logger.h"
#include "core/network/network_exception.h"
#include "core/session/session_scope.h"
#include "data/realtime/integration_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/integration_poll_repository_impl.h"
#include "domain/events/poll_events.h"
#include "domain/use_cases/integrations/poll_use_cases.h"
#include "presentation/providers/integration_polls_provider.h"

#include "event_recorder.h"
#include "fake_web_socket_client.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// The counts add up to the total, 2 + 1 = 3, whatever vote is given. A vote passed in is therefore
// taken as already counted: with "a" voted, one of its two votes is ours.
Poll poll(std::optional<QString> vote = std::nullopt, std::optional<QString> conversation = QStringLiteral("c1"))
{
    Poll p;
    p.id = QStringLiteral("p1");
    p.conversationId = std::move(conversation);
    p.question = QStringLiteral("Обед?");
    p.options = { { "a", "Да", 2 }, { "b", "Нет", 1 } };
    p.totalVotes = 3;
    p.myVote = std::move(vote);
    return p;
}

// A missing poll gives an empty list, so an expectation fails by comparison and does not throw.
// The loop refers to a member of a temporary, which keeps the whole temporary alive until the loop
// ends.
QList<qint64> counts(const std::optional<Poll> &p)
{
    QList<qint64> out;
    for (const PollOption &option : p.value_or(Poll()).options)
        out << option.voteCount;
    return out;
}

// A broadcast has no request to answer. Callers name the poll by "poll_id" or by "message_id", as
// the holder accepts both.
QJsonObject pollUpdate(QJsonObject payload)
{
    return { { "type", "message.poll.updated" }, { "payload", payload } };
}

class IntegrationPollsProviderTest : public ::testing::Test
{
protected:
    // The socket is marked connected and the router is ready before the provider is made. The
    // counter is connected last, so it starts from a provider that holds no polls.
    IntegrationPollsProviderTest()
    {
        socket.connected = true;
        addIntegrationEventRows(router);
        router.attach(&socket);
        provider = std::make_unique<IntegrationPollsProvider>(bus, std::make_shared<UnvotePollUseCase>(repository),
            std::make_shared<VotePollUseCase>(repository), router);
        provider->enrolIn(scope);
        QObject::connect(provider.get(), &IntegrationPollsProvider::changed, [this] { ++notifications; });
    }

    // Filters what the fake socket recorded, in sending order, so a test can count one kind of
    // request without regard to others.
    std::vector<FakeWebSocketClient::Request> sent(const QString &type) const
    {
        std::vector<FakeWebSocketClient::Request> out;
        for (const auto &request : socket.requests) {
            if (request.type == type)
                out.push_back(request);
        }
        return out;
    }

    // Declaration order matters from here on: the virtual clock is in place before anything that
    // could use time, the recorder needs the bus, and the repository takes the address of the
    // socket. The provider comes after all of them and is destroyed before them.
    ScopedVirtualClock time;
    EventBus bus;
    EventRecorder recorder { bus };
    SessionScope scope;
    FakeWebSocketClient socket;
    ServerEventRouter router;
    std::shared_ptr<IntegrationPollRepositoryImpl> repository
        = std::make_shared<IntegrationPollRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::unique_ptr<IntegrationPollsProvider> provider;
    int notifications = 0;
};

// The reply is due after 500 ms of virtual time, so everything up to the advance happens while the
// vote is in flight.
TEST_F(IntegrationPollsProviderTest, AVoteShowsAtOnceThenTakesTheReply)
{
    provider->registerPoll(poll());
    socket.reply("message.poll.vote",
        FakeWebSocketClient::frame("message.poll.vote.response",
            { { "poll",
                QJsonObject { { "results", QJsonArray { QJsonObject { { "option_id", "b" }, { "count", 5 } } } },
                    { "total_votes", 7 }, { "my_vote", "b" } } } },
            500));
    auto probe = startTask(provider->vote("p1", "b"));
    EXPECT_TRUE(provider->isPending("p1"));
    // The optimistic step adds our vote to "b" before any reply: 1 becomes 2, next to the 2 of
    // "a".
    EXPECT_EQ(counts(provider->getPoll("p1")), (QList<qint64> { 2, 2 }));
    EXPECT_EQ(provider->getPoll("p1")->myVote, QStringLiteral("b"));

    // A second tap, a broadcast and a re-registration while the vote runs.
    startTask(provider->vote("p1", "a"));
    socket.pushFrame(pollUpdate({ { "poll_id", "p1" }, { "total_votes", 99 } }));
    Poll reloaded = poll();
    // The re-registered poll has 9 and 1 and no vote of ours. The holder takes its counts as they
    // are but keeps the pending vote, so the optimistic extra vote on "b" is gone from the numbers
    // for now.
    reloaded.options[0].voteCount = 9;
    provider->registerPoll(reloaded);
    EXPECT_EQ(provider->getPoll("p1")->myVote, QStringLiteral("b")) << "the optimistic vote stays";
    EXPECT_EQ(counts(provider->getPoll("p1")), (QList<qint64> { 9, 1 })) << "counts come from the list";

    time.clock.advance(500);
    ASSERT_TRUE(probe.done());
    const auto votes = sent("message.poll.vote");
    // The second tap, on "a", must have sent nothing: one request is recorded, and it is for "b".
    ASSERT_EQ(votes.size(), 1u);
    EXPECT_EQ(votes[0].payload->value("message_id"), "p1");
    EXPECT_EQ(votes[0].payload->value("conversation_id"), "c1");
    EXPECT_EQ(votes[0].payload->value("option_id"), "b");
    EXPECT_FALSE(provider->isPending("p1"));
    // The reply lists only "b", with 5. The option it leaves out keeps its 9 from the
    // re-registration.
    EXPECT_EQ(counts(provider->getPoll("p1")), (QList<qint64> { 9, 5 }));
    // The total is the reply's 7, so the 99 from the broadcast during the vote does not survive.
    EXPECT_EQ(provider->getPoll("p1")->totalVotes, 7);
}

// Our vote is on "a", so tapping it takes one away: 2 becomes 1 and the total goes from 3 to 2.
// The scripted reply still claims a vote for "a", and the poll must end without one all the same.
TEST_F(IntegrationPollsProviderTest, TappingTheVotedOptionWithdrawsWhateverTheReplySays)
{
    provider->registerPoll(poll(QStringLiteral("a")));
    socket.reply(
        "message.poll.unvote", FakeWebSocketClient::frame("message.poll.unvote.response", { { "my_vote", "a" } }, 100));
    auto probe = startTask(provider->vote("p1", "a"));
    EXPECT_EQ(counts(provider->getPoll("p1")), (QList<qint64> { 1, 1 }));
    EXPECT_EQ(provider->getPoll("p1")->totalVotes, 2);
    time.clock.advance(100);
    ASSERT_TRUE(probe.done());
    const auto requests = sent("message.poll.unvote");
    ASSERT_EQ(requests.size(), 1u);
    // Withdrawing sends the message id alone, while a vote also sends the conversation and the
    // option.
    EXPECT_EQ(*requests[0].payload, (QJsonObject { { "message_id", "p1" } }));
    EXPECT_FALSE(provider->getPoll("p1")->myVote);
    EXPECT_EQ(provider->getPoll("p1")->totalVotes, 2) << "a reply without a total keeps the optimistic one";
}

TEST_F(IntegrationPollsProviderTest, AFailedVoteRestoresThePollAndTellsOnce)
{
    // The poll in "before" is also the expected state afterwards. A row without a reply expects
    // that no request is sent at all.
    struct Case
    {
        const char *name;
        Poll before;
        std::optional<FakeWebSocketClient::Reply> reply;
        QString message;
    };
    const std::vector<Case> cases {
        { "server error", poll(), FakeWebSocketClient::frame("message.poll.vote.response", { { "error", "closed" } }),
            "closed" },
        { "empty payload", poll(QStringLiteral("b")),
            FakeWebSocketClient::whole({ { "type", "message.poll.vote.response" } }),
            "Empty payload from message.poll.vote" },
        { "no link", poll(), FakeWebSocketClient::failure(NetworkException("Network error: down")),
            "Network error: down" },
        { "no conversation", poll(std::nullopt, std::nullopt), std::nullopt, "Conversation id is required" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so each starts by clearing the registry, the recorded
        // events, the requests and the scripted replies. Without the last of these, the row with
        // no reply could be answered by the script of the row before.
        provider->clearAll();
        recorder.clear();
        socket.requests.clear();
        socket.dropReplies("message.poll.vote");
        if (c.reply)
            socket.reply("message.poll.vote", *c.reply);
        provider->registerPoll(c.before);
        auto probe = startTask(provider->vote("p1", "a"));
        // The failures have no delay, so settling the clock is enough and no time has to pass.
        time.clock.settle();
        ASSERT_TRUE(probe.done());
        // The whole poll is compared, so the counts, the total and the earlier vote must all be
        // back. In the second row that means the vote returns from "a" to "b".
        EXPECT_EQ(provider->getPoll("p1"), c.before);
        EXPECT_FALSE(provider->isPending("p1"));
        ASSERT_EQ(recorder.count<PollVoteFailedEvent>(), 1);
        EXPECT_EQ(recorder.last<PollVoteFailedEvent>()->pollId, "p1");
        EXPECT_EQ(recorder.last<PollVoteFailedEvent>()->message, c.message);
        EXPECT_EQ(sent("message.poll.vote").size(), c.reply ? 1u : 0u);
    }
}

// Unlike a failed vote, these taps are ignored in silence: no request, no failure event and no
// change to the closed poll.
TEST_F(IntegrationPollsProviderTest, ClosedOrUnknownPollsTakeNoVote)
{
    Poll closed = poll();
    closed.closed = true;
    provider->registerPoll(closed);
    startTask(provider->vote("p1", "a"));
    startTask(provider->vote("nope", "a"));
    time.clock.settle();
    EXPECT_TRUE(socket.requests.empty());
    EXPECT_EQ(recorder.count<PollVoteFailedEvent>(), 0);
    EXPECT_EQ(provider->getPoll("p1"), closed);
}

TEST_F(IntegrationPollsProviderTest, ServerUpdatesMergeIntoRegisteredPollsOnly)
{
    provider->registerPoll(poll(QStringLiteral("a")));
    provider->registerPoll(poll(QStringLiteral("a")));
    EXPECT_EQ(notifications, 1) << "the same poll twice notifies once";

    // The results name the option by "id", where the vote reply above used "option_id". Only "a"
    // is listed, so it goes from 2 to 4 and "b" keeps its 1. The "option_id" of the broadcast is
    // not taken as our own choice.
    socket.pushFrame(pollUpdate(
        { { "message_id", "p1" }, { "results", QJsonArray { QJsonObject { { "id", "a" }, { "count", 4 } } } },
            { "total_votes", 5 }, { "option_id", "b" } }));
    EXPECT_EQ(counts(provider->getPoll("p1")), (QList<qint64> { 4, 1 }));
    EXPECT_EQ(provider->getPoll("p1")->myVote, QStringLiteral("a")) << "a broadcast keeps our vote";

    // A null "my_vote" is not the same as a missing one: the missing field left our vote alone
    // above, while the null clears it.
    socket.pushFrame(pollUpdate({ { "poll_id", "p1" }, { "my_vote", QJsonValue::Null }, { "is_closed", true } }));
    EXPECT_FALSE(provider->getPoll("p1")->myVote);
    EXPECT_TRUE(provider->getPoll("p1")->closed);

    // Neither an unknown poll nor an update without an id may have an effect. The total stays at 5
    // from the first broadcast, not the 3 sent here.
    socket.pushFrame(pollUpdate({ { "poll_id", "other" }, { "total_votes", 3 } }));
    socket.pushFrame(pollUpdate({ { "total_votes", 3 } }));
    EXPECT_FALSE(provider->getPoll("other"));
    EXPECT_EQ(provider->getPoll("p1")->totalVotes, 5);
}

TEST_F(IntegrationPollsProviderTest, SignOutForgetsPollsAndDropsTheReplyInFlight)
{
    provider->registerPoll(poll());
    socket.reply("message.poll.vote",
        FakeWebSocketClient::frame("message.poll.vote.response", { { "my_vote", "a" }, { "total_votes", 4 } }, 300));
    auto probe = startTask(provider->vote("p1", "a"));
    // Sign-out starts with the vote 300 ms away from its reply. Settling lets no such time pass,
    // so clearing must end without waiting for the vote.
    auto cleared = startTask(scope.clearAll());
    time.clock.settle();
    EXPECT_TRUE(cleared.done());
    EXPECT_FALSE(provider->getPoll("p1"));
    EXPECT_FALSE(provider->isPending("p1"));
    time.clock.advance(300);
    // The vote's task does run to its end when the reply comes, but finds that its poll has been
    // forgotten and must not bring it back.
    ASSERT_TRUE(probe.done());
    EXPECT_FALSE(provider->getPoll("p1")) << "the earlier session's reply adds nothing";
}

} // namespace
