#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

// org.freedesktop.ScreenSaver on a private bus: hands out cookies and records
// every Inhibit and UnInhibit as a line ("Inhibit Quorvelin", "UnInhibit 1").
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit FakeScreenSaver(QDBusConnection connection)
        : _connection(std::move(connection))
    {
        registered = _connection.registerObject(
                         QStringLiteral("/org/freedesktop/ScreenSaver"), this, QDBusConnection::ExportAllSlots)
            && _connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }

    // Whether some Inhibit is not yet undone.
    bool inhibited() const { return _nextCookie - 1 > uninhibitedCookies(); }

    bool registered = false;
    QStringList calls;
    QStringList reasons;

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        calls.append(QStringLiteral("Inhibit ") + application);
        reasons.append(reason);
        return _nextCookie++;
    }
    void UnInhibit(uint cookie)
    {
        calls.append(QStringLiteral("UnInhibit %1").arg(cookie));
        _undone.push_back(cookie);
    }

private:
    uint uninhibitedCookies() const { return uint(_undone.size()); }

    QDBusConnection _connection;
    uint _nextCookie = 1;
    std::vector<uint> _undone;
};
