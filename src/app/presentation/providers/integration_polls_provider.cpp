/*
 * Keeps polls by id and shows a vote before the server has answered. A tap saves the poll as it
 * was, stores the expected outcome and sends the request; the reply is then merged in, or the
 * saved poll is put back and a failure event sent. The saved copy also marks the vote as pending,
 * which blocks further taps and server updates for that poll.
 */
#include "presentation/providers/integration_polls_provider.h"

#include "core/errors/api_exception.h"
#include "core/session/session_scope.h"
#include "domain/entities/poll_vote_result.h"
#include "domain/events/poll_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/use_cases/integrations/poll_use_cases.h"

#include <QPointer>

// `bus` is kept as a reference and must outlive the provider.
IntegrationPollsProvider::IntegrationPollsProvider(EventBus &bus, std::shared_ptr<UnvotePollUseCase> unvote,
    std::shared_ptr<VotePollUseCase> vote, ServerEventStream &server, QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _unvote(std::move(unvote))
    , _vote(std::move(vote))
{
    _updates = server.on<server::MessagePollUpdated>(
        [this](const server::MessagePollUpdated &event) { handleUpdate(event); }, this);
}

IntegrationPollsProvider::~IntegrationPollsProvider() = default;

void IntegrationPollsProvider::enrolIn(SessionScope &scope)
{
    _sessionEnrolment = scope.enrol(SessionScope::Stage::syncState, QStringLiteral("IntegrationPollsProvider"),
        std::function<void()>([this] { clearAll(); }));
}

void IntegrationPollsProvider::registerPoll(const Poll &poll)
{
    if (!poll.isValid())
        return;
    Poll incoming = poll;
    if (const auto it = _polls.constFind(poll.id); it != _polls.cend()) {
        // The card may bring newer data but an older vote, so only the vote is taken from the
        // stored poll.
        if (_pending.contains(poll.id))
            incoming.myVote = it->myVote;
        // Stops here so that a card registering again on changed() cannot go round without end.
        if (incoming == *it)
            return;
    }
    _polls.insert(incoming.id, incoming);
    emit changed();
}

std::optional<Poll> IntegrationPollsProvider::getPoll(const QString &pollId) const
{
    const auto it = _polls.constFind(pollId);
    if (it == _polls.cend())
        return std::nullopt;
    return *it;
}

bool IntegrationPollsProvider::isPending(const QString &pollId) const
{
    return _pending.contains(pollId);
}

QCoro::Task<> IntegrationPollsProvider::vote(QString pollId, QString optionId)
{
    const auto it = _polls.constFind(pollId);
    if (it == _polls.cend() || it->closed || _pending.contains(pollId))
        co_return;
    // A copy, because the inserts below can invalidate the iterator.
    const Poll before = *it;
    _pending.insert(pollId, before);
    _polls.insert(pollId, poll_rules::optimistic(before, optionId));
    emit changed();

    // `self` has to be tested before `_epoch` is read, since the provider may be gone. If a vote
    // starts at epoch 3 and sign-out makes it 4, the reply leaves the new session's entries alone.
    const QPointer<IntegrationPollsProvider> self(this);
    const quint64 epoch = _epoch;
    std::optional<Result<PollVoteResult>> result;
    // Compares with the vote before the tap: with "a" chosen, tapping "a" withdraws it and tapping
    // "b" votes for "b".
    if (before.myVote == optionId) {
        const std::shared_ptr<UnvotePollUseCase> unvote = _unvote;
        result = co_await unvote->execute(pollId);
    } else {
        const std::shared_ptr<VotePollUseCase> vote = _vote;
        result = co_await vote->execute(pollId, before.conversationId.value_or(QString()), optionId);
    }
    // Signed out meanwhile: this reply belongs to another session.
    if (!self || _epoch != epoch)
        co_return;
    const Poll recorded = _pending.take(pollId);
    if (result->isSuccess()) {
        // Read again, as a card may have registered newer data during the wait.
        const Poll current = _polls.value(pollId, recorded);
        _polls.insert(pollId, poll_rules::applied(current, *result->data()));
        emit changed();
        co_return;
    }
    _polls.insert(pollId, recorded);
    emit changed();
    // Sent after the rollback, so listeners already find the old poll.
    _bus.emitEvent(PollVoteFailedEvent { pollId, result->error().message() });
}

void IntegrationPollsProvider::clearAll()
{
    // Moves on even when nothing is stored.
    ++_epoch;
    const bool hadAny = !_polls.isEmpty() || !_pending.isEmpty();
    _polls.clear();
    _pending.clear();
    if (hadAny)
        emit changed();
}

void IntegrationPollsProvider::handleUpdate(const server::MessagePollUpdated &event)
{
    if (event.pollId.isEmpty() || _pending.contains(event.pollId))
        return;
    const auto it = _polls.constFind(event.pollId);
    if (it == _polls.cend())
        return;
    _polls.insert(event.pollId, poll_rules::applied(*it, event.result));
    emit changed();
}

#include "moc_integration_polls_provider.cpp"
