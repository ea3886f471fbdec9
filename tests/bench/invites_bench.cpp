// The invitations holder and the join-requests tab: 500 links loaded, 2,000
// requests in 40 pages with repeated ids, 1,000 link events in one burst (how
// many change notifications), and the requests tab after one request changes
// (tiles are kept by id). Runs on virtual time over the scripted WebSocket
// client. Prints its numbers; it asserts nothing and is not part of the tests.

#include "bench_registry.h"
#include "bench_support.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/space_repository_impl.h"
#include "domain/use_cases/invitations/invite_link_use_cases.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/widgets/invites/custom_invite_links_section.h"
#include "presentation/widgets/invites/space_invite_links_tab.h"
#include "presentation/widgets/invites/space_join_requests_tab.h"

#include "fake_web_socket_client.h"
#include "invites_use_cases.h"
#include "screen_holders.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QApplication>

#include <QElapsedTimer>
#include <QJsonArray>
#include <algorithm>

namespace invites_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;

// The sizes fit together: kEvents is twice kLinks, so the event burst touches each link exactly
// twice, and kPages times kPageSize gives the 2,000 rows sent.
constexpr int kLinks = 500;
constexpr int kPages = 40;
constexpr int kPageSize = 50;
constexpr int kEvents = 1000;
// Used unless INVITES_BENCH_RENAMES holds a positive number. An odd count has a true middle: of 21
// sorted times, index 10 has ten on either side.
constexpr int kRenames = 21;

// Every third link, starting with the default l0, is revoked: 167 of the 500, which leaves 333
// active, so the holder has both statuses to sort.
QJsonObject linkJson(int i)
{
    return { { "id", QStringLiteral("l%1").arg(i) }, { "space_id", "s1" }, { "is_default", i == 0 },
        { "status", i % 3 == 0 ? "revoked" : "active" }, { "label", QStringLiteral("Ссылка %1").arg(i) },
        { "tag_ids", QJsonArray { "t1", "t2" } }, { "url", QStringLiteral("quorvelin://invite/tok%1").arg(i) } };
}

// The id depends on i alone, so passing the same i for two pages yields the same request; that is
// how a page repeats an id.
QJsonObject requestJson(int i)
{
    return { { "id", QStringLiteral("r%1").arg(i) }, { "space_id", "s1" }, { "user_id", QStringLiteral("u%1").arg(i) },
        { "display_name", QStringLiteral("Человек %1").arg(i) } };
}

} // namespace

// Sits in a namespace of its own instead of being main, so several benches can each define run in
// one program. The phases share one holder and build on each other: the tabs show what the load
// phases left in it, so their order matters.
int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Declared before the holder that takes Clock::instance(), and so destroyed after it. Only the
    // clock is virtual: QElapsedTimer still reads real time, so the printed figures are real
    // costs.
    ScopedVirtualClock time;
    EventBus bus;
    ServerEventRouter router;
    addSpaceEventRows(router);
    FakeWebSocketClient socket;
    socket.connected = true;
    router.attach(&socket);
    // The repository works over the same fake socket the router is attached to, so scripted
    // replies and pushed events both start from one object.
    auto repository = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    SpaceInvitesProvider::UseCases useCases = invitesUseCases(repository);
    SpaceInvitesProvider invites(Clock::instance(), bus, router, std::move(useCases));
    int notifications = 0;
    QObject::connect(&invites, &SpaceInvitesProvider::changed, [&] { ++notifications; });

    // 500 links: the reply read and the lists derived.
    QJsonArray links;
    for (int i = 0; i < kLinks; ++i)
        links.append(linkJson(i));
    // Scripted before the timer starts, so building the 500 JSON links is not part of the load
    // time.
    socket.reply("space.invite_link.list",
        FakeWebSocketClient::frame("space.invite_link.list.response", { { "links", links } }));
    QElapsedTimer timer;
    timer.start();
    runNow(invites.loadLinks("s1"));
    time.clock.advance(0);
    // Both lists are asked for before the timer is read in the print below, so the cost of getting
    // them counts as part of the load.
    const qsizetype active = invites.activeCustomLinks().size();
    const qsizetype archived = invites.archivedLinks().size();
    print(QStringLiteral("invites_bench: %1 links loaded and sorted in %2 ms (%3 active, %4 archived)")
              .arg(kLinks)
              .arg(elapsedMs(timer), 0, 'f', 1)
              .arg(active)
              .arg(archived));

    // 2,000 requests in 40 pages, each page repeating ten ids of the one before.
    socket.reply("space.join_request.list",
        FakeWebSocketClient::frame(
            "space.join_request.list.response", { { "requests", QJsonArray() }, { "next_cursor", "c1" } }));
    // An empty first list with the cursor c1 gives the paged loads below something to continue
    // from; it is done before the timer restarts.
    runNow(invites.loadRequests("s1"));
    time.clock.advance(0);
    timer.restart();
    // One timer spans all the pages, so building each page's JSON and scripting its reply is
    // included in the merge time.
    for (int page = 0; page < kPages; ++page) {
        QJsonArray requests;
        // Without the clamp page 0 would start at -10. It covers r0 to r49 instead, and page 1
        // starts at 40, so r40 to r49 arrive a second time and must be merged.
        for (int i = 0; i < kPageSize; ++i)
            requests.append(requestJson(std::max(0, page * kPageSize - 10) + i));
        // The seed reply used c1, so page 0 hands out c2 and page 38 hands out c40; the last page
        // passes an empty cursor because nothing follows it.
        socket.reply("space.join_request.list",
            FakeWebSocketClient::frame("space.join_request.list.response",
                { { "requests", requests },
                    { "next_cursor", page + 1 < kPages ? QStringLiteral("c%1").arg(page + 2) : QString() } }));
        runNow(invites.loadRequests("s1", true));
        time.clock.advance(0);
    }
    print(QStringLiteral("invites_bench: %1 pages merged into %2 requests in %3 ms")
              .arg(kPages)
              .arg(invites.joinRequests().size())
              .arg(elapsedMs(timer), 0, 'f', 1));

    // 1,000 link events in one turn of the loop.
    notifications = 0;
    timer.restart();
    // The clock is not advanced between the pushes, so the burst counts as one turn. The counter
    // was reset just before, which keeps the loads' notifications out of the result.
    for (int i = 0; i < kEvents; ++i) {
        socket.pushFrame({ { "type", "space.invite_link.used" },
            { "payload",
                QJsonObject { { "space_id", "s1" }, { "link_id", QStringLiteral("l%1").arg(i % kLinks) } } } });
    }
    time.clock.advance(0);
    print(QStringLiteral("invites_bench: %1 link events applied in %2 ms with %3 change notification(s)")
              .arg(kEvents)
              .arg(elapsedMs(timer), 0, 'f', 1)
              .arg(notifications));

    // Idle tags and members holders: no tags are known.
    ScreenHolders holders { bus };
    // The invitations tab over the 500 links: first build, then one link used.
    timer.restart();
    {
        // The inner scope destroys this tab before the requests tab is built, so its widgets add
        // nothing to the later timings.
        SpaceInviteLinksTab linksTab(
            invites, Space(Space::Fields { .spaceId = QStringLiteral("s1") }), true, { holders.tags, holders.members });
        linksTab.resize(900, 700);
        linksTab.show();
        // Layout and painting run from the event loop; without this call the time would cover
        // little more than construction.
        app.processEvents();
        // The gap between the row count and the other two counts shows how much of the list is
        // left unbuilt at this window size.
        print(QStringLiteral("invites_bench: invitations tab with %1 custom link rows (%2 near the view made, %3 "
                             "heights measured) built in %4 ms")
                  .arg(linksTab.customLinks()->rowCount())
                  .arg(linksTab.customLinks()->column()->builtCount())
                  .arg(linksTab.customLinks()->column()->measuredHeights())
                  .arg(elapsedMs(timer), 0, 'f', 1));
        timer.restart();
        // l1 is active and not the default (1 % 3 is 1), so the event changes a custom link.
        socket.pushFrame({ { "type", "space.invite_link.used" },
            { "payload", QJsonObject { { "space_id", "s1" }, { "link_id", "l1" } } } });
        // The holder's work due on the virtual clock has to run first; only then can the event
        // loop bring the widgets up to date.
        time.clock.advance(0);
        app.processEvents();
        print(QStringLiteral("invites_bench: one link used, invitations tab updated in %1 ms")
                  .arg(elapsedMs(timer), 0, 'f', 1));
    }

    // The requests tab: first build, then one request renamed.
    timer.restart();
    SpaceJoinRequestsTab tab(invites, "s1", holders.tags);
    tab.resize(900, 700);
    tab.show();
    app.processEvents();
    print(QStringLiteral("invites_bench: requests tab with %1 tiles built in %2 ms")
              .arg(tab.tileCount())
              .arg(elapsedMs(timer), 0, 'f', 1));
    // One request renamed, again and again: the median of the turns.
    const int renames = qEnvironmentVariableIntValue("INVITES_BENCH_RENAMES") > 0
        ? qEnvironmentVariableIntValue("INVITES_BENCH_RENAMES")
        : kRenames;
    // Never empty, as first() and at() below need: an unset, non-numeric or non-positive variable
    // falls back to kRenames.
    QList<double> turns;
    for (int i = 0; i < renames; ++i) {
        timer.restart();
        // r7 came with page 0, so this updates a request already held. The event names it in
        // request_id where the list rows use id, and the number in the name makes each turn a real
        // change.
        socket.pushFrame({ { "type", "space.join_requested" },
            { "payload",
                QJsonObject { { "space_id", "s1" }, { "request_id", "r7" },
                    { "display_name", QStringLiteral("Новое имя %1").arg(i) } } } });
        time.clock.advance(0);
        app.processEvents();
        turns << elapsedMs(timer);
    }
    // Read before the sort, which loses the order of the turns; afterwards the middle entry is the
    // median and the last one the slowest.
    const double first = turns.first();
    std::sort(turns.begin(), turns.end());
    print(QStringLiteral("invites_bench: one request renamed, tab updated in %1 ms (median of %2; first %3 ms, "
                         "slowest %4 ms)")
              .arg(turns.at(turns.size() / 2), 0, 'f', 1)
              .arg(turns.size())
              .arg(first, 0, 'f', 1)
              .arg(turns.last(), 0, 'f', 1));
    return 0;
}

} // namespace invites_bench

QUORVELIN_BENCH(invites_bench)
