// Includes the implementation from the include root.
#include "data/services/host_service.h"
