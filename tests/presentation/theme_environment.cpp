// The program applies its theme (style, font, palette, sheet) before it shows
// any window; every widget test starts from the same place, whichever test
// of the binary runs first or alone.
#include "theme/theme_controller.h"

#include <gtest/gtest.h>

namespace {

class ThemeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ThemeController::instance().setBrightness(Brightness::light, false); }
};

[[maybe_unused]] ::testing::Environment *const kThemeEnvironment
    = ::testing::AddGlobalTestEnvironment(new ThemeEnvironment);

} // namespace
