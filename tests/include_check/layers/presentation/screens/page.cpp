// Includes a use case relative to this file.
#include "../../domain/use_cases/use_case.h"
