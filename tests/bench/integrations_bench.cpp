// The integration holders and lists at scale: 500 incoming and 500 outgoing
// webhooks and 200 bots decoded and sorted as the lists show them; the same
// records arriving as creation events through a real router; the three tabs
// built with their cards; then 1,000 update events, each followed by the sort
// and by the rebuild of its shown tab (the list sorted again, the changed
// card made anew, the cards near the view placed and painted), against a
// 16 ms frame; and a 50-row delivery log of each kind. Prints wall times; asserts nothing and is not part of the tests.

#include "bench_registry.h"
#include "bench_support.h"
#include "core/events/event_bus.h"
#include "data/realtime/server_event_router.h"
#include "presentation/screens/integrations/integration_list_views.h"

#include "fake_web_socket_client.h"
#include "integration_holder_stack.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <vector>

namespace integrations_bench {

namespace {

using bench_support::print;

constexpr int kIncoming = 500;
// Must not be smaller than kIncoming: the update events pick their index below kIncoming for both
// kinds, and a smaller value here would send updates for outgoing webhooks that were never
// created.
constexpr int kOutgoing = 500;
constexpr int kBots = 200;
// Even and odd events alternate between the kinds, so 500 go to incoming and 500 to outgoing
// webhooks.
constexpr int kEvents = 1000;
constexpr int kLogRows = 50;
// Only printed beside the worst cases for comparison; no result is tested against it.
constexpr double kFrameMs = 16.0;

const QString kSpace = QStringLiteral("s-1");

// Every seventh webhook is inactive, 72 of the 500, and the channels repeat after 40, so the cards
// show a mix of states.
QJsonObject incomingJson(int i, const QString &name)
{
    return { { "id", QStringLiteral("w%1").arg(i) }, { "space_id", kSpace }, { "name", name },
        { "channel_id", QStringLiteral("c%1").arg(i % 40) }, { "is_active", i % 7 != 0 }, { "icon_emoji", "🚀" },
        { "created_at", "2026-12-14T10:15:30Z" }, { "last_delivery_at", "2026-12-15T10:15:30Z" } };
}

// Every fifth webhook is inactive, 100 of the 500, and each has its own host in the address.
QJsonObject outgoingJson(int i, const QString &name)
{
    return { { "id", QStringLiteral("o%1").arg(i) }, { "space_id", kSpace }, { "name", name },
        { "url", QStringLiteral("https://hooks%1.example.org/in").arg(i) }, { "is_active", i % 5 != 0 },
        { "event_types", QJsonArray { "message.created" } }, { "created_at", "2026-12-14T10:15:30Z" } };
}

QJsonObject botJson(int i, const QString &name)
{
    return { { "id", QStringLiteral("b%1").arg(i) }, { "space_id", kSpace }, { "name", name },
        { "display_name", QStringLiteral("Бот %1").arg(i) }, { "created_at", "2026-12-14T10:15:30Z" } };
}

// Scatters the names so the sorts get unordered input: 0, 1 and 2 give the numbers 0000, 0919 and
// 0838. As 7919 shares no factor with 1000, the numbers are distinct for any 1,000 consecutive
// indexes. The padding to four digits makes text order match numeric order.
QString nameOf(int i)
{
    return QStringLiteral("Интеграция %1").arg((i * 7919) % 1000, 4, 10, QLatin1Char('0'));
}

// Builds the envelope the router receives. Incoming and outgoing records both travel under the key
// "webhook", so only the type tells them apart.
QJsonObject frame(const QString &type, const QString &key, const QJsonObject &record)
{
    return { { "type", type }, { "payload", QJsonObject { { "space_id", kSpace }, { key, record } } } };
}

// Works from nanoseconds because elapsed() counts whole milliseconds, too coarse for steps that
// are printed to two or three decimals.
double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    print(QStringLiteral("Integrations benchmark (%1 incoming, %2 outgoing webhooks, %3 bots)")
              .arg(kIncoming)
              .arg(kOutgoing)
              .arg(kBots));

    // 1. A list reply decoded and sorted once, as the tabs show it.
    QJsonArray incoming, outgoing, bots;
    // The JSON is built before the timer starts, so only decoding and sorting are measured. The
    // same arrays feed the creation events in step 2.
    for (int i = 0; i < kIncoming; ++i)
        incoming.append(incomingJson(i, nameOf(i)));
    for (int i = 0; i < kOutgoing; ++i)
        outgoing.append(outgoingJson(i, nameOf(i)));
    for (int i = 0; i < kBots; ++i)
        bots.append(botJson(i, nameOf(i)));
    QElapsedTimer timer;
    timer.start();
    QList<Webhook> hooks;
    // std::as_const selects the const iterators, so walking the array cannot detach it inside the
    // timed section.
    for (const QJsonValue &v : std::as_const(incoming))
        hooks.append(Webhook::fromJson(v.toObject()));
    const double decodeIncomingMs = msSince(timer);
    timer.restart();
    const QList<Webhook> sortedHooks = sortedWebhooks(hooks);
    const double sortIncomingMs = msSince(timer);
    timer.restart();
    QList<OutgoingWebhook> outs;
    for (const QJsonValue &v : std::as_const(outgoing))
        outs.append(OutgoingWebhook::fromJson(v.toObject()));
    const double decodeOutgoingMs = msSince(timer);
    timer.restart();
    const QList<OutgoingWebhook> sortedOuts = sortedOutgoingWebhooks(outs);
    const double sortOutgoingMs = msSince(timer);
    timer.restart();
    QList<BotAccount> botList;
    for (const QJsonValue &v : std::as_const(bots))
        botList.append(BotAccount::fromJson(v.toObject()));
    const double decodeBotsMs = msSince(timer);
    print(QStringLiteral("1. list build: incoming decode %1 ms + sort %2 ms; outgoing decode %3 ms + sort %4 ms; "
                         "bots decode %5 ms (%6, %7, %8 rows)")
              .arg(decodeIncomingMs, 0, 'f', 2)
              .arg(sortIncomingMs, 0, 'f', 2)
              .arg(decodeOutgoingMs, 0, 'f', 2)
              .arg(sortOutgoingMs, 0, 'f', 2)
              .arg(decodeBotsMs, 0, 'f', 2)
              .arg(sortedHooks.size())
              .arg(sortedOuts.size())
              .arg(botList.size()));

    // 2. The holders, pointed at the space (empty lists), fill from creation
    // events through the router.
    ServerEventRouter router;
    FakeWebSocketClient socket;
    socket.connected = true;
    // The replies are registered before the loads below, which block until they are answered. Both
    // webhook lists answer under "webhooks", the bot list under "bots".
    for (const auto &[type, key] : { std::pair { "integration.webhook.list", "webhooks" },
             std::pair { "integration.outgoing.list", "webhooks" }, std::pair { "integration.bot.list", "bots" } })
        socket.reply(QLatin1String(type),
            FakeWebSocketClient::frame(
                QLatin1String(type) + QStringLiteral(".response"), { { QLatin1String(key), QJsonArray() } }));
    IntegrationHolderStack stack(&socket, router);
    QCoro::waitFor(stack.webhooks->loadWebhooks(kSpace));
    QCoro::waitFor(stack.outgoing->loadOutgoingWebhooks(kSpace));
    QCoro::waitFor(stack.bots->loadBots(kSpace));
    // Connected after the loads, so the printed count leaves out whatever the loads themselves
    // announced.
    int notifications = 0;
    QObject::connect(stack.webhooks.get(), &IntegrationWebhooksProvider::changed, [&] { ++notifications; });
    QObject::connect(stack.outgoing.get(), &IntegrationOutgoingWebhooksProvider::changed, [&] { ++notifications; });
    QObject::connect(stack.bots.get(), &IntegrationBotsProvider::changed, [&] { ++notifications; });
    timer.restart();
    for (int i = 0; i < kIncoming; ++i)
        router.dispatch(
            frame(QStringLiteral("integration.webhook.created"), QStringLiteral("webhook"), incoming.at(i).toObject()));
    for (int i = 0; i < kOutgoing; ++i)
        router.dispatch(frame(
            QStringLiteral("integration.outgoing.created"), QStringLiteral("webhook"), outgoing.at(i).toObject()));
    for (int i = 0; i < kBots; ++i)
        router.dispatch(frame(QStringLiteral("integration.bot.created"), QStringLiteral("bot"), bots.at(i).toObject()));
    // Still inside the timed section, so work the dispatches left in the event queue is counted in
    // the time and in the notifications.
    QCoreApplication::processEvents();
    print(QStringLiteral("2. %1 creation events: %2 ms; held %3 incoming, %4 outgoing, %5 bots; %6 notifications")
              .arg(kIncoming + kOutgoing + kBots)
              .arg(msSince(timer), 0, 'f', 2)
              .arg(stack.webhooks->webhooks().size())
              .arg(stack.outgoing->webhooks().size())
              .arg(stack.bots->bots().size())
              .arg(notifications));

    // 2b. The three tabs built from the holders: a card a row, shown.
    const IntegrationScreenContext context = stack.context();
    // processEvents() alone does not deliver the deferred deletes posted here, outside any running
    // event loop. Without the second call, widgets released with deleteLater() would pile up over
    // the thousand updates, and their destruction would be missing from the timings.
    const auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Takes a factory so that construction falls inside the measurement, together with the resize,
    // the show and the first round of events. The view must be shown, since a hidden widget is not
    // painted. It is returned with its time because step 3 goes on using the tabs.
    const auto timedTab = [&](auto make) {
        QElapsedTimer built;
        built.start();
        auto view = make();
        view->resize(900, 720);
        view->show();
        settle();
        return std::pair { std::move(view), msSince(built) };
    };
    auto [incomingTab, incomingTabMs] = timedTab([&] { return std::make_unique<WebhookListView>(context, kSpace); });
    auto [outgoingTab, outgoingTabMs]
        = timedTab([&] { return std::make_unique<OutgoingWebhookListView>(context, kSpace); });
    auto [botTab, botTabMs] = timedTab([&] { return std::make_unique<BotListView>(context, kSpace); });
    // Gives the rows the column lists and the card widgets it holds at this moment; the two differ
    // when only part of the rows have a card.
    const auto cardsOf = [](const IntegrationListView &tab) {
        return QStringLiteral("%1 listed, %2 made")
            .arg(tab.frame()->cardColumn()->count())
            .arg(tab.frame()->cardColumn()->builtCards().size());
    };
    print(QStringLiteral("2b. tabs built and shown at 900 x 720: incoming %1 ms (%2), outgoing %3 ms (%4), "
                         "bots %5 ms (%6)")
              .arg(incomingTabMs, 0, 'f', 2)
              .arg(cardsOf(*incomingTab))
              .arg(outgoingTabMs, 0, 'f', 2)
              .arg(cardsOf(*outgoingTab))
              .arg(botTabMs, 0, 'f', 2)
              .arg(cardsOf(*botTab)));
    // The baseline after the first build, so that step 3 reports only the cards its own events
    // caused. The bot tab is left out because no update event concerns bots.
    const int madeBefore = incomingTab->frame()->cardColumn()->madeCount()
        + outgoingTab->frame()->cardColumn()->madeCount();

    // 3. Update events, each followed by the sort of its list and then by
    // the rebuild of its tab, which the holder's notification starts.
    std::vector<double> perEvent;
    // Holds the time of the list sort alone; the rebuild of the tab itself is in perTabRebuild.
    std::vector<double> perRebuild;
    std::vector<double> perTabRebuild;
    // Reserved in full, since each event adds one value to each vector, so no reallocation happens
    // during the loop.
    perEvent.reserve(kEvents);
    perRebuild.reserve(kEvents);
    perTabRebuild.reserve(kEvents);
    for (int e = 0; e < kEvents; ++e) {
        // Steps through the list in jumps of 37, which visit all 500 indexes before any repeats:
        // 0, 37, 74 and so on. An even event always lands on an even index, so 250 incoming
        // webhooks with even indexes and 250 outgoing ones with odd indexes are updated twice
        // each.
        const int i = (e * 37) % kIncoming;
        QElapsedTimer one;
        one.start();
        if (e % 2 == 0) {
            // The new name moves the record in the sort order. Event 2 takes index 74, whose
            // number changes from 0006 to nameOf(76), which is 0844. Only event 0 keeps the name
            // it had.
            router.dispatch(frame(QStringLiteral("integration.webhook.updated"), QStringLiteral("webhook"),
                incomingJson(i, nameOf(i + e))));
            // Taken before any events are processed, so it covers the dispatch and what runs
            // directly inside it.
            perEvent.push_back(msSince(one));
            one.restart();
            // Sorted only for the measurement; nothing reads the list. The tab does its own
            // sorting when it rebuilds.
            const QList<Webhook> shown = sortedWebhooks(stack.webhooks->webhooks());
            perRebuild.push_back(msSince(one));
            one.restart();
            // The rebuild waits in the event queue until here, which is why it can be timed apart
            // from the dispatch and from the sort above.
            settle();
            perTabRebuild.push_back(msSince(one));
        } else {
            // The same three measurements for the outgoing list, with its holder and its sort.
            router.dispatch(frame(QStringLiteral("integration.outgoing.updated"), QStringLiteral("webhook"),
                outgoingJson(i, nameOf(i + e))));
            perEvent.push_back(msSince(one));
            one.restart();
            const QList<OutgoingWebhook> shown = sortedOutgoingWebhooks(stack.outgoing->webhooks());
            perRebuild.push_back(msSince(one));
            one.restart();
            settle();
            perTabRebuild.push_back(msSince(one));
        }
    }
    settle();
    // Takes a copy because it sorts the values. The vector must not be empty, as back() and the
    // middle element are read without a check. With 1,000 values the median is the element at
    // index 500, the upper of the two middle ones.
    const auto summary = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        double total = 0;
        for (const double v : values)
            total += v;
        return QStringLiteral("mean %1 ms, median %2 ms, slowest %3 ms")
            .arg(total / values.size(), 0, 'f', 3)
            .arg(values[values.size() / 2], 0, 'f', 3)
            .arg(values.back(), 0, 'f', 3);
    };
    // Adds the slowest dispatch to the slowest sort even when they belong to different events. A 3
    // ms dispatch in one event and a 2 ms sort in another give 5 ms, so the figure is an upper
    // bound for any single event.
    const double worst
        = *std::max_element(perEvent.begin(), perEvent.end()) + *std::max_element(perRebuild.begin(), perRebuild.end());
    // An upper bound of the same kind, with the tab's rebuild in place of the separate sort.
    const double worstTab = *std::max_element(perEvent.begin(), perEvent.end())
        + *std::max_element(perTabRebuild.begin(), perTabRebuild.end());
    print(QStringLiteral("3. %1 update events: per event %2; per list sort %3; worst event+sort %4 ms against %5 ms")
              .arg(kEvents)
              .arg(summary(perEvent))
              .arg(summary(perRebuild))
              .arg(worst, 0, 'f', 3)
              .arg(kFrameMs, 0, 'f', 0));
    // The counters keep growing over the tabs' lives, so only the difference from madeBefore
    // belongs to the updates.
    const int madeAfter = incomingTab->frame()->cardColumn()->madeCount()
        + outgoingTab->frame()->cardColumn()->madeCount();
    print(QStringLiteral("3b. per tab rebuild of %1 cards after each event (sorted, a changed card near the view made anew, "
                         "the near cards placed and painted) %2; worst event+rebuild %3 ms against %4 ms; %5 cards made for %6 events")
              .arg(kIncoming)
              .arg(summary(perTabRebuild))
              .arg(worstTab, 0, 'f', 3)
              .arg(kFrameMs, 0, 'f', 0)
              .arg(madeAfter - madeBefore)
              .arg(kEvents));

    // 4. A delivery log page of each kind decoded.
    QJsonArray incomingLog, outgoingLog;
    // Every fourth row is a failure, starting with row 0: 13 of the 50 carry 401 or "dead_letter",
    // the other 37 a success.
    for (int r = 0; r < kLogRows; ++r) {
        incomingLog.append(QJsonObject {
            { "timestamp", "2026-12-15T10:15:30Z" }, { "http_status", r % 4 ? 200 : 401 }, { "response_ms", r } });
        outgoingLog.append(QJsonObject { { "id", QStringLiteral("d%1").arg(r) }, { "webhook_id", "o1" },
            { "event_type", "message.created" }, { "status", r % 4 ? "delivered" : "dead_letter" },
            { "attempt_count", 1 }, { "created_at", "2026-12-15T10:15:30Z" } });
    }
    // One measurement spans both logs, so the printed time is for 100 rows together.
    timer.restart();
    QList<WebhookDeliveryLog> logs;
    for (const QJsonValue &v : std::as_const(incomingLog))
        logs.append(WebhookDeliveryLog::fromJson(v.toObject()));
    QList<OutgoingWebhookDelivery> deliveries;
    for (const QJsonValue &v : std::as_const(outgoingLog))
        deliveries.append(OutgoingWebhookDelivery::fromJson(v.toObject()));
    print(QStringLiteral("4. %1-row delivery logs decoded (incoming and outgoing): %2 ms (%3 + %4 rows)")
              .arg(kLogRows)
              .arg(msSince(timer), 0, 'f', 3)
              .arg(logs.size())
              .arg(deliveries.size()));
    return 0;
}

} // namespace integrations_bench

QUORVELIN_BENCH(integrations_bench)
