/*
 * Turns the JSON of a poll into a value object and back, and hashes polls and their options.
 * Reading runs through small helpers that trim texts, accept ids under several key names and take
 * counts in loose forms, while a count out of range still stops the read. The options are built
 * first, then the separate "results" list overwrites their counts, so that order must stay.
 * Writing produces one settled form, with the counts already merged into the options.
 */
#include "domain/entities/poll.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"

#include <QHash>
#include <QJsonArray>

#include <cmath>

namespace {

// A present but blank text comes back as a set, empty value, not as absent; only a missing text
// gives nullopt.
std::optional<QString> pollTrimmed(const QJsonObject &json, const QString &key)
{
    const std::optional<QString> text = json::optionalString(json, key);
    if (!text)
        return std::nullopt;
    return text->trimmed();
}

// The text form of the first key that has a value; empty when none has.
QString pollIdOf(const QJsonObject &json, std::initializer_list<QString> keys)
{
    const QJsonValue value = json::firstPresent(json, keys);
    return value.isUndefined() ? QString() : json::textForm(value);
}

std::optional<QDateTime> pollTime(const QJsonObject &json, const QString &key)
{
    // Missing and null both mean "no time" and never reach the parser.
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return DateTimeParser::parseNullable(QVariant::fromValue(value));
}

// Leaving the key out, rather than writing an empty text, lets a later read see the value as
// absent again.
void pollWriteIfSet(QJsonObject &json, const QString &key, const std::optional<QString> &value)
{
    if (value)
        json.insert(key, *value);
}

} // namespace

namespace poll_json {
// Examples: 2.9 gives 2, -2.9 gives -2, " 12 " gives 12, while "3.5", "abc" and true give 0.
qint64 lenientInteger(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Infinity and NaN have no integer form, so they are stopped before the conversion.
        if (!std::isfinite(number))
            return 0;
        return json::truncateToInteger(number);
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        // A text too large for 64 bits fails the parse as well and counts as 0.
        return ok ? number : 0;
    }
    return 0;
}

qint64 voteCount(const QJsonValue &value, const QString &key)
{
    // The range check sees the number after the lenient read, so "abc" passes as 0 but "-1" is
    // refused. The raw value goes along with the converted one.
    return json::checkedCount(lenientInteger(value), key, value);
}
} // namespace poll_json

PollOption PollOption::fromJson(const QJsonObject &json)
{
    PollOption option;
    option.id = pollIdOf(json, { QStringLiteral("id"), QStringLiteral("option_id") });
    option.text = pollTrimmed(json, QStringLiteral("text")).value_or(QString());
    // When both names are present "vote_count" wins, while the results entries further down prefer
    // "count".
    option.voteCount
        = poll_json::voteCount(json::firstPresent(json, { QStringLiteral("vote_count"), QStringLiteral("count") }),
            QStringLiteral("vote_count"));
    return option;
}

QJsonObject PollOption::toJson() const
{
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("text"), text },
        { QStringLiteral("vote_count"), voteCount } };
}

PollOption PollOption::withVoteCount(qint64 count) const
{
    PollOption copy = *this;
    copy.voteCount = count;
    return copy;
}

Poll Poll::fromJson(const QJsonObject &json)
{
    Poll poll;
    // The message id is the last resort, so a poll sent with nothing but "message_id" uses it as
    // its own id too.
    poll.id = pollIdOf(json, { QStringLiteral("poll_id"), QStringLiteral("id"), QStringLiteral("message_id") });
    poll.messageId = pollTrimmed(json, QStringLiteral("message_id"));
    poll.conversationId = pollTrimmed(json, QStringLiteral("conversation_id"));
    poll.spaceId = pollTrimmed(json, QStringLiteral("space_id"));
    poll.authorId = pollTrimmed(json, QStringLiteral("author_id"));
    poll.question = pollTrimmed(json, QStringLiteral("question")).value_or(QString());
    // A missing or non-array member reads as an empty list, and entries that are not objects are
    // skipped without failing the poll.
    for (const QJsonValue &entry : json.value(QStringLiteral("options")).toArray()) {
        if (entry.isObject())
            poll.options.append(PollOption::fromJson(entry.toObject()));
    }
    // Taken as sent; it is not recomputed from the option counts, not even after the results are
    // merged.
    poll.totalVotes = poll_json::voteCount(json.value(QStringLiteral("total_votes")), QStringLiteral("total_votes"));
    poll.myVote = pollTrimmed(json, QStringLiteral("my_vote"));
    std::optional<bool> multiple = json::optionalBool(json, QStringLiteral("multi_choice"));
    // The second name is asked only when the first is absent, so an explicit false in
    // "multi_choice" beats a true in "allow_multiple".
    if (!multiple)
        multiple = json::optionalBool(json, QStringLiteral("allow_multiple"));
    poll.multipleChoice = multiple.value_or(false);
    poll.closed = json::optionalBool(json, QStringLiteral("is_closed")).value_or(false);
    poll.closedAt = pollTime(json, QStringLiteral("closed_at"));
    poll.closedBy = pollTrimmed(json, QStringLiteral("closed_by"));
    poll.createdAt = pollTime(json, QStringLiteral("created_at"));

    // Counts are gathered by option id before any is applied. With options a=1 and b=2 and a
    // result a=5, the poll ends with a=5 and b=2. If an id appears twice the last count wins. Each
    // count is checked on reading, so a negative one throws even when no option has that id.
    QHash<QString, qint64> results;
    for (const QJsonValue &entry : json.value(QStringLiteral("results")).toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject result = entry.toObject();
        const QString optionId = pollIdOf(result, { QStringLiteral("option_id"), QStringLiteral("id") });
        if (optionId.isEmpty())
            continue;
        results.insert(optionId,
            poll_json::voteCount(json::firstPresent(result, { QStringLiteral("count"), QStringLiteral("vote_count") }),
                QStringLiteral("results.count")));
    }
    for (PollOption &option : poll.options) {
        if (const auto it = results.constFind(option.id); it != results.cend())
            option.voteCount = it.value();
    }
    return poll;
}

QJsonObject Poll::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("poll_id"), id);
    pollWriteIfSet(json, QStringLiteral("message_id"), messageId);
    pollWriteIfSet(json, QStringLiteral("conversation_id"), conversationId);
    pollWriteIfSet(json, QStringLiteral("space_id"), spaceId);
    pollWriteIfSet(json, QStringLiteral("author_id"), authorId);
    json.insert(QStringLiteral("question"), question);
    QJsonArray list;
    for (const PollOption &option : options)
        list.append(option.toJson());
    json.insert(QStringLiteral("options"), list);
    json.insert(QStringLiteral("total_votes"), totalVotes);
    // Written even without a vote, as null, unlike the other optional members, which are left out.
    json.insert(QStringLiteral("my_vote"), myVote ? QJsonValue(*myVote) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("multi_choice"), multipleChoice);
    // The same flag goes out under both names that fromJson understands.
    json.insert(QStringLiteral("allow_multiple"), multipleChoice);
    json.insert(QStringLiteral("is_closed"), closed);
    if (closedAt)
        json.insert(QStringLiteral("closed_at"), DateTimeParser::toIsoString(*closedAt));
    pollWriteIfSet(json, QStringLiteral("closed_by"), closedBy);
    if (createdAt)
        json.insert(QStringLiteral("created_at"), DateTimeParser::toIsoString(*createdAt));
    return json;
}

bool Poll::isValid() const
{
    // fromJson does not ask this: an empty object still reads into a poll, which then fails here.
    return !id.isEmpty() && !question.isEmpty() && !options.isEmpty();
}

size_t qHash(const PollOption &option, size_t seed)
{
    return qHashMulti(seed, option.id, option.text, option.voteCount);
}

size_t qHash(const Poll &poll, size_t seed)
{
    // Adding 1 keeps a set value whose hash is 0 apart from an unset one, which counts as 0.
    const auto text = [](const std::optional<QString> &value) { return value ? qHash(*value) + 1 : 0; };
    const auto time = [](const std::optional<QDateTime> &value) { return value ? qHash(*value) + 1 : 0; };
    size_t options = 0;
    // Each step uses the hash so far as its seed, so the order of the options matters, as it does
    // in the equality.
    for (const PollOption &option : poll.options)
        options = qHashMulti(options, option);
    return qHashMulti(seed, poll.id, text(poll.messageId), text(poll.conversationId), text(poll.spaceId),
        text(poll.authorId), poll.question, options, poll.totalVotes, text(poll.myVote), poll.multipleChoice,
        poll.closed, time(poll.closedAt), text(poll.closedBy), time(poll.createdAt));
}
