/*
 * Carries a command's private reply to the sender as an exception, with a fixed message and the
 * real content in its own field.
 */
#include "domain/errors/ephemeral_command_exception.h"

EphemeralCommandException::EphemeralCommandException(
    QString conversationId, std::optional<QString> threadId, QString content)
    : ApiException(QStringLiteral("Ephemeral command result"))
    , _conversationId(std::move(conversationId))
    , _threadId(std::move(threadId))
    , _content(std::move(content))
{
}

QString EphemeralCommandException::toString() const
{
    // One pass fills all three places, so "%1" typed in the content stays as written.
    return QStringLiteral("EphemeralCommandException(conversationId: %1, threadId: %2, content: %3)")
        .arg(_conversationId, _threadId.value_or(QStringLiteral("null")), _content);
}
