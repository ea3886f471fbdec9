// Throughput of the WebSocket client against the loopback server: server
// events per second, concurrent requests, and what frame logging and masking
// cost. Prints its numbers; it asserts nothing and is not part of the tests.

#include "bench_support.h"
#include "core/logging/console.h"
#include "core/network/seq_tracker.h"
#include "data/datasources/frame_masking.h"
#include "data/datasources/web_socket_client_impl.h"
#include "fake_server.h"
#include "in_memory_storage.h"
#include "wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using bench_support::print;

using namespace std::chrono_literals;

constexpr int kEvents = 10000;
constexpr int kRequests = 1000;
constexpr int kMaskRounds = 100000;
// Bounds each wait by itself, not the whole run: the connection, each push of events and each
// round of requests get up to two minutes.
constexpr int kLimitMs = 120000;

// Event i has seq i + 1, so a push numbers its events 1 to 10,000 without a gap. The Cyrillic text
// takes two bytes a letter in UTF-8, which makes the frame larger than its character count
// suggests.
QJsonObject sampleEvent(int i)
{
    return QJsonObject {
        { "type", "message.new" },
        { "seq", i + 1 },
        { "payload",
            QJsonObject { { "id", QStringLiteral("m-%1").arg(i) }, { "conversation_id", "c-42" },
                { "text", "Привет, это сообщение для замера пропускной способности" },
                { "author",
                    QJsonObject { { "id", "u-7" }, { "name", "Ann" }, { "avatar_url", "https://cdn.example/a.png" } } },
                { "attachments", QJsonArray { QJsonObject { { "id", "f-1" }, { "size", 1024 } } } } } },
    };
}

// The counterpart of sampleEvent for the masking figures: a small reply with tokens in its payload
// and an email one level deeper.
QJsonObject sampleSecretFrame()
{
    return QJsonObject {
        { "type", "auth.login.response" },
        { "request_id", "5f0c8a4e-1d7b-4f7e-9a57-6d7d2b0c1e11" },
        { "payload",
            QJsonObject { { "access_token", "eyJhbGciOiJIUzI1NiJ9.payload.signature" }, { "refresh_token", "r-123" },
                { "user", QJsonObject { { "id", "u-7" }, { "email", "a@b.c" } } } } },
    };
}

QJsonObject echoPayload(int n)
{
    return QJsonObject { { "n", n } };
}

// A QCoro task starts running when it is called and goes on after its Task object is dropped, so
// the caller can launch many without awaiting them. Each one ends by raising exactly one of the
// two counters, which lets the caller wait for their sum. The exception is caught here because
// nobody awaits the task to receive it.
QCoro::Task<> echo(WebSocketClientImpl *client, int n, int *done, int *failed)
{
    const QString type = QStringLiteral("bench.echo");
    try {
        co_await client->send(type, echoPayload(n), 45s);
        ++*done;
    } catch (...) {
        ++*failed;
    }
}

// The client is declared after the storage, the tracker, the server and the config, so it is
// destroyed before them; it holds a pointer to the tracker. Each mode makes a fresh Bench, so no
// connection or sequence state passes from one to the next.
struct Bench
{
    InMemoryStorage storage;
    SeqTracker seq { &storage };
    FakeServer server;
    ApiConfig config;
    std::unique_ptr<WebSocketClientImpl> client;
    int received = 0;

    Bench()
    {
        config.wsUrl = server.url();
        client = std::make_unique<WebSocketClientImpl>(config, nullptr, &seq);
        // The handler captures this, so a Bench has to stay where it was built.
        QObject::connect(client.get(), &WebSocketClient::messageReceived, [this](const QJsonObject &) { ++received; });
    }

    bool connect()
    {
        // The task finishing in time is not enough: the client must also report itself connected.
        return runTask(client->connect(config.wsUrl, QStringLiteral("bench-token")), kLimitMs) && client->isConnected();
    }

    // Returns events per second, or -1 when they did not all arrive.
    double pushEvents(int batch)
    {
        // All frames are built before the timer starts, so making the JSON is not counted as
        // throughput.
        QList<QJsonObject> frames;
        for (int i = 0; i < kEvents; ++i)
            frames.append(sampleEvent(i));
        received = 0;
        QElapsedTimer timer;
        timer.start();
        if (batch <= 1) {
            for (const auto &frame : frames)
                server.push(frame);
        } else {
            // A batch of 100 turns 10,000 events into 100 pushes. mid() stops at the end of the
            // list, so a last batch may be shorter.
            for (int i = 0; i < frames.size(); i += batch)
                server.pushBatch(frames.mid(i, batch));
        }
        // The wait runs the event loop, where the client's handler raises the count.
        if (!waitUntil([this] { return received >= kEvents; }, kLimitMs))
            return -1;
        // The floor of 1 ms avoids a division by zero. 10,000 events in 500 ms give 20,000
        // events/s.
        return kEvents * 1000.0 / std::max<qint64>(1, timer.elapsed());
    }

    // Milliseconds for kRequests requests in flight at once, or -1.
    qint64 concurrentRequests(bool withRequestId)
    {
        // The reply scripted below is persistent, so the one from the previous round has to go
        // first.
        server.clearScripts();
        auto reply = FakeServer::Reply::response(QJsonObject { { "ok", true } }).persistent();
        server.script("bench.echo", withRequestId ? reply : reply.withoutRequestId());
        int done = 0;
        int failed = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kRequests; ++i)
            echo(client.get(), i, &done, &failed);
        // One failed request voids the round, since its time would not compare with a full one.
        if (!waitUntil([&] { return done + failed >= kRequests; }, kLimitMs) || failed > 0)
            return -1;
        return timer.elapsed();
    }
};

// Returns the cost in ns of masking one event and turning it into log text.
double maskingCost()
{
    // Only the plain event's figure is returned, because the throughput runs push that kind of
    // frame.
    double eventLineNs = 0;
    const QJsonObject plain = sampleEvent(1);
    const QJsonObject secret = sampleSecretFrame();
    for (const auto &[name, frame] :
        { std::pair { "event without secrets", plain }, std::pair { "login reply", secret } }) {
        QElapsedTimer timer;
        timer.start();
        // Summing the sizes and printing a digit of the sum keeps the optimiser from dropping the
        // measured work.
        qsizetype sink = 0;
        for (int i = 0; i < kMaskRounds; ++i)
            sink += maskFrame(frame).size();
        const double maskNs = timer.nsecsElapsed() / double(kMaskRounds);

        timer.restart();
        // Masks again and then serialises, so this figure contains the first one. With 2,000 ns
        // for masking and 5,000 ns here, the text alone costs about 3,000 ns.
        for (int i = 0; i < kMaskRounds; ++i)
            sink += QJsonDocument(maskFrame(frame)).toJson(QJsonDocument::Compact).size();
        const double lineNs = timer.nsecsElapsed() / double(kMaskRounds);
        if (frame == plain)
            eventLineNs = lineNs;
        print(QStringLiteral("maskFrame (%1): %2 ns/frame; masked log text: %3 ns/frame (checksum %4)")
                  .arg(QLatin1String(name))
                  .arg(maskNs, 0, 'f', 0)
                  .arg(lineNs, 0, 'f', 0)
                  .arg(sink % 10));
    }
    return eventLineNs;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int lines = 0;
    QFile devNull(QStringLiteral("/dev/null"));
    if (!devNull.open(QIODevice::WriteOnly)) {
        print(QStringLiteral("cannot open /dev/null"));
        return 1;
    }

    print(QStringLiteral("WebSocket client benchmark: %1 server events, %2 concurrent requests")
              .arg(kEvents)
              .arg(kRequests));
    const double lineNs = maskingCost();

    struct Mode
    {
        const char *name;
        ConsolePrintHook hook;
    };
    // The first entry uses the same hook as the second, so one-time costs such as first
    // allocations fall on a run that is not reported. The gap between the last two is what
    // converting and writing the lines costs.
    const std::vector<Mode> modes {
        { "warm-up (not reported)", [&lines](const QString &) { ++lines; } },
        { "log lines dropped by a no-op hook", [&lines](const QString &) { ++lines; } },
        { "log lines written out (to /dev/null)",
            [&lines, &devNull](const QString &line) {
                ++lines;
                devNull.write(line.toUtf8());
                devNull.write("\n", 1);
            } },
    };
    for (const auto &mode : modes) {
        setConsolePrintHook(mode.hook);
        // Reset before the Bench is made, so the lines logged while connecting count too.
        lines = 0;
        Bench bench;
        if (!bench.connect()) {
            setConsolePrintHook({});
            print(QStringLiteral("could not connect to the loopback server"));
            return 1;
        }
        const double single = bench.pushEvents(1);
        const double batched = bench.pushEvents(100);
        const qint64 withId = bench.concurrentRequests(true);
        const qint64 withoutId = bench.concurrentRequests(false);
        // The count is taken and the hook removed before the report, so later log lines change
        // neither.
        const int logged = lines;
        setConsolePrintHook({});

        // Compares addresses, which works because the loop variable is a reference into the
        // vector.
        if (&mode == &modes.front())
            continue;
        print(QStringLiteral("[%1]").arg(QLatin1String(mode.name)));
        print(QStringLiteral("  events, one per message:  %1 events/s").arg(single, 0, 'f', 0));
        print(QStringLiteral("  events, 100 per message:  %1 events/s").arg(batched, 0, 'f', 0));
        print(QStringLiteral("  %1 concurrent requests, matched by id:        %2 ms").arg(kRequests).arg(withId));
        print(QStringLiteral("  %1 concurrent requests, matched oldest-first: %2 ms").arg(kRequests).arg(withoutId));
        print(QStringLiteral("  log lines: %1").arg(logged));
        // A push that did not complete gives -1, from which no share can be worked out.
        if (single > 0) {
            // Nanoseconds per event times events per second, over 1e9, is the share of each
            // second: 5,000 ns at 20,000 events/s is 0.1 s, printed as 10.0 %.
            print(QStringLiteral("  masking and log text take about %1 % of the time per event")
                      .arg(100.0 * lineNs * single / 1e9, 0, 'f', 1));
        }
    }
    return 0;
}
