#pragma once

// Includes only the interface.
#include "domain/services/service.h"
