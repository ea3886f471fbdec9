#pragma once

#include <QObject>

class QApplication;
class QSocketNotifier;

// Application-level behaviour of the program: the process ends when the last
// window closes, and a termination request from the session (SIGTERM, SIGINT)
// quits the event loop the same way, so shutdown always runs in order.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QApplication &app);
    ~AppDelegate() override;

    static bool shouldTerminateAfterLastWindowClosed() { return true; }

private:
    QSocketNotifier *_signals = nullptr;
};
