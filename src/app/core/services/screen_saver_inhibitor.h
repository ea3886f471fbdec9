#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

// Keeps the display awake while something plays: org.freedesktop.ScreenSaver
// Inhibit and UnInhibit on the session bus. hold() and release() may be called
// any number of times; only a change of the wish reaches the bus. Failures
// (no screen saver service, a refused call) are only logged, the first one
// printed and the rest as debug lines.
class QDBusPendingCallWatcher;

class ScreenSaverInhibitor : public QObject
{
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/ScreenSaver");

    ScreenSaverInhibitor(QDBusConnection bus, QString applicationName = QStringLiteral("Quorvelin"),
        QString reason = QStringLiteral("Воспроизведение видео"), QObject *parent = nullptr);
    ~ScreenSaverInhibitor() override;

    void hold();
    void release();
    // Whether the display is wanted awake (the bus may not have answered yet).
    bool isHeld() const { return _wanted; }

private:
    void inhibit();
    void uninhibit(uint cookie);
    // `owner` (when given) deletes the watcher of an answer still due.
    static void sendUnInhibit(QDBusConnection bus, uint cookie, QObject *owner);

    QDBusConnection _bus;
    QString _applicationName;
    QString _reason;
    bool _wanted = false;
    bool _inhibiting = false;
    QPointer<QDBusPendingCallWatcher> _pending;
    std::optional<uint> _cookie;
    bool _failureTold = false;
};
