// Cost of the space switcher's menu with 200 spaces while activity counters
// keep changing: each rebuild of the open menu (entries and model, then the
// repaint of its visible rows), and a burst of summaries within one turn of
// the loop. Prints its numbers; it asserts nothing and is not part of the tests.

#include "bench_registry.h"
#include "bench_support.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/notification_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/events/space_events.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/load_space_activity_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "fake_connection_manager.h"
#include "fake_space_repository.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/spaces/space_selector.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace space_switcher_bench {

namespace {

using bench_support::print;

// Rounds number the sets of counters. The single rebuilds use 1 to 300, and the bursts carry on
// from 300, using 20 × 100 further sets.
constexpr int kSpaces = 200;
constexpr int kRebuilds = 300;
constexpr int kBursts = 20;
constexpr int kSummariesPerBurst = 100;

struct Stats
{
    double median;
    double p95;
    double max;
};

// Needs at least one value, since it indexes without a check. Sorts its own copy, so callers keep
// their order. For 300 samples the median is index 150 and p95 index 285; for the 20 bursts p95 is
// index 19, the last one, so it equals the maximum.
Stats stats(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values[values.size() / 2], values[values.size() * 95 / 100], values.back() };
}

QString describe(const Stats &s)
{
    return QStringLiteral("median %1 ms, p95 %2 ms, max %3 ms")
        .arg(s.median, 0, 'f', 3)
        .arg(s.p95, 0, 'f', 3)
        .arg(s.max, 0, 'f', 3);
}

// The ids s-0 to s-199 must match those made by summaries() and the muting loop, since the id is
// what ties counters and mutes to a space. Every third space has a description, 67 of the 200, so
// the entries are not all alike.
QList<Space> manySpaces()
{
    QList<Space> spaces;
    for (int i = 0; i < kSpaces; ++i) {
        Space::Fields fields;
        fields.spaceId = QStringLiteral("s-%1").arg(i);
        fields.name = QStringLiteral("Пространство %1").arg(i);
        if (i % 3 == 0)
            fields.description = QStringLiteral("Команда %1: обсуждения и релизы").arg(i);
        spaces.append(Space(fields));
    }
    return spaces;
}

// Every space's counters for round `round`: they differ from one round to the next.
QList<SpaceActivitySummary> summaries(int round)
{
    QList<SpaceActivitySummary> list;
    list.reserve(kSpaces);
    for (int i = 0; i < kSpaces; ++i) {
        // One round moves the seed by 13 modulo 160, so each space's value differs from the round
        // before. For i = 11 and round 2 it is (77 + 26) % 160 = 103, and the fields after the id
        // become 103, 0, 1, 1 and 4.
        const int seed = (i * 7 + round * 13) % 160;
        list.append(SpaceActivitySummary({ QStringLiteral("s-%1").arg(i), seed, seed % 5 == 0 ? 1 : 0, seed % 3,
            i % 11 == 0 ? 1 : 0, i % 11 == 0 ? seed % 9 : 0 }));
    }
    return list;
}

} // namespace

int run(int argc, char **argv)
{
    // Must come before QApplication, which chooses the platform plugin as it is constructed. A
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Set up before the bus and the providers, and before Clock::instance() is read for the image
    // cache. The printed times come from QElapsedTimer, which reads the system's own clock.
    ScopedVirtualClock time;

    EventBus bus;
    FakeConnectionManager supervisor;
    ServerEventRouter router;
    auto repository = std::make_shared<FakeSpaceRepository>();
    SpacesProvider spaces(&supervisor, std::make_shared<CreateSpaceUseCase>(repository), bus,
        std::make_shared<LoadSpacesUseCase>(repository), std::make_shared<InMemoryStorage>(), router);
    CrossSpaceActivityProvider activity(
        bus, std::make_shared<LoadSpaceActivityUseCase>(repository), [] { return true; });
    FakeWebSocketClient socket;
    auto notificationRepository
        = std::make_shared<NotificationRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    NotificationProvider notifications(bus,
        NotificationProvider::UseCases { std::make_shared<MuteUseCase>(notificationRepository),
            std::make_shared<UnmuteUseCase>(notificationRepository),
            std::make_shared<DeactivatePushEndpointUseCase>(notificationRepository) });
    NetworkImageCache images { Clock::instance(), NetworkImageCache::Options {} };
    auto users = std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    SpaceTagsProvider tags(std::make_shared<GetSpacePermissionsCatalogUseCase>(repository),
        std::make_shared<GetSpaceTagAssignmentsUseCase>(repository), std::make_shared<GetSpaceTagsUseCase>(repository),
        std::make_shared<GetUserSpaceTagsUseCase>(users), std::make_shared<ManageSpaceTagUseCase>(repository), router);

    // The counters are in place before the spaces are announced, so a load set off by that event
    // would already find round 0.
    repository->summaries = summaries(0);
    // The list enters through the bus; nothing here calls loadSpaces().
    bus.publish<SpacesLoadedEvent>(manySpaces());
    time.clock.advance(0);
    // Every tenth space muted.
    socket.connected = true;
    // Steps by ten, so s-0, s-10 and so on up to s-190 are muted: 20 of the 200.
    for (int i = 0; i < kSpaces; i += 10) {
        const QString id = QStringLiteral("s-%1").arg(i);
        // The answer is registered before the request is started, and its scope_id has to name the
        // same space as the muteSpace() call below.
        socket.reply(QStringLiteral("notify.mute.set"),
            FakeWebSocketClient::frame(QStringLiteral("notify.mute.set.response"),
                { { "mute", QJsonObject { { "scope", "SPACE" }, { "scope_id", id }, { "muted", true } } } }));
        auto muting = startTask(notifications.muteSpace(id, 0));
        time.clock.advance(0);
        Q_UNUSED(muting)
    }
    time.clock.advance(0);

    QWidget window;
    window.resize(300, 80);
    SpaceSelector::Dependencies deps {
        .spaces = spaces, .activity = activity, .notifications = notifications, .images = images, .tags = tags
    };
    // Owned by the window, which deletes it. The window is declared after the providers the
    // selector uses, so both widgets are gone before those are destroyed.
    auto *selector = new SpaceSelector(deps, &window);
    selector->setGeometry(0, 0, 280, SpaceSelector::kHeight);
    window.show();
    time.clock.advance(0);
    // The menu is opened once and stays open through both measurements, so the viewport pointer
    // taken below serves for all of them.
    selector->openMenu();
    time.clock.advance(0);
    QWidget *viewport = selector->menu()->view()->viewport();
    int muted = 0;
    // Counted by asking the provider, not derived from the loop above, so the printed header shows
    // how many mutes really took effect.
    for (const Space &space : spaces.spaces())
        muted += notifications.isMuted(space.spaceId()) ? 1 : 0;
    // The visible rows come from an integer division, so a partly shown row is not counted. The
    // arguments fill the placeholders by number, which is why the muted count comes last here
    // though it is printed second.
    print(QStringLiteral("Space switcher benchmark: %1 spaces (%5 muted), %2 menu rows, %3 visible (menu %4 px high)")
              .arg(spaces.spaces().size())
              .arg(selector->menu()->model()->rowCount())
              .arg(viewport->height() / SpaceSelectorMenu::kSpaceHeight)
              .arg(selector->menu()->height())
              .arg(muted));

    // 1. One summary at a time: the rebuild the notification causes, then the repaint.
    std::vector<double> rebuildMs;
    std::vector<double> paintMs;
    std::vector<double> entriesMs;
    // Starts at 1 because the repository was set up with round 0; every round then brings counters
    // that differ from those before it.
    for (int round = 1; round <= kRebuilds; ++round) {
        repository->summaries = summaries(round);
        // Called before the timer starts, so whatever the load does straight away is left out of
        // the rebuild figure. The handle is kept until the end of the round.
        auto load = activity.loadActivity();
        Q_UNUSED(load)
        const int before = selector->menuRebuilds();
        QElapsedTimer timer;
        timer.start();
        // Only the coalesced change (entries, model); the repaint it asks for comes next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        const double rebuild = timer.nsecsElapsed() / 1e6;
        timer.restart();
        // repaint() paints before it returns, whereas update() would only post a request and leave
        // the cost outside this timing.
        viewport->repaint();
        const double paint = timer.nsecsElapsed() / 1e6;
        // Exactly one rebuild is expected for each summary. Any other count is reported, but the
        // loop goes on and the sample is still recorded.
        if (selector->menuRebuilds() != before + 1)
            print(QStringLiteral("  round %1: %2 rebuilds").arg(round).arg(selector->menuRebuilds() - before));
        rebuildMs.push_back(rebuild);
        paintMs.push_back(paint);

        timer.restart();
        // A second, separate build of the entries, made only to be timed. The share printed as "of
        // which" is therefore taken from a repeat and not cut out of the rebuild measured above.
        const QList<SpaceMenuEntry> entries = selector->buildMenuEntries();
        entriesMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    print(QStringLiteral("  rebuild of the open menu (entries + model update): %1").arg(describe(stats(rebuildMs))));
    print(QStringLiteral("    (%1 rebuilds, each after one summary of all %2 spaces)").arg(kRebuilds).arg(kSpaces));
    print(QStringLiteral("    of which building the %1 entries:               %2")
              .arg(selector->menu()->model()->rowCount())
              .arg(describe(stats(entriesMs))));
    print(QStringLiteral("  repaint of the visible rows:                       %1").arg(describe(stats(paintMs))));

    // 2. Bursts: many summaries within one turn of the loop cause one rebuild.
    std::vector<double> burstMs;
    int rebuilds = 0;
    for (int burst = 0; burst < kBursts; ++burst) {
        // Taken anew for each burst, as menuRebuilds() keeps counting from the first part.
        const int before = selector->menuRebuilds();
        QElapsedTimer timer;
        timer.start();
        // No events are delivered between the summaries here, so the changes pile up until the
        // call after the loop. The timer is already running, so making the summaries and starting
        // the loads count towards the burst.
        for (int i = 0; i < kSummariesPerBurst; ++i) {
            // Rounds run from 300 to 2299. The last round of a burst is 100 after that of the
            // burst before, which moves each seed by 1300 % 160 = 20, so a burst always ends on
            // changed counters.
            repository->summaries = summaries(kRebuilds + burst * kSummariesPerBurst + i);
            auto load = activity.loadActivity();
            Q_UNUSED(load)
        }
        // Without arguments this delivers posted events of every type, unlike the first part,
        // which lets only MetaCall events through to keep painting apart. Here one figure covers
        // everything.
        QCoreApplication::sendPostedEvents();
        viewport->repaint();
        burstMs.push_back(timer.nsecsElapsed() / 1e6);
        rebuilds += selector->menuRebuilds() - before;
    }
    // Divided as a double so that a fraction shows: 20 rebuilds over 20 bursts print as 1.0, and
    // 30 would print as 1.5.
    print(QStringLiteral("  burst of %1 summaries in one turn: %2 rebuild(s) per burst; whole burst with repaint %3")
              .arg(kSummariesPerBurst)
              .arg(double(rebuilds) / kBursts, 0, 'f', 1)
              .arg(describe(stats(burstMs))));
    selector->menu()->hide();
    return 0;
}

} // namespace space_switcher_bench

QUORVELIN_BENCH(space_switcher_bench)
