#include "presentation/providers/appearance_provider.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AppearanceProviderTest : public ::testing::Test
{
protected:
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
    provider.setChatTextSize(ChatTextSize::standard); // no change
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);

    provider.setChatTextSize(ChatTextSize::small);
    provider.setChatTextSize(ChatTextSize::large);
    EXPECT_EQ(changed.count(), 0); // delivered when the loop comes back
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(provider.chatFontSize(), 16);

    const AppearanceProvider restarted(settings());
    EXPECT_EQ(restarted.chatTextSize(), ChatTextSize::large);
    EXPECT_EQ(settings()->value(AppearanceProvider::kChatTextSizeKey).toString(), "large");
}

} // namespace
