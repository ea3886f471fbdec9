// Includes the screen relative to this file.
#include "../../screens/page.h"
