#pragma once

#include <QString>

#include <exception>
#include <string>

// An error that is not an API error kind: a malformed reply, a value of the
// wrong type. Its text form is the kind, a colon and the message
// ("Exception: Invalid response from server").
class PlainException : public std::exception
{
public:
    explicit PlainException(QString message, QString kind = QStringLiteral("Exception"))
        : _message(std::move(message))
        , _kind(std::move(kind))
        , _what(toString().toStdString())
    {
    }

    const QString &message() const { return _message; }
    const QString &kind() const { return _kind; }
    QString toString() const { return _kind + QStringLiteral(": ") + _message; }
    const char *what() const noexcept override { return _what.c_str(); }

private:
    QString _message;
    QString _kind;
    std::string _what;
};
