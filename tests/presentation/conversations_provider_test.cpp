#include "presentation/providers/conversations_provider.h"
#include "presentation/screens/calls/guest_participant_sheet.h"

#include "task_probe.h"
#include "virtual_clock.h"

#include <QWidget>

#include <gtest/gtest.h>

TEST(ConversationsProviderTest, ADirectChatFromAMemberRowIsSelectedAsALocalChatUntilCleared)
{
    ScopedVirtualClock time;
    ConversationsProvider conversations;
    int notifications = 0;
    QObject::connect(&conversations, &ConversationsProvider::changed, [&] { ++notifications; });

    runNow(conversations.openDirectChatFromMember(QStringLiteral("https://cdn.example/u-2.png"), QStringLiteral("u-2"),
        QStringLiteral("Борис"), QStringLiteral("s-1")));
    time.clock.settle();
    EXPECT_EQ(conversations.spaceId(), QStringLiteral("s-1"));
    EXPECT_EQ(conversations.selectedConversationId(), QStringLiteral("pending:u-2"));
    ASSERT_TRUE(conversations.selectedDirectChat());
    const DirectChatCompanion &companion = conversations.selectedDirectChat()->companion();
    EXPECT_EQ(companion.id(), QStringLiteral("u-2"));
    EXPECT_EQ(companion.displayName(), QStringLiteral("Борис"));
    EXPECT_EQ(companion.avatarUrl(), QStringLiteral("https://cdn.example/u-2.png"));
    EXPECT_EQ(notifications, 1);

    // Another member, in another space, replaces the selection.
    runNow(conversations.openDirectChatFromMember(
        {}, QStringLiteral("u-3"), QStringLiteral("Хана"), QStringLiteral("s-2")));
    time.clock.settle();
    EXPECT_EQ(conversations.spaceId(), QStringLiteral("s-2"));
    EXPECT_EQ(conversations.selectedConversationId(), QStringLiteral("pending:u-3"));

    conversations.clear();
    time.clock.settle();
    EXPECT_TRUE(conversations.spaceId().isEmpty());
    EXPECT_FALSE(conversations.selectedDirectChat());
    EXPECT_EQ(notifications, 3);

    // No call runs, so no member is a guest of one.
    QWidget page;
    EXPECT_FALSE(tryShowGuestParticipantSheet(&page, QStringLiteral("Гость"), QStringLiteral("g_1")));
}
