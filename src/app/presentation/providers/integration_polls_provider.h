#pragma once

#include "core/events/event_bus.h"
#include "domain/entities/poll.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ServerEventStream;
class SessionScope;
class UnvotePollUseCase;
class VotePollUseCase;
namespace server {
struct MessagePollUpdated;
}

// The polls on screen, one entry per poll id, with the signed-in user's vote.
// A tap shows its outcome at once and is rolled back when the server refuses;
// one vote per poll is in flight and further taps on it are dropped. Server
// updates merge in but never add polls. Sign-out forgets everything.
class IntegrationPollsProvider : public QObject
{
    Q_OBJECT
public:
    IntegrationPollsProvider(EventBus &bus, std::shared_ptr<UnvotePollUseCase> unvote,
        std::shared_ptr<VotePollUseCase> vote, ServerEventStream &server, QObject *parent = nullptr);
    ~IntegrationPollsProvider() override;

    void enrolIn(SessionScope &scope);

    // Called by a card showing the poll. While a vote is pending the
    // optimistic choice stays; an unchanged poll notifies nobody.
    void registerPoll(const Poll &poll);
    std::optional<Poll> getPoll(const QString &pollId) const;
    bool isPending(const QString &pollId) const;
    // Completes once the reply is applied or rolled back.
    [[nodiscard]] QCoro::Task<> vote(QString pollId, QString optionId);

    void clearAll();

signals:
    void changed();

private:
    void handleUpdate(const server::MessagePollUpdated &event);

    EventBus &_bus;
    std::shared_ptr<UnvotePollUseCase> _unvote;
    std::shared_ptr<VotePollUseCase> _vote;
    QHash<QString, Poll> _polls;
    // The poll as it stood before the vote in flight.
    QHash<QString, Poll> _pending;
    // Bumped at sign-out: replies of an earlier session are dropped.
    quint64 _epoch = 0;
    EventSubscription _updates;
    EventSubscription _sessionEnrolment;
};
