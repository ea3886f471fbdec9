/*
 * Writes a bus configuration into the temporary folder, starts dbus-daemon on it and keeps the
 * address the daemon prints. A step that fails returns early and leaves the address empty, which
 * isRunning() reports as false.
 */
#include "private_dbus.h"

#include "wait.h"

#include <QFile>

namespace {
const char *const kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
} // namespace

PrivateDBus::PrivateDBus()
{
    if (!_folder.isValid())
        return;
    const QString config = _folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QString::fromLatin1(kConfig).arg(_folder.path()).toUtf8());
    file.close();
    // Its complaints about resource limits are of no interest here.
    _daemon.setStandardErrorFile(QProcess::nullDevice());
    // With --nofork the daemon stays this QProcess's own child, so its state can be watched and
    // the destructor can kill it.
    _daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address") });
    if (!_daemon.waitForStarted())
        return;
    // An early exit also ends the wait, so canReadLine() is asked again to tell a printed address
    // from a dead daemon.
    if (waitUntil([this] { return _daemon.canReadLine() || _daemon.state() == QProcess::NotRunning; }, 10000)
        && _daemon.canReadLine())
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
}

PrivateDBus::~PrivateDBus()
{
    for (const QString &name : std::as_const(_connections))
        QDBusConnection::disconnectFromBus(name);
    if (_daemon.state() != QProcess::NotRunning) {
        _daemon.kill();
        _daemon.waitForFinished();
    }
}

QDBusConnection PrivateDBus::connect()
{
    static int counter = 0;
    // Qt keeps connections by name across the process; the static counter gives private-bus-1,
    // then private-bus-2, even between instances.
    const QString name = QStringLiteral("private-bus-%1").arg(++counter);
    _connections.append(name);
    return QDBusConnection::connectToBus(_address, name);
}
