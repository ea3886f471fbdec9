// The appearance page over the host's real appearance channel.

#include "data/services/native_appearance_service.h"
#include "host_test_support.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/chat_settings_provider.h"
#include "presentation/screens/account/appearance_settings_screen.h"
#include "screenshot.h"
#include "virtual_clock.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

using namespace host_test;

class AppearanceSettingsTest : public ::testing::Test
{
protected:
    // The members are built before this body runs, so the host's bridges are constructed before
    // the virtual clock is installed.
    AppearanceSettingsTest() { Clock::setInstance(&clock); }
    // Runs before the members are destroyed, so the global pointer is cleared while the clock
    // still exists.
    ~AppearanceSettingsTest() override { Clock::setInstance(nullptr); }

    // Opens the same ini file anew at each call. Providers made one after the other therefore
    // share their stored values, which is what lets the test imitate a restart.
    std::unique_ptr<QSettings> store() const
    {
        return std::make_unique<QSettings>(folder.filePath(QStringLiteral("app.ini")), QSettings::IniFormat);
    }

    VirtualClock clock;
    QTemporaryDir folder;
    BridgesOnPrivateBus host;
};

TEST_F(AppearanceSettingsTest, ChoicesTakeEffectAtOnceAndSurviveARestart)
{
    ThemeController::instance().setAppliesToApplication(true);
    {
        // The provider, the chat settings and the page live in this inner scope and are gone at
        // its end, like in a program that exits. The host and the folder with the ini file belong
        // to the fixture and stay.
        AppearanceProvider appearance(store(), std::make_shared<NativeAppearanceService>(host.messenger));
        ChatSettingsProvider chat([this] { return store(); });
        ASSERT_TRUE(runTask(appearance.loadSettings()));
        AppearanceSettingsScreen page(appearance, chat);
        page.resize(480, 900);
        page.show();
        clock.advance(0);
        // Nothing stored: the defaults are ticked.
        for (const char *title : { "Системная", "Стандартный", "Enter — отправить" })
            EXPECT_TRUE(page.tile(QString::fromUtf8(title))->isSelected()) << title;
        EXPECT_EQ(ThemeController::instance().targetBrightness(), Brightness::light);
        clock.advance(1000);
        saveScreenshot(&page, QStringLiteral("appearance_settings_light"));

        page.tile(QStringLiteral("Тёмная"))->click();
        // The click passes through the appearance channel to the host, so the new target is waited
        // for instead of being checked at once.
        ASSERT_TRUE(waitUntil([&] { return ThemeController::instance().targetBrightness() == Brightness::dark; }));
        // The target changes first and the shown theme follows; a second of virtual time lets it
        // catch up before current() is checked.
        clock.advance(1000);
        EXPECT_TRUE(page.tile(QStringLiteral("Тёмная"))->isSelected());
        EXPECT_FALSE(page.tile(QStringLiteral("Системная"))->isSelected());
        EXPECT_TRUE(ThemeController::instance().current().isDark()) << "the shown theme flipped";
        // Read through a separate settings object, so the value must have left the provider.
        EXPECT_EQ(store()->value(AppearanceProvider::kThemeModeKey).toString(), QStringLiteral("dark"));

        page.tile(QStringLiteral("Крупный"))->click();
        clock.advance(0);
        // The large size means 16 pixels, and the preview has to show it without the page being
        // opened again.
        for (QLabel *text : page.previewTexts())
            EXPECT_EQ(text->font().pixelSize(), 16);
        page.tile(QStringLiteral("Enter — новая строка"))->click();
        clock.advance(0);
        EXPECT_EQ(chat.enterKeyBehavior(), EnterKeyBehavior::newline);
        saveScreenshot(&page, QStringLiteral("appearance_settings_dark"));
    }

    // A restart: the stored choices come back and the host hears the mode once.
    AppearanceProvider appearance(store(), std::make_shared<NativeAppearanceService>(host.messenger));
    ChatSettingsProvider chat([this] { return store(); });
    // Back to light first, or the dark target checked below could be left over from the first run.
    ThemeController::instance().setBrightness(Brightness::light, false);
    ASSERT_TRUE(runTask(appearance.loadSettings()));
    EXPECT_EQ(ThemeController::instance().targetBrightness(), Brightness::dark);
    AppearanceSettingsScreen page(appearance, chat);
    clock.advance(0);
    EXPECT_TRUE(page.tile(QStringLiteral("Тёмная"))->isSelected());
    // The text size and the Enter key were never set in this run, so their ticks can come only
    // from the stored file.
    EXPECT_TRUE(page.tile(QStringLiteral("Крупный"))->isSelected());
    EXPECT_TRUE(page.tile(QStringLiteral("Enter — новая строка"))->isSelected());
}

} // namespace
