#include "presentation/providers/chat_settings_provider.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class ChatSettingsProviderTest : public ::testing::Test
{
protected:
    std::unique_ptr<QSettings> openSettings() const
    {
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }
    std::unique_ptr<ChatSettingsProvider> makeProvider() const
    {
        return std::make_unique<ChatSettingsProvider>([this] { return openSettings(); });
    }

    QTemporaryDir dir;
};

TEST_F(ChatSettingsProviderTest, ReadsTheStoredEnterKeyBehaviourAndFallsBackToSend)
{
    struct Case
    {
        const char *name;
        std::optional<QString> stored;
        EnterKeyBehavior expected;
    };
    const Case cases[] = {
        { "absent", std::nullopt, EnterKeyBehavior::send },
        { "send", QStringLiteral("send"), EnterKeyBehavior::send },
        { "newline", QStringLiteral("newline"), EnterKeyBehavior::newline },
        { "unknown value", QStringLiteral("shift"), EnterKeyBehavior::send },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto settings = openSettings();
            settings->clear();
            if (c.stored)
                settings->setValue(QStringLiteral("chat/enter_key_behavior"), *c.stored);
        }
        EXPECT_EQ(makeProvider()->settings().enterKeyBehavior, c.expected);
    }
}

TEST_F(ChatSettingsProviderTest, AChangeIsStoredAndNotifiedOnceAndARepeatIsSilent)
{
    auto provider = makeProvider();
    QSignalSpy changed(provider.get(), &ChatSettingsProvider::changed);

    provider->setEnterKeyBehavior(EnterKeyBehavior::newline);
    provider->setEnterKeyBehavior(EnterKeyBehavior::newline);
    QCoreApplication::processEvents();

    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(provider->enterKeyBehavior(), EnterKeyBehavior::newline);
    EXPECT_EQ(openSettings()->value(QStringLiteral("chat/enter_key_behavior")).toString(), QStringLiteral("newline"));
    EXPECT_EQ(makeProvider()->enterKeyBehavior(), EnterKeyBehavior::newline);

    provider->setEnterKeyBehavior(EnterKeyBehavior::newline);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
