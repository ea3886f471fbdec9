#pragma once

// A PulseAudio daemon of the test's own, in a temporary folder, with a
// microphone the test feeds and a speaker it can listen to (listed first, so
// a client that takes the first output plays there):
//   "mic_feed"  a null sink: what is played into it is what "mic" records;
//   "mic"       the microphone (remapped from mic_feed's monitor), the default source;
//   "speaker"   a null sink, the default output; "speaker.monitor" records it.
// While it lives, PULSE_SERVER points this process (and the programs it
// starts) at it; the previous value comes back when it goes. A server made
// with `Devices::none` runs with no device at all: it connects, but has
// nothing to record from or play to.

#include "wait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

class PulseSoundServer
{
public:
    enum class Devices { micAndSpeaker, none };

    explicit PulseSoundServer(Devices devices = Devices::micAndSpeaker)
    {
        _previousServer = qEnvironmentVariableIsSet("PULSE_SERVER") ? std::optional<QByteArray>(qgetenv("PULSE_SERVER"))
                                                                    : std::nullopt;
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) {
            _error = QStringLiteral("pulseaudio is not installed (scripts/deps installs it)");
            return;
        }
        const QString socket = _dir.filePath(QStringLiteral("native"));
        QFile script(_dir.filePath(QStringLiteral("server.pa")));
        if (!script.open(QIODevice::WriteOnly)) {
            _error = QStringLiteral("the server's script cannot be written");
            return;
        }
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n")
                         .arg(socket)
                         .toUtf8());
        if (devices == Devices::micAndSpeaker) {
            script.write("load-module module-null-sink sink_name=speaker rate=48000 channels=2\n"
                         "load-module module-null-sink sink_name=mic_feed rate=48000 channels=2\n"
                         "load-module module-remap-source source_name=mic master=mic_feed.monitor\n"
                         "set-default-source mic\n"
                         "set-default-sink speaker\n");
        }
        script.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), _dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(program,
            { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--use-pid-file=false"), QStringLiteral("--disable-shm=true"),
                QStringLiteral("--log-target=stderr"), QStringLiteral("-F"), script.fileName() });
        _server = QByteArrayLiteral("unix:") + socket.toUtf8();
        if (!_process.waitForStarted(5000)
            || !waitUntil([&] { return QFile::exists(socket) || _process.state() == QProcess::NotRunning; }, 10000)
            || _process.state() == QProcess::NotRunning) {
            _error = QStringLiteral("pulseaudio did not start: ") + QString::fromUtf8(_process.readAll());
            return;
        }
        qputenv("PULSE_SERVER", _server);
    }

    ~PulseSoundServer()
    {
        if (_previousServer)
            qputenv("PULSE_SERVER", *_previousServer);
        else
            qunsetenv("PULSE_SERVER");
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(3000))
                _process.kill();
            _process.waitForFinished(2000);
        }
    }

    PulseSoundServer(const PulseSoundServer &) = delete;
    PulseSoundServer &operator=(const PulseSoundServer &) = delete;

    // Empty when the server runs.
    const QString &error() const { return _error; }
    QByteArray address() const { return _server; }
    // A pipeline that records what the speaker plays, for a ToneMeter (its
    // appsink is "output").
    QByteArray speakerRecorderDescription() const
    {
        return "pulsesrc server=" + _server
            + " device=speaker.monitor ! audioconvert ! audioresample "
              "! audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2 "
              "! appsink name=output sync=false max-buffers=8 drop=true";
    }

    // `pactl` against this server: its output, or nothing when it failed.
    std::optional<QString> pactl(const QStringList &arguments) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(_server));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("pactl"), arguments);
        if (!p.waitForFinished(5000) || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // How many recording streams the server holds on `source` (by name).
    int recordingsOf(const QString &source) const
    {
        const std::optional<QString> sources
            = pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources") });
        const std::optional<QString> outputs
            = pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs") });
        if (!sources || !outputs)
            return -1;
        QString index;
        for (const QString &line : sources->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.value(1) == source)
                index = fields.value(0);
        }
        int count = 0;
        for (const QString &line : outputs->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!index.isEmpty() && line.split(QLatin1Char('\t')).value(1) == index)
                ++count;
        }
        return count;
    }

private:
    QTemporaryDir _dir;
    QProcess _process;
    QByteArray _server;
    QString _error;
    std::optional<QByteArray> _previousServer;
};
