#include "presentation/widgets/integration/bot_metadata_renderer.h"

#include "core/json/json_read.h"

#include <QJsonDocument>

#include <utility>

// A message hands its bot metadata over untouched, as JSON text; reading the
// native poll out of it is this renderer's own job.
std::optional<Poll> BotMetadataRenderer::extractNativePoll(const std::optional<QString> &metadata,
    const QString &messageId, const QString &conversationId, const QString &spaceId, const QString &authorId)
{
    if (!metadata || metadata->isEmpty())
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(metadata->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue pollValue = document.object().value(QStringLiteral("poll"));
    if (!pollValue.isObject())
        return std::nullopt;
    QJsonObject poll = pollValue.toObject();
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
    try {
        Poll parsed = Poll::fromJson(poll);
        if (!parsed.isValid())
            return std::nullopt;
        return parsed;
    } catch (const json::TypeError &) {
        return std::nullopt;
    }
}
