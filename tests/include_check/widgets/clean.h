#pragma once

// Names a screen only in a comment and includes a header that is not there:
// neither counts. #include "screens/page.h"
#include "screens/missing.h"
#include <QString>
