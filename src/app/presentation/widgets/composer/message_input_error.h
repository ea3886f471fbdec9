#pragma once

#include <QString>

#include <exception>

// How the pane's send and edit callbacks fail. `keptForRetry` tells the
// composer that the message store kept the unsent message as a failed row
// the user can retry; without one the composer takes its text back.
class MessageInputError : public std::exception
{
public:
    explicit MessageInputError(QString message, bool keptForRetry = false)
        : _message(std::move(message))
        , _utf8(_message.toUtf8())
        , _keptForRetry(keptForRetry)
    {
    }

    const QString &message() const { return _message; }
    bool keptForRetry() const { return _keptForRetry; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
    bool _keptForRetry = false;
};
