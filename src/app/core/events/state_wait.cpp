#include "core/events/state_wait.h"
