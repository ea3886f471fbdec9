/*
 * Turns an error into text in two forms, full or message only. The reference overloads test for
 * the two exception classes and otherwise use what(); the exception_ptr overloads rethrow to
 * recover the error and pass it on to them.
 */
#include "core/errors/error_text.h"

#include "core/errors/api_exception.h"
#include "core/errors/plain_exception.h"

QString errorTextForm(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&error))
        return api->toString();
    if (const auto *plain = dynamic_cast<const PlainException *>(&error))
        return plain->toString();
    return QString::fromUtf8(error.what());
}

QString errorTextForm(const std::exception_ptr &error)
{
    // Must come first, since rethrowing a null exception_ptr is undefined.
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorTextForm(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString errorMessage(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&error))
        return api->message();
    // Leaves out the kind: "Exception: Bad id" in full is "Bad id" here.
    if (const auto *plain = dynamic_cast<const PlainException *>(&error))
        return plain->message();
    return QString::fromUtf8(error.what());
}

QString errorMessage(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorMessage(e);
    } catch (...) {
        // Thrown values not derived from std::exception, such as an int, carry no text to read.
        return QStringLiteral("Unknown error");
    }
}
