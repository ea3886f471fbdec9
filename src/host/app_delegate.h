#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class DesktopDeepLinkBridge;
class QApplication;
class QSocketNotifier;

// Application-level behaviour of the program: the process ends when the last
// window closes, and a termination request from the session (SIGTERM, SIGINT)
// quits the event loop the same way, so shutdown always runs in order. Links
// opened with the program (its command line, another launch) go to the
// deep-link bridge, or wait for it while it does not exist yet.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QApplication &app);
    ~AppDelegate() override;

    static bool shouldTerminateAfterLastWindowClosed() { return true; }

    // Each link, in order.
    void openUrls(const QStringList &urls);
    // The links opened while there was no bridge; the list is emptied.
    QStringList takeQueuedUrls() { return std::exchange(_queuedUrls, {}); }
    void setDeepLinkBridge(DesktopDeepLinkBridge *bridge);

private:
    QSocketNotifier *_signals = nullptr;
    QPointer<DesktopDeepLinkBridge> _deepLinks;
    QStringList _queuedUrls;
};
