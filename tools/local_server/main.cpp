// quorvelin-local-server: see the README ("A local server").
#include "local_server/backend.h"
#include "local_server/console_commands.h"
#include "local_server/demo_seed.h"
#include "local_server/file_host.h"
#include "local_server/line_reader.h"
#include "local_server/local_server.h"
#include "local_server/server_clock.h"
#include "local_server/state_file.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Global because a signal handler receives nothing but the signal number. Index 1 is the end the
// handler writes to, index 0 the end the event loop watches; both stay -1 until main creates the
// pair.
int quitPipe[2] = { -1, -1 };

// Runs in signal context, where Qt calls, allocation and locks are off limits. It only writes one
// byte with write(), which is allowed there, and the notifier in main turns that byte into an
// ordinary quit on the event loop.
void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
}

// Flushes after each line, since stdout is block-buffered when it goes to a pipe and a script
// waiting for a line would otherwise see nothing.
void printLine(FILE *stream, const QString &line)
{
    std::fputs(line.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Leaves through std::exit, so the destructors of main's local objects do not run and aboutToQuit
// is not emitted. Code 2 marks a bad option value, 1 a failure while starting.
[[noreturn]] void fail(const QString &message, int code = 1)
{
    printLine(stderr, QStringLiteral("quorvelin-local-server: ") + message);
    std::exit(code);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvelin-local-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "An in-memory server for trying the Quorvelin client and for its tests. It listens on 127.0.0.1 only.\n"
        "The first line it prints is its WebSocket address. Type help for the console commands."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port to listen on; 0 (the default) picks a free one."), QStringLiteral("N"),
        QStringLiteral("0"));
    const QCommandLineOption stateOption(QStringLiteral("state"),
        QStringLiteral("Keep accounts, sessions, spaces and sequence numbers in FILE across restarts."),
        QStringLiteral("FILE"));
    const QCommandLineOption emptyOption(QStringLiteral("empty"),
        QStringLiteral("Start without the demo accounts and spaces (when there is no state yet)."));
    const QCommandLineOption lifetimeOption(QStringLiteral("token-lifetime"),
        QStringLiteral("Lifetime of access tokens in seconds, at least 60 (default 900)."), QStringLiteral("SECONDS"),
        QStringLiteral("900"));
    parser.addOptions({ portOption, stateOption, emptyOption, lifetimeOption });
    // Ends the program itself for --help and for unknown options.
    parser.process(app);

    bool ok = false;
    // Text such as "-1" or "abc" clears ok, while 65536 parses and is caught by the range test.
    // The cast to quint16 further down therefore loses nothing.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535)
        fail(QStringLiteral("--port needs a number from 0 to 65535"), 2);
    const qint64 lifetime = parser.value(lifetimeOption).toLongLong(&ok);
    // The client refreshes at once when a token lives 30 s or less.
    if (!ok || lifetime < 60)
        fail(QStringLiteral("--token-lifetime needs a number of seconds, at least 60"), 2);

    local_server::SystemServerClock clock;
    local_server::Backend::Options options;
    options.statePath = parser.value(stateOption);
    options.accessTokenLifetimeSec = lifetime;
    // Calls carry real media through the loopback SFU when GStreamer can.
    options.mediaBackend = [](local_server::ServerClock &serverClock) {
        // A failure to build the media backend costs only the media: the reason goes to stderr and
        // calls fall back to signalling.
        try {
            return local_server::makeLoopbackSfuMediaBackend(serverClock);
        } catch (const std::exception &e) {
            printLine(
                stderr, QStringLiteral("quorvelin-local-server: calls without media: ") + QString::fromUtf8(e.what()));
            return local_server::makeSignallingOnlyMediaBackend();
        }
    };
    local_server::Backend backend(clock, options, [](const QString &line) { printLine(stdout, line); });

    bool seeded = false;
    bool addedMessaging = false;
    if (!options.statePath.isEmpty()) {
        // Three outcomes: an error ends the program before anything could be saved over the file,
        // a state is taken over, and neither of the two means a fresh start with demo data unless
        // --empty is given.
        const local_server::state_file::Loaded loaded = local_server::state_file::load(options.statePath);
        if (!loaded.error.isEmpty())
            fail(loaded.error + QStringLiteral(" (left untouched; move it away or pick another --state)"));
        if (loaded.state) {
            local_server::ServerState state = *loaded.state;
            // A file from before messages existed gets the demo conversations.
            addedMessaging = local_server::demo_seed::seedMessaging(state, clock.now());
            backend.setState(std::move(state));
        } else
            seeded = !parser.isSet(emptyOption);
    } else {
        seeded = !parser.isSet(emptyOption);
    }
    if (seeded)
        backend.setState(local_server::demo_seed::build(clock.now()));

    local_server::LocalServer server(clock, backend, local_server::LocalServer::Options { static_cast<quint16>(port) },
        [](const QString &line) { printLine(stderr, line); });
    // Avatars go up and come down over the HTTP side.
    local_server::FileHost files(clock, backend);
    // Both listeners are up before the address is printed, so whoever reads that line can use the
    // HTTP side at once too.
    const QString filesError = files.listen();
    if (!filesError.isEmpty())
        fail(filesError);
    const QString error = server.listen();
    if (!error.isEmpty())
        fail(error);
    // Scripts and tests read the address from this first line.
    printLine(stdout, server.address());
    // Written only after both listeners succeeded, so a start that fails on a port leaves the
    // state file as it was. Saving now also means the new data does not wait for a normal quit.
    if (seeded || addedMessaging)
        backend.saveNow();

    local_server::ConsoleCommands commands(backend, server);
    local_server::LineReader input(STDIN_FILENO);
    // The lambda holds commands by reference, which works because both live in main until exec
    // returns. The answer is printed in full before a quit is requested.
    QObject::connect(&input, &local_server::LineReader::lineRead, &app, [&](const QString &line) {
        const local_server::ConsoleCommands::Result result = commands.run(line);
        for (const QString &out : result.lines)
            printLine(stdout, out);
        if (result.quit)
            QCoreApplication::quit();
    });

    // Has to come before the handlers are installed, or a signal would write to descriptor -1 and
    // be lost.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, quitPipe) != 0)
        fail(QStringLiteral("cannot set up signal handling"));
    QSocketNotifier quitNotifier(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGTERM, onQuitSignal);
    std::signal(SIGINT, onQuitSignal);
    // The console quit and both signals end in QCoreApplication::quit, so this one hook saves for
    // each of them.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&] { backend.saveNow(); });

    return QCoreApplication::exec();
}
