#pragma once

#include "core/platform/method_channel.h"

#include <ostream>

// Readable channel answers in test failures.
inline void PrintTo(const MethodResponse &response, std::ostream *os)
{
    *os << response.describe().toStdString();
}
