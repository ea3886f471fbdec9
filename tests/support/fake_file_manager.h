/*
 * Exports one D-Bus slot under the file manager's name and keeps the URI list of each call for the
 * test to compare.
 */
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <vector>

// org.freedesktop.FileManager1 on a private bus: records what it was asked to show.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FakeFileManager(QDBusConnection connection)
        : _connection(std::move(connection))
    {
        // The name is claimed only if the export worked; `registered` is true when both did.
        registered = _connection.registerObject(
                         QStringLiteral("/org/freedesktop/FileManager1"), this, QDBusConnection::ExportAllSlots)
            && _connection.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }

    bool registered = false;
    std::vector<QStringList> shownItems;

public slots:
    // Adds one entry per call, in order.
    void ShowItems(const QStringList &uris, const QString &) { shownItems.push_back(uris); }

private:
    QDBusConnection _connection;
};
