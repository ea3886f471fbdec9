/*
 * Defines the failures that travel between layers, each a class of its own under one abstract
 * base. Callers can handle any of them through the base: kind() sorts the failure, isRetryable()
 * tells whether trying again makes sense, and clone() with raise() stores it and throws it later.
 * The macro supplies the parts that must know the concrete type. Fields are set at construction;
 * withCode() and withKind() return changed copies and leave the original as it was.
 */
#pragma once

#include "core/errors/error_kind.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// Declared ahead because clone() inside the class returns this pointer type. The pointee is const,
// so holders can share one error without changing it for each other.
class ApiException;
using ApiExceptionPtr = std::shared_ptr<const ApiException>;

// Base of all failures carried through the layers. Repositories throw a kind;
// use cases turn it into a Result.
class ApiException : public std::exception
{
public:
    // Leaves the kind unset, so a new error reports its class's default until withKind() makes a
    // copy with another.
    ApiException(QString message, std::optional<QString> code = std::nullopt,
                 std::optional<QString> originalError = std::nullopt,
                 std::optional<QString> stackTrace = std::nullopt);
    ~ApiException() override = default;

    const QString &message() const { return _message; }
    const std::optional<QString> &code() const { return _code; }
    const std::optional<QString> &originalError() const { return _originalError; }
    const std::optional<QString> &stackTrace() const { return _stackTrace; }

    // Pure, as are clone() and raise(), so a new failure class can be created only once it has all
    // three; the macro provides them.
    virtual QString className() const = 0;
    virtual QString toString() const;
    // Independent of kind(): withKind() changes how a failure is sorted but not whether it is
    // retried.
    virtual bool isRetryable() const { return false; }
    // What kind of failure this is: the kind's own unless a thrower said better.
    ErrorKind kind() const { return _kind.value_or(defaultKind()); }

    // Polymorphic copy and rethrow, so a caught kind keeps its dynamic type.
    virtual ApiExceptionPtr clone() const = 0;
    // Throws a copy of the concrete type, so a catch clause for that type still matches after the
    // error was held through a base pointer.
    [[noreturn]] virtual void raise() const = 0;

    // The pointer stays valid until the next what() on this object or its destruction.
    const char *what() const noexcept override;

protected:
    // The fallback behind kind(). Override this in a new class, not kind(), or an explicit kind
    // would be lost.
    virtual ErrorKind defaultKind() const { return ErrorKind::unexpected; }

    QString _message;
    std::optional<QString> _code;
    std::optional<QString> _originalError;
    std::optional<QString> _stackTrace;
    // Empty means that defaultKind() decides; withKind() fills it in the copy.
    std::optional<ErrorKind> _kind;

private:
    // Mutable because what() is const yet has to keep the text it returns.
    mutable std::string _what;
};

// Boilerplate for each concrete kind.
// clang-format off
#define QV_EXCEPTION_KIND(Name) \
public: \
    QString className() const override { return QStringLiteral(#Name); } \
    ApiExceptionPtr clone() const override { return std::make_shared<Name>(*this); } \
    [[noreturn]] void raise() const override { throw *this; } \
    /* The same error with another code. */ \
    [[nodiscard]] Name withCode(std::optional<QString> code) const \
    { \
        Name copy(*this); \
        copy._code = std::move(code); \
        return copy; \
    } \
    /* The same error as another kind of failure. */ \
    [[nodiscard]] Name withKind(ErrorKind kind) const \
    { \
        Name copy(*this); \
        copy._kind = kind; \
        return copy; \
    }
// clang-format on

using Seconds = std::chrono::seconds;
using Millis = std::chrono::milliseconds;

class HttpApiException : public ApiException
{
    // The macro must be given the class's own name. A subclass without its own use of it would be
    // cut down to this type by clone() and raise(). It also leaves the access level at public.
    QV_EXCEPTION_KIND(HttpApiException)
public:
    // Sets no code, so code() is empty unless withCode() adds one; toString() does not show it
    // even then.
    HttpApiException(QString message, int statusCode, std::optional<Millis> retryAfter = std::nullopt,
                     std::optional<QString> responseBody = std::nullopt);
    int statusCode() const { return _statusCode; }
    const std::optional<Millis> &retryAfter() const { return _retryAfter; }
    const std::optional<QString> &responseBody() const { return _responseBody; }
    bool isRetryable() const override;
    QString toString() const override;

protected:
    ErrorKind defaultKind() const override;

private:
    int _statusCode;
    // Empty when no delay was given, which differs from a delay of zero.
    std::optional<Millis> _retryAfter;
    std::optional<QString> _responseBody;
};

class RateLimitException : public ApiException
{
    QV_EXCEPTION_KIND(RateLimitException)
public:
    // Always starts with the code "429", and is retryable with or without a known delay.
    RateLimitException(QString message, std::optional<Millis> retryAfter = std::nullopt,
                       std::optional<int> remaining = std::nullopt);
    static RateLimitException tooManyRequests(std::optional<int> remaining = std::nullopt,
                                              std::optional<Millis> retryAfter = std::nullopt);
    // Header names are looked up as given (lower case first, then canonical case).
    static RateLimitException fromHeaders(const QMap<QString, QString> &headers);
    const std::optional<Millis> &retryAfter() const { return _retryAfter; }
    const std::optional<int> &remaining() const { return _remaining; }
    bool isRetryable() const override { return true; }
    QString toString() const override;

protected:
    ErrorKind defaultKind() const override { return ErrorKind::rateLimited; }

private:
    std::optional<Millis> _retryAfter;
    std::optional<int> _remaining;
};

class ServerException : public ApiException
{
    QV_EXCEPTION_KIND(ServerException)
public:
    ServerException(QString message, int statusCode);
    static ServerException fromStatusCode(int statusCode, std::optional<QString> message = std::nullopt);
    int statusCode() const { return _statusCode; }
    // Tests the status, not the code, so withCode() on a 503 changes neither this nor the kind.
    bool isRetryable() const override { return _statusCode >= 500; }
    QString toString() const override;

protected:
    ErrorKind defaultKind() const override { return _statusCode >= 500 ? ErrorKind::serverError : ErrorKind::refused; }

private:
    int _statusCode;
};

class TimeoutException : public ApiException
{
    QV_EXCEPTION_KIND(TimeoutException)
public:
    TimeoutException(QString message, Millis timeout, std::optional<QString> originalError = std::nullopt);
    static TimeoutException request(const QString &requestType, Millis timeout);
    Millis timeout() const { return _timeout; }
    bool isRetryable() const override { return true; }
    QString toString() const override;

protected:
    ErrorKind defaultKind() const override { return ErrorKind::timeout; }

private:
    // The limit that was exceeded, kept in milliseconds although toString() shows whole seconds.
    Millis _timeout;
};

class ValidationException : public ApiException
{
    QV_EXCEPTION_KIND(ValidationException)
public:
    explicit ValidationException(QString message, std::optional<QStringList> fieldErrors = std::nullopt);
    static ValidationException missingField(const QString &field);
    const std::optional<QStringList> &fieldErrors() const { return _fieldErrors; }
    QString toString() const override;

protected:
    // Not retryable, by the base default: the same input would be rejected again.
    ErrorKind defaultKind() const override { return ErrorKind::invalid; }

private:
    std::optional<QStringList> _fieldErrors;
};

class PermissionException : public ApiException
{
    QV_EXCEPTION_KIND(PermissionException)
public:
    // Mind the order of the last two strings, which insufficientPermissions() takes the other way
    // round.
    PermissionException(QString message, QString resource, QString action);
    static PermissionException insufficientPermissions(const QString &action, const QString &resource);
    const QString &resource() const { return _resource; }
    const QString &action() const { return _action; }

protected:
    ErrorKind defaultKind() const override { return ErrorKind::refused; }

private:
    QString _resource;
    QString _action;
};

class UnknownApiException : public ApiException
{
    // Overrides neither the kind nor the retry rule, so it reports unexpected and is not retried.
    QV_EXCEPTION_KIND(UnknownApiException)
public:
    explicit UnknownApiException(QString message, std::optional<QString> originalError = std::nullopt,
                                 std::optional<QString> stackTrace = std::nullopt);
};

class RecipientDeletedException : public ApiException
{
    QV_EXCEPTION_KIND(RecipientDeletedException)
public:
    explicit RecipientDeletedException(QString conversationId, std::optional<QString> message = std::nullopt);
    const QString &conversationId() const { return _conversationId; }

protected:
    // Shares this kind with PermissionException; tell the two apart by type or by code.
    ErrorKind defaultKind() const override { return ErrorKind::refused; }

private:
    QString _conversationId;
};
