/*
 * Stands in for the desktop's screen cast portal on a D-Bus connection given by the test. Each of
 * the session, source and start calls is logged, returns a request path at once and is answered
 * later by a signal on that path; opening the stream remote answers directly with a descriptor.
 * Tests set the start response and the node beforehand, then read the logged calls, the chosen
 * options and the number of session closes. Signals are sent from timers, so an event loop has to
 * run.
 */
#pragma once

#include "media/screen/screen_cast_portal.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QTimer>

#include <unistd.h>

// The portal's session object: counts Close calls.
class FakeScreenCastSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    using QObject::QObject;
    int closes = 0;
public slots:
    void Close() { ++closes; }
};

// xdg-desktop-portal's ScreenCast on a private bus: every request is answered
// by a Response signal on the request's path, as the portal does once its
// dialog closes. `startResponse` 1 is the user cancelling the dialog.
class FakeScreenCastPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
public:
    explicit FakeScreenCastPortal(QDBusConnection connection)
        : _connection(std::move(connection))
        , _session(new FakeScreenCastSession(this))
    {
        // The stream list travels inside a variant, and Qt can marshal a custom type there only
        // once it is registered with D-Bus.
        qDBusRegisterMetaType<PortalStreamEntry>();
        qDBusRegisterMetaType<QList<PortalStreamEntry>>();
        // The name is claimed last, so a client that sees the service appear finds both objects in
        // place. The chain stops at the first failure, and registered is true only if all three
        // steps worked.
        registered = _connection.registerObject(
                         QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots)
            && _connection.registerObject(sessionPath, _session, QDBusConnection::ExportAllSlots)
            && _connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        // A failed pipe leaves -1 in both ends, for which the close calls in the destructor merely
        // return an error.
        if (::pipe(_pipe) != 0)
            _pipe[0] = _pipe[1] = -1;
    }
    ~FakeScreenCastPortal() override
    {
        ::close(_pipe[0]);
        ::close(_pipe[1]);
    }

    // The system's indicator ends the session.
    void endSession()
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            sessionPath, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
        signal.setArguments({ QVariantMap() });
        _connection.send(signal);
    }

    const QString sessionPath = QStringLiteral("/org/freedesktop/portal/desktop/session/test/s1");
    bool registered = false;
    QStringList calls;
    QVariantMap selectOptions;
    uint startResponse = 0;
    quint32 node = 42;
    int sessionCloses() const { return _session->closes; }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        calls.append(QStringLiteral("CreateSession"));
        // The handle goes out as a plain string, not as an object path, which is the type the
        // portal interface gives this result.
        return respond(options, 0, { { QStringLiteral("session_handle"), sessionPath } });
    }
    QDBusObjectPath SelectSources(const QDBusObjectPath &session, const QVariantMap &options)
    {
        calls.append(QStringLiteral("SelectSources ") + session.path());
        selectOptions = options;
        // The token differs from request to request, so it is dropped to leave options a test can
        // compare as a whole.
        selectOptions.remove(QStringLiteral("handle_token"));
        return respond(options, 0, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath &session, const QString &, const QVariantMap &options)
    {
        calls.append(QStringLiteral("Start ") + session.path());
        const QList<PortalStreamEntry> streams { { node, { { QStringLiteral("source_type"), 2u } } } };
        // The streams are sent whatever startResponse is, so a client has to go by the response
        // code, not by the presence of streams.
        return respond(options, startResponse, { { QStringLiteral("streams"), QVariant::fromValue(streams) } });
    }
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath &session, const QVariantMap &)
    {
        calls.append(QStringLiteral("OpenPipeWireRemote ") + session.path());
        // QDBusUnixFileDescriptor duplicates the descriptor, so the fake still owns and closes its
        // own end.
        return QDBusUnixFileDescriptor(_pipe[0]);
    }

private:
    // The request object's path is the caller's unique name and the token.
    QDBusObjectPath respond(const QVariantMap &options, uint response, const QVariantMap &results)
    {
        // Turns the unique name into a path element: ":1.42" loses its colon and becomes "1_42",
        // so token "t1" gives a path ending in request/1_42/t1. message() is valid only during the
        // D-Bus call, so the path is worked out here and not in the timer.
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        // Runs after the slot has returned, so the reply with the path goes out before the signal.
        // The values are captured by copy, and the timer is dropped if the fake is destroyed
        // first.
        QTimer::singleShot(0, this, [this, path, response, results] {
            QDBusMessage signal = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal.setArguments({ response, results });
            _connection.send(signal);
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection _connection;
    // Owned through the QObject parent, so the destructor doesn't delete it.
    FakeScreenCastSession *_session;
    int _pipe[2] = { -1, -1 };
};
