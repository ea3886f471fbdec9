/*
 * Builds transport failures in two ways: from an error's text, with the message chosen by keyword,
 * or for a request that never left, marked by a flag.
 */
#include "core/network/network_exception.h"

NetworkException::NetworkException(QString message, std::optional<QString> code, std::optional<QString> originalError,
                                   std::optional<QString> stackTrace)
    : ApiException(std::move(message), std::move(code), std::move(originalError), std::move(stackTrace))
{
}

NetworkException NetworkException::fromError(const QString &errorText, std::optional<QString> stackTrace)
{
    const QString text = errorText.toLower();
    // The first match wins, so the order counts: text holding both "socket" and "connection
    // refused" gets the socket message.
    QString message;
    if (text.contains(QLatin1String("socket")))
        message = QStringLiteral("Unable to connect to server. Please check your internet connection.");
    else if (text.contains(QLatin1String("dns")) || text.contains(QLatin1String("host")))
        message = QStringLiteral("Server not found. Please verify the server address.");
    else if (text.contains(QLatin1String("connection refused")))
        message = QStringLiteral("The server is currently unavailable. Please try again later.");
    else if (text.contains(QLatin1String("connection reset")))
        message = QStringLiteral("Connection was lost. Please try again.");
    else
        message = QStringLiteral("Network connection failed");
    // Passes on the error text in its own case; the lowered copy serves only for matching.
    return NetworkException(message, std::nullopt, errorText, std::move(stackTrace));
}

NetworkException NetworkException::beforeSending(QString message, std::optional<QString> originalError)
{
    NetworkException error(std::move(message), std::nullopt, std::move(originalError));
    // No constructor takes this flag, so it is set on the built object; errors from fromError keep
    // it false.
    error._beforeSending = true;
    return error;
}
