/*
 * Sends poll votes and withdrawals over the WebSocket and reads both replies as a PollVoteResult.
 * Both calls build a payload and go through send, which checks the reply, unwraps the poll and
 * clears the user's own vote after a withdrawal.
 */
#include "data/repositories/integration_poll_repository_impl.h"

#include "core/json/json_read.h"

namespace {
const QString kPollVote = QStringLiteral("message.poll.vote");
const QString kPollUnvote = QStringLiteral("message.poll.unvote");
} // namespace

IntegrationPollRepositoryImpl::IntegrationPollRepositoryImpl(
    WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, std::move(config), std::move(logger))
{
}

QCoro::Task<PollVoteResult> IntegrationPollRepositoryImpl::vote(
    QString pollId, QString conversationId, QString optionId)
{
    // The poll is addressed by its message: pollId goes out as message_id.
    const QJsonObject payload {
        { QStringLiteral("message_id"), pollId },
        { QStringLiteral("conversation_id"), conversationId },
        { QStringLiteral("option_id"), optionId },
    };
    QCoro::Task<PollVoteResult> request = send(kPollVote, payload, QStringLiteral("Failed to vote in poll"));
    co_return co_await std::move(request);
}

QCoro::Task<PollVoteResult> IntegrationPollRepositoryImpl::unvote(QString pollId)
{
    const QJsonObject payload { { QStringLiteral("message_id"), pollId } };
    QCoro::Task<PollVoteResult> request = send(kPollUnvote, payload, QStringLiteral("Failed to unvote poll"));
    co_return co_await std::move(request);
}

QCoro::Task<PollVoteResult> IntegrationPollRepositoryImpl::send(QString type, QJsonObject payload, QString failure)
{
    ServerRequest::Spec spec { type, payload, failure };
    QCoro::Task<QJsonObject> request = _requests.exchange(spec);
    const QJsonObject reply = co_await std::move(request);
    // A missing, null or non-object payload stops here, before read runs.
    if (!reply.value(QStringLiteral("payload")).isObject())
        throw UnknownApiException(QStringLiteral("Empty payload from ") + type);
    const bool withdrawal = type == kPollUnvote;
    co_return _requests.read<PollVoteResult>(spec, reply, [withdrawal](const QJsonObject &body) {
        // The poll may be nested under "poll" or be the payload itself.
        QJsonObject state = json::objectIfAny(body, QStringLiteral("poll")).value_or(body);
        // After an unvote my_vote is forced to null whatever the reply says: {"my_vote": "a"} is
        // read as {"my_vote": null}.
        if (withdrawal)
            state.insert(QStringLiteral("my_vote"), QJsonValue::Null);
        return PollVoteResult::fromJson(state);
    });
}
