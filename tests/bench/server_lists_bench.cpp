// Long lists a server may send, each delivered whole through the real
// WebSocket client on loopback, with the longest time the event loop could
// not run (a 1 ms timer measures the gaps): a command list of 100,000
// entries up to the command picker showing its rows (and one typed letter),
// 20,000 and 100,000 presence events up to the presence store holding them
// all (with a hundred listeners on the bus, as in the running client; the
// cost per event must not grow with the count), and one search
// reply of 100,000 hits up to the search overlay listing them. The server
// runs in a thread of its own, so its work is not counted; frame log lines
// are written nowhere. The 16 MB space list has a bench of its own
// (space_list_frame_bench). BENCH_ONLY=commands, presence or search runs one
// part. Prints its numbers; it asserts nothing and is not part of the tests.

#include "bench_registry.h"
#include "bench_support.h"
#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/network/seq_tracker.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/realtime/integration_event_rows.h"
#include "data/realtime/message_event_rows.h"
#include "data/realtime/notification_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/integration_bot_repository_impl.h"
#include "data/repositories/message_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"
#include "domain/use_cases/search/search_messages_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "in_memory_storage.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/message_search_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/widgets/bot_content/slash_command_picker.h"
#include "presentation/widgets/search/global_search_modal.h"
#include "presentation/widgets/search/search_list.h"
#include "wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <functional>
#include <memory>

namespace server_lists_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::jsonText;
using bench_support::print;

constexpr int kLimitMs = 300000;

// Answers the prepared request types with their prepared replies and pushes
// prepared events on demand; lives in its own thread.
class ListServer : public QObject
{
public:
    ListServer()
    {
        _server = new QWebSocketServer(QStringLiteral("bench"), QWebSocketServer::NonSecureMode, this);
        _server->listen(QHostAddress::LocalHost, 0);
        connect(_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = _server->nextPendingConnection()) {
                socket->setParent(this);
                socket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
                _socket = socket;
                connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
                    const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
                    const QString type = request.value(QStringLiteral("type")).toString();
                    const QString id = request.value(QStringLiteral("request_id")).toString();
                    const auto reply = _replies.constFind(type);
                    if (reply != _replies.cend())
                        socket->sendTextMessage(reply->first + id + reply->second);
                });
            }
        });
    }

    quint16 port() const { return _server->serverPort(); }

    // The reply to `type` is `head` + the request id + `tail`.
    void prepare(const QString &type, QString head, QString tail)
    {
        _replies.insert(type, { std::move(head), std::move(tail) });
    }
    // Sends each text as a message of its own, as fast as the socket takes them.
    void push(const QStringList &texts)
    {
        if (!_socket)
            return;
        for (const QString &text : texts)
            _socket->sendTextMessage(text);
        _socket->flush();
    }

private:
    QWebSocketServer *_server = nullptr;
    QWebSocket *_socket = nullptr;
    QHash<QString, std::pair<QString, QString>> _replies;
};

// The reply frame of `type` around `payload`, split where the request id goes.
std::pair<QString, QString> replyAround(const QString &type, const QJsonObject &payload)
{
    const QString body = jsonText(QJsonObject { { "payload", payload } });
    return { QStringLiteral(R"({"type":"%1.response","request_id":")").arg(type), QStringLiteral("\",") + body.mid(1) };
}

// The longest stretch the event loop could not run while `run` is under way.
class StallProbe
{
public:
    StallProbe()
    {
        _probe.setTimerType(Qt::PreciseTimer);
        _probe.setInterval(1);
        QObject::connect(&_probe, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        _longest = 0;
        _longestCpu = 0;
        _over100 = 0;
        _cpuAt = bench_support::threadCpuMs();
        _since.start();
        _total.start();
        _probe.start();
    }
    void stop()
    {
        tick();
        _probe.stop();
    }
    QString line() const
    {
        return QStringLiteral("longest UI stall %1 ms (%4 ms of it working), stalls over 100 ms: %2, done after %3 ms")
            .arg(_longest, 0, 'f', 1)
            .arg(_over100)
            .arg(elapsedMs(_total), 0, 'f', 0)
            .arg(_longestCpu, 0, 'f', 1);
    }
    double longest() const { return _longest; }

private:
    void tick()
    {
        const double gap = elapsedMs(_since);
        _longest = std::max(_longest, gap);
        // On a shared machine a gap may be time taken away from this thread:
        // its own CPU time in the gap is the work that held the loop.
        const double cpu = bench_support::threadCpuMs();
        _longestCpu = std::max(_longestCpu, cpu - _cpuAt);
        _cpuAt = cpu;
        _over100 += gap > 100 ? 1 : 0;
        _since.restart();
    }
    QTimer _probe;
    QElapsedTimer _since;
    QElapsedTimer _total;
    double _longest = 0;
    double _longestCpu = 0;
    double _cpuAt = 0;
    int _over100 = 0;
};

void verdict(const QString &what, const StallProbe &probe, bool done)
{
    print(QStringLiteral("  %1: %2%3%4")
              .arg(what, probe.line(), done ? QString() : QStringLiteral(" (NOT DELIVERED)"),
                  probe.longest() > 100 ? QStringLiteral(" - OVER 100 ms") : QString()));
}

} // namespace

int run(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setConsolePrintHook([](const QString &) {});
    setConsoleQuietHook([](const QString &) {});

    constexpr int kCommands = 100000;
    constexpr int kHits = 100000;

    QThread serverThread;
    serverThread.start();
    QObject inServerThread;
    inServerThread.moveToThread(&serverThread);
    ListServer *server = nullptr;
    {
        QJsonArray commands;
        for (int i = 0; i < kCommands; ++i)
            commands.append(QJsonObject { { "trigger", QStringLiteral("/cmd%1").arg(i) },
                { "description", QStringLiteral("Команда бота номер %1").arg(i) },
                { "usage_hint", i % 3 == 0 ? QJsonValue(QStringLiteral("<arg>")) : QJsonValue() },
                { "is_builtin", i < 2 } });
        QJsonArray hits;
        for (int i = 0; i < kHits; ++i)
            hits.append(QJsonObject { { "message_id", QStringLiteral("m-%1").arg(i) },
                { "conversation_id", QStringLiteral("c-%1").arg(i % 50) }, { "space_id", "s-1" },
                { "author_id", QStringLiteral("u-%1").arg(i % 300) },
                { "author_name", QStringLiteral("person%1").arg(i % 300) },
                { "text", QStringLiteral("Обсудили бюджет квартала номер %1 и сроки релиза").arg(i) },
                { "msg_index", i }, { "created_at", "2026-11-02T09:30:00Z" } });
        const auto commandReply
            = replyAround(QStringLiteral("integration.commands.list"), QJsonObject { { "commands", commands } });
        const auto searchReply = replyAround(
            QStringLiteral("search.messages"), QJsonObject { { "results", hits }, { "next_cursor", "" } });
        QMetaObject::invokeMethod(
            &inServerThread,
            [&] {
                server = new ListServer();
                server->prepare(QStringLiteral("integration.commands.list"), commandReply.first, commandReply.second);
                server->prepare(QStringLiteral("search.messages"), searchReply.first, searchReply.second);
            },
            Qt::BlockingQueuedConnection);
    }

    InMemoryStorage seqStorage;
    SeqTracker seq { &seqStorage };
    EventBus bus;
    ApiConfig config;
    config.wsUrl = QStringLiteral("ws://127.0.0.1:%1/ws").arg(server->port());
    const ApiLogger logger(LogLevel::error);
    WebSocketClientImpl client(config, &bus, &seq);
    ServerEventRouter router;
    addMessageEventRows(router);
    addNotificationEventRows(router);
    addSpaceEventRows(router);
    addIntegrationEventRows(router);
    router.attach(&client);
    if (!runTask(client.connect(config.wsUrl, QStringLiteral("bench-token")), kLimitMs) || !client.isConnected()) {
        print(QStringLiteral("cannot connect to the bench server"));
        return 1;
    }
    print(QStringLiteral("Server lists benchmark: the longest event-loop stall with the whole list delivered"));

    const QString only = qEnvironmentVariable("BENCH_ONLY");
    const auto runs = [&only](const char *part) { return only.isEmpty() || only == QLatin1String(part); };

    // The command list: loaded by the bots holder, shown by the picker the
    // way the composer shows it, then one letter typed.
    if (runs("commands")) {
        IntegrationBotsProvider bots(std::make_shared<LoadCommandsUseCase>(
            std::make_shared<IntegrationBotRepositoryImpl>(&client, config, logger)));
        QWidget window;
        window.resize(900, 700);
        auto *picker = new SlashCommandPicker({}, {}, &window);
        picker->setFixedWidth(640);
        window.show();
        // The composer's filter: a trigger prefix or anywhere in the description.
        QString query;
        const auto sync = [&] {
            QList<SlashCommand> commands;
            const QString lowered = query.toLower();
            for (const SlashCommand &command : bots.commands()) {
                if (lowered.isEmpty() || command.trigger().toLower().startsWith(QLatin1Char('/') + lowered)
                    || command.description().toLower().contains(lowered))
                    commands.append(command);
            }
            SlashCommandPickerState state;
            state.commands = commands;
            state.query = query;
            state.selectedIndex = 0;
            state.loading = bots.isLoadingCommands();
            state.error = bots.commandsError();
            picker->setState(state);
        };
        QObject::connect(&bots, &IntegrationBotsProvider::changed, picker, sync);
        StallProbe probe;
        probe.start();
        auto load = bots.loadCommands(QStringLiteral("s-1"), QStringLiteral("c-1"));
        Q_UNUSED(load)
        const bool shown = waitUntil([&] { return picker->rowCount() == kCommands; }, kLimitMs);
        probe.stop();
        verdict(QStringLiteral("%1 commands into the picker").arg(kCommands), probe, shown);
        probe.start();
        query = QStringLiteral("cmd9");
        sync();
        waitUntil([] { return false; }, 50);
        probe.stop();
        verdict(QStringLiteral("typing \"/cmd9\" over them (%1 rows left)").arg(picker->rowCount()), probe, true);
        print(QStringLiteral("  widgets in the picker: %1").arg(picker->findChildren<QWidget *>().size()));
    }

    // Presence events, each a message of its own. The running client's
    // holders and screens listen on the bus for their own events: about a
    // hundred listeners, each offered every event.
    std::vector<EventSubscription> holders;
    for (int i = 0; i < 100; ++i)
        holders.push_back(bus.on<WebSocketConnectedEvent>([](const WebSocketConnectedEvent &) {}));
    for (const int count : { 20000, 100000 }) {
        if (!runs("presence"))
            break;
        PresenceProvider presence(Clock::instance(), bus, nullptr, nullptr, PresenceProvider::Links { {}, &router });
        QStringList frames;
        frames.reserve(count);
        for (int i = 0; i < count; ++i)
            frames << jsonText(QJsonObject { { "type", "user.presence_changed" },
                { "payload",
                    QJsonObject { { "user_id", QStringLiteral("u-%1").arg(i) }, { "online", i % 2 == 0 },
                        { "last_seen", "2026-11-02T09:30:00Z" } } } });
        StallProbe probe;
        probe.start();
        QMetaObject::invokeMethod(&inServerThread, [&] { server->push(frames); });
        const bool held = waitUntil(
            [&] { return presence.getPresence(QStringLiteral("u-%1").arg(count - 1)).has_value(); }, kLimitMs);
        // What the events queued on the bus runs too.
        waitUntil([] { return false; }, 100);
        probe.stop();
        verdict(QStringLiteral("%1 presence events").arg(count), probe, held);
    }

    // One search reply of 100,000 hits into the search overlay.
    if (runs("search")) {
        auto spaces = std::make_shared<SpaceRepositoryImpl>(&client, config, logger);
        auto messages = std::make_shared<MessageRepositoryImpl>(&client, config, logger);
        SearchUiProvider ui(Clock::instance());
        MessageSearchProvider search(Clock::instance(), std::make_shared<GetSpaceMembersUseCase>(spaces),
            std::make_shared<SearchMessagesUseCase>(messages));
        QWidget window;
        window.resize(1200, 900);
        ui.setGlobalScope(GlobalSearchScope::messages);
        ui.openGlobalSearch(QStringLiteral("s-1"), std::nullopt);
        auto *modal = new GlobalSearchModal({ nullptr, &ui, &search }, { QStringLiteral("s-1"), std::nullopt, false },
            GlobalSearchModal::Actions {}, &window);
        window.show();
        QCoreApplication::processEvents();
        StallProbe probe;
        probe.start();
        // As typed: the overlay listens to edits only.
        modal->searchField()->setText(QStringLiteral("бюджет"));
        emit modal->searchField()->textEdited(modal->searchField()->text());
        const bool listed = waitUntil(
            [&] { return !search.results().isEmpty() && modal->model()->rowCount() >= search.results().size(); },
            kLimitMs);
        waitUntil([] { return false; }, 100);
        probe.stop();
        verdict(QStringLiteral("%1 search hits into the overlay (%2 rows listed)")
                    .arg(kHits)
                    .arg(modal->model()->rowCount()),
            probe, listed);
    }

    QMetaObject::invokeMethod(
        &inServerThread, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}

} // namespace server_lists_bench

QUORVELIN_BENCH(server_lists_bench)
