// A holder includes the use case it calls.
#include "domain/use_cases/use_case.h"
