// quorvelin-call-peer: see call_peer.h and the README ("Calls on one machine").
#include "call_peer.h"

#include "core/async/task_launcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/stat.h>

#include <cstdio>
#include <unistd.h>

// Runs the peer as a console program: the options are parsed into a CallPeerOptions, the standard
// output is set aside for the JSON lines, and the event loop then drives the peer until its
// finished signal supplies the exit code. Standard input, where it can carry commands, is cut into
// lines that go to CallPeer::command. The descriptors have to be rearranged before the peer
// exists, since it is given its output stream at construction.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvelin-call-peer"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A headless call participant with test devices for the local server. Prints JSON lines; reads "
        "\"hangup\", \"call USER [SPACE]\", \"join CONVERSATION\", \"camera on\" and \"quit\" from its input."));
    parser.addHelpOption();
    const QCommandLineOption server(
        QStringLiteral("server"), QStringLiteral("WebSocket address."), QStringLiteral("URL"));
    const QCommandLineOption email(
        QStringLiteral("email"), QStringLiteral("Account to sign in with."), QStringLiteral("EMAIL"));
    const QCommandLineOption password(
        QStringLiteral("password"), QStringLiteral("Its password."), QStringLiteral("PASSWORD"));
    const QCommandLineOption call(QStringLiteral("call"), QStringLiteral("Call this user id."), QStringLiteral("USER"));
    const QCommandLineOption space(
        QStringLiteral("space"), QStringLiteral("The space of the call."), QStringLiteral("SPACE"));
    const QCommandLineOption join(
        QStringLiteral("join"), QStringLiteral("Join this voice channel."), QStringLiteral("CONVERSATION"));
    const QCommandLineOption answer(QStringLiteral("answer"), QStringLiteral("Answer every call that rings."));
    const QCommandLineOption tone(QStringLiteral("tone"), QStringLiteral("Microphone tone (default 440)."),
        QStringLiteral("HZ"), QStringLiteral("440"));
    const QCommandLineOption bursts(QStringLiteral("bursts"), QStringLiteral("100 ms tone bursts once a second."));
    const QCommandLineOption video(QStringLiteral("video"), QStringLiteral("Send a 640x360 pattern camera too."));
    const QCommandLineOption soundServer(QStringLiteral("sound-server"),
        QStringLiteral("Record and play through the sound server (PULSE_SERVER) instead of the tone."));
    const QCommandLineOption listen(
        QStringLiteral("listen"), QStringLiteral("Tones to listen for, comma-separated."), QStringLiteral("HZ,..."));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("Leave and end after this long."),
        QStringLiteral("SECONDS"), QStringLiteral("0"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
        QStringLiteral("The media client's info lines on the error output, not only its errors."));
    parser.addOptions({ server, email, password, call, space, join, answer, tone, bursts, video, soundServer, listen,
        duration, verbose });
    parser.process(app);
    // Checked before the descriptors are touched; process() has by then dealt with --help and
    // unknown options, ending the program itself.
    if (!parser.isSet(server) || !parser.isSet(email) || !parser.isSet(password)) {
        std::fputs("quorvelin-call-peer: --server, --email and --password are needed\n", stderr);
        return 2;
    }

    // Its JSON lines keep the standard output; everything else printed there
    // (the media client's log lines, the engine's) goes to the error output.
    FILE *json = fdopen(dup(STDOUT_FILENO), "w");
    // Must follow the dup() above: the copy still leads to the original output, while descriptor 1
    // now leads where descriptor 2 does.
    dup2(STDERR_FILENO, STDOUT_FILENO);

    CallPeerOptions options;
    options.server = parser.value(server);
    options.email = parser.value(email);
    options.password = parser.value(password);
    options.call = parser.value(call);
    options.spaceId = parser.value(space);
    options.join = parser.value(join);
    options.answer = parser.isSet(answer);
    options.toneHz = parser.value(tone).toDouble();
    options.bursts = parser.isSet(bursts);
    options.video = parser.isSet(video);
    options.soundServer = parser.isSet(soundServer);
    // Empty parts are skipped, so "440,,880" gives two tones, and leaving the option out gives an
    // empty list.
    for (const QString &hz : parser.value(listen).split(QLatin1Char(','), Qt::SkipEmptyParts))
        options.listen.append(hz.toDouble());
    // Text that is not a whole number becomes 0, which means no time limit.
    options.durationS = parser.value(duration).toInt();
    options.verbose = parser.isSet(verbose);
    if (json)
        options.output = json;

    // The peer gets its own copy; the input handler below goes on reading this one.
    CallPeer peer(options);
    QObject::connect(&peer, &CallPeer::finished, &app, [](int code) { QCoreApplication::exit(code); });
    // Commands come from a terminal, a pipe or a file. Started in the
    // background (standard input on /dev/null) the peer reads none and runs
    // until it is stopped or its time is up.
    struct stat in
    {
    };
    // A character device passes only as a terminal, which is what leaves /dev/null out.
    const bool readsCommands = ::fstat(STDIN_FILENO, &in) == 0
        && (::isatty(STDIN_FILENO) || S_ISFIFO(in.st_mode) || S_ISREG(in.st_mode) || S_ISSOCK(in.st_mode));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(readsCommands);
    QByteArray buffered;
    // Captures locals by reference, which holds because exec() runs inside this same function.
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Covers a failed read as well as the end. The notifier has to be switched off, as a
        // descriptor at its end stays readable and would activate it again and again.
        if (n <= 0) {
            // The end of the input ends the peer unless it runs for a set time.
            input.setEnabled(false);
            // With a duration of 30, for example, a script can pipe in "camera on", close the pipe
            // and leave the peer running.
            if (options.durationS == 0)
                peer.command(QStringLiteral("quit"));
            return;
        }
        buffered.append(chunk, n);
        // A read may end mid-line or hold several lines: "cam" runs nothing, then "era on\nquit\n"
        // runs "camera on" and "quit". Decoding whole lines also keeps a UTF-8 character split
        // between two reads intact.
        for (qsizetype end = buffered.indexOf('\n'); end >= 0; end = buffered.indexOf('\n')) {
            peer.command(QString::fromUtf8(buffered.left(end)).trimmed());
            buffered.remove(0, end + 1);
        }
    });
    launchTask(&peer, peer.start(), "start");
    return QCoreApplication::exec();
}
