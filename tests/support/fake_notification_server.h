/*
 * Acts as a desktop notification service on the bus connection it is given. The constructor
 * exports the slots and signals and claims the service name; after that, Notify() calls arriving
 * over the bus are stored in shown. A test takes an id from there and passes it to click() or
 * close(), whose signals travel back to the client.
 */
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

// org.freedesktop.Notifications on a private bus: records what is shown and
// lets a test click a notification or close it.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown
    {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    explicit FakeNotificationServer(
        QDBusConnection connection, QStringList capabilities = { QStringLiteral("actions") })
        : _connection(std::move(connection))
        , _capabilities(std::move(capabilities))
    {
        // The object is exported before the name is claimed, so a client that sees the name appear
        // can call it straight away. If either step fails, registered is false, which a test
        // should check first.
        registered = _connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && _connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    void click(uint id, const QString &action = QStringLiteral("default")) { emit ActionInvoked(id, action); }
    void close(uint id) { emit NotificationClosed(id, 2); }

    bool registered = false;
    std::vector<Shown> shown;

public slots:
    QStringList GetCapabilities() { return _capabilities; }
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary, const QString &body,
        const QStringList &actions, const QVariantMap &hints, int)
    {
        // A replacement keeps its id but is still added as a new entry: a first call gets 41, and
        // a second one with replacesId 41 gets 41 again, leaving two entries in shown.
        const uint id = replacesId != 0 ? replacesId : ++_lastId;
        shown.push_back({ id, appName, replacesId, summary, body, actions, hints });
        return id;
    }
    void CloseNotification(uint id) { close(id); }

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection _connection;
    QStringList _capabilities;
    uint _lastId = 40;
};
