/*
 * Reads what a vote reply or update says about a poll and works out the poll that follows from it.
 * A tap can first be shown through the optimistic guess, and the server's report is then laid over
 * a poll by the applied step. Both return a changed copy and leave their input alone. The report
 * remembers which members were present, so that a partial one changes only what it mentions.
 */
#include "domain/entities/poll_vote_result.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>

PollVoteResult PollVoteResult::fromJson(const QJsonObject &json)
{
    PollVoteResult result;
    for (const QJsonValue &entry : json.value(QStringLiteral("results")).toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject item = entry.toObject();
        const QJsonValue id = json::firstPresent(item, { QStringLiteral("option_id"), QStringLiteral("id") });
        PollOption option;
        option.id = id.isUndefined() ? QString() : json::textForm(id);
        if (option.id.isEmpty())
            continue;
        option.voteCount
            = poll_json::voteCount(json::firstPresent(item, { QStringLiteral("count"), QStringLiteral("vote_count") }),
                QStringLiteral("results.count"));
        result.options.append(option);
    }
    // The fallback also runs when "results" was there but held no usable entry.
    if (result.options.isEmpty()) {
        for (const QJsonValue &entry : json.value(QStringLiteral("options")).toArray()) {
            if (entry.isObject())
                result.options.append(PollOption::fromJson(entry.toObject()));
        }
    }
    // Presence alone counts here: a null vote sets the flag and leaves myVote unset, which later
    // clears the vote.
    if (json.contains(QStringLiteral("my_vote"))) {
        result.myVoteGiven = true;
        if (const std::optional<QString> vote = json::optionalString(json, QStringLiteral("my_vote")))
            result.myVote = vote->trimmed();
    } else if (json.value(QStringLiteral("option_id")).isString()) {
        result.myVoteGiven = true;
        result.myVote = json.value(QStringLiteral("option_id")).toString().trimmed();
    }
    // A missing total also reads as 0, so only this flag tells it from a real zero.
    result.totalGiven = json.contains(QStringLiteral("total_votes"));
    result.totalVotes = poll_json::voteCount(json.value(QStringLiteral("total_votes")), QStringLiteral("total_votes"));
    result.closed = json::optionalBool(json, QStringLiteral("is_closed"));
    const QJsonValue closedAt = json.value(QStringLiteral("closed_at"));
    if (!closedAt.isUndefined() && !closedAt.isNull())
        result.closedAt = DateTimeParser::parseNullable(QVariant::fromValue(closedAt));
    return result;
}

namespace poll_rules {

Poll optimistic(const Poll &poll, const QString &optionId)
{
    Poll next = poll;
    const auto shift = [&next](const QString &id, qint64 by) {
        for (PollOption &option : next.options) {
            if (option.id == id)
                option.voteCount = std::max<qint64>(0, option.voteCount + by);
        }
    };
    // With a=3, b=2, total 5 and the vote on a, tapping a gives a=2, total 4 and no vote. An unset
    // vote never equals an id, so a first vote falls to the next branch.
    if (poll.myVote == optionId) {
        shift(optionId, -1);
        next.totalVotes = std::max<qint64>(0, next.totalVotes - 1);
        next.myVote.reset();
    } else if (!poll.myVote) {
        shift(optionId, 1);
        next.totalVotes += 1;
        next.myVote = optionId;
    } else {
        // Moving the vote leaves the total alone: in the same poll, tapping b gives a=2, b=3 and
        // still 5.
        shift(*poll.myVote, -1);
        shift(optionId, 1);
        next.myVote = optionId;
    }
    return next;
}

Poll applied(const Poll &poll, const PollVoteResult &result)
{
    Poll next = poll;
    QHash<QString, qint64> counts;
    for (const PollOption &option : result.options)
        counts.insert(option.id, option.voteCount);
    // Walks the poll's own options, so reported ids it does not know are ignored and options not
    // reported keep their count.
    for (PollOption &option : next.options) {
        if (const auto it = counts.constFind(option.id); it != counts.cend())
            option.voteCount = it.value();
    }
    if (result.totalGiven)
        next.totalVotes = result.totalVotes;
    if (result.myVoteGiven)
        next.myVote = result.myVote;
    if (result.closed)
        next.closed = *result.closed;
    // An absent closing time keeps the one the poll had.
    if (result.closedAt)
        next.closedAt = result.closedAt;
    return next;
}

} // namespace poll_rules
