#pragma once

#include <QObject>

class QApplication;

// Application-level behaviour of the program: the process ends when the last
// window closes.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QApplication &app);

    static bool shouldTerminateAfterLastWindowClosed() { return true; }
};
