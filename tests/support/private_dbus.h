#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A message bus of its own for one fixture: a dbus-daemon that activates no
// service, so only the fakes a test registers answer on it. Ended with the
// object.
class PrivateDBus
{
public:
    PrivateDBus();
    ~PrivateDBus();

    PrivateDBus(const PrivateDBus &) = delete;
    PrivateDBus &operator=(const PrivateDBus &) = delete;

    bool isRunning() const { return !_address.isEmpty(); }
    QString address() const { return _address; }

    // A new connection to the bus, closed with the bus.
    QDBusConnection connect();

private:
    QTemporaryDir _folder;
    QProcess _daemon;
    QString _address;
    QStringList _connections;
};
