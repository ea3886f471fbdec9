// Native polls: "/poll" sent as a message becomes one; votes are single-choice
// and every viewer gets the new counts (without anyone's own vote).
#include "messaging/messaging_model.h"
#include "messaging/messaging_payload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace messaging_server {

namespace {

constexpr int kMaxPollOptions = 10;

// Empty metadata and text that does not parse as a JSON object both give an empty object, so
// callers need only one test for "no poll here".
QJsonObject pollMetadataOf(const MessageRecord &message)
{
    if (message.botMetadataJson.isEmpty())
        return {};
    return QJsonDocument::fromJson(message.botMetadataJson.toUtf8()).object();
}

} // namespace

// Takes the quoted pieces in order: the first is the question, the rest are options. For /poll
// "Lunch?" "Pizza" "Soup" the parts number three, and the options become o1 "Pizza" and o2 "Soup".
QString Model::pollMetadataFromCommand(const QString &text)
{
    if (!text.startsWith(QLatin1String("/poll ")))
        return {};
    // A quote ends at the next quote mark; there is no escaping inside, and text outside quotes is
    // ignored.
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QStringList parts;
    for (auto it = quoted.globalMatch(text); it.hasNext();) {
        const QString part = it.next().captured(1).trimmed();
        // Blank pieces are dropped before numbering, so option ids stay consecutive.
        if (!part.isEmpty())
            parts << part;
    }
    // A question and at least two options are needed.
    if (parts.size() < 3)
        return {};
    QJsonArray options;
    // Starts at 1 to skip the question, which also makes the index the option's number. Options
    // past the tenth are left out without an error.
    for (int i = 1; i < parts.size() && i <= kMaxPollOptions; ++i)
        options.append(QJsonObject {
            { QStringLiteral("id"), QStringLiteral("o%1").arg(i) }, { QStringLiteral("text"), parts.at(i) } });
    const QJsonObject poll { { QStringLiteral("question"), parts.first() }, { QStringLiteral("options"), options } };
    return QString::fromUtf8(
        QJsonDocument(QJsonObject { { QStringLiteral("poll"), poll } }).toJson(QJsonDocument::Compact));
}

// Merges the stored question and options with counts worked out from the votes on each call; the
// counts are not written back to the metadata. An empty viewerId asks for the neutral form that
// can go to everybody.
QJsonObject Model::pollStateJson(
    const MessageRecord &message, const ConversationRecord &conversation, const QString &viewerId) const
{
    QJsonObject poll = pollMetadataOf(message).value(QStringLiteral("poll")).toObject();
    if (poll.isEmpty())
        return {};
    // pollVotes maps a user to one option id, so counting its values gives the votes per option.
    // With votes o1, o1 and o2 the counts are 2 and 1, and the total is 3.
    QHash<QString, int> counts;
    for (const QString &option : message.pollVotes)
        ++counts[option];
    QJsonArray options;
    for (const QJsonValue &value : poll.value(QStringLiteral("options")).toArray()) {
        QJsonObject option = value.toObject();
        // An option without votes is missing from the hash and reads as 0.
        option.insert(QStringLiteral("vote_count"), counts.value(option.value(QStringLiteral("id")).toString()));
        options.append(option);
    }
    // A poll has no id of its own; its message's id serves, which is why castVote() can look the
    // poll up as a message.
    poll.insert(QStringLiteral("poll_id"), message.id);
    poll.insert(QStringLiteral("message_id"), message.id);
    poll.insert(QStringLiteral("conversation_id"), conversation.id);
    poll.insert(QStringLiteral("options"), options);
    poll.insert(QStringLiteral("total_votes"), static_cast<int>(message.pollVotes.size()));
    // A viewer who has not voted gets an explicit null, while the neutral form lacks the key
    // altogether.
    if (!viewerId.isEmpty()) {
        const auto vote = message.pollVotes.constFind(viewerId);
        poll.insert(QStringLiteral("my_vote"),
            vote == message.pollVotes.cend() ? QJsonValue(QJsonValue::Null) : QJsonValue(*vote));
    }
    return poll;
}

QString Model::botMetadataFor(
    const MessageRecord &message, const ConversationRecord &conversation, const QString &viewerId) const
{
    QJsonObject metadata = pollMetadataOf(message);
    // Metadata without a poll goes out exactly as stored, not parsed and written anew.
    if (!metadata.contains(QStringLiteral("poll")))
        return message.botMetadataJson;
    metadata.insert(QStringLiteral("poll"), pollStateJson(message, conversation, viewerId));
    return QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact));
}

// A missing, null or empty option id reaches castVote() as an empty text and so withdraws the
// vote, just like unvotePoll().
Model::Outcome Model::votePoll(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString pollId = f.text("message_id");
    const QString optionId = f.optionalText("option_id").value_or(QString());
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    return castVote(userId, pollId, optionId);
}

Model::Outcome Model::unvotePoll(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString pollId = f.text("message_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    return castVote(userId, pollId, QString());
}

// Sets, moves or withdraws one user's vote; an empty optionId withdraws it. All checks come before
// the change, so a refused request leaves the votes as they were.
Model::Outcome Model::castVote(const QString &userId, const QString &pollId, const QString &optionId)
{
    ConversationRecord *c = nullptr;
    MessageRecord *m = findMessage(pollId, &c);
    // A hidden or deleted message gets the same answer as an unknown one, so the reply does not
    // reveal that it exists.
    if (!m || !c || !canSee(*c, userId) || m->isDeleted)
        return refuse(QStringLiteral("poll not found"));
    const QJsonObject poll = pollStateJson(*m, *c, userId);
    if (poll.isEmpty())
        return refuse(QStringLiteral("poll not found"));
    // A poll without this key counts as open. The test also stops votes from being withdrawn once
    // a poll is closed.
    if (poll.value(QStringLiteral("is_closed")).toBool())
        return refuse(QStringLiteral("poll is closed"));
    if (optionId.isEmpty()) {
        m->pollVotes.remove(userId);
    } else {
        bool known = false;
        for (const QJsonValue &option : poll.value(QStringLiteral("options")).toArray())
            known = known || option.toObject().value(QStringLiteral("id")).toString() == optionId;
        // Without this check a vote for an unknown id would raise the total but show under no
        // option.
        if (!known)
            return refuse(QStringLiteral("poll option not found"));
        // Inserting replaces the user's earlier vote, which keeps the poll single-choice.
        m->pollVotes.insert(userId, optionId);
    }
    // The event and the reply are built from this copy, so they show the votes as they stood
    // before changed() ran.
    const MessageRecord voted = *m;
    changed();
    // Built for no viewer, so the one payload shared by all recipients carries nobody's own vote.
    // Question and options are dropped, and the counts travel in "results" as pairs of option id
    // and count.
    QJsonObject update = pollStateJson(voted, *c, QString());
    update.remove(QStringLiteral("question"));
    update.remove(QStringLiteral("options"));
    QJsonArray results;
    for (const QJsonValue &option : pollStateJson(voted, *c, QString()).value(QStringLiteral("options")).toArray())
        results.append(QJsonObject { { QStringLiteral("option_id"), option.toObject().value(QStringLiteral("id")) },
            { QStringLiteral("count"), option.toObject().value(QStringLiteral("vote_count")) } });
    update.insert(QStringLiteral("results"), results);
    for (const QString &viewer : viewers(*c)) {
        // The voter is left out because the reply already brings the new state, including
        // "my_vote".
        if (viewer != userId)
            publish(viewer, QStringLiteral("message.poll.updated"), update);
    }
    return Outcome { true, { { QStringLiteral("poll"), pollStateJson(voted, *c, userId) } } };
}

} // namespace messaging_server
