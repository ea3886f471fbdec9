#pragma once

// Includes the screen from the include root.
#include "screens/page.h"
