// The notifications area under load: a reconnect that asks again for 5,000
// tracked presences (50 requests of 100); 1,000 message pushes in one
// second over 50 conversations, 10 of them muted, shown through a
// notification server of our own on a private bus; and the launcher badge of
// 500 spaces under 2,000 server events. Prints its numbers; it asserts
// nothing and is not part of the tests.

#include "bench_registry.h"
#include "bench_support.h"
#include "core/events/connection_events.h"
#include "data/realtime/message_event_rows.h"
#include "data/realtime/notification_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/notification_repository_impl.h"
#include "data/repositories/presence_repository_impl.h"
#include "data/repositories/space_activity_repository_impl.h"
#include "data/services/local_notification_plugin.h"
#include "data/services/push_notification_handler.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/spaces/load_space_activity_use_case.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/services/badge_coordinator.h"

#include "fake_app_badge_service.h"
#include "fake_notification_server.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "private_dbus.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

namespace notifications_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;

// Has to be a multiple of kPerRequest. The loops that build presence batches run i from start to
// start + kPerRequest without clamping to the end, so 5,000 and 100 give 50 full batches, while
// 5,050 would make ids.at(i) read past the last id.
constexpr int kTracked = 5000;
constexpr int kPerRequest = 100;
constexpr int kPushes = 1000;
constexpr int kConversations = 50;
// The muted ones are c-0 to c-9 of c-0 to c-49. Pushes go round the conversations by i % 50, so
// each conversation gets 1000 / 50 = 20 of them and 200 pushes land in muted ones.
constexpr int kMuted = 10;
constexpr qint64 kReplyMs = 10;
constexpr int kSpaces = 500;
constexpr int kRawEvents = 2000;
constexpr int kMutedSpaces = 50;
constexpr int kQuietSpaces = 50;
constexpr int kRecalculations = 1000;
constexpr qint64 kSummaryReplyMs = 20;

// Size of the compact JSON in UTF-8 bytes, so a Cyrillic letter counts as two. The framing the
// socket would add is not in it.
qint64 bytesOf(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).size();
}

// The presence reconnect: how long, how many bytes, the longest stretch the
// event loop was busy between two steps of virtual time.
void presenceReconnect(ScopedVirtualClock &time)
{
    // Runs two rounds over the same ids: an untimed first fetch that makes the provider track
    // them, then the timed reconnect. The time figures are real milliseconds spent while virtual
    // time is stepped by hand, so the waits for answers cost nothing in them.
    EventBus bus;
    FakeWebSocketClient socket;
    socket.connected = true;
    auto repository = std::make_shared<PresenceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    PresenceProvider presence(Clock::instance(), bus, std::make_shared<GetMultiplePresencesUseCase>(repository));
    QStringList ids;
    for (int i = 0; i < kTracked; ++i)
        ids << QStringLiteral("u-%1").arg(i);
    // Sets up one round of answers: the first batch holds u-0 to u-99, the last u-4900 to u-4999,
    // with every third user online. It is called before each round, so the answers are in place
    // when the first request goes out.
    const auto queueReplies = [&] {
        for (int start = 0; start < kTracked; start += kPerRequest) {
            QJsonArray batch;
            for (int i = start; i < start + kPerRequest; ++i)
                batch.append(QJsonObject {
                    { "user_id", ids.at(i) }, { "online", i % 3 == 0 }, { "last_seen", "2026-12-14T09:05:00Z" } });
            // Each answer comes 10 ms after its request, so each is handled in a turn of its own.
            socket.reply(QStringLiteral("presence.get_multiple"),
                FakeWebSocketClient::frame(
                    QStringLiteral("presence.get_multiple.response"), { { "presences", batch } }, kReplyMs));
        }
    };
    queueReplies();
    // Started and not awaited, because the answers come only as the loop below moves the virtual
    // clock. That loop has no limit: a fetch that never finishes would hang the bench here.
    auto first = startTask(presence.fetchPresences(ids));
    while (!first.done())
        time.clock.advance(kReplyMs);
    // Forgets the requests of the first fetch, so the count and the bytes sent below belong to the
    // reconnect alone.
    socket.requests.clear();

    // Done before the timers start, so building the JSON of 5,000 presences is not charged to the
    // client.
    queueReplies();
    QElapsedTimer wall;
    wall.start();
    double longest = 0;
    QElapsedTimer step;
    step.start();
    // fetchPresences is not called a second time: the requests counted below are what the provider
    // sends by itself on this event.
    bus.publish<WebSocketConnectedEvent>(true);
    time.clock.settle();
    // The first step covers the publishing and all that runs before virtual time moves, since the
    // step timer was started ahead of the event.
    longest = std::max(longest, elapsedMs(step));
    int guard = 0;
    // The last id stands for the whole round, as it sits in the last batch. The guard ends the
    // loop after 100,000 steps of 5 ms, which is 500 seconds of virtual time, if that id never
    // becomes known.
    while (presence.getPresence(ids.last()) == std::nullopt && guard++ < 100000) {
        step.restart();
        // Half the reply delay: answers 10 ms apart fall into different 5 ms steps, so the longest
        // step shows the handling of one answer and not of several added up.
        time.clock.advance(kReplyMs / 2);
        longest = std::max(longest, elapsedMs(step));
    }
    // Read before the counting below, which serialises every request and answer again and would
    // otherwise inflate the figure.
    const double total = elapsedMs(wall);
    qint64 sent = 0;
    int requests = 0;
    for (const auto &request : socket.requests) {
        if (request.type != QLatin1String("presence.get_multiple"))
            continue;
        ++requests;
        sent += bytesOf({ { "type", request.type }, { "payload", request.payload.value_or(QJsonObject()) } });
    }
    // Worked out from rebuilt batches and not from what the socket delivered, counting each batch
    // once. The fields here must stay the same as those in queueReplies, or the printed size no
    // longer matches the answers.
    qint64 received = 0;
    for (int start = 0; start < kTracked; start += kPerRequest) {
        QJsonArray batch;
        for (int i = start; i < start + kPerRequest; ++i)
            batch.append(QJsonObject {
                { "user_id", ids.at(i) }, { "online", i % 3 == 0 }, { "last_seen", "2026-12-14T09:05:00Z" } });
        received += bytesOf(
            { { "type", "presence.get_multiple.response" }, { "payload", QJsonObject { { "presences", batch } } } });
    }
    int known = 0;
    for (const QString &id : std::as_const(ids))
        known += presence.getPresence(id).has_value() ? 1 : 0;
    print(QStringLiteral("presence reconnect, %1 tracked ids: %2 requests, %3 known after, wall %4 ms (CPU of the "
                         "client on virtual time), sent %5 KiB, received %6 KiB, longest loop stall %7 ms (budget 16)")
              .arg(kTracked)
              .arg(requests)
              .arg(known)
              .arg(total, 0, 'f', 1)
              .arg(double(sent) / 1024.0, 0, 'f', 1)
              .arg(double(received) / 1024.0, 0, 'f', 1)
              .arg(longest, 0, 'f', 2));
}

// 1,000 pushes over 50 conversations: the filter's cost and the Notify calls.
void messagePushes()
{
    // Declared first so that it is destroyed last: the server and the plugin below hold
    // connections to this bus.
    PrivateDBus dbus;
    if (!dbus.isRunning()) {
        print(QStringLiteral("message pushes: no private bus (dbus-daemon missing)"));
        return;
    }
    FakeNotificationServer server { dbus.connect() };
    EventBus bus;
    FakeWebSocketClient socket;
    socket.connected = true;
    auto repository = std::make_shared<NotificationRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    auto plugin = std::make_shared<LocalNotificationPlugin>(dbus.connect());
    auto handler = std::make_shared<PushNotificationHandler>(bus, plugin);
    // A fixed answer, so the result does not depend on whether some window of the application has
    // the focus.
    handler->setWindowActiveCheck([] { return false; });
    runTask(initLocalNotifications(plugin, [](const LocalNotificationResponse &) {}));
    // The provider gets a raw pointer to the handler, so the handler must outlive it; the order of
    // declaration sees to that.
    NotificationProvider provider(bus,
        NotificationProvider::UseCases { std::make_shared<MuteUseCase>(repository),
            std::make_shared<UnmuteUseCase>(repository), std::make_shared<DeactivatePushEndpointUseCase>(repository) },
        NotificationProvider::Links { nullptr, nullptr, handler.get() });
    for (int i = 0; i < kMuted; ++i) {
        const QString id = QStringLiteral("c-%1").arg(i);
        // The answer must be queued before the mute call that asks for it. It carries no delay, so
        // no clock has to be advanced for the call to finish.
        socket.reply(QStringLiteral("notify.mute.set"),
            FakeWebSocketClient::frame(QStringLiteral("notify.mute.set.response"),
                { { "mute", QJsonObject { { "scope", "CONVERSATION" }, { "scope_id", id }, { "muted", true } } } }));
        runNow(provider.muteConversation(id, 0, false));
    }

    // Times the filter alone, with no notification sent. Every seventh push is a mention; as 7 and
    // 50 share no factor, mentions fall on all conversations, muted and loud.
    QElapsedTimer filter;
    filter.start();
    int quiet = 0;
    for (int i = 0; i < kPushes; ++i)
        quiet += provider.shouldSuppressInApp(QStringLiteral("c-%1").arg(i % kConversations), i % 7 == 0) ? 1 : 0;
    const double filterMs = elapsedMs(filter);

    // This timer is read twice: after the loop for the cost of the handler calls, and after the
    // wait for the moment the newest notifications have arrived over the bus.
    QElapsedTimer handling;
    handling.start();
    for (int i = 0; i < kPushes; ++i) {
        const QString conversation = QStringLiteral("c-%1").arg(i % kConversations);
        handler->handlePushMessage({ { "conversation_id", conversation }, { "space_id", "s-1" }, { "title", "Борис" },
            { "body", QStringLiteral("Сообщение %1").arg(i) }, { "message_id", QStringLiteral("m-%1").arg(i) },
            { "mention", i % 7 == 0 ? "true" : "false" } });
    }
    const double handlingMs = elapsedMs(handling);
    // A burst keeps one notification per conversation: wait until each loud
    // conversation shows its newest message.
    QSet<QString> bodies;
    {
        // Later pushes overwrite earlier ones, so the last push that is not suppressed remains.
        // For c-12 the pushes are 12, 62 and so on up to 962; if none is suppressed, the body
        // expected is the one numbered 962.
        QHash<QString, QString> newest;
        for (int i = 0; i < kPushes; ++i) {
            const QString conversation = QStringLiteral("c-%1").arg(i % kConversations);
            if (!provider.shouldSuppressInApp(conversation, i % 7 == 0))
                newest.insert(conversation, QStringLiteral("Сообщение %1").arg(i));
        }
        for (const QString &body : std::as_const(newest))
            bodies.insert(body);
    }
    // Each body carries its push number, so no two conversations expect the same text and the
    // number of matches can be compared with the size of the set.
    const auto allNewestShown = [&] {
        qsizetype found = 0;
        for (const auto &shown : server.shown)
            found += bodies.contains(shown.body) ? 1 : 0;
        return found == bodies.size();
    };
    // The outcome of the wait is not looked at. If it gives up, the line below is still printed,
    // with the time waited as the delivery time.
    waitUntil(allNewestShown, 20000);
    const double deliveredMs = elapsedMs(handling);
    // A notification that replaces another keeps its id, so the size of server.shown counts Notify
    // calls while the distinct ids count notifications on screen.
    QSet<uint> distinct;
    for (const auto &shown : server.shown)
        distinct.insert(shown.id);
    print(QStringLiteral(
        "message pushes: %1 over %2 conversations (%3 muted): %4 kept quiet, %5 Notify calls, %6 "
        "notifications on screen; filter %7 µs per push, handling %8 µs per push, the newest of each shown after "
        "%9 ms")
              .arg(kPushes)
              .arg(kConversations)
              .arg(kMuted)
              .arg(quiet)
              .arg(server.shown.size())
              .arg(distinct.size())
              .arg(filterMs * 1000.0 / kPushes, 0, 'f', 2)
              .arg(handlingMs * 1000.0 / kPushes, 0, 'f', 1)
              .arg(deliveredMs, 0, 'f', 0));
}

// 500 spaces under 2,000 server events: how many summary loads the debounce
// lets through, and what each recount of the badge costs. The events come
// once as one burst and once as 40 bursts of 50, a second apart.
void badgeUnderEvents(ScopedVirtualClock &time)
{
    EventBus bus;
    FakeWebSocketClient socket;
    socket.connected = true;
    ServerEventRouter router;
    addMessageEventRows(router);
    addNotificationEventRows(router);
    router.attach(&socket);
    // Fixed counts for each space: the unread ones add up to 1,990 (55 rounds of 0 to 8, then 0 to
    // 4) and the mentions to 499, before any mute is applied.
    QJsonArray spaces;
    for (int i = 0; i < kSpaces; ++i)
        spaces.append(QJsonObject { { "space_id", QStringLiteral("s-%1").arg(i) }, { "unread_count", i % 9 },
            { "mention_count", i % 3 }, { "attention_count", 0 }, { "active_voice_channels", 0 },
            { "active_voice_participants", 0 } });
    const QJsonObject summaryPayload { { "spaces", spaces } };
    // Registered once for all the loads of this function. The answer does not grow with the
    // messages pushed later, so loads differ in cost only and not in their numbers.
    socket.reply(QStringLiteral("space.activity_summary"),
        FakeWebSocketClient::frame(QStringLiteral("space.activity_summary.response"), summaryPayload, kSummaryReplyMs));
    auto activityRepository
        = std::make_shared<SpaceActivityRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    CrossSpaceActivityProvider activity(
        bus, std::make_shared<LoadSpaceActivityUseCase>(activityRepository), [] { return true; });
    auto repository = std::make_shared<NotificationRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    // Unlike the provider in messagePushes, this one is linked to the router, because its mutes
    // and settings arrive as pushed server events.
    NotificationProvider notifications(bus,
        NotificationProvider::UseCases { std::make_shared<MuteUseCase>(repository),
            std::make_shared<UnmuteUseCase>(repository), std::make_shared<DeactivatePushEndpointUseCase>(repository),
            std::make_shared<GetNotificationSettingsUseCase>(repository) },
        NotificationProvider::Links { &router, nullptr, nullptr });
    auto host = std::make_shared<FakeAppBadgeService>();
    BadgeCoordinator badge(
        std::make_shared<InMemoryStorage>(), host, BadgeCoordinatorInputs { bus, router, activity, notifications });
    // Some spaces muted, some set to notify about nothing: the recount looks
    // each of them up.
    for (int i = 0; i < kMutedSpaces; ++i) {
        // Muted are s-0, s-7 and so on to s-343. The quiet spaces below are shifted by 3, s-3 to
        // s-346, so the two groups never share a space and both stay under kSpaces.
        const QString id = QStringLiteral("s-%1").arg(i * 7);
        socket.pushFrame({ { "type", "notify.mute.updated" },
            { "payload",
                QJsonObject { { "scope", "SPACE" }, { "scope_id", id }, { "muted", true },
                    { "mute", QJsonObject { { "scope", "SPACE" }, { "scope_id", id }, { "muted", true } } } } } });
    }
    for (int i = 0; i < kQuietSpaces; ++i)
        socket.pushFrame({ { "type", "notify.settings.updated" },
            { "payload",
                QJsonObject { { "scope", "SPACE" }, { "space_id", QStringLiteral("s-%1").arg(i * 7 + 3) },
                    { "scope_id", "" }, { "settings", QJsonObject { { "effective_level", "NOTHING" } } } } } });
    // Lets the set-up events be handled before the first baseline is taken, so they do not count
    // as recounts of a pattern.
    time.clock.settle();

    // Runs on across both patterns: the second one sends m-2000 to m-3999, so its messages are new
    // and not repeats of the first.
    int eventNumber = 0;
    const auto rawEvent = [&] {
        const int n = eventNumber++;
        const QString space = QStringLiteral("s-%1").arg(n % kSpaces);
        // kSpaces * 4 keeps each conversation in one space: events 1234 and 3234 both give c-1234
        // in s-234. A modulus that is not a multiple of kSpaces would move conversations between
        // spaces.
        const QString conversation = QStringLiteral("c-%1").arg(n % (kSpaces * 4));
        socket.pushFrame({ { "type", "message.new" },
            { "payload",
                QJsonObject { { "conversation_id", conversation }, { "space_id", space }, { "msg_index", n },
                    { "message",
                        QJsonObject { { "id", QStringLiteral("m-%1").arg(n) }, { "conversation_id", conversation },
                            { "author_id", "u-2" }, { "content", QStringLiteral("Сообщение %1").arg(n) },
                            { "created_at", "2026-12-14T09:05:00Z" } } } } } });
    };
    // Without this, a load still pending at the end of one pattern would be counted in the next.
    const auto drain = [&] {
        // Past the debounce and the reply, and past any follow-up load.
        for (int i = 0; i < 4; ++i)
            time.clock.advance(CrossSpaceActivityProvider::debounceMs + kSummaryReplyMs);
    };
    struct Pattern
    {
        QString name;
        // Should divide kRawEvents evenly: 2000 / 40 gives 50 per burst, but 3 bursts would push
        // only 1,998 events while the output and the cost per event still use 2,000.
        int bursts;
    };
    for (const Pattern &pattern :
        { Pattern { QStringLiteral("one burst"), 1 }, Pattern { QStringLiteral("40 bursts of 50, 1 s apart"), 40 } }) {
        // The socket and the badge host count over the whole function, so each pattern reports the
        // difference from these two baselines.
        const int loadsBefore = socket.sendCount(QStringLiteral("space.activity_summary"));
        const size_t recountsBefore = host->counts.size();
        QElapsedTimer wall;
        wall.start();
        const int perBurst = kRawEvents / pattern.bursts;
        for (int burst = 0; burst < pattern.bursts; ++burst) {
            for (int i = 0; i < perBurst; ++i)
                rawEvent();
            time.clock.settle();
            // One second of virtual time, which sets the bursts apart for the debounce without
            // adding a real wait to the measured time.
            time.clock.advance(1000);
        }
        drain();
        const double totalMs = elapsedMs(wall);
        print(QStringLiteral("badge, %1 spaces under %2 message.new (%3): %4 summary loads, %5 recounts, badge %6, "
                             "client CPU %7 ms (%8 µs per event)")
                  .arg(kSpaces)
                  .arg(kRawEvents)
                  .arg(pattern.name)
                  .arg(socket.sendCount(QStringLiteral("space.activity_summary")) - loadsBefore)
                  .arg(host->counts.size() - recountsBefore)
                  .arg(host->counts.empty() ? -1 : host->counts.back())
                  .arg(totalMs, 0, 'f', 1)
                  .arg(totalMs * 1000.0 / kRawEvents, 0, 'f', 1));
    }

    // One summary load alone: the request, 500 summaries parsed, the recount.
    QElapsedTimer load;
    load.start();
    auto loading = startTask(activity.loadActivity());
    while (!loading.done())
        time.clock.advance(kSummaryReplyMs);
    // Kept inside the timing so that work queued by the finished load, such as the recount, is
    // part of the figure.
    time.clock.settle();
    const double loadMs = elapsedMs(load);

    QElapsedTimer recount;
    recount.start();
    for (int i = 0; i < kRecalculations; ++i)
        badge.recalculateAppBadge();
    // Runs whatever the calls above left queued before the timer is read; the total is then spread
    // over kRecalculations.
    time.clock.settle();
    const double recountMs = elapsedMs(recount);
    print(QStringLiteral("badge recount over %1 spaces (%2 muted, %3 at nothing): %4 µs each; one summary load with "
                         "its recount %5 ms")
              .arg(kSpaces)
              .arg(kMutedSpaces)
              .arg(kQuietSpaces)
              .arg(recountMs * 1000.0 / kRecalculations, 0, 'f', 1)
              .arg(loadMs, 0, 'f', 2));
}

} // namespace

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    {
        // Each part has a virtual clock of its own, gone at the end of its block, so timers and
        // elapsed time do not carry over from one to the next.
        ScopedVirtualClock time;
        presenceReconnect(time);
    }
    {
        ScopedVirtualClock time;
        badgeUnderEvents(time);
    }
    // Outside any virtual clock, because notifications cross a real bus to the server and
    // waitUntil has to wait for them in real time.
    messagePushes();
    return 0;
}

} // namespace notifications_bench

QUORVELIN_BENCH(notifications_bench)
