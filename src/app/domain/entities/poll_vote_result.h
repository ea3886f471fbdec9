#pragma once

#include "domain/entities/poll.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A poll's state as a vote reply or a server update reports it. The "given"
// flags tell a member that was absent from one that said "nothing".
struct PollVoteResult
{
    std::optional<QString> myVote;
    bool myVoteGiven = false;
    QList<PollOption> options; // counts only; texts may be empty
    qint64 totalVotes = 0;
    bool totalGiven = false;
    std::optional<bool> closed;
    std::optional<QDateTime> closedAt;

    // "results" (option_id/id with count/vote_count) first, else "options";
    // "my_vote" (null clears) else an "option_id" text.
    static PollVoteResult fromJson(const QJsonObject &json);
};

namespace poll_rules {
// The poll as the tap on `optionId` should look before the server answers:
// a tap on the voted option withdraws, else the vote moves or is cast.
Poll optimistic(const Poll &poll, const QString &optionId);
// The poll with what the server reported; options keep their order and texts.
Poll applied(const Poll &poll, const PollVoteResult &result);
} // namespace poll_rules
