/*
 * Turns termination signals into a normal event-loop quit, and passes opened links on or queues
 * them. A signal handler writes one byte to a socket pair, and a notifier on the other end calls
 * quit() from the loop.
 */
#include "app_delegate.h"

#include "desktop_deep_link_bridge.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The signal handler may only write to a descriptor; the loop reads the other end.
int signalPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, sizeof(byte));
}
} // namespace

AppDelegate::AppDelegate(QApplication &app)
    : QObject(&app)
{
    QApplication::setQuitOnLastWindowClosed(shouldTerminateAfterLastWindowClosed());
    // The pair is made once per process and reused by a later delegate. If it cannot be made, no
    // handlers are installed and the signals keep the action they had.
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    _signals = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(_signals, &QSocketNotifier::activated, this, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[1], &byte, sizeof(byte));
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

AppDelegate::~AppDelegate()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void AppDelegate::openUrls(const QStringList &urls)
{
    for (const QString &url : urls) {
        if (_deepLinks)
            _deepLinks->openUrl(url);
        else
            _queuedUrls.append(url);
    }
}

// Does not drain the queue: links queued earlier must be taken with takeQueuedUrls() and given to
// the bridge by the caller, as main does.
void AppDelegate::setDeepLinkBridge(DesktopDeepLinkBridge *bridge)
{
    _deepLinks = bridge;
}

#include "moc_app_delegate.cpp"
