/*
 * Negotiates a screen-cast session with the desktop portal over D-Bus and returns a PipeWire
 * descriptor and node id. start runs its first three steps through request, which turns a portal
 * call and its later Response signal into one awaitable result. The session handle from the first
 * step is passed to the steps after it. _session and _fd hold the live state: start fills them,
 * and close or the portal's Closed signal clears them.
 */
#include "media/screen/screen_cast_portal.h"

#include "core/errors/plain_exception.h"
#include "core/async/deferred.h"

#include <QCoro/QCoroDBus>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QRandomGenerator>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Takes one Request's Response signal.
class ResponseReceiver : public QObject
{
    Q_OBJECT
public:
    std::shared_ptr<Deferred<std::pair<uint, QVariantMap>>> result = Deferred<std::pair<uint, QVariantMap>>::create();
public slots:
    void onResponse(uint response, const QVariantMap &results) { result->complete({ response, results }); }
};

} // namespace

QDBusArgument &operator<<(QDBusArgument &argument, const PortalStreamEntry &entry)
{
    // One D-Bus structure: the node id, then its property map. The reader below has to take the
    // fields in this same order.
    argument.beginStructure();
    argument << entry.node << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalStreamEntry &entry)
{
    argument.beginStructure();
    argument >> entry.node >> entry.properties;
    argument.endStructure();
    return argument;
}

ScreenCastPortal::ScreenCastPortal(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , _bus(std::move(bus))
{
    // Makes the structure and its list known to Qt's D-Bus type system, so that it can convert
    // them.
    qDBusRegisterMetaType<PortalStreamEntry>();
    qDBusRegisterMetaType<QList<PortalStreamEntry>>();
}

ScreenCastPortal::~ScreenCastPortal()
{
    close();
}

QCoro::Task<QVariantMap> ScreenCastPortal::request(QString method, QList<QVariant> arguments, QVariantMap options)
{
    // The token becomes the last part of the request's object path. The counter after the
    // underscore keeps this object's requests apart, and the random number below 2^30 makes a
    // clash with other tokens unlikely.
    const QString token
        = QStringLiteral("quorvelin%1_%2").arg(QRandomGenerator::global()->bounded(1u << 30)).arg(++_tokens);
    options.insert(QStringLiteral("handle_token"), token);
    // The request's path is known before the call, so its Response cannot be missed.
    QString sender = _bus.baseService().mid(1);
    // With the unique bus name ":1.42", mid(1) has dropped the colon and this turns "1.42" into
    // "1_42", the form the portal uses in request paths.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requestPath = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    // Lives in the coroutine's frame, so it stays valid as the signal's target across both waits
    // below.
    ResponseReceiver receiver;
    _bus.connect(portalService, requestPath, requestInterface, QStringLiteral("Response"), &receiver,
        SLOT(onResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, screenCastInterface, method);
    // The portal methods sent through here take their options map as the last argument.
    arguments.append(options);
    call.setArguments(arguments);
    // This reply says just that the request was taken. The outcome follows in the Response signal,
    // which for Start comes after the user has dealt with the dialog.
    const QDBusMessage reply = co_await _bus.asyncCall(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        _bus.disconnect(portalService, requestPath, requestInterface, QStringLiteral("Response"), &receiver,
            SLOT(onResponse(uint, QVariantMap)));
        throw PlainException(reply.errorMessage(), reply.errorName());
    }
    const auto [response, results] = co_await receiver.result->wait();
    _bus.disconnect(portalService, requestPath, requestInterface, QStringLiteral("Response"), &receiver,
        SLOT(onResponse(uint, QVariantMap)));
    // 1 is the user's own cancel and other nonzero codes are any other ending. Both throw with
    // NotAllowedError, so the message is what tells them apart.
    if (response == 1)
        throw PlainException(QStringLiteral("Screen share cancelled"), QStringLiteral("NotAllowedError"));
    if (response != 0)
        throw PlainException(QStringLiteral("The screen-cast portal refused"), QStringLiteral("NotAllowedError"));
    co_return results;
}

QCoro::Task<ScreenCastPortal::Stream> ScreenCastPortal::start()
{
    // If a session is still open, it ends here, and the descriptor handed out for it goes with it.
    close();
    QVariantMap sessionOptions;
    sessionOptions.insert(QStringLiteral("session_handle_token"), QStringLiteral("quorvelin%1").arg(++_tokens));
    const QVariantMap created = co_await request(QStringLiteral("CreateSession"), QList<QVariant>(), sessionOptions);
    // The handle arrives as a plain string, while the later calls need an object path, hence the
    // conversion below. From here active() is true, before the user has picked anything.
    _session = created.value(QStringLiteral("session_handle")).toString();
    if (_session.isEmpty())
        throw PlainException(QStringLiteral("The screen-cast portal gave no session"));
    // Connected before the remaining steps, so that a session the portal ends while the dialog is
    // open is noticed too.
    _bus.connect(
        portalService, _session, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
    const QDBusObjectPath session(_session);
    // Monitors and windows (1 | 2), the pointer drawn into the picture (2).
    QVariantMap selectOptions;
    selectOptions.insert(QStringLiteral("types"), 3u);
    selectOptions.insert(QStringLiteral("multiple"), false);
    selectOptions.insert(QStringLiteral("cursor_mode"), 2u);
    const QList<QVariant> sessionArgument { QVariant::fromValue(session) };
    co_await request(QStringLiteral("SelectSources"), sessionArgument, selectOptions);
    const QList<QVariant> startArguments { QVariant::fromValue(session), QString() };
    const QVariantMap started = co_await request(QStringLiteral("Start"), startArguments, QVariantMap());
    QList<PortalStreamEntry> streams;
    const QVariant raw = started.value(QStringLiteral("streams"));
    // Nested D-Bus containers can arrive still marshalled; those are unpacked with the operator
    // above. Otherwise the variant already holds the list.
    if (raw.canConvert<QDBusArgument>())
        raw.value<QDBusArgument>() >> streams;
    else
        streams = raw.value<QList<PortalStreamEntry>>();
    if (streams.isEmpty())
        throw PlainException(QStringLiteral("The screen-cast portal gave no stream"));
    // This method has no Request object: the descriptor comes in the method reply itself, so it
    // bypasses request.
    QDBusMessage open = QDBusMessage::createMethodCall(
        portalService, portalPath, screenCastInterface, QStringLiteral("OpenPipeWireRemote"));
    open.setArguments({ QVariant::fromValue(session), QVariantMap() });
    const QDBusMessage opened = co_await _bus.asyncCall(open);
    if (opened.type() == QDBusMessage::ErrorMessage || opened.arguments().isEmpty())
        throw PlainException(opened.errorMessage(), opened.errorName());
    _fd = opened.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (!_fd.isValid())
        throw PlainException(QStringLiteral("The screen-cast portal gave no PipeWire remote"));
    // "multiple" was false, so the first entry is the user's choice. The descriptor is a bare
    // number that _fd keeps open; a consumer needing it for longer has to duplicate it.
    co_return Stream { _fd.fileDescriptor(), streams.constFirst().node };
}

void ScreenCastPortal::close()
{
    if (_session.isEmpty())
        return;
    // Disconnecting first keeps our own Close from coming back through onSessionClosed.
    _bus.disconnect(
        portalService, _session, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
    // Nothing waits for the answer, which lets the destructor use this path as well.
    _bus.asyncCall(QDBusMessage::createMethodCall(portalService, _session, sessionInterface, QStringLiteral("Close")));
    _session.clear();
    _fd = QDBusUnixFileDescriptor();
}

void ScreenCastPortal::onSessionClosed(const QVariantMap &)
{
    _bus.disconnect(
        portalService, _session, sessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
    // The state is cleared before the signal, so a slot sees active() as false and can call start
    // again.
    _session.clear();
    _fd = QDBusUnixFileDescriptor();
    emit closed();
}

#include "screen_cast_portal.moc"

#include "moc_screen_cast_portal.cpp"
