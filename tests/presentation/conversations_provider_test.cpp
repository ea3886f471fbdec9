/*
 * Opens a direct chat from a member row, then opens another in a different space, then clears the
 * selection, reading the state back after each step. The store stack runs on a virtual clock, so
 * each step is run and settled before its results are checked. The space, the selected
 * conversation and the message side have to move together. The notification counter runs through
 * the whole case.
 */
#include "presentation/providers/conversations_provider.h"
#include "presentation/screens/calls/guest_participant_sheet.h"

#include "conversation_store_stack.h"
#include "screen_holders.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QWidget>

#include <gtest/gtest.h>

TEST(ConversationsProviderTest, ADirectChatFromAMemberRowIsSelectedAsALocalChatUntilCleared)
{
    ScopedVirtualClock time;
    EventBus bus;
    ConversationStoreStack stack(bus);
    stack.repository->delayMs = 0;
    ConversationsProvider &conversations = *stack.store;
    int notifications = 0;
    QObject::connect(&conversations, &ConversationsProvider::changed, [&] { ++notifications; });

    // The local id is derived from the member: u-2 gives pending:u-2, and the companion carries
    // the passed name and avatar.
    runNow(conversations.openDirectChatFromMember(QStringLiteral("https://cdn.example/u-2.png"), QStringLiteral("u-2"),
        QStringLiteral("Борис"), QStringLiteral("s-1")));
    time.clock.settle();
    EXPECT_EQ(conversations.currentSpaceId(), QStringLiteral("s-1"));
    EXPECT_EQ(conversations.selectedConversationId(), QStringLiteral("pending:u-2"));
    ASSERT_EQ(conversations.directChats().size(), 1);
    const DirectChatCompanion &companion = conversations.directChats().first().companion();
    EXPECT_EQ(companion.id(), QStringLiteral("u-2"));
    EXPECT_EQ(companion.displayName(), QStringLiteral("Борис"));
    EXPECT_EQ(companion.avatarUrl(), QStringLiteral("https://cdn.example/u-2.png"));
    // The message side must follow the same pending id, or it would show another conversation's
    // messages.
    EXPECT_EQ(stack.messages->currentConversationId(), QStringLiteral("pending:u-2"));
    EXPECT_GE(notifications, 1);

    // Another member, in another space, replaces the selection.
    runNow(conversations.openDirectChatFromMember(
        {}, QStringLiteral("u-3"), QStringLiteral("Хана"), QStringLiteral("s-2")));
    time.clock.settle();
    EXPECT_EQ(conversations.currentSpaceId(), QStringLiteral("s-2"));
    EXPECT_EQ(conversations.selectedConversationId(), QStringLiteral("pending:u-3"));

    // Taken after both opens have settled, so the difference of one belongs to clear() alone.
    const int before = notifications;
    conversations.clear();
    time.clock.settle();
    EXPECT_FALSE(conversations.currentSpaceId());
    EXPECT_FALSE(conversations.selectedConversation());
    EXPECT_EQ(notifications, before + 1);

    // Without a call no member is a guest of a call.
    QWidget page;
    ScreenHolders idle { bus };
    EXPECT_FALSE(
        tryShowGuestParticipantSheet(&page, *idle.rtc, idle.tags, QStringLiteral("Гость"), QStringLiteral("g_1")));
}
