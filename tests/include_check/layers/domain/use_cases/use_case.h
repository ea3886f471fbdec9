#pragma once

// A use case: holders call it, screens and widgets do not.
