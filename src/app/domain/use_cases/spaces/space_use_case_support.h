#pragma once

#include "core/errors/error_text.h"
#include "core/errors/result.h"

#include <exception>

namespace space_use_case {

// Any failure that is not an ApiException kind becomes an UnknownApiException
// whose message is `prefix` followed by the error.
template <typename T> Result<T> unexpected(const QString &prefix, const std::exception &error)
{
    const QString text = errorTextForm(error);
    return Result<T>::failure(UnknownApiException(prefix + text, text));
}

} // namespace space_use_case
