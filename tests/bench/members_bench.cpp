// The members page with 5,000 members loaded in pages of 100: per page the
// time to append the rows and repaint the table, the process's resident
// memory, and the tag and presence requests the page sends for the loaded
// ids. Runs on virtual time over the scripted WebSocket client (7 s between
// pages, so the presence limit of 10 batches a minute is not what is
// measured). Prints its numbers; it asserts nothing and is not part of the tests.

#include "bench_members_page.h"
#include "bench_registry.h"
#include "bench_support.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/presence_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/spaces/space_members_screen.h"
#include "presentation/screens/spaces/space_members_table_model.h"
#include "screen_holders.h"

#include "fake_connection_manager.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace members_bench {

namespace {

using bench_support::print;

// Keep this a whole multiple of kPage. membersPage stops at kMembers, but the assignment and
// presence loops in run fill whole pages and would script ids past the end.
constexpr int kMembers = 5000;
constexpr int kPage = 100;

// Takes the number from the VmRSS line of /proc/self/status: "VmRSS: 204800 kB" gives 204800,
// which the table shows as 200.0 MiB. Returns -1 where the file can't be opened or has no such
// line, so without /proc the memory figures mean nothing.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Pads to five digits, so 7 becomes u00007. All ids have the same length, and the request sizes
// below therefore depend on how many ids are sent, not on which; their text order is also their
// numeric order.
QString id(int i)
{
    return QStringLiteral("u%1").arg(i, 5, 10, QLatin1Char('0'));
}

// The second bound cuts the last page short instead of inventing members: from 4900 it yields
// u04900 to u04999. A third of the members, those with i divisible by 3, get the other time zone.
QJsonObject membersPage(int from)
{
    QJsonArray members;
    for (int i = from; i < from + kPage && i < kMembers; ++i) {
        members.append(QJsonObject { { "user_id", id(i) }, { "username", QStringLiteral("user%1").arg(i) },
            { "first_name", "Анна" }, { "last_name", QStringLiteral("Участник %1").arg(i) },
            { "timezone", i % 3 ? "Europe/Moscow" : "Asia/Tokyo" },
            { "avatar_url", QStringLiteral("https://cdn.example/a/%1.png").arg(i) } });
    }
    return { { "members", members } };
}

// Measures the payload alone as compact UTF-8 JSON, without the frame around it. A request with no
// payload counts as an empty object, which is 2 bytes.
qint64 payloadBytes(const FakeWebSocketClient::Request &request)
{
    return QJsonDocument(request.payload.value_or(QJsonObject())).toJson(QJsonDocument::Compact).size();
}

} // namespace

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScopedVirtualClock time;
    BenchMembersPage stack;
    FakeWebSocketClient &socket = stack.socket;
    SpaceMembersProvider &members = stack.members;
    SpaceTagsProvider &tags = stack.tags;
    // Owned here while the screen gets only a raw pointer to it. As it is declared before the
    // screen, it is destroyed after it; keep that order.
    std::unique_ptr<PresenceProvider> presenceHolder = stack.makePresence();
    PresenceProvider &presence = *presenceHolder;

    stack.listOneSpace();
    QJsonArray tagList;
    for (int t = 0; t < 5; ++t)
        tagList.append(QJsonObject { { "id", QStringLiteral("t%1").arg(t) },
            { "name", QStringLiteral("Тег %1").arg(t) }, { "color", "#2BA9B3" } });
    socket.reply("space.tags.list",
        FakeWebSocketClient::frame("space.tags.list.response", { { "tags", tagList }, { "can_manage_tags", true } }));
    // All 50 member pages are scripted up front in page order, before the screen exists, so
    // building them is neither timed nor counted in the memory growth.
    for (int from = 0; from < kMembers; from += kPage)
        socket.reply("space.members", FakeWebSocketClient::frame("space.members.response", membersPage(from)));

    ScreenHolders holders(stack.bus);
    // The callback returns u00000, a member who is on the first page.
    SpaceMembersScreen::Dependencies deps = holders.membersPage(
        members, stack.spaces, tags, [] { return id(0); }, &presence);
    // Read after the scripted member pages are built and before the screen is. Whatever the loop
    // leaves behind, such as the requests kept by the fake socket, does fall into the final
    // difference.
    const qint64 rssBefore = residentKiB();
    SpaceMembersScreen screen(std::move(deps), QStringLiteral("s-1"));
    screen.resize(1100, 800);
    screen.show();

    print(QStringLiteral("members page: %1 members in pages of %2").arg(kMembers).arg(kPage));
    print(QStringLiteral("page  rows  append_ms  repaint_ms  rss_MiB  tag_ids  tag_KiB  presence_ids  presence_KiB"));
    std::vector<double> appendMs;
    std::vector<double> repaintMs;
    qint64 tagBytesTotal = 0;
    qint64 presenceBytesTotal = 0;
    for (int pageNo = 0; pageNo * kPage < kMembers; ++pageNo) {
        // Marks where this page's requests begin in the socket's growing list. What is sent before
        // this point, or in the 7 s step after the counting loop, enters no page's figures.
        const size_t before = socket.requests.size();
        // Tag assignments for the loaded members: every one has two tags.
        QJsonArray assignments;
        // Covers every member loaded so far, not just the new page: page 2 scripts 300 entries.
        // The two tags always differ, as i and i + 2 never agree modulo 5; member 4 gets t4 and
        // t1.
        for (int i = 0; i < (pageNo + 1) * kPage; ++i)
            assignments.append(QJsonObject { { "user_id", id(i) },
                { "tag_ids",
                    QJsonArray { QStringLiteral("t%1").arg(i % 5), QStringLiteral("t%1").arg((i + 2) % 5) } } });
        socket.reply("space.tags.assignments",
            FakeWebSocketClient::frame("space.tags.assignments.response", { { "assignments", assignments } }));
        QJsonArray presences;
        // Unlike the assignments, this covers only the new page's ids; a quarter of them, 25 a
        // page, are online.
        for (int i = pageNo * kPage; i < (pageNo + 1) * kPage; ++i)
            presences.append(QJsonObject { { "user_id", id(i) }, { "online", i % 4 == 0 } });
        socket.reply("presence.get_multiple",
            FakeWebSocketClient::frame("presence.get_multiple.response", { { "presences", presences } }));

        // Started only once the replies are scripted, so the append time leaves out building their
        // JSON.
        QElapsedTimer timer;
        timer.start();
        // The screen starts its first load itself, so page 0 only has to be settled; calling the
        // load here as well would ask for a second page. Later pages are requested explicitly.
        if (pageNo == 0)
            time.clock.settle();
        else
            runNow(screen.loadMembersAndTags(true));
        // Runs the work the load left waiting on the virtual clock, so that it counts towards the
        // append time.
        time.clock.settle();
        const double append = timer.nsecsElapsed() / 1e6;
        timer.restart();
        // Brings the newly added rows into view, so the repaint draws them and not the same top
        // rows each time.
        screen.table()->scrollToBottom();
        // repaint() paints before it returns, which lets the timer see the cost; update() would
        // only schedule the painting.
        screen.table()->viewport()->repaint();
        const double repaint = timer.nsecsElapsed() / 1e6;
        appendMs.push_back(append);
        repaintMs.push_back(repaint);

        int tagIds = 0;
        int presenceIds = 0;
        qint64 tagBytes = 0;
        qint64 presenceBytes = 0;
        // Sorts this page's requests by type to show whether the ids asked for stay level or grow
        // with the rows already loaded.
        for (size_t i = before; i < socket.requests.size(); ++i) {
            const auto &request = socket.requests[i];
            if (request.type == "space.tags.assignments") {
                tagIds += int(request.payload->value("member_user_ids").toArray().size());
                tagBytes += payloadBytes(request);
            } else if (request.type == "presence.get_multiple") {
                presenceIds += int(request.payload->value("user_ids").toArray().size());
                presenceBytes += payloadBytes(request);
            }
        }
        tagBytesTotal += tagBytes;
        presenceBytesTotal += presenceBytes;
        // Prints pages 1, 11, 21, 31, 41 and 50 to keep the table short; the totals and the
        // medians still take in every page.
        if (pageNo % 10 == 0 || (pageNo + 1) * kPage >= kMembers) {
            print(QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8  %9")
                      .arg(pageNo + 1, 4)
                      .arg(screen.model()->memberCount(), 4)
                      .arg(append, 9, 'f', 2)
                      .arg(repaint, 10, 'f', 2)
                      .arg(residentKiB() / 1024.0, 7, 'f', 1)
                      .arg(tagIds, 7)
                      .arg(tagBytes / 1024.0, 7, 'f', 1)
                      .arg(presenceIds, 12)
                      .arg(presenceBytes / 1024.0, 12, 'f', 1));
        }
        // At 7 s a page, no more than nine pages start within any 60 s, which stays below ten
        // batches as long as a page needs one.
        time.clock.advance(7000);
    }
    // Sorting loses the page order, so this waits until the rows are printed. With 50 values,
    // index 25 is the upper of the two middle ones, and back() is the largest.
    std::sort(appendMs.begin(), appendMs.end());
    std::sort(repaintMs.begin(), repaintMs.end());
    print(QStringLiteral("append ms: median %1, max %2; repaint ms: median %3, max %4")
              .arg(appendMs[appendMs.size() / 2], 0, 'f', 2)
              .arg(appendMs.back(), 0, 'f', 2)
              .arg(repaintMs[repaintMs.size() / 2], 0, 'f', 2)
              .arg(repaintMs.back(), 0, 'f', 2));
    // If resident memory can't be read, both readings are -1 and this prints 0.0.
    print(QStringLiteral("memory: %1 MiB more resident after %2 members")
              .arg((residentKiB() - rssBefore) / 1024.0, 0, 'f', 1)
              .arg(screen.model()->memberCount()));
    print(QStringLiteral("traffic: tag requests %1 KiB, presence requests %2 KiB in all")
              .arg(tagBytesTotal / 1024.0, 0, 'f', 1)
              .arg(presenceBytesTotal / 1024.0, 0, 'f', 1));
    return 0;
}

} // namespace members_bench

QUORVELIN_BENCH(members_bench)
