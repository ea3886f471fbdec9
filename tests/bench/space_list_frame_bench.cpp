// One 16 MB "space.list" reply (20,000 spaces) through the real WebSocket
// client, the space repository and the spaces store, into an empty store and
// as a reload over the list held: the longest time the event loop could not
// run (a 1 ms timer measures the gaps), how many gaps passed 50 and 100 ms,
// and how long until the reply was dispatched and the list was in the store.
// A small event sent right after the big reply must come out after it. The
// server runs in a thread of its own, so its work on the frame is not
// counted; the frame's log line is written nowhere. Prints its numbers; it
// asserts nothing and is not part of the tests.

#include "bench_registry.h"
#include "bench_support.h"
#include "core/logging/console.h"
#include "core/network/seq_tracker.h"
#include "data/datasources/frame_masking.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/space_repository_impl.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "fake_connection_manager.h"
#include "in_memory_storage.h"
#include "presentation/providers/spaces_provider.h"
#include "wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <memory>

namespace space_list_frame_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;

const int kSpaces
    = qEnvironmentVariableIntValue("BENCH_SPACES") > 0 ? qEnvironmentVariableIntValue("BENCH_SPACES") : 20000;
constexpr int kRuns = 4;
constexpr int kLimitMs = 120000;

QJsonObject spaceJson(int i)
{
    const QString id = QStringLiteral("0b6c1e5a-4f1d-4c7a-9a3e-%1").arg(i, 12, 10, QLatin1Char('0'));
    const QString avatar = QStringLiteral("https://cdn.quorvelin.app/spaces/%1/avatar").arg(id);
    return QJsonObject {
        { "space_id", id },
        { "name", QStringLiteral("Пространство номер %1").arg(i) },
        { "slug", QStringLiteral("space_%1").arg(i) },
        { "description",
            QStringLiteral("Команда %1: обсуждения, релизы, дежурства и всё, что нужно знать новичкам. "
                           "Правила: уважайте друг друга, пишите по делу, ссылки на задачи прикладывайте.")
                .arg(i) },
        { "owner_id", QStringLiteral("u-%1").arg(i % 977) },
        { "space_type", i % 5 == 0 ? "personal" : "team" },
        { "avatar_url", avatar + QStringLiteral(".png") },
        { "avatar_urls",
            QJsonObject { { "small", avatar + QStringLiteral("_64.png") },
                { "medium", avatar + QStringLiteral("_256.png") }, { "large", avatar + QStringLiteral("_512.png") } } },
        { "created_at", "2026-11-02T09:30:00Z" },
        { "allow_invite_links", i % 2 == 0 },
        { "limits",
            QJsonObject { { "max_file_size_mb", 100 }, { "max_image_size_mb", 20 }, { "max_video_size_mb", 500 } } },
    };
}

// Answers "space.list" with the prepared big reply and "bench.ping" at once;
// lives in its own thread.
class BigFrameServer : public QObject
{
public:
    BigFrameServer()
    {
        _server = new QWebSocketServer(QStringLiteral("bench"), QWebSocketServer::NonSecureMode, this);
        _server->listen(QHostAddress::LocalHost, 0);
        connect(_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = _server->nextPendingConnection()) {
                socket->setParent(this);
                // One frame per message: Qt's reader refuses a text whose
                // fragments split a character.
                socket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
                connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
                    const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
                    const QString type = request.value(QStringLiteral("type")).toString();
                    const QString id = request.value(QStringLiteral("request_id")).toString();
                    if (type == QLatin1String("space.list")) {
                        socket->sendTextMessage(_replyHead + id + _replyTail);
                        if (!_after.isEmpty())
                            socket->sendTextMessage(_after);
                    }
                });
            }
        });
    }

    quint16 port() const { return _server->serverPort(); }

    // The reply's text around its request id, and a frame sent right after it.
    void prepare(QString head, QString tail, QString after)
    {
        _replyHead = std::move(head);
        _replyTail = std::move(tail);
        _after = std::move(after);
    }

private:
    QWebSocketServer *_server = nullptr;
    QString _replyHead;
    QString _replyTail;
    QString _after;
};

struct Gaps
{
    double longestMs = 0;
    int over100 = 0;
    int over50 = 0;
};

} // namespace

int run(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The frame is logged as always, but written nowhere; the log line of the
    // big reply tells when the client dispatched it.
    QElapsedTimer runClock;
    double dispatchedAtMs = -1;
    const auto noteDispatch = [&](const QString &line) {
        if (line.size() > 1000000 && line.startsWith(QLatin1String("WebSocket: Received <- ")))
            dispatchedAtMs = elapsedMs(runClock);
    };
    // Frame lines are debug lines: printed, or handed to the quiet hook.
    setConsolePrintHook(noteDispatch);
    setConsoleQuietHook(noteDispatch);

    QJsonArray list;
    for (int i = 0; i < kSpaces; ++i)
        list.append(spaceJson(i));
    const QString body
        = QString::fromUtf8(QJsonDocument(QJsonObject { { "payload", QJsonObject { { "spaces", list } } } })
                                .toJson(QJsonDocument::Compact));
    // {"type":"space.list.response","request_id":"<id>","payload":{...}}
    const QString head = QStringLiteral(R"({"type":"space.list.response","request_id":")");
    const QString tail = QStringLiteral("\",") + body.mid(1);
    const QString after = QStringLiteral(R"({"type":"bench.after","payload":{}})");
    const double frameMiB = (head.size() + tail.size() + 36) / (1024.0 * 1024.0);

    QThread serverThread;
    serverThread.start();
    QObject inServerThread;
    inServerThread.moveToThread(&serverThread);
    BigFrameServer *server = nullptr;
    QMetaObject::invokeMethod(
        &inServerThread,
        [&] {
            server = new BigFrameServer();
            server->prepare(head, tail, after);
        },
        Qt::BlockingQueuedConnection);

    InMemoryStorage seqStorage;
    SeqTracker seq { &seqStorage };
    EventBus bus;
    ApiConfig config;
    config.wsUrl = QStringLiteral("ws://127.0.0.1:%1/ws").arg(server->port());
    WebSocketClientImpl client(config, &bus, &seq);
    // The small event is broadcast once the big reply ahead of it has answered its request.
    bool afterSeen = false;
    bool inOrder = false;
    QObject::connect(&client, &WebSocketClient::messageReceived, [&](const QJsonObject &frame) {
        if (frame.value(QStringLiteral("type")).toString() != QLatin1String("bench.after"))
            return;
        afterSeen = true;
        inOrder = client.pendingRequestCount() == 0;
    });
    ServerEventRouter router;
    router.attach(&client);
    auto repository = std::make_shared<SpaceRepositoryImpl>(&client, config, ApiLogger(LogLevel::error));
    FakeConnectionManager supervisor;
    supervisor.setPhase(ConnectionPhase::connected);
    SpacesProvider spaces(&supervisor, std::make_shared<CreateSpaceUseCase>(repository), bus,
        std::make_shared<LoadSpacesUseCase>(repository), std::make_shared<InMemoryStorage>(), router);

    if (!runTask(client.connect(config.wsUrl, QStringLiteral("bench-token")), kLimitMs) || !client.isConnected()) {
        print(QStringLiteral("cannot connect to the bench server"));
        return 1;
    }

    print(QStringLiteral("Space list frame benchmark: one \"space.list\" reply of %1 spaces, %2 MiB, "
                         "then a small event; %3 runs")
              .arg(kSpaces)
              .arg(frameMiB, 0, 'f', 1)
              .arg(kRuns));

    // What reading the frame costs, step by step, wherever it runs.
    {
        const QString text = head + QStringLiteral("0b6c1e5a-4f1d-4c7a-9a3e-000000000000") + tail;
        QElapsedTimer step;
        step.start();
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        const double parseMs = elapsedMs(step);
        step.restart();
        const qsizetype logSize = QJsonDocument(maskFrame(frame)).toJson(QJsonDocument::Compact).size();
        const double logMs = elapsedMs(step);
        step.restart();
        QList<Space> records;
        for (const QJsonValue &entry :
            frame.value(QStringLiteral("payload")).toObject().value(QStringLiteral("spaces")).toArray())
            records.append(Space::fromJson(entry.toObject()));
        const double recordsMs = elapsedMs(step);
        print(QStringLiteral("  reading it: JSON %1 ms, masked log text (%2 MiB) %3 ms, %4 space records %5 ms")
                  .arg(parseMs, 0, 'f', 0)
                  .arg(logSize / (1024.0 * 1024.0), 0, 'f', 1)
                  .arg(logMs, 0, 'f', 0)
                  .arg(records.size())
                  .arg(recordsMs, 0, 'f', 0));
    }

    for (int run = 1; run <= kRuns; ++run) {
        // Odd runs fill an empty store (the first one also drops the loading
        // mark of the first connection, which waits for a catch-up); even
        // runs reload over the list held, as a member joining does.
        const bool reload = run % 2 == 0;
        if (!reload)
            runTask(spaces.clear(), kLimitMs);
        afterSeen = false;
        inOrder = false;
        Gaps gaps;
        QElapsedTimer sinceTick;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        const auto account = [&gaps](double gap) {
            gaps.longestMs = std::max(gaps.longestMs, gap);
            gaps.over100 += gap > 100 ? 1 : 0;
            gaps.over50 += gap > 50 ? 1 : 0;
        };
        QObject::connect(&probe, &QTimer::timeout, [&] {
            account(elapsedMs(sinceTick));
            sinceTick.restart();
        });
        dispatchedAtMs = -1;
        runClock.start();
        sinceTick.start();
        probe.start();
        auto load = spaces.loadSpaces();
        Q_UNUSED(load)
        // A load of our own, not one that is already running.
        const bool started = spaces.isLoading();
        const bool loaded = waitUntil(
            [&] { return started && !spaces.isLoading() && spaces.spaces().size() == kSpaces && afterSeen; }, kLimitMs);
        const double totalMs = elapsedMs(runClock);
        // The stretch after the last tick counts too.
        account(elapsedMs(sinceTick));
        probe.stop();
        if (!loaded) {
            print(QStringLiteral("  run %1: the list did not arrive after %2 ms (%3 spaces, loading %5, small event "
                                 "%6, error: %4)")
                      .arg(run)
                      .arg(totalMs, 0, 'f', 0)
                      .arg(spaces.spaces().size())
                      .arg(spaces.error().value_or(QStringLiteral("none")))
                      .arg(spaces.isLoading())
                      .arg(afterSeen));
            break;
        }
        // What the load announced on the bus is heard before the next run.
        waitUntil([] { return false; }, 200);
        print(QStringLiteral("  run %1 (%8): longest UI stall %2 ms, stalls over 100 ms: %3, over 50 ms: %4; "
                             "reply dispatched after %5 ms, list in the store after %6 ms; "
                             "the small event came after the big reply: %7")
                  .arg(run)
                  .arg(gaps.longestMs, 0, 'f', 1)
                  .arg(gaps.over100)
                  .arg(gaps.over50)
                  .arg(dispatchedAtMs, 0, 'f', 0)
                  .arg(totalMs, 0, 'f', 0)
                  .arg(inOrder ? QStringLiteral("yes") : QStringLiteral("NO"))
                  .arg(reload ? QStringLiteral("reload over the list held") : QStringLiteral("into an empty store")));
    }

    QMetaObject::invokeMethod(
        &inServerThread, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}

} // namespace space_list_frame_bench

QUORVELIN_BENCH(space_list_frame_bench)
