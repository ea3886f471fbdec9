// Two parts of the profile and avatar work:
// - the members page with 2,000 members, each with an avatar of its own on
//   the loopback HTTP side, in a 1280 x 800 window, scrolled down and back up
//   one third of a page per frame: the time of each frame's paint (median,
//   95th percentile and worst against 16 ms), the decoded images held and the
//   resident memory along the way and at the end;
// - the time-zone search of the profile editor: the sheet filters the whole
//   list of 425 names on every keystroke. Types "Europe/Moscow" one character
//   at a time, then erases it, 20 rounds, and prints the same statistics.
// The page's own holders run on virtual time over the scripted WebSocket
// client; the images come over real loopback HTTP. Prints its numbers; it
// asserts nothing and is not part of the tests.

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
#include "presentation/screens/account/edit_profile_screen.h"
#include "presentation/screens/spaces/space_members_screen.h"
#include "presentation/screens/spaces/space_members_table_model.h"
#include "presentation/services/network_image_cache.h"
#include "screen_holders.h"

#include "fake_connection_manager.h"
#include "fake_http_server.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace profile_bench {

namespace {

using bench_support::print;

constexpr int kMembers = 2000;
constexpr int kPage = 100;

QString memberId(int i)
{
    return QStringLiteral("u%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A 128 x 128 picture of its own for every member.
QByteArray avatarPng(int i)
{
    QImage image(128, 128, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
    QPainter painter(&image);
    painter.fillRect(0, 64, 128, 64, QColor::fromHsv((i * 91) % 360, 200, 120));
    painter.end();
    return bench_support::pngBytes(image);
}

// Median, 95th percentile and worst of `times`, sorted in place.
QString spread(std::vector<double> &times)
{
    std::sort(times.begin(), times.end());
    const auto at = [&](double share) { return times[std::min(times.size() - 1, size_t(share * times.size()))]; };
    return QStringLiteral("median %1 ms, 95th percentile %2 ms, worst %3 ms (budget 16 ms)")
        .arg(at(0.5), 0, 'f', 2)
        .arg(at(0.95), 0, 'f', 2)
        .arg(times.back(), 0, 'f', 2);
}

void membersWithAvatars()
{
    ScopedVirtualClock time;
    FakeHttpServer http;
    for (int i = 0; i < kMembers; ++i)
        http.route(QStringLiteral("/a/%1.png").arg(i),
            FakeHttpServer::Response::bytes(avatarPng(i)).withHeader("Content-Type", "image/png"));
    NetworkImageCache images(Clock::instance(), NetworkImageCache::Options {});

    BenchMembersPage stack;
    std::unique_ptr<PresenceProvider> presence = stack.makePresence();
    FakeWebSocketClient &socket = stack.socket;
    stack.listOneSpace();
    socket.reply("space.tags.list",
        FakeWebSocketClient::frame(
            "space.tags.list.response", { { "tags", QJsonArray() }, { "can_manage_tags", true } }));
    for (int from = 0; from < kMembers; from += kPage) {
        QJsonArray page;
        for (int i = from; i < from + kPage; ++i)
            page.append(QJsonObject { { "user_id", memberId(i) }, { "username", QStringLiteral("user%1").arg(i) },
                { "first_name", "Анна" }, { "last_name", QStringLiteral("Участник %1").arg(i) },
                { "joined_at", "2024-03-07T10:00:00Z" },
                { "avatar_url", http.url(QStringLiteral("/a/%1.png").arg(i)).toString() } });
        socket.reply("space.members", FakeWebSocketClient::frame("space.members.response", { { "members", page } }));
    }

    // The bench's own image cache, which it measures.
    ScreenHolders holders(stack.bus);
    SpaceMembersScreen::Dependencies deps {
        .members = stack.members,
        .spaces = stack.spaces,
        .tags = stack.tags,
        .invites = holders.invites,
        .presence = *presence,
        .profiles = holders.profiles,
        .conversations = *holders.stores.store,
        .images = images,
        .currentUserId = [] { return memberId(0); },
        .showGuestSheet = holders.guestSheet(stack.tags),
    };
    SpaceMembersScreen screen(std::move(deps), QStringLiteral("s-1"));
    screen.resize(1280, 800);
    screen.show();
    for (int loaded = 0; loaded * kPage < kMembers; ++loaded) {
        socket.reply("space.tags.assignments",
            FakeWebSocketClient::frame("space.tags.assignments.response", { { "assignments", QJsonArray() } }));
        socket.reply("presence.get_multiple",
            FakeWebSocketClient::frame("presence.get_multiple.response", { { "presences", QJsonArray() } }));
        if (loaded > 0)
            runNow(screen.loadMembersAndTags(true));
        time.clock.settle();
        // The presence limit is not what is measured.
        time.clock.advance(7000);
    }
    const double rssLoaded = bench_support::rssMiB();

    QTableView *table = screen.table();
    QScrollBar *bar = table->verticalScrollBar();
    const int step = std::max(1, table->viewport()->height() / 3);
    std::vector<double> frames;
    // Between frames the loop runs for what arrived: the images answered
    // meanwhile are decoded and repaint their rows in the next frame.
    const auto frame = [&] {
        QElapsedTimer timer;
        timer.start();
        table->viewport()->repaint();
        frames.push_back(bench_support::elapsedMs(timer));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
        time.clock.settle();
    };
    print(QStringLiteral("profile_bench: members page with %1 members and %2 avatars at 1280 x 800")
              .arg(screen.model()->memberCount())
              .arg(kMembers));
    print(QStringLiteral("  scrolled  fetched  decoded_MiB  rss_MiB"));
    const auto report = [&](const QString &where) {
        print(QStringLiteral("  %1  %2  %3  %4")
                  .arg(where, 8)
                  .arg(images.fetchCount(), 7)
                  .arg(images.decodedBytes() / (1024.0 * 1024.0), 11, 'f', 1)
                  .arg(bench_support::rssMiB(), 7, 'f', 1));
    };
    const int quarter = std::max(1, bar->maximum() / 4);
    int nextReport = quarter;
    for (int value = 0; value <= bar->maximum(); value += step) {
        bar->setValue(value);
        frame();
        if (value >= nextReport) {
            report(QStringLiteral("%1%").arg(100 * value / std::max(1, bar->maximum())));
            nextReport += quarter;
        }
    }
    bar->setValue(bar->maximum());
    frame();
    report(QStringLiteral("bottom"));
    for (int value = bar->maximum(); value >= 0; value -= step) {
        bar->setValue(value);
        frame();
    }
    bar->setValue(0);
    frame();
    report(QStringLiteral("top"));
    print(QStringLiteral("  frames: %1, %2").arg(frames.size()).arg(spread(frames)));
    print(QStringLiteral("  memory: %1 MiB resident after loading, %2 MiB at the end; %3 MiB of decoded images")
              .arg(rssLoaded, 0, 'f', 1)
              .arg(bench_support::rssMiB(), 0, 'f', 1)
              .arg(images.decodedBytes() / (1024.0 * 1024.0), 0, 'f', 1));
}

void timeZoneSearch()
{
    QWidget window;
    window.resize(1280, 800);
    window.show();
    auto *opened = new TimezonePickerSheet(QStringLiteral("Europe/Moscow"));
    opened->open(&window);
    TimezonePickerSheet &sheet = *opened;
    QCoreApplication::processEvents();

    const QString word = QStringLiteral("Europe/Moscow");
    std::vector<double> times;
    for (int round = 0; round < 20; ++round) {
        QString typed;
        const auto keystroke = [&](const QString &text) {
            QElapsedTimer timer;
            timer.start();
            sheet.search()->setText(text);
            QCoreApplication::processEvents();
            times.push_back(bench_support::elapsedMs(timer));
        };
        for (const QChar c : word) {
            typed += c;
            keystroke(typed);
        }
        while (!typed.isEmpty()) {
            typed.chop(1);
            keystroke(typed);
        }
    }
    print(QStringLiteral("profile_bench: time-zone search over 425 names, %1 keystrokes").arg(times.size()));
    print(QStringLiteral("  per keystroke: %1").arg(spread(times)));
    sheet.done(ModalPopup::Rejected);
}

} // namespace

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    membersWithAvatars();
    timeZoneSearch();
    return 0;
}

} // namespace profile_bench

QUORVELIN_BENCH(profile_bench)
