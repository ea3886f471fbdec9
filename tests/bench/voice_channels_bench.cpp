// Cost of the side panel's voice channels: 100 channels, then a burst of
// 1,000 "voice.presence_updated" frames through the router, the call state
// hub and the conversation store in one turn of the loop; the rebuilds it
// causes, the time per rebuild, and the peak memory.
// Prints its numbers; it asserts nothing and is not part of the tests.

#include "../presentation/widgets/calls/voice_hub_fixture.h"
#include "bench_registry.h"
#include "bench_support.h"
#include "conversation_store_stack.h"
#include "fake_session.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "screen_holders.h"
#include "task_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>

#include <sys/resource.h>

namespace voice_channels_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;

// The burst takes the frame index modulo this count, so 1,000 frames over 100 channels reach each
// channel ten times.
constexpr int kChannels = 100;
constexpr int kFrames = 1000;
const QString kBenchSpace = QStringLiteral("s-1");

// Builds the frame from i alone, so every run sends the same sequence. Frame 205 goes to v-5 with
// 1 + 205 % 9 = 8 participants and 1 + 205 % 3 = 2 previewed users. Since 100 % 9 is 1, the next
// frame for a channel always carries a different count: frame 5 says 6 and frame 105 says 7, so no
// frame of the burst repeats its channel's previous state.
QJsonObject presenceFrame(int i)
{
    QJsonArray preview;
    for (int p = 0; p < 1 + i % 3; ++p)
        preview.append(QJsonObject { { "user_id", QStringLiteral("u-%1").arg(p) },
            { "username", QStringLiteral("user%1").arg(p) }, { "first_name", QStringLiteral("Имя %1").arg(p) } });
    const QJsonObject payload { { "conversation_id", QStringLiteral("v-%1").arg(i % kChannels) },
        { "room_id", QStringLiteral("r-%1").arg(i % kChannels) }, { "participants_count", 1 + i % 9 },
        { "speakers_count", 0 }, { "screen_shares_count", 0 }, { "preview", preview } };
    return { { "type", "voice.presence_updated" }, { "payload", payload } };
}

} // namespace

int run(int argc, char **argv)
{
    // Has to come before QApplication, whose constructor picks the platform plugin. A value
    // already set is kept, so the bench can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SessionStack session;
    AuthProvider &auth = session.signedInAs(
        User(QStringLiteral("u-me"), QStringLiteral("me"), QStringLiteral("me@example.com"), true));
    ConversationStoreStack stack(session.bus, &auth);
    stack.repository->delayMs = 0;
    for (int i = 0; i < kChannels; ++i) {
        Conversation::Fields f;
        f.id = QStringLiteral("v-%1").arg(i);
        f.spaceId = kBenchSpace;
        f.name = QStringLiteral("Канал %1").arg(i);
        f.type = ConversationType::voice;
        f.isPublic = true;
        f.voiceRuntime = VoiceRuntime();
        stack.repository->conversations.append(Conversation(f));
    }
    // One chat, so the list shows rather than its empty state.
    Conversation::Fields chat;
    chat.id = QStringLiteral("c-0");
    chat.spaceId = kBenchSpace;
    chat.name = QStringLiteral("Беседа");
    stack.repository->conversations.append(Conversation(chat));
    voice_test::VoiceHubStack calls(session.bus);
    // The load runs while the clock is advanced below, and the panel is made only after that, so
    // its first build is timed on a filled store.
    auto load = startTask(stack.store->loadConversations(kBenchSpace));
    session.clock.advance(1000);
    session.clock.settle();

    ScreenHolders holders(session.bus);
    // Set before panel() assembles the dependencies from the holders.
    holders.rtc = calls.hub.get();
    ConversationsPanel::Dependencies deps = holders.panel(*stack.store, *stack.messages, auth);
    QElapsedTimer timer;
    timer.start();
    ConversationsPanel panel(std::move(deps), ConversationsPanel::Inputs {});
    panel.resize(ConversationsPanel::kWidth, 900);
    panel.show();
    QCoreApplication::processEvents();
    session.clock.settle();
    // Grabbing renders the widget at once, even offscreen. The picture is dropped; only the
    // painting time matters.
    panel.grab();
    print(QStringLiteral("first build and paint: %1 ms, %2 rows")
              .arg(elapsedMs(timer), 0, 'f', 2)
              .arg(panel.model()->rowCount()));

    // One frame: one rebuild and its paint.
    int rebuildsBefore = panel.rebuilds();
    // The fixtures and the first build stay out of this figure, which runs from the dispatch to
    // the end of the paint.
    timer.restart();
    calls.router.dispatch(presenceFrame(0));
    QCoreApplication::processEvents();
    session.clock.settle();
    panel.grab();
    print(QStringLiteral("one presence frame (rebuild and paint): %1 ms, %2 rebuild(s)")
              .arg(elapsedMs(timer), 0, 'f', 2)
              .arg(panel.rebuilds() - rebuildsBefore));

    rebuildsBefore = panel.rebuilds();
    timer.restart();
    // The event loop does not run between dispatches, so rebuilds that are queued rather than done
    // at once can merge into fewer.
    for (int i = 0; i < kFrames; ++i)
        calls.router.dispatch(presenceFrame(i));
    const double dispatched = elapsedMs(timer);
    QCoreApplication::processEvents();
    session.clock.settle();
    // The time from the last dispatch to the settled loop, without the paint below. With 20 ms
    // dispatched and 30 ms on the timer it is 10 ms, or 5 ms each for two rebuilds.
    const double rebuilt = elapsedMs(timer) - dispatched;
    panel.grab();
    const int rebuilds = panel.rebuilds() - rebuildsBefore;
    // The total is read after the grab, so it exceeds routing plus rebuilding by the paint. The
    // resets are counted over the panel's whole life, unlike the rebuilds, which are the burst's
    // own.
    print(QStringLiteral("burst of %1 presence frames in one turn: %2 ms in all (%3 ms routing and applying), "
                         "%4 rebuild(s), %5 ms per rebuild, %6 model reset(s) in all")
              .arg(kFrames)
              .arg(elapsedMs(timer), 0, 'f', 2)
              .arg(dispatched, 0, 'f', 2)
              .arg(rebuilds)
              .arg(rebuilds > 0 ? rebuilt / rebuilds : 0.0, 0, 'f', 2)
              .arg(panel.model()->resets()));

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 204,800 prints as 200.0 MiB. It is the peak of the whole
    // process, fixtures included.
    print(QStringLiteral("peak memory: %1 MiB").arg(double(usage.ru_maxrss) / 1024.0, 0, 'f', 1));
    return 0;
}

} // namespace voice_channels_bench

QUORVELIN_BENCH(voice_channels_bench)
