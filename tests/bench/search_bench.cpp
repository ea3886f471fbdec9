// Message search over a filled messaging model: 500 conversations, 200
// direct chats and 10,000 messages (10 % with files), a query matching about
// 1,500 hits paged to the end. Measures the server's time per page, the
// round trip of each page through the client and the fake server on
// loopback, appending
// and laying out each page in the overlay's painted list, resident memory
// after 50 pages and with a full cache of 200 pages, and the overlay's work
// per keystroke (conversation matches, side-panel ranking, the signature).
// Prints its numbers; it asserts nothing and is not part of the tests.

#include "bench_registry.h"
#include "bench_support.h"
#include "core/network/seq_tracker.h"
#include "core/time/clock.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/repositories/message_repository_impl.h"
#include "fake_server.h"
#include "in_memory_storage.h"
#include "messaging/messaging_model.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/widgets/search/global_search_modal.h"
#include "presentation/widgets/search/search_list.h"
#include "task_probe.h"
#include "wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QListView>

#include <algorithm>
#include <vector>

namespace search_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;

constexpr int kLimitMs = 60000;

struct Figures
{
    std::vector<double> values;
    QString line(const QString &name) const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.empty() ? 0 : sorted.at(sorted.size() / 2);
        const double worst = sorted.empty() ? 0 : sorted.back();
        return QStringLiteral("%1: median %2 ms, worst %3 ms").arg(name).arg(median, 0, 'f', 3).arg(worst, 0, 'f', 3);
    }
};

} // namespace

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The fake server's own model answers both the direct calls and the
    // requests that come over the loopback link.
    FakeServer fake;
    fake.setMessagingUser(QStringLiteral("u-me"));
    messaging_server::InMemoryDirectory &directory = fake.directory();
    QStringList people;
    for (int i = 0; i < 200; ++i)
        people << QStringLiteral("u-%1").arg(i);
    directory.addSpace(QStringLiteral("s-1"), people + QStringList { QStringLiteral("u-me") });
    QDateTime clock(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    messaging_server::Model &model = fake.messaging();
    model.setFixedTime(clock);

    QList<Conversation> conversations;
    QStringList ids;
    for (int i = 0; i < 500; ++i) {
        const QString name = QStringLiteral("channel-%1-%2").arg(i).arg(i % 7 == 0 ? "dev" : "team");
        ids << model.seedConversation({ "s-1", name, "channel", true, {}, "u-me", {}, {} });
        conversations << Conversation::fromJson(
            { { "conversation_id", ids.last() }, { "name", name }, { "space_id", "s-1" } });
    }
    QList<DirectChat> chats;
    for (int i = 0; i < 200; ++i) {
        ids << model.seedDirectChat("s-1", "u-me", people.at(i));
        chats << DirectChat::fromJson({ { "id", ids.last() }, { "space_id", "s-1" },
            { "companion",
                QJsonObject { { "id", people.at(i) }, { "nickname", QStringLiteral("person%1").arg(i) } } } });
    }
    const QString filler = QStringLiteral("Обсудили план релиза и сроки, договорились вернуться к вопросу на неделе. ");
    for (int i = 0; i < 10'000; ++i) {
        clock = clock.addSecs(37);
        model.setFixedTime(clock);
        QString text = filler.left(20 + (i * 13) % filler.size());
        if (i % 7 == 0)
            text += QStringLiteral(" бюджет квартала");
        model.seedMessage(ids.at(i % ids.size()), i % 3 == 0 ? "u-me" : people.at(i % 200), text);
    }

    // Server time per page, to the end.
    Figures server;
    QList<SearchMessageResult> results;
    QList<SearchMessagesPage> pages;
    QJsonObject ask { { "query", "бюджет" }, { "space_ids", QJsonArray { "s-1" } }, { "limit", 30 } };
    for (;;) {
        QElapsedTimer timer;
        timer.start();
        const auto outcome = model.handle("u-me", QStringLiteral("search.messages"), ask);
        server.values.push_back(elapsedMs(timer));
        const SearchMessagesPage page = SearchMessagesPage::fromJson(outcome.payload);
        pages << page;
        if (page.nextCursor.isEmpty())
            break;
        ask.insert("cursor", page.nextCursor);
    }
    print(QStringLiteral("search_bench: %1 pages").arg(pages.size()));
    print(server.line(QStringLiteral("server time per page")));

    // The same pages asked through the client over loopback.
    {
        ApiConfig config;
        config.wsUrl = fake.url();
        config.logger = ApiLogger(LogLevel::error);
        InMemoryStorage seqStorage;
        SeqTracker seq(&seqStorage);
        WebSocketClientImpl client(config, nullptr, &seq);
        auto connecting = startTask(client.connect(config.wsUrl, QStringLiteral("bench-token")));
        waitUntil([&] { return connecting.done(); }, kLimitMs);
        MessageRepositoryImpl repository(&client, config, config.logger);
        Figures trip;
        SearchMessagesQuery query;
        query.query = QStringLiteral("бюджет");
        query.spaceIds = { QStringLiteral("s-1") };
        int hits = 0;
        for (;;) {
            QElapsedTimer timer;
            timer.start();
            auto asking = startTask(repository.searchMessages(query));
            if (!waitUntil([&] { return asking.done(); }, kLimitMs) || !asking.value())
                break;
            trip.values.push_back(elapsedMs(timer));
            hits += int(asking.value()->results.size());
            if (asking.value()->nextCursor.isEmpty())
                break;
            query.cursor = asking.value()->nextCursor;
        }
        print(trip.line(
            QStringLiteral("loopback round trip per page (%1 pages, %2 hits)").arg(trip.values.size()).arg(hits)));
    }

    // Appending each page to the painted list and laying it out.
    SearchListModel listModel;
    QListView view;
    view.setModel(&listModel);
    view.setItemDelegate(new SearchListDelegate(&listModel, &view));
    view.resize(760, 640);
    {
        // The list's first frame; the row fonts are warmed right after it.
        const double cpuAt = bench_support::threadCpuMs();
        view.show();
        QCoreApplication::processEvents();
        print(QStringLiteral("empty list shown, row fonts warmed after its frame: %1 ms of thread CPU time")
                  .arg(bench_support::threadCpuMs() - cpuAt, 0, 'f', 3));
    }
    Figures append;
    Figures appendCpu;
    for (const SearchMessagesPage &page : std::as_const(pages)) {
        QElapsedTimer timer;
        timer.start();
        const double cpuAt = bench_support::threadCpuMs();
        results.append(page.results);
        QList<SearchListRow> rows;
        for (int i = 0; i < results.size(); ++i) {
            SearchListRow row;
            row.kind = SearchListRow::Kind::message;
            row.title = results.at(i).messageId;
            row.key = QStringLiteral("m|") + results.at(i).messageId;
            row.item = i;
            rows << row;
        }
        listModel.setContext(
            &results, QStringLiteral("бюджет"), QString(),
            [](const SearchMessageResult &) { return QStringLiteral("#channel"); }, 0);
        listModel.setRows(rows);
        view.doItemsLayout();
        view.viewport()->repaint();
        append.values.push_back(elapsedMs(timer));
        appendCpu.values.push_back(bench_support::threadCpuMs() - cpuAt);
        if (qEnvironmentVariableIsSet("BENCH_PAGES"))
            print(QStringLiteral("  page %1: %2 ms").arg(append.values.size()).arg(append.values.back(), 0, 'f', 2));
    }
    print(append.line(QStringLiteral("append and lay out one page")));
    // On a shared machine a page may wait for a core: the thread's own CPU
    // time is the work the page cost.
    print(appendCpu.line(QStringLiteral("  of it working (thread CPU time)")));
    print(QStringLiteral("whole-list resets while paging: %1").arg(listModel.resets));
    print(QStringLiteral("rows measured while paging: %1 of %2").arg(listModel.measured).arg(results.size()));
    print(QStringLiteral("resident after %1 pages: %2 MiB").arg(pages.size()).arg(bench_support::rssMiB(), 0, 'f', 1));

    // A full page cache: 200 pages of 30 hits held as copies.
    QList<SearchMessagesPage> cache;
    for (int i = 0; i < 200; ++i)
        cache << pages.at(i % pages.size());
    print(QStringLiteral("resident with 200 cached pages: %1 MiB").arg(bench_support::rssMiB(), 0, 'f', 1));

    // The overlay's rebuild per keystroke.
    SearchUiProvider ui(Clock::instance());
    Figures keystroke;
    const QStringList typed { "d", "de", "dev", "deve", "t", "te", "tea", "team", "p", "pe", "per", "pers" };
    for (int run = 0; run < 5; ++run) {
        for (const QString &text : typed) {
            QElapsedTimer timer;
            timer.start();
            const auto matches = GlobalSearchModal::findConversationMatches(conversations, chats, std::nullopt, text);
            ui.updateSidebarMatches(conversations, chats, text, results.mid(0, 300));
            const auto ranked = ui.rankConversations(conversations);
            const auto rankedChats = ui.rankDirectChats(chats);
            const QString signature = QStringList { text, QString::number(results.size()), results.first().messageId,
                QString::number(int(GlobalSearchScope::messages)) }
                                          .join(QLatin1Char('|'));
            Q_UNUSED(matches)
            Q_UNUSED(ranked)
            Q_UNUSED(rankedChats)
            Q_UNUSED(signature)
            keystroke.values.push_back(elapsedMs(timer));
        }
    }
    print(keystroke.line(QStringLiteral("overlay rebuild per keystroke over 700 rows (frame: 16 ms)")));
    return 0;
}

} // namespace search_bench

QUORVELIN_BENCH(search_bench)
