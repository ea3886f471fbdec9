/*
 * Answers settings lookups over D-Bus from one stored number. Both read calls go through the same
 * private lookup, which counts them and rejects other keys, and they differ only in how deeply the
 * result is wrapped. A change from the test is stored first and then signalled, so a client that
 * reads again on the signal gets the new value.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusVariant>
#include <QObject>

// The Settings interface of xdg-desktop-portal on a private bus, holding one
// value: "color-scheme" of "org.freedesktop.appearance". Without ReadOne it
// answers like a portal older than version 2.
class FakeDesktopPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    FakeDesktopPortal(QDBusConnection connection, uint colorScheme, bool hasReadOne = true)
        : _connection(std::move(connection))
        , _colorScheme(colorScheme)
        , _hasReadOne(hasReadOne)
    {
        // The object is exported before the name is claimed, so a client that sees the name appear
        // finds the object in place. If the export fails the name is not requested, and
        // `registered` stays false.
        registered = _connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && _connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    // The desktop's preference changes; the portal announces it.
    void setColorScheme(uint value)
    {
        _colorScheme = value;
        emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
            QDBusVariant(QVariant::fromValue(value)));
    }

    bool registered = false;
    int reads = 0;

public slots:
    QDBusVariant ReadOne(const QString &group, const QString &key)
    {
        if (!_hasReadOne) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
            // Once an error reply is sent Qt ignores the returned value. A refused ReadOne leaves
            // before the lookup, so it does not add to `reads`.
            return {};
        }
        return value(group, key);
    }
    // The older call wraps the value in one more variant.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        const QDBusVariant inner = value(group, key);
        // With a scheme of 1, ReadOne gives variant(1) and Read gives variant(variant(1)).
        return QDBusVariant(QVariant::fromValue(inner));
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    QDBusVariant value(const QString &group, const QString &key)
    {
        // Counted before the key is checked, so lookups that end in NotFound count too.
        ++reads;
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
            sendErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(_colorScheme));
    }

    QDBusConnection _connection;
    uint _colorScheme;
    bool _hasReadOne;
};
