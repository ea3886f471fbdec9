// Includes the implementation relative to this file.
#include "../../data/services/host_service.h"
