#pragma once

#include "core/errors/error_text.h"
#include "core/errors/result.h"

#include <QCoro/QCoroTask>

#include <exception>

namespace space_use_case {

// Any failure that is not an ApiException kind becomes an UnknownApiException
// whose message is `prefix` followed by the error.
template <typename T> Result<T> unexpected(const QString &prefix, const std::exception &error)
{
    const QString text = errorTextForm(error);
    return Result<T>::failure(UnknownApiException(prefix + text, text));
}

// Awaits the repository's work: an ApiException becomes the failure as it is,
// anything else an UnknownApiException starting with `prefix`.
template <typename T> QCoro::Task<Result<T>> guarded(QCoro::Task<T> work, QString prefix)
{
    try {
        T value = co_await std::move(work);
        co_return Result<T>::success(std::move(value));
    } catch (const ApiException &e) {
        co_return Result<T>::failure(e);
    } catch (const std::exception &e) {
        co_return unexpected<T>(prefix, e);
    }
}

} // namespace space_use_case
