// Cost of the conversations side panel with 500 conversations, 200 direct
// chats and 300 pinned threads: the first build, one change, and a burst of
// 1,000 counter updates in one turn of the loop; then the peak memory.
// Prints its numbers; it asserts nothing and is not part of the tests.

#include "bench_registry.h"
#include "bench_support.h"
#include "conversation_store_stack.h"
#include "fake_session.h"
#include "presentation/providers/conversations/conversation_realtime_handler.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "screen_holders.h"
#include "task_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

#include <cstdio>
#include <sys/resource.h>

namespace side_panel_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;

// With 300 pinned threads and 500 conversations, the modulo in the seeding below never wraps: t-0
// to t-299 land one each on c-0 to c-299. It keeps every parent id valid if the thread count is
// raised past the conversation count.
constexpr int kConversations = 500;
constexpr int kDirectChats = 200;
constexpr int kPinnedThreads = 300;
constexpr int kUpdates = 1000;
const QString kBenchSpace = QStringLiteral("s-1");

} // namespace

// Seeds the repository, then measures three stages on the same panel. Their order matters, because
// each stage starts from the rows, caches and counts the one before it left behind.
int run(int argc, char **argv)
{
    // Offscreen is only the default, so a platform set by the caller wins. It has to be set before
    // QApplication is constructed, because that is when Qt picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SessionStack session;
    AuthProvider &auth = session.signedInAs(
        User(QStringLiteral("u-me"), QStringLiteral("me"), QStringLiteral("me@example.com"), true));
    ConversationStoreStack stack(session.bus, &auth);
    stack.repository->delayMs = 0;

    for (int i = 0; i < kConversations; ++i) {
        Conversation::Fields f;
        f.id = QStringLiteral("c-%1").arg(i);
        f.spaceId = kBenchSpace;
        f.name = QStringLiteral("Беседа %1").arg(i);
        f.isPublic = i % 3 != 0;
        f.unreadCount = i % 7;
        f.lastMessageIndex = 100;
        // Kept in step with unreadCount: for i = 10, 10 % 7 gives 3 unread, and the last read
        // index is 97 out of 100.
        f.lastReadIndex = 100 - i % 7;
        stack.repository->conversations.append(Conversation(f));
    }
    for (int i = 0; i < kDirectChats; ++i) {
        DirectChatCompanion::Fields c;
        c.id = QStringLiteral("u-%1").arg(i);
        c.nickname = QStringLiteral("user%1").arg(i);
        DirectChat::Fields f;
        f.id = QStringLiteral("d-%1").arg(i);
        f.spaceId = kBenchSpace;
        f.companion = DirectChatCompanion(c);
        f.unreadCount = i % 4;
        stack.repository->directChats.append(DirectChat(f));
    }
    QList<ThreadInfo> pinned;
    for (int i = 0; i < kPinnedThreads; ++i) {
        ThreadInfo::Fields f;
        f.threadId = QStringLiteral("t-%1").arg(i);
        f.title = QStringLiteral("Тред %1").arg(i);
        f.isPinned = true;
        f.parentConversationId = QStringLiteral("c-%1").arg(i % kConversations);
        pinned.append(ThreadInfo(f));
    }
    stack.repository->threadsByFilter.insert(QStringLiteral("pinned"), pinned);
    // The load is started here, before the panel exists, and the session's clock is moved on and
    // settled before any timer starts.
    auto load = startTask(stack.store->loadConversations(kBenchSpace));
    session.clock.advance(1000);
    session.clock.settle();

    // Declared before the panel that takes its dependencies from it, so it is destroyed after the
    // panel.
    ScreenHolders holders(session.bus);
    ConversationsPanel::Dependencies deps = holders.panel(*stack.store, *stack.messages, auth);
    QElapsedTimer timer;
    // Starts after the dependencies are put together, so the first figure covers the constructor,
    // layout, show, posted events and painting.
    timer.start();
    ConversationsPanel panel(std::move(deps), ConversationsPanel::Inputs {});
    panel.resize(ConversationsPanel::kWidth, 900);
    panel.show();
    QCoreApplication::processEvents();
    // The pixmap is thrown away; grab() is called because it renders the widget at once, which
    // puts the painting inside the measured time.
    panel.grab();
    print(QStringLiteral("first build and paint: %1 ms, %2 rows")
              .arg(elapsedMs(timer), 0, 'f', 2)
              .arg(panel.model()->rowCount()));

    timer.restart();
    stack.store->updateConversationLocally(QStringLiteral("c-10"), QStringLiteral("переименована"));
    QCoreApplication::processEvents();
    panel.grab();
    print(QStringLiteral("one change (rebuild and paint): %1 ms").arg(elapsedMs(timer), 0, 'f', 2));

    // The rebuild counter runs over the panel's whole life, so the burst is reported as a
    // difference. The model resets are printed as the running total.
    const int rebuildsBefore = panel.rebuilds();
    timer.restart();
    // Each conversation is hit twice, under different thread ids: c-3 gets x-3 at i = 3 and x-503
    // at i = 503, both with count 4. This loop does not process events between updates.
    for (int i = 0; i < kUpdates; ++i)
        stack.store->updateThreadUnreadTracking(
            QStringLiteral("c-%1").arg(i % kConversations), QStringLiteral("x-%1").arg(i), 1 + i % 5);
    QCoreApplication::processEvents();
    panel.grab();
    print(QStringLiteral("burst of %1 counter updates: %2 ms, %3 rebuild(s), %4 model reset(s) in all")
              .arg(kUpdates)
              .arg(elapsedMs(timer), 0, 'f', 2)
              .arg(panel.rebuilds() - rebuildsBefore)
              .arg(panel.model()->resets()));

    // ru_maxrss is a high-water mark for the whole process, seeding included. Linux reports it in
    // KiB, hence the single division by 1024.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    print(QStringLiteral("peak memory: %1 MiB").arg(double(usage.ru_maxrss) / 1024.0, 0, 'f', 1));
    return 0;
}

} // namespace side_panel_bench

QUORVELIN_BENCH(side_panel_bench)
