/*
 * Checks that opening a thread swaps the message store and closes the conversation info panel, and
 * that the panel width stays in bounds. The thread and info providers share one event bus, so each
 * can react to the other without a direct link. The panel test therefore opens something, settles
 * the virtual clock and only then looks at the result. The store factory counts its calls, and the
 * changed callback logs thread ids in order.
 */
#include "presentation/providers/conversation_info_provider.h"
#include "presentation/providers/thread_provider.h"

#include "conversation_store_stack.h"
#include "domain/events/right_panel_events.h"
#include "domain/events/thread_events.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "event_recorder.h"
#include "virtual_clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class ThreadProviderTest : public ::testing::Test
{
protected:
    ThreadProviderTest()
    {
        threads.setOnThreadChanged([this](const std::optional<QString> &id) { changes << id.value_or("none"); });
    }

    Message root(int replies)
    {
        Message::Fields fields;
        fields.id = QStringLiteral("m-1");
        ThreadInfo::Fields thread;
        thread.threadId = QStringLiteral("t-1");
        thread.replyCount = replies;
        fields.thread = ThreadInfo(thread);
        return Message(std::move(fields));
    }

    // Members are built in this order: the virtual clock comes first because the stores read
    // Clock::instance(), and built and changes precede threads, whose callbacks write to them.
    ScopedVirtualClock time;
    EventBus bus;
    ConversationStoreStack stack { bus };
    int built = 0;
    QStringList changes;
    ThreadProvider threads { bus, stack.selection, std::make_shared<MarkAttentionSeenUseCase>(stack.messageRepository),
        [this] {
            ++built;
            return std::make_unique<MessagesProvider>(Clock::instance(), stack.messageDependencies(stack.signedOut));
        } };
    ConversationInfoProvider info { bus };
    EventRecorder events { bus };
};

TEST_F(ThreadProviderTest, OpeningBuildsOneStorePerThreadAndClosesTheOtherPanels)
{
    info.open(Conversation::fromJson({ { "id", "c-1" } }));
    time.clock.settle();
    threads.openThread(QStringLiteral("t-1"), QStringLiteral("c-1"), root(0));
    time.clock.settle();
    EXPECT_FALSE(info.shownConversation());
    ASSERT_NE(threads.threadMessagesProvider(), nullptr);
    EXPECT_EQ(threads.threadMessagesProvider()->currentConversationId(), QStringLiteral("t-1"));
    EXPECT_TRUE(threads.threadMessagesProvider()->isActive());
    EXPECT_EQ(stack.messageRepository->count(QStringLiteral("markAttentionSeen")), 1);

    events.clear();
    // Opening the thread that is already open must do nothing: built stays at 1 and no event goes
    // out.
    threads.openThread(QStringLiteral("t-1"), QStringLiteral("c-1"), root(0));
    time.clock.settle();
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(events.events.empty());

    QPointer<MessagesProvider> first = threads.threadMessagesProvider();
    threads.openThread(QStringLiteral("t-2"), QStringLiteral("c-1"), root(3));
    time.clock.settle();
    EXPECT_EQ(built, 2);
    EXPECT_NE(threads.threadMessagesProvider(), first.data());
    // Deferred deletions are sent by hand here, as the test runs no event loop; the QPointer turns
    // null only once the old store is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(events.count<ThreadOpenedEvent>(), 1);
    EXPECT_EQ(events.last<ThreadOpenedEvent>()->threadId, QStringLiteral("t-2"));

    info.open(Conversation::fromJson({ { "id", "c-1" } }));
    time.clock.settle();
    EXPECT_FALSE(threads.openThreadId());
    EXPECT_EQ(threads.threadMessagesProvider(), nullptr);
    EXPECT_EQ(changes, (QStringList { "t-1", "t-2", "none" }));
}

TEST_F(ThreadProviderTest, ThePanelWidthStaysBetween300And800)
{
    // The figures fit a start width of 400 less the drag: -50 gives 450, 200 gives 200 and is
    // raised to 300, -500 gives 900 and is cut to 800.
    const std::pair<double, double> drags[] = { { -50, 450 }, { 200, 300 }, { -500, 800 } };
    for (const auto &[drag, width] : drags) {
        SCOPED_TRACE(drag);
        // A new provider for each case keeps one drag from moving the start of the next.
        ThreadProvider fresh(
            bus, stack.selection, std::make_shared<MarkAttentionSeenUseCase>(stack.messageRepository), [this] {
                return std::make_unique<MessagesProvider>(Clock::instance(), stack.messageDependencies(stack.auth));
            });
        fresh.updateThreadPanelWidth(drag);
        EXPECT_EQ(fresh.threadPanelWidth(), width);
    }
}

} // namespace
