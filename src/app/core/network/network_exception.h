#pragma once

#include "core/errors/api_exception.h"

// Transport failure with fixed user-facing texts.
class NetworkException : public ApiException
{
    QV_EXCEPTION_KIND(NetworkException)
public:
    explicit NetworkException(QString message, std::optional<QString> code = std::nullopt,
                              std::optional<QString> originalError = std::nullopt,
                              std::optional<QString> stackTrace = std::nullopt);
    // Picks the user-facing text from the error's own text.
    static NetworkException fromError(const QString &errorText, std::optional<QString> stackTrace = std::nullopt);
    // The link was down before the request went out: the server cannot have it.
    static NetworkException beforeSending(QString message, std::optional<QString> originalError = std::nullopt);
    bool isRetryable() const override { return true; }
    bool beforeSending() const { return _beforeSending; }

protected:
    ErrorKind defaultKind() const override { return ErrorKind::network; }

private:
    bool _beforeSending = false;
};
