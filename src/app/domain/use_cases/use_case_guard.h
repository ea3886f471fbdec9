#pragma once

#include "core/errors/error_text.h"
#include "core/errors/result.h"

#include <QCoro/QCoroTask>

#include <exception>

// What the use cases share: a refused input comes back as a
// ValidationException without anything sent, a repository's ApiException as
// it is, anything else as an UnknownApiException that starts with the use
// case's own words.
namespace use_case {

template <typename T> Result<T> refused(const QString &message)
{
    return Result<T>::failure(ValidationException(message));
}

template <typename T> Result<T> unexpected(const QString &prefix, const QString &text)
{
    return Result<T>::failure(UnknownApiException(prefix + text, text));
}

template <typename T> Result<T> unexpected(const QString &prefix, const std::exception &error)
{
    return unexpected<T>(prefix, errorTextForm(error));
}

template <typename T> QCoro::Task<Result<T>> guarded(QCoro::Task<T> work, QString prefix)
{
    try {
        T value = co_await std::move(work);
        co_return Result<T>::success(std::move(value));
    } catch (const ApiException &e) {
        co_return Result<T>::failure(e);
    } catch (const std::exception &e) {
        co_return unexpected<T>(prefix, e);
    } catch (...) {
        co_return unexpected<T>(prefix, QStringLiteral("Unknown error"));
    }
}

inline QCoro::Task<VoidResult> guardedVoid(QCoro::Task<> work, QString prefix)
{
    try {
        co_await std::move(work);
        co_return VoidResult::success(Unit {});
    } catch (const ApiException &e) {
        co_return VoidResult::failure(e);
    } catch (const std::exception &e) {
        co_return unexpected<Unit>(prefix, e);
    } catch (...) {
        co_return unexpected<Unit>(prefix, QStringLiteral("Unknown error"));
    }
}

} // namespace use_case
