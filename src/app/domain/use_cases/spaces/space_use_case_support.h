#pragma once

#include "domain/use_cases/use_case_guard.h"

// The spaces, users, presence and notification use cases wrap failures the
// shared way.
namespace space_use_case {
using use_case::guarded;
using use_case::guardedVoid;
using use_case::refused;
using use_case::unexpected;
} // namespace space_use_case
