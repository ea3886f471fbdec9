// One program per session: the socket's private folder, the message between
// two launches, and two real programs side by side.

#include "single_instance.h"

#include "qstring_printer.h"
#include "wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(SingleInstanceTest, OnlyLinksOfTheProgramLeaveTheCommandLine)
{
    // The prefix alone is 19 bytes, so adding maxLinkBytes characters puts the link 19 bytes over
    // the limit while its form stays valid. Length is then the one reason to drop it.
    const QString longLink
        = QStringLiteral("quorvelin://invite/") + QString(SingleInstance::maxLinkBytes, QLatin1Char('x'));
    struct Case
    {
        const char *what;
        QStringList arguments;
        QStringList links;
    };
    // The rows fix these rules: the first argument is the program's name and is skipped even when
    // it looks like a link; the scheme matches in either case and the link keeps its spelling; a
    // link with a control character is dropped whole, not cleaned; and of nine links the first
    // eight are kept in order.
    const std::vector<Case> cases {
        { "program only", { "quorvelin" }, {} },
        { "an invite", { "quorvelin", "quorvelin://invite/AbC" }, { "quorvelin://invite/AbC" } },
        { "options and files are not links",
            { "quorvelin", "--server", "ws://x", "/etc/passwd", "https://quorvelin.app/invite/x",
                "QUORVELIN://invite/B" },
            { "QUORVELIN://invite/B" } },
        { "the program's own name is never a link", { "quorvelin://invite/self" }, {} },
        { "too long", { "quorvelin", longLink }, {} },
        { "control characters", { "quorvelin", "quorvelin://invite/a\nb", "quorvelin://invite/c\x7f" }, {} },
        { "at most eight",
            { "quorvelin", "quorvelin:1", "quorvelin:2", "quorvelin:3", "quorvelin:4", "quorvelin:5", "quorvelin:6",
                "quorvelin:7", "quorvelin:8", "quorvelin:9" },
            { "quorvelin:1", "quorvelin:2", "quorvelin:3", "quorvelin:4", "quorvelin:5", "quorvelin:6", "quorvelin:7",
                "quorvelin:8" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SingleInstance::linksFromArguments(c.arguments), c.links);
    }
}

TEST(SingleInstanceTest, OnlyAPrivateFolderOfThisUserIsUsed)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString fresh = runtime.filePath(QStringLiteral("fresh"));
    SingleInstance created(fresh);
    EXPECT_TRUE(created.isUsable());
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &info), 0);
    // The mask 07777 also covers the setuid, setgid and sticky bits, so the folder must have
    // exactly mode 0700 with none of them set.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    const QString open = runtime.filePath(QStringLiteral("open"));
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0755), 0);
    // The mode given to mkdir is narrowed by the process's umask. With a umask of 077 the folder
    // would come out as 0700 and be accepted, so chmod sets 0755 whatever the umask is.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    const QString linked = runtime.filePath(QStringLiteral("linked"));
    // The link points to the folder that was accepted above, so being a symbolic link is the only
    // ground for refusing it.
    ASSERT_TRUE(QFile::link(fresh, linked));
    const QString file = runtime.filePath(QStringLiteral("file"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));

    // The empty QString covers a session that has no runtime folder. For each refused path listen
    // and forwardToRunning must fail as well, so a caller that skips isUsable still gets no socket
    // there.
    for (const QString &refused : { open, linked, file, QString() }) {
        SCOPED_TRACE(refused.toStdString());
        SingleInstance instance(refused);
        EXPECT_FALSE(instance.isUsable());
        EXPECT_FALSE(instance.listen());
        EXPECT_FALSE(instance.forwardToRunning({ QStringLiteral("quorvelin://invite/x") }));
    }
    // A refused folder is left as it was.
    ASSERT_EQ(::stat(QFile::encodeName(open).constData(), &info), 0);
    // The mode is still 0755: an unsuitable folder is refused, not tightened to make it fit.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// Each member is built from the one before it: the folder's path from runtime, the instance from
// folder, and the spy from the instance. Reordering the declarations would use a member before it
// exists. The tests start with running already listening, and both ends of the socket live in this
// one process.
class SingleInstancePairTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(running.listen());
    }

    QTemporaryDir runtime;
    QString folder = runtime.filePath(QStringLiteral("quorvelin"));
    SingleInstance running { folder };
    QSignalSpy received { &running, &SingleInstance::linksReceived };
};

TEST_F(SingleInstancePairTest, ALaterLaunchHandsOverItsLinks)
{
    SingleInstance later(folder);
    ASSERT_TRUE(
        later.forwardToRunning({ QStringLiteral("quorvelin://invite/A"), QStringLiteral("quorvelin://invite/B") }));
    // The receiving end works through this thread's event loop, so the test waits for the signal
    // instead of expecting it as soon as forwardToRunning returns.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(),
        (QStringList { QStringLiteral("quorvelin://invite/A"), QStringLiteral("quorvelin://invite/B") }));

    // Without links it still asks for the window.
    SingleInstance plain(folder);
    // An empty list still counts as a message: it returns true and raises linksReceived with no
    // links, which differs from the false given when nobody is listening.
    ASSERT_TRUE(plain.forwardToRunning({}));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received.at(1).at(0).toStringList().isEmpty());
}

TEST_F(SingleInstancePairTest, WhatIsNotALinkOrTooMuchIsDropped)
{
    {
        // A bare socket goes around forwardToRunning, so the lines arrive exactly as written here
        // and the listener has to filter them itself. Of the three lines one is a link, and the
        // message gives a single signal carrying just that one.
        QLocalSocket raw;
        raw.connectToServer(running.socketPath());
        ASSERT_TRUE(raw.waitForConnected(5000));
        raw.write("https://elsewhere/x\n--server=ws://evil\nquorvelin://invite/ok\n");
        raw.flush();
        raw.disconnectFromServer();
    }
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList { QStringLiteral("quorvelin://invite/ok") });

    QLocalSocket flood;
    flood.connectToServer(running.socketPath());
    ASSERT_TRUE(flood.waitForConnected(5000));
    // Each line is 19 + 1000 + 1 = 1020 bytes, so the loop offers up to 102000 bytes. Every line
    // begins like a proper link, which leaves the size of the whole message as the thing being
    // tested.
    const QByteArray line = "quorvelin://invite/" + QByteArray(1000, 'x') + '\n';
    for (int i = 0; i < 100 && flood.state() == QLocalSocket::ConnectedState; ++i) {
        flood.write(line);
        flood.flush();
        // The listener shares this thread, so it can read and cut the connection only while events
        // are processed. Without this call the loop would run to its end without the listener
        // having had a turn.
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }))
        << "an oversized message was read on";
    QCoreApplication::processEvents();
    // The count stays at the 1 from the first part: an oversized message is dropped as a whole,
    // and the links read before the cut are not delivered.
    EXPECT_EQ(received.size(), 1);
}

TEST_F(SingleInstancePairTest, ASocketLeftBehindIsTakenOver)
{
    // The running one goes without a word; its socket file may stay.
    QTemporaryDir other;
    // A separate folder is needed because the fixture's instance is listening in its own, where
    // forwarding would succeed.
    const QString stale = other.filePath(QStringLiteral("quorvelin"));
    {
        SingleInstance gone(stale);
        ASSERT_TRUE(gone.listen());
    }
    // If the instance removed its socket file on the way out, this puts a plain file at the same
    // path. Either way next finds something there that nobody answers on.
    QFile(stale + QStringLiteral("/instance.sock")).open(QIODevice::WriteOnly);
    SingleInstance next(stale);
    // Launches follow this order: try to forward first, and listen only when that returns false.
    // Here listen must also replace the leftover file to succeed.
    EXPECT_FALSE(next.forwardToRunning({}));
    EXPECT_TRUE(next.listen());
}

TEST_F(SingleInstancePairTest, AfterLettingGoTheNextLaunchRunsOnItsOwn)
{
    // What an update's restart does before it starts the new build.
    running.close();
    SingleInstance restarted(folder);
    // After close the old instance is still alive in this process but must no longer answer, so
    // the link isn't handed over and the new instance can listen on the same path. The final check
    // confirms that the closed one received nothing.
    EXPECT_FALSE(restarted.forwardToRunning({ QStringLiteral("quorvelin://invite/A") }));
    EXPECT_TRUE(restarted.listen());
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 0);
}

// A private X server for the real programs, so that a second window would
// be there to count. The set-up installs Xvfb; without it the programs run
// offscreen and nothing is counted.
class PrivateXServer
{
public:
    // Waiting after the kill lets the process be reaped before the QProcess member is destroyed.
    // If the server never started, both calls do nothing.
    ~PrivateXServer()
    {
        _server.kill();
        _server.waitForFinished(5000);
    }
    // The display's name, such as ":3"; empty when no server could start.
    QString start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return {};
        // With -displayfd 1 Xvfb picks a free display by itself and writes its number to standard
        // output, so test runs side by side do not fight over a fixed one.
        _server.start(program,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24") });
        if (!_server.waitForStarted(5000))
            return {};
        QByteArray number;
        // The output may come in pieces, so a number counts as complete only once its newline is
        // there: "1" could still become "12". The wait also ends if the server exits, and an empty
        // text then leads to an empty display name.
        waitUntil([&] {
            number += _server.readAllStandardOutput();
            return number.contains('\n') || _server.state() == QProcess::NotRunning;
        }, 10000);
        number = number.trimmed();
        return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
    }
    // The program's top-level windows on `display`.
    static int programWindows(const QString &display)
    {
        QProcess info;
        info.start(QStringLiteral("xwininfo"), { QStringLiteral("-display"), display, QStringLiteral("-root"),
                                                  QStringLiteral("-children") });
        // The result -1 means that xwininfo could not be started or did not finish in time. It
        // can't be confused with a real count, so the caller's comparison with 1 fails.
        if (!info.waitForFinished(10000))
            return -1;
        // Only the opening half of the name and class pair is searched for, so a window whose two
        // names are both quorvelin is counted once.
        return QString::fromUtf8(info.readAllStandardOutput()).count(QLatin1String("(\"quorvelin\""));
    }

private:
    QProcess _server;
};

// The real program twice in one session: the second hands over its link
// and ends at once; the first shows it, masked, in its log, in its one window.
TEST(SingleInstanceProgramTest, ASecondLaunchHandsItsLinkToTheRunningProgram)
{
    // Declared before the two processes so that it is destroyed after them and the display
    // outlasts the programs using it.
    PrivateXServer x;
    const QString display = x.start();
    QTemporaryDir runtime;
    QTemporaryDir data;
    ASSERT_TRUE(runtime.isValid() && data.isValid());
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (display.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
    }
    // Both programs get this same environment. The shared runtime folder is what lets the second
    // find the first, while its being temporary keeps them apart from a Quorvelin already running
    // in the user's session.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), data.filePath(QStringLiteral("config")));
    const QStringList server { QStringLiteral("--server"), QStringLiteral("ws://127.0.0.1:9/ws") };

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(QUORVELIN_PROGRAM), server);
    ASSERT_TRUE(first.waitForStarted());
    QString firstLog;
    // readAll empties the pipe, so each read is appended. Later checks, such as counting the
    // accepted lines, need the log from its beginning.
    auto readFirst = [&] {
        firstLog += QString::fromUtf8(first.readAll());
        return firstLog;
    };
    // The second program must not start before the first is listening, or it would find nobody and
    // run on its own. The listening line is checked right after this wait.
    ASSERT_TRUE(waitUntil([&] { return readFirst().contains(QLatin1String("[AppEnvironment]")); }, 30000))
        << firstLog.toStdString();
    ASSERT_TRUE(firstLog.contains(QLatin1String("SingleInstance: listening")));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(QUORVELIN_PROGRAM), server + QStringList { QStringLiteral("quorvelin://invite/AbC") });
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
    const QString secondLog = QString::fromUtf8(second.readAll());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << secondLog.toStdString();
    EXPECT_TRUE(secondLog.contains(QLatin1String("handed 1 link(s) to the running Quorvelin")))
        << secondLog.toStdString();
    // It never got as far as the library's start-up, let alone a window.
    EXPECT_FALSE(secondLog.contains(QLatin1String("[AppEnvironment]")));

    EXPECT_TRUE(waitUntil([&] { return readFirst().contains(QLatin1String("quorvelin://invite/***")); }, 30000))
        << firstLog.toStdString();
    EXPECT_TRUE(firstLog.contains(QLatin1String("another launch opened 1 link(s)")));
    // The library took it as an invite, once: as a pushed link, or as the
    // initial one when it came before the library's handler listened.
    const QLatin1String accepted("DesktopDeepLinkHandler: invite link accepted (initial: ");
    EXPECT_TRUE(waitUntil([&] { return readFirst().contains(accepted); }, 30000)) << firstLog.toStdString();
    // The wait above ends at the first match, so events are processed and the log read once more
    // to give a second acceptance a chance to show before counting.
    QCoreApplication::processEvents();
    readFirst();
    EXPECT_EQ(firstLog.count(accepted), 1) << firstLog.toStdString();
    // The invite's code must appear in neither log. The first program writes the link with *** in
    // its place, and the second reports just the number of links.
    EXPECT_FALSE(firstLog.contains(QLatin1String("AbC")));
    EXPECT_FALSE(secondLog.contains(QLatin1String("AbC")));
    // On the offscreen platform there is no X server to ask, so the windows are counted only when
    // Xvfb is running.
    if (!display.isEmpty()) {
        EXPECT_EQ(PrivateXServer::programWindows(display), 1);
    }

    first.terminate();
    ASSERT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
