#pragma once

// A screen that includes another: allowed when the screens' folder is.
#include "page.h"
