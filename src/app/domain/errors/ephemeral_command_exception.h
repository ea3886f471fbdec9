#pragma once

#include "core/errors/api_exception.h"

#include <QString>

#include <optional>

// A sent command whose result only the sender sees; the send counts as done
// and the content is shown as a notice instead of a message.
class EphemeralCommandException : public ApiException
{
    QV_EXCEPTION_KIND(EphemeralCommandException)
public:
    EphemeralCommandException(QString conversationId, std::optional<QString> threadId, QString content);

    const QString &conversationId() const { return _conversationId; }
    // The replied-to message id the command was sent with.
    const std::optional<QString> &threadId() const { return _threadId; }
    const QString &content() const { return _content; }

    QString toString() const override;

protected:
    // The server took the command and answered the sender alone.
    ErrorKind defaultKind() const override { return ErrorKind::refused; }

private:
    QString _conversationId;
    std::optional<QString> _threadId;
    QString _content;
};
