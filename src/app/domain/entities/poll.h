#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One answer choice of a native poll.
struct PollOption
{
    QString id;
    QString text;
    qint64 voteCount = 0;

    // "id" else "option_id" (any value in text form), "text" trimmed,
    // "vote_count" else "count" as a lenient integer. A text member of another
    // kind throws json::TypeError.
    static PollOption fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    PollOption withVoteCount(qint64 count) const;
    bool operator==(const PollOption &) const = default;
};

// A native poll as a bot message carries it in its metadata text.
struct Poll
{
    QString id;
    std::optional<QString> messageId;
    std::optional<QString> conversationId;
    std::optional<QString> spaceId;
    std::optional<QString> authorId;
    QString question;
    QList<PollOption> options;
    qint64 totalVotes = 0;
    std::optional<QString> myVote; // the option holding the signed-in user's vote
    bool multipleChoice = false; // carried only: voting is single-choice
    bool closed = false;
    std::optional<QDateTime> closedAt;
    std::optional<QString> closedBy;
    std::optional<QDateTime> createdAt;

    // Lenient where counts and ids are concerned; a text or flag member of
    // another kind throws json::TypeError. "results" override the counts of
    // the options they name and never add, drop or reorder options.
    static Poll fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // An id, a question and at least one option.
    bool isValid() const;
    bool operator==(const Poll &) const = default;
};

size_t qHash(const PollOption &option, size_t seed = 0);
size_t qHash(const Poll &poll, size_t seed = 0);

namespace poll_json {
// An integer as it is, another number truncated toward zero, a text of a
// whole number parsed; anything else, absent included, 0.
qint64 lenientInteger(const QJsonValue &value);
// A vote count read leniently; below 0 or past the int range it throws
// json::TypeError naming `key`: the poll or the frame is not read.
qint64 voteCount(const QJsonValue &value, const QString &key);
} // namespace poll_json
