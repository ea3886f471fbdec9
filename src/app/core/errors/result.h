/*
 * Carries an outcome as a value or an error pointer, and the pointer alone decides which: null
 * means success. The constructor is private, so outcomes come from success() and failure(), and
 * callers test isFailure() before error(), which throws on a success.
 */
#pragma once

#include "core/errors/api_exception.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <type_traits>

namespace result_detail {
// The first matching branch wins at compile time, so a type convertible to QString is printed that
// way even if it also has toString().
template<typename T>
QString describe(const T &value)
{
    if constexpr (std::is_convertible_v<T, QString>)
        return QString(value);
    else if constexpr (std::is_arithmetic_v<T>)
        return QString::number(value);
    else if constexpr (requires { value.toString(); })
        return value.toString();
    else
        return QStringLiteral("Instance");
}
} // namespace result_detail

// The outcome of a use case: a value, or an ApiException.
template<typename T>
class Result
{
public:
    static Result success(T data) { return Result(std::optional<T>(std::move(data)), nullptr); }
    // The pointer must not be null, or the Result would count as a success without data.
    static Result failure(ApiExceptionPtr error) { return Result(std::nullopt, std::move(error)); }
    // Clones because the referenced exception, often one caught in a handler, may be gone before
    // the Result is.
    static Result failure(const ApiException &error) { return Result(std::nullopt, error.clone()); }

    bool isSuccess() const { return !_error; }
    bool isFailure() const { return static_cast<bool>(_error); }

    const std::optional<T> &data() const { return _data; }
    const ApiException &error() const
    {
        if (!_error)
            throw std::logic_error("Cannot get error from successful Result. Check isFailure first.");
        return *_error;
    }
    ApiExceptionPtr errorPtr() const { return _error; }

    QString toString() const
    {
        if (_error)
            return QStringLiteral("Result.failure(%1)").arg(_error->toString());
        return QStringLiteral("Result.success(%1)")
            .arg(_data ? result_detail::describe(*_data) : QStringLiteral("null"));
    }

private:
    Result(std::optional<T> data, ApiExceptionPtr error)
        : _data(std::move(data))
        , _error(std::move(error))
    {
    }
    std::optional<T> _data;
    ApiExceptionPtr _error;
};

// Operations without a value.
struct Unit
{
    QString toString() const { return QStringLiteral("null"); }
};
using VoidResult = Result<Unit>;
