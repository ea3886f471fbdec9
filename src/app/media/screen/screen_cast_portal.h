#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>

// One stream of a screen-cast session as the portal's Start reply lists it.
struct PortalStreamEntry
{
    quint32 node = 0;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalStreamEntry)
QDBusArgument &operator<<(QDBusArgument &argument, const PortalStreamEntry &entry);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalStreamEntry &entry);

// The screen-cast portal of xdg-desktop-portal: the system's own dialog picks
// a screen or window, and PipeWire carries it. One session at a time; the
// portal closing it (the user stopped sharing in the system's indicator)
// raises `closed`.
class ScreenCastPortal : public QObject
{
    Q_OBJECT
public:
    struct Stream
    {
        int fd = -1; // owned by the portal object until the next start or close
        quint32 node = 0;
    };

    explicit ScreenCastPortal(QDBusConnection bus, QObject *parent = nullptr);
    ~ScreenCastPortal() override;

    // CreateSession, SelectSources (a monitor or a window, the pointer drawn
    // in), Start (the dialog), OpenPipeWireRemote. Throws with "Screen share
    // cancelled" when the user closes the dialog, else with the portal's error.
    [[nodiscard]] QCoro::Task<Stream> start();
    // Closes the session, if any; `closed` is not raised for it.
    void close();
    bool active() const { return !_session.isEmpty(); }

signals:
    void closed();

private slots:
    void onSessionClosed(const QVariantMap &details);

private:
    // Sends `method` with a fresh handle token and waits for its Response.
    QCoro::Task<QVariantMap> request(QString method, QList<QVariant> arguments, QVariantMap options);

    QDBusConnection _bus;
    QString _session;
    QDBusUnixFileDescriptor _fd;
    int _tokens = 0;
};
