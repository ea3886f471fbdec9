// Calls on one machine: the local server program and quorvelin-call-peer
// processes on loopback (scripts/bench runs this in a network namespace).
// A 1:1 audio call (the caller sends 100 ms tone bursts, the callee a steady
// tone) and a 4-party voice channel where everyone sends a tone and a
// 640x360 camera. For each: the time from voice.join to active and to the
// first remote audio, CPU and resident memory per peer and for the server
// over the measured span, and for the call the mouth-to-ear delay of the
// bursts as heard at the other end. Prints its numbers; asserts nothing.
// Usage: calls_bench [seconds per scenario, default 60]

#include "bench_support.h"
#include "child_program.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using bench_support::print;

namespace {

using Program = ChildProgram;

// The peers and the server are real processes measured over real time, so
// this waits on the event loop (their output arrives as signals) and looks
// again at each 20 ms tick, without sleeping.
bool waitFor(const std::function<bool()> &condition, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    QEventLoop loop;
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        tick.start(20);
        loop.exec();
    }
    return true;
}

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

// CPU ticks and resident MiB of a process.
std::pair<qint64, double> usage(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    qint64 ticks = 0;
    double rss = 0;
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().split(' ');
        if (fields.size() > 1)
            rss = fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
    return { ticks, rss };
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size()))));
}

struct Peer
{
    QString email;
    QString password;
    std::unique_ptr<Program> program = std::make_unique<Program>();
};

class Scenario
{
public:
    Scenario(QString binDir, int seconds)
        : _bin(std::move(binDir))
        , _seconds(seconds)
    {
    }

    bool startServer()
    {
        // Only the figures are printed: the programs' logs go nowhere.
        _server.start(_bin + QStringLiteral("/quorvelin-local-server"), {}, false);
        if (!waitFor([&] { return !_server.lines.isEmpty(); }, 20000))
            return false;
        _address = _server.lines.first();
        return _address.startsWith(QStringLiteral("ws://"));
    }

    Peer &peer(const QString &email, const QString &password, const QStringList &arguments)
    {
        _peers.push_back(std::make_unique<Peer>(Peer { email, password }));
        Peer &p = *_peers.back();
        p.program->start(_bin + QStringLiteral("/quorvelin-call-peer"),
            QStringList { QStringLiteral("--server"), _address, QStringLiteral("--email"), email,
                QStringLiteral("--password"), password }
                + arguments,
            false);
        return p;
    }

    static bool has(const Peer &p, const QString &event, const QString &key = {}, const QJsonValue &value = {})
    {
        for (const QJsonObject &line : p.program->events(event)) {
            if (key.isEmpty() || line.value(key) == value)
                return true;
        }
        return false;
    }

    // Waits until every peer is active, then measures for the set time.
    void measure(const QString &title)
    {
        if (!waitFor(
                [&] {
                    return std::all_of(_peers.begin(), _peers.end(), [](const auto &p) {
                        return has(*p, QStringLiteral("status"), QStringLiteral("status"), "active");
                    });
                },
                30000)) {
            print(title + QStringLiteral(": not every peer became active"));
            for (const auto &p : _peers)
                print(p->email + QStringLiteral(": ") + p->program->lines.join(QStringLiteral(" | ")).left(2000));
            return;
        }
        pause(2000); // past the first consumers and key frames
        const qint64 from = QDateTime::currentMSecsSinceEpoch();
        const auto serverBefore = usage(_server.process.processId());
        QElapsedTimer span;
        span.start();
        pause(_seconds * 1000);
        const auto serverAfter = usage(_server.process.processId());
        const double seconds = double(span.elapsed()) / 1000.0;
        const qint64 to = QDateTime::currentMSecsSinceEpoch();

        print(QStringLiteral("%1 (%2 s measured):").arg(title).arg(seconds, 0, 'f', 0));
        for (const auto &p : _peers) {
            double joinMs = -1;
            for (const QJsonObject &s : p->program->events(QStringLiteral("status"))) {
                if (s.value(QStringLiteral("status")).toString() == QLatin1String("active") && joinMs < 0)
                    joinMs = s.value(QStringLiteral("since_join_ms")).toDouble();
            }
            double firstAudio = -1;
            for (const QJsonObject &h : p->program->events(QStringLiteral("heard"))) {
                const double at = h.value(QStringLiteral("since_join_ms")).toDouble();
                firstAudio = firstAudio < 0 ? at : std::min(firstAudio, at);
            }
            QList<double> cpu;
            double rssFirst = -1;
            double rssLast = -1;
            for (const QJsonObject &s : p->program->events(QStringLiteral("stats"))) {
                const qint64 t = qint64(s.value(QStringLiteral("t_ms")).toDouble());
                if (t < from || t > to)
                    continue;
                cpu << s.value(QStringLiteral("cpu_pct")).toDouble();
                rssLast = s.value(QStringLiteral("rss_mb")).toDouble();
                if (rssFirst < 0)
                    rssFirst = rssLast;
            }
            double sum = 0;
            for (const double c : cpu)
                sum += c;
            print(QStringLiteral("  %1: join to active %2 ms, to first remote audio %3 ms; CPU %4 % of a core; "
                                 "RSS %5 -> %6 MiB (idle before the call %7 MiB)")
                      .arg(p->email)
                      .arg(joinMs, 0, 'f', 0)
                      .arg(firstAudio, 0, 'f', 0)
                      .arg(cpu.isEmpty() ? -1.0 : sum / double(cpu.size()), 0, 'f', 1)
                      .arg(rssFirst, 0, 'f', 1)
                      .arg(rssLast, 0, 'f', 1)
                      .arg(idleRss(*p), 0, 'f', 1));
        }
        print(QStringLiteral("  server: CPU %1 % of a core; RSS %2 -> %3 MiB")
                  .arg(double(serverAfter.first - serverBefore.first) / double(sysconf(_SC_CLK_TCK)) / seconds * 100.0,
                      0, 'f', 1)
                  .arg(serverBefore.second, 0, 'f', 1)
                  .arg(serverAfter.second, 0, 'f', 1));
    }

    // The mouth-to-ear delay: each burst onset heard by `listener` against
    // the newest burst `speaker` began before it.
    void mouthToEar(const Peer &speaker, const Peer &listener, double hz)
    {
        QList<double> bursts;
        for (const QJsonObject &b : speaker.program->events(QStringLiteral("burst")))
            bursts << b.value(QStringLiteral("wall_ms")).toDouble();
        QList<double> delays;
        for (const QJsonObject &o : listener.program->events(QStringLiteral("onset"))) {
            if (o.value(QStringLiteral("hz")).toDouble() != hz)
                continue;
            const double heard = o.value(QStringLiteral("wall_ms")).toDouble();
            double sent = -1;
            for (const double b : std::as_const(bursts)) {
                if (b <= heard)
                    sent = b;
            }
            if (sent >= 0 && heard - sent < 900)
                delays << heard - sent;
        }
        print(QStringLiteral("  mouth to ear (%1 bursts of 100 ms): median %2 ms, 95th percentile %3 ms, min %4 ms")
                  .arg(delays.size())
                  .arg(median(delays), 0, 'f', 0)
                  .arg(percentile(delays, 0.95), 0, 'f', 0)
                  .arg(percentile(delays, 0), 0, 'f', 0));
    }

    void stop()
    {
        for (const auto &p : _peers)
            p->program->stop();
        _server.stop();
    }

private:
    static double idleRss(const Peer &p)
    {
        for (const QJsonObject &s : p.program->events(QStringLiteral("stats"))) {
            if (s.value(QStringLiteral("status")).toString() == QLatin1String("idle"))
                return s.value(QStringLiteral("rss_mb")).toDouble();
        }
        return -1;
    }

    QString _bin;
    int _seconds;
    Program _server;
    QString _address;
    std::vector<std::unique_ptr<Peer>> _peers;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 60;
    const QString bin = QCoreApplication::applicationDirPath();

    {
        Scenario call(bin, seconds);
        if (!call.startServer()) {
            print(QStringLiteral("calls: the local server did not start"));
            return 1;
        }
        Peer &boris = call.peer(QStringLiteral("boris@example.com"), QStringLiteral("quorvelin-demo-2"),
            { QStringLiteral("--answer"), QStringLiteral("--tone"), QStringLiteral("880"), QStringLiteral("--listen"),
                QStringLiteral("440") });
        // The callee idles signed in for a moment: its idle resident memory.
        waitFor([&] { return Scenario::has(boris, QStringLiteral("stats")); }, 10000);
        Peer &alice = call.peer(QStringLiteral("alice@example.com"), QStringLiteral("quorvelin-demo-1"),
            { QStringLiteral("--call"), QStringLiteral("u-boris"), QStringLiteral("--space"), QStringLiteral("s-north"),
                QStringLiteral("--tone"), QStringLiteral("440"), QStringLiteral("--bursts"), QStringLiteral("--listen"),
                QStringLiteral("880") });
        call.measure(QStringLiteral("1:1 audio call"));
        call.mouthToEar(alice, boris, 440);
        call.stop();
    }
    {
        Scenario channel(bin, seconds);
        if (!channel.startServer())
            return 1;
        const QList<std::tuple<QString, QString, QString>> members {
            { QStringLiteral("alice@example.com"), QStringLiteral("quorvelin-demo-1"), QStringLiteral("440") },
            { QStringLiteral("boris@example.com"), QStringLiteral("quorvelin-demo-2"), QStringLiteral("550") },
            { QStringLiteral("elena@example.com"), QStringLiteral("quorvelin-demo-3"), QStringLiteral("660") },
            { QStringLiteral("igor@example.com"), QStringLiteral("quorvelin-demo-4"), QStringLiteral("770") },
        };
        for (const auto &[email, password, hz] : members) {
            QStringList others;
            for (const auto &other : members) {
                if (std::get<2>(other) != hz)
                    others << std::get<2>(other);
            }
            channel.peer(email, password,
                { QStringLiteral("--join"), QStringLiteral("c-north-voice"), QStringLiteral("--video"),
                    QStringLiteral("--tone"), hz, QStringLiteral("--listen"), others.join(QLatin1Char(',')) });
        }
        channel.measure(QStringLiteral("4-party voice channel, audio and 640x360 video"));
        channel.stop();
    }
    return 0;
}
