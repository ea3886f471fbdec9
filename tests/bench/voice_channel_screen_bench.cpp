// Cost of the voice channel page at the roster limit of 200 participants:
// the first paint (building the page with its 200 tiles, laying it out and
// painting it once), the resident memory it adds, the frame time of
// scrolling the grid from top to bottom, and one join and one leave in the
// full room (rebuild and paint).
// Prints its numbers; it asserts nothing and is not part of the tests.

#include "../presentation/widgets/calls/call_page_holders.h"
#include "../presentation/widgets/calls/voice_hub_fixture.h"
#include "bench_registry.h"
#include "bench_support.h"
#include "conversation_store_stack.h"
#include "domain/use_cases/calls/rtc_use_cases.h"
#include "fake_session.h"
#include "presentation/providers/guest_invite_provider.h"
#include "presentation/providers/guest_lobby_provider.h"
#include "presentation/screens/calls/voice_channel_screen.h"
#include "task_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace voice_channel_screen_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;
using bench_support::rssMiB;

constexpr int kParticipants = 200;
constexpr int kScrollStep = 40;
const QString kRoom = QStringLiteral("room-voice-1");

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size()))));
}

QJsonObject joined(int i)
{
    return { { "type", "voice.joined" },
        { "payload",
            QJsonObject { { "room_id", kRoom }, { "user_id", QStringLiteral("u-%1").arg(i) },
                { "username", QStringLiteral("user%1").arg(i) },
                { "first_name", QStringLiteral("Участник %1").arg(i) } } } };
}

} // namespace

int run(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SessionStack session;
    session.signedInAs(User(QStringLiteral("u-me"), QStringLiteral("me"), QStringLiteral("me@example.com"), true));
    voice_test::VoiceHubStack calls(session.bus);
    calls.announceChannels(QStringLiteral("s1"), { voice_test::voiceChannel("voice-1", "Созвон") });
    session.clock.settle();
    auto join = startTask(calls.hub->joinVoiceChannelRoom(QStringLiteral("voice-1")));
    session.clock.advance(5000);
    // The own tile and 199 others.
    for (int i = 1; i < kParticipants; ++i)
        calls.router.dispatch(joined(i));
    session.clock.settle();
    QCoreApplication::processEvents();

    // An empty conversation store of its own: the page measured reads only the call.
    EventBus storeBus;
    ConversationStoreStack stack { storeBus };
    voice_test::CallPageHolders holders(session.bus);
    // No guest waits and no link is made.
    GuestLobbyProvider lobby { Clock::instance(), session.bus,
        GuestLobbyProvider::UseCases { std::make_shared<AdmitGuestUseCase>(calls.repository),
            std::make_shared<ListWaitingGuestsUseCase>(calls.repository),
            std::make_shared<RejectGuestUseCase>(calls.repository) },
        calls.sounds };
    GuestInviteProvider invites { session.bus,
        GuestInviteProvider::UseCases { std::make_shared<GenerateGuestInviteUseCase>(calls.repository),
            std::make_shared<ListGuestInvitesUseCase>(calls.repository),
            std::make_shared<RevokeGuestInviteUseCase>(calls.repository) } };
    VoiceChannelScreen::Dependencies deps { .rtc = *calls.hub,
        .conversations = *stack.store,
        .soundboard = holders.soundboard,
        .members = holders.members,
        .spaces = holders.spaces,
        .tags = holders.tags,
        .lobby = lobby,
        .invites = invites,
        .bus = session.bus,
        .serverEvents = calls.router,
        .images = holders.images,
        .sideChat = holders.sideChat(*calls.hub, *stack.store, stack) };
    const double rssBefore = rssMiB();
    QElapsedTimer timer;
    timer.start();
    auto *screen = new VoiceChannelScreen(QStringLiteral("voice-1"), deps);
    const double built = elapsedMs(timer);
    screen->resize(1280, 800);
    screen->show();
    QCoreApplication::processEvents();
    screen->repaint();
    const double firstPaint = elapsedMs(timer);
    const double rssAfter = rssMiB();
    print(QStringLiteral("Voice channel page with %1 tiles at 1280 x 800: first paint (build, layout, one full "
                         "paint) %2 ms, of which building %5 ms; resident memory %3 MiB, of which the page %4 MiB")
              .arg(screen->grid()->tiles().size())
              .arg(firstPaint, 0, 'f', 1)
              .arg(rssAfter, 0, 'f', 1)
              .arg(rssAfter - rssBefore, 0, 'f', 1)
              .arg(built, 0, 'f', 1));

    // Scrolling the grid through, one step and one paint per frame.
    auto *scroll = screen->grid()->findChild<QScrollArea *>();
    QScrollBar *bar = scroll ? scroll->verticalScrollBar() : nullptr;
    QList<double> frameMs;
    if (bar) {
        for (int y = 0; y <= bar->maximum(); y += kScrollStep) {
            QElapsedTimer frame;
            frame.start();
            bar->setValue(y);
            scroll->viewport()->repaint();
            frameMs << elapsedMs(frame);
        }
    }
    print(QStringLiteral("  scrolling %1 px in %2 px steps: frame median %3 ms, p95 %4 ms, max %5 ms")
              .arg(bar ? bar->maximum() : 0)
              .arg(kScrollStep)
              .arg(percentile(frameMs, 0.5), 0, 'f', 2)
              .arg(percentile(frameMs, 0.95), 0, 'f', 2)
              .arg(percentile(frameMs, 1.0), 0, 'f', 2));

    // One more joins and one leaves: each a single rebuild of the page.
    const int rebuildsBefore = screen->rebuilds();
    QList<double> changeMs;
    for (const QJsonObject &change :
        { joined(kParticipants),
            QJsonObject { { "type", "voice.left" },
                { "payload", QJsonObject { { "room_id", kRoom }, { "user_id", QStringLiteral("u-1") } } } } }) {
        QElapsedTimer step;
        step.start();
        calls.router.dispatch(change);
        QCoreApplication::processEvents();
        screen->repaint();
        changeMs << elapsedMs(step);
    }
    print(QStringLiteral("  a join then a leave in the full room: %1 ms and %2 ms (rebuild and paint), "
                         "%3 rebuilds")
              .arg(changeMs.value(0), 0, 'f', 1)
              .arg(changeMs.value(1), 0, 'f', 1)
              .arg(screen->rebuilds() - rebuildsBefore));
    delete screen;
    return 0;
}

} // namespace voice_channel_screen_bench

QUORVELIN_BENCH(voice_channel_screen_bench)
