// The tag screens over 100 tags carried by 5,000 members (0 to 5 each): the
// tags panel's rebuild, the member table's repaint, the member permissions
// sheet with a catalogue of 200 codes, and a burst of 50 "space.tags.updated"
// events (how many reloads it sends). Runs on virtual time over the scripted
// WebSocket client. Prints its numbers; it asserts nothing and is not part
// of the tests.

#include "bench_members_page.h"
#include "bench_registry.h"
#include "bench_support.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/spaces/space_members_screen.h"
#include "presentation/screens/spaces/space_members_table_model.h"
#include "presentation/widgets/tags/member_permissions_sheet.h"
#include "presentation/widgets/tags/tag_management_panel.h"
#include "presentation/widgets/ui_kit/draggable_sheet.h"
#include "screen_holders.h"

#include "fake_connection_manager.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace tags_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;

constexpr int kMembers = 5000;
constexpr int kTags = 100;
constexpr int kCatalogue = 200;
constexpr int kBurst = 50;
constexpr int kRuns = 20;

// Pads the number to five digits, so 42 becomes u00042 and ids sort as text in the same order as
// their numbers. The width fits indexes up to 99999, well above kMembers.
QString memberId(int i)
{
    return QStringLiteral("u%1").arg(i, 5, 10, QLatin1Char('0'));
}

// Three digits cover tag indexes 0 to 999, so tag 7 is t007.
QString tagId(int t)
{
    return QStringLiteral("t%1").arg(t, 3, 10, QLatin1Char('0'));
}

struct Spread
{
    double median = 0;
    double max = 0;
};

// Takes its own copy, so sorting leaves the caller's samples in run order. The list must not be
// empty, since both the middle and the last element are read. With an even count the median is the
// upper of the two middle values: for 20 runs it is index 10, the 11th smallest.
Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values[values.size() / 2], values.back() };
}

} // namespace

// Order matters here: the scripted replies are set before the screen is built, the screen is
// loaded before anything is timed, and the burst comes last because it changes the reply for the
// tag list. Locals are destroyed in reverse, so the screen goes before the providers it refers to,
// and the application object goes last.
int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScopedVirtualClock time;
    BenchMembersPage stack;
    FakeWebSocketClient &socket = stack.socket;
    SpacesProvider &spaces = stack.spaces;
    SpaceMembersProvider &members = stack.members;
    SpaceTagsProvider &tags = stack.tags;

    stack.listOneSpace();

    const QStringList colors { "#EF4444", "#22C55E", "#3B82F6", "#EAB308", "#8B5CF6" };
    const QStringList icons { "", "shield", "star", "bolt", "megaphone" };
    QJsonArray catalogue;
    // Codes are spread over eight groups by remainder: number 13 becomes group5:code13. Only odd
    // numbers get a description, so rows with and without one are both present.
    for (int c = 0; c < kCatalogue; ++c)
        catalogue.append(QJsonObject { { "code", QStringLiteral("group%1:code%2").arg(c % 8).arg(c) },
            { "label", QStringLiteral("Право %1").arg(c) }, { "group", QStringLiteral("group%1").arg(c % 8) },
            { "description", c % 2 ? QStringLiteral("Описание права %1").arg(c) : QString() } });
    QJsonArray tagList;
    // Tag t holds t % 7 codes, so between 0 and 6, taken as consecutive catalogue entries from t *
    // 7 and wrapping at 200. Tag 30, for example, gets two, entries 10 and 11. The number in the
    // name counts down while the id counts up, so the two orders are opposite.
    for (int t = 0; t < kTags; ++t) {
        QJsonArray codes;
        for (int c = 0; c < t % 7; ++c)
            codes.append(catalogue.at((t * 7 + c) % kCatalogue).toObject().value("code"));
        tagList.append(QJsonObject { { "id", tagId(t) }, { "name", QStringLiteral("Тег %1").arg(kTags - t) },
            { "color", colors.at(t % colors.size()) }, { "icon", icons.at(t % icons.size()) },
            { "permissions", codes } });
    }
    QJsonArray people;
    QJsonArray assignments;
    for (int i = 0; i < kMembers; ++i) {
        people.append(QJsonObject { { "user_id", memberId(i) }, { "username", QStringLiteral("user%1").arg(i) },
            { "first_name", "Анна" }, { "last_name", QStringLiteral("Участник %1").arg(i) } });
        QJsonArray carried;
        // Member i carries i % 6 tags, 17 apart and wrapped at 100. Member 5 gets tags 65, 82, 99,
        // 16 and 33. Five steps of 17 span less than 100, so no member gets the same tag twice.
        for (int k = 0; k < i % 6; ++k)
            carried.append(tagId((i * 13 + k * 17) % kTags));
        // Every sixth member, starting with member 0, has no tags and is left out of the
        // assignments instead of being sent with an empty list.
        if (!carried.isEmpty())
            assignments.append(QJsonObject { { "user_id", memberId(i) }, { "tag_ids", carried } });
    }
    socket.reply("space.members", FakeWebSocketClient::frame("space.members.response", { { "members", people } }));
    socket.reply("space.tags.list",
        FakeWebSocketClient::frame("space.tags.list.response", { { "tags", tagList }, { "can_manage_tags", true } }));
    socket.reply("space.tags.assignments",
        FakeWebSocketClient::frame(
            "space.tags.assignments.response", { { "assignments", assignments }, { "can_manage_tags", true } }));
    socket.reply("space.permissions.catalog",
        FakeWebSocketClient::frame("space.permissions.catalog.response",
            { { "can_manage_tags", true }, { "permissions", catalogue },
                { "tag_limits", QJsonObject { { "max_tags_per_space", 200 } } } }));
    socket.reply("presence.get_multiple", FakeWebSocketClient::frame("presence.get_multiple.response", {}));

    ScreenHolders holders(stack.bus);
    SpaceMembersScreen::Dependencies deps = holders.membersPage(members, spaces, tags, [] { return memberId(0); });
    SpaceMembersScreen screen(std::move(deps), QStringLiteral("s-1"), true);
    screen.resize(1280, 800);
    screen.show();
    // Moves virtual time on so the scripted replies can arrive before the counts are printed and
    // the timings start.
    time.clock.advance(10);

    print(QStringLiteral("tags_bench: %1 tags over %2 members (0-5 tags each), catalogue of %3 codes")
              .arg(kTags)
              .arg(screen.model()->memberCount())
              .arg(tags.permissionCatalog().size()));

    auto *panel = screen.findChild<TagManagementPanel *>();
    std::vector<double> rebuild;
    // repaint() paints at once, whereas update() would only queue the painting and let it fall
    // outside the timer.
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        panel->rebuild();
        panel->repaint();
        rebuild.push_back(elapsedMs(timer));
    }
    const Spread panelSpread = spread(rebuild);
    print(QStringLiteral("panel rebuild (%1 rows) ms: median %2, max %3")
              .arg(panel->listedTagIds().size())
              .arg(panelSpread.median, 0, 'f', 2)
              .arg(panelSpread.max, 0, 'f', 2));

    std::vector<double> repaint;
    for (int run = 0; run < kRuns; ++run) {
        // Another screenful each time, so nothing is painted from the cache of the last.
        screen.table()->scrollTo(screen.model()->index((run * 37) % kMembers, 0));
        // The timer starts after the scroll, so the figure covers only painting the viewport.
        QElapsedTimer timer;
        timer.start();
        screen.table()->viewport()->repaint();
        repaint.push_back(elapsedMs(timer));
    }
    const Spread tableSpread = spread(repaint);
    print(QStringLiteral("member table repaint ms: median %1, max %2")
              .arg(tableSpread.median, 0, 'f', 2)
              .arg(tableSpread.max, 0, 'f', 2));

    // The permissions sheet of the member with the most tags.
    const SpaceMember member = members.members().at(5);
    std::vector<double> sheetBuild;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        DraggableSheet *sheet = showMemberPermissionsSheet(&screen, tags, member);
        sheet->repaint();
        // The time is read before the sheet is closed, so neither closing it nor settling the
        // clock counts as opening cost. Settling also keeps one run's leftover work out of the
        // next.
        sheetBuild.push_back(elapsedMs(timer));
        sheet->done(ModalPopup::Rejected);
        time.clock.settle();
    }
    const Spread sheetSpread = spread(sheetBuild);
    print(QStringLiteral("permissions sheet (%1 tags, %2 codes) open ms: median %3, max %4")
              .arg(tags.tagsForUser(member.userId()).size())
              .arg(kCatalogue)
              .arg(sheetSpread.median, 0, 'f', 2)
              .arg(sheetSpread.max, 0, 'f', 2));

    // A burst of events in one turn while replies take 20 ms.
    socket.reply("space.tags.list",
        FakeWebSocketClient::frame(
            "space.tags.list.response", { { "tags", tagList }, { "can_manage_tags", true } }, 20));
    socket.reply("user.space_tags", FakeWebSocketClient::frame("user.space_tags.response", {}));
    // Both counters already include the first load and the timed rebuilds above, so the burst is
    // reported as a difference from these values.
    const int listsBefore = socket.sendCount("space.tags.list");
    const int panelBefore = panel->rebuilds();
    QElapsedTimer burst;
    burst.start();
    // The clock stands still while all 50 events are pushed, so a delayed list reply can't arrive
    // between two of them. The advance afterwards leaves 2000 virtual ms for the 20 ms replies and
    // any reloads that follow.
    for (int i = 0; i < kBurst; ++i)
        socket.pushFrame({ { "type", "space.tags.updated" }, { "payload", QJsonObject { { "space_id", "s-1" } } } });
    time.clock.advance(2000);
    // The milliseconds come from QElapsedTimer, so they show the real time spent on the work, not
    // the 2000 ms of virtual time.
    print(QStringLiteral("burst of %1 tags updates: %2 reloads, %3 panel rebuilds, %4 ms")
              .arg(kBurst)
              .arg(socket.sendCount("space.tags.list") - listsBefore)
              .arg(panel->rebuilds() - panelBefore)
              .arg(elapsedMs(burst), 0, 'f', 1));
    return 0;
}

} // namespace tags_bench

QUORVELIN_BENCH(tags_bench)
