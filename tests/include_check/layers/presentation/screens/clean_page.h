#pragma once

// Includes only what holders share.
#include "domain/services/service.h"
