/*
 * Checks how chat text size and theme mode are read, stored and announced. Each test has its own
 * ini file, and opening a second provider on it plays the part of a restart. The theme mode also
 * travels over a method channel to a recording host that can accept or refuse it. Change signals
 * are delivered by the event loop, so the tests process events before they count them.
 */
#include "core/platform/channel_names.h"
#include "core/platform/method_channel.h"
#include "data/services/native_appearance_service.h"
#include "presentation/providers/appearance_provider.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AppearanceProviderTest : public ::testing::Test
{
protected:
    // Gives the caller a new object on the same file each time. Within one process Qt shares the
    // data between such objects, so a value set through one is visible through the next without an
    // explicit sync.
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
    }

    QTemporaryDir dir;
};

TEST_F(AppearanceProviderTest, StoredChoiceGivesTheTextSize)
{
    struct Case
    {
        const char *name;
        std::optional<QString> stored;
        ChatTextSize size;
        int fontSize;
    };
    const std::vector<Case> cases {
        { "nothing stored", std::nullopt, ChatTextSize::standard, 14 },
        { "small", QStringLiteral("small"), ChatTextSize::small, 12 },
        { "standard", QStringLiteral("standard"), ChatTextSize::standard, 14 },
        { "large", QStringLiteral("large"), ChatTextSize::large, 16 },
        { "unknown value", QStringLiteral("huge"), ChatTextSize::standard, 14 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // All rows use the same file, so the previous row's value is cleared first. The block
            // ends the writer before the provider opens the settings.
            auto stored = settings();
            stored->clear();
            if (c.stored)
                stored->setValue(AppearanceProvider::kChatTextSizeKey, *c.stored);
        }
        const AppearanceProvider provider(settings());
        EXPECT_EQ(provider.chatTextSize(), c.size);
        EXPECT_EQ(provider.chatFontSize(), c.fontSize);
    }
}

TEST_F(AppearanceProviderTest, AChangeIsKeptAndNotifiedOncePerTurn)
{
    AppearanceProvider provider(settings());
    QSignalSpy changed(&provider, &AppearanceProvider::changed);
    // With an empty file the size is already standard, so this sets the current value and must
    // stay silent.
    provider.setChatTextSize(ChatTextSize::standard); // no change
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);

    // Two changes in one turn give one signal, and the last one wins: large, font size 16.
    provider.setChatTextSize(ChatTextSize::small);
    provider.setChatTextSize(ChatTextSize::large);
    EXPECT_EQ(changed.count(), 0); // delivered when the loop comes back
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(provider.chatFontSize(), 16);

    const AppearanceProvider restarted(settings());
    // Read while the first provider is still alive, so the choice was stored when it was made and
    // not on destruction.
    EXPECT_EQ(restarted.chatTextSize(), ChatTextSize::large);
    EXPECT_EQ(settings()->value(AppearanceProvider::kChatTextSizeKey).toString(), "large");
}

} // namespace

namespace {

// The host's side of the appearance channel: each call's method and mode.
class RecordingHost : public QObject
{
public:
    // With answers set to false the host refuses every call with an error, which lets a test see
    // what the provider does without the host's consent.
    explicit RecordingHost(PlatformMessenger &messenger, bool answers = true)
    {
        messenger.setMethodHandler(channel_names::appearance, this,
            [this, answers](const QString &method, const QVariant &args, MethodReply reply) {
                // Recorded before the reply, so refused calls are listed too. An entry looks like
                // setThemeMode:dark.
                calls << method + QLatin1Char(':') + args.toMap().value(QStringLiteral("mode")).toString();
                if (answers)
                    reply.success();
                else
                    reply.error(QStringLiteral("INVALID_MODE"), QStringLiteral("no"));
            });
    }
    QStringList calls;
};

TEST_F(AppearanceProviderTest, StoredThemeModeIsReadExactlyAndSentOnceAtLoad)
{
    struct Case
    {
        const char *name;
        std::optional<QString> stored;
        ThemeMode mode;
    };
    // Names are matched with their case, so "Dark" is as unknown as "medium", and both fall back
    // to system.
    const std::vector<Case> cases {
        { "nothing stored", std::nullopt, ThemeMode::system },
        { "light", QStringLiteral("light"), ThemeMode::light },
        { "dark", QStringLiteral("dark"), ThemeMode::dark },
        { "capital D", QStringLiteral("Dark"), ThemeMode::system },
        { "unknown", QStringLiteral("medium"), ThemeMode::system },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto stored = settings();
            stored->clear();
            if (c.stored)
                stored->setValue(AppearanceProvider::kThemeModeKey, *c.stored);
        }
        // A new messenger and host for each row keep the list of calls down to this row's. They
        // are declared before the provider, so they outlive it.
        PlatformMessenger messenger;
        RecordingHost host(messenger);
        AppearanceProvider provider(settings(), std::make_shared<NativeAppearanceService>(messenger));
        QSignalSpy changed(&provider, &AppearanceProvider::changed);
        ASSERT_TRUE(runTask(provider.loadSettings()));
        QCoreApplication::processEvents();
        EXPECT_EQ(provider.themeMode(), c.mode);
        // The host is told exactly once, and also when nothing is stored: it then receives system.
        EXPECT_EQ(host.calls, QStringList { QStringLiteral("setThemeMode:") + AppearanceProvider::nameOf(c.mode) });
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST_F(AppearanceProviderTest, ChoosingAModeNotifiesTellsTheHostAndIsKept)
{
    PlatformMessenger messenger;
    // A host that refuses: the choice still holds and is stored.
    RecordingHost host(messenger, false);
    {
        AppearanceProvider provider(settings(), std::make_shared<NativeAppearanceService>(messenger));
        QSignalSpy changed(&provider, &AppearanceProvider::changed);
        // Choosing the mode already in force neither calls the host nor writes the key, so the
        // settings stay without an entry.
        ASSERT_TRUE(runTask(provider.setThemeMode(ThemeMode::system))); // unchanged
        EXPECT_TRUE(host.calls.isEmpty());
        EXPECT_FALSE(settings()->contains(AppearanceProvider::kThemeModeKey));

        // The task is held without being awaited: QCoro tasks start running at the call, so the
        // new mode is set before the first suspension.
        QCoro::Task<> choosing = provider.setThemeMode(ThemeMode::dark);
        // Visible before the host has answered.
        EXPECT_EQ(provider.themeMode(), ThemeMode::dark);
        // Succeeds although the host answers with an error, so the refusal does not reach the
        // caller.
        ASSERT_TRUE(runTask(std::move(choosing)));
        QCoreApplication::processEvents();
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(host.calls, QStringList { QStringLiteral("setThemeMode:dark") });
        EXPECT_EQ(settings()->value(AppearanceProvider::kThemeModeKey).toString(), QStringLiteral("dark"));
    }
    // After a restart.
    AppearanceProvider again(settings());
    // Neither loadSettings() nor a host is involved here, so the constructor itself has read the
    // stored mode.
    EXPECT_EQ(again.themeMode(), ThemeMode::dark);
}

} // namespace
