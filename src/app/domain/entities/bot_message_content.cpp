/*
 * Reads a bot message's metadata text into its typed parts. read() rules out oversized text,
 * decodes once through decode() and gives the same object to each part's parser, so a part that
 * fails to parse leaves the others intact. readPoll() takes the shorter path through decode() and
 * pollFrom() when only the poll is wanted.
 */
#include "domain/entities/bot_message_content.h"

#include "core/json/json_read.h"

#include <QJsonDocument>

#include <utility>

std::optional<QJsonObject> BotMessageContent::decode(const std::optional<QString> &text)
{
    // A UTF-16 length over the limit is over it in UTF-8 too.
    if (!text || text->isEmpty() || text->size() > kMaxMetadataBytes)
        return std::nullopt;
    const QByteArray bytes = text->toUtf8();
    // The first test counted UTF-16 units, this one counts bytes: 200,000 Cyrillic letters pass
    // the first but make 400,000 bytes, over the limit of 262,144.
    if (bytes.size() > kMaxMetadataBytes)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<Poll> BotMessageContent::pollFrom(const QJsonObject &metadata, const QString &messageId,
    const QString &conversationId, const QString &spaceId, const QString &authorId)
{
    const QJsonValue pollValue = metadata.value(QStringLiteral("poll"));
    if (!pollValue.isObject())
        return std::nullopt;
    // A copy, so the filled ids go into this poll only and the caller's metadata stays unchanged.
    QJsonObject poll = pollValue.toObject();
    // Pointers avoid copying the ids; the arguments they point to outlive the array.
    const std::pair<QString, const QString *> fills[] = {
        { QStringLiteral("message_id"), &messageId },
        { QStringLiteral("conversation_id"), &conversationId },
        { QStringLiteral("space_id"), &spaceId },
        { QStringLiteral("author_id"), &authorId },
    };
    // A key that is present keeps its value, even null.
    for (const auto &[key, value] : fills) {
        if (!value->isEmpty() && !poll.contains(key))
            poll.insert(key, *value);
    }
    // A poll of the wrong shape counts as no poll, so the rest of the message can still be read.
    // Other exception types pass through.
    try {
        Poll parsed = Poll::fromJson(poll);
        if (!parsed.isValid())
            return std::nullopt;
        return parsed;
    } catch (const json::TypeError &) {
        return std::nullopt;
    }
}

std::optional<Poll> BotMessageContent::readPoll(const std::optional<QString> &text, const QString &messageId,
    const QString &conversationId, const QString &spaceId, const QString &authorId)
{
    const std::optional<QJsonObject> decoded = decode(text);
    if (!decoded)
        return std::nullopt;
    return pollFrom(*decoded, messageId, conversationId, spaceId, authorId);
}

BotMessageContent BotMessageContent::read(const std::optional<QString> &text, const QString &messageId,
    const QString &conversationId, const QString &spaceId, const QString &authorId)
{
    BotMessageContent content;
    // A UTF-16 length of a third of the limit cannot pass it in UTF-8.
    content.oversized = text
        && (text->size() > kMaxMetadataBytes
            || (text->size() * 3 > kMaxMetadataBytes && text->toUtf8().size() > kMaxMetadataBytes));
    if (content.oversized)
        return content;
    const std::optional<QJsonObject> metadata = decode(text);
    if (!metadata)
        return content;
    content.poll = pollFrom(*metadata, messageId, conversationId, spaceId, authorId);
    content.interactive = InteractiveMetadata::tryParseMap(*metadata);
    content.run = AgentRunMetadata::tryParseMap(*metadata);
    const QJsonValue kind = metadata->value(QStringLiteral("kind"));
    // Set from the kind alone, so true together with an empty run means a run was announced but
    // could not be read.
    content.declaresAgentRun = kind.isString() && kind.toString() == QLatin1String("agent_run");
    // Depends on run being parsed first: a readable run shuts out rich content, while an announced
    // but unreadable one does not.
    if (!content.run)
        content.rich = RichBotContent::read(*metadata);
    return content;
}
