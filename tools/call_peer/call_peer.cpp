/*
 * Acts as one participant of a call, steered by text commands, and prints what happens as one JSON
 * object per line. start() has to sign in first, as that yields the address with the token that
 * the main socket opens and reconnects with. request() and onText() pair replies with waiting
 * coroutines through _pending, and other frames go to onEvent(). enter() and rejoin() both build
 * the media in setUp(), while endMedia() clears the call's state and returns to idle. Timers drive
 * the tone detection, the statistics, the bursts and the reconnecting.
 */
#include "call_peer.h"

#include "core/async/task_launcher.h"
#include "domain/entities/rtc_room.h"
#include "media/engine/test_media_devices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <gst/gst.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Compact JSON has no raw line breaks, as those inside strings are escaped. print() relies on this
// to keep each event on one line.
QString text(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// user + system time of this process, in clock ticks.
qint64 cpuTicks()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The command name may itself contain spaces or parentheses, so the split has to start after
    // the last closing one.
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Index 0 is the process state, field 3 of the stat line. User time is field 14 and system
    // time field 15, hence 11 and 12. A line that is too short gives 0, like a file that cannot be
    // opened.
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : 0;
}

double rssMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages: 25600 pages of 4096 bytes are 100 MB.
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Thrown for refused requests and lost links. Deriving from runtime_error lets the handlers for
// std::exception print its text.
class RequestFailed : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace

// Sets up the connections and intervals but starts no timer and opens no socket; start() does
// that. The logger and the listener read _options, not the moved-from parameter, so _options has
// to be declared before them in the class.
CallPeer::CallPeer(CallPeerOptions options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
    , _logger(_options.verbose ? LogLevel::info : LogLevel::error)
    , _listener(_options.listen)
{
    // The media client's lines never hold session descriptions or keys.
    _media = std::make_unique<SfuRtcMediaClient>(sources(), &_logger);
    // Both transports of a call may fail at nearly the same time. rejoin() returns at once while
    // another one is running, so the second report does no harm.
    _media->onTransportFailed = [this] {
        print(QStringLiteral("transport_failed"));
        launchTask(this, rejoin(), "rejoin after a transport failure");
    };
    connect(&_socket, &QWebSocket::textMessageReceived, this, &CallPeer::onText);
    connect(&_socket, &QWebSocket::disconnected, this, [this] {
        print(QStringLiteral("disconnected"));
        // Replies would have come over the lost link, so each waiting coroutine has to be failed
        // or it would hang. The map is emptied first, so a resumed coroutine that sends a new
        // request does not change the map being walked.
        for (const auto &pending : std::exchange(_pending, {}))
            pending->fail(std::make_exception_ptr(RequestFailed("disconnected")));
        // Before sign-in has finished, a lost link is not retried.
        if (_linked)
            _reconnectTimer.start();
    });
    // This also fires for the first connection made by signIn(), where relinked() returns because
    // _linked is still false.
    connect(&_socket, &QWebSocket::connected, this, &CallPeer::relinked);
    _reconnectTimer.setSingleShot(true);
    _reconnectTimer.setInterval(500);
    connect(&_reconnectTimer, &QTimer::timeout, this, &CallPeer::reconnect);
    // Onsets are stamped when they are polled, so this interval limits how exact their times are.
    _listenTimer.setInterval(5);
    connect(&_listenTimer, &QTimer::timeout, this, &CallPeer::listen);
    _reportTimer.setInterval(1000);
    connect(&_reportTimer, &QTimer::timeout, this, &CallPeer::report);
    _burstTimer.setInterval(1000);
    connect(&_burstTimer, &QTimer::timeout, this, [this] {
        // There is no gate until the burst microphone has been built, and bursts outside a call
        // would reach nobody.
        if (!_gate || _status != QLatin1String("active"))
            return;
        g_object_set(_gate, "volume", 0.5, nullptr);
        // Printed right after the volume goes up, so that wall_ms can be compared with the onset
        // another peer prints for the same frequency.
        print(QStringLiteral("burst"),
            { { QStringLiteral("hz"), _options.toneHz },
                { QStringLiteral("wall_ms"), QDateTime::currentMSecsSinceEpoch() } });
        // The burst lasts 100 ms. The member is read again at its end, because the microphone may
        // have been replaced by then.
        QTimer::singleShot(100, this, [this] {
            if (_gate)
                g_object_set(_gate, "volume", 0.001, nullptr);
        });
    });
}

CallPeer::~CallPeer()
{
    // The socket reports its closing while the members it reaches are gone.
    _socket.disconnect(this);
    // Releases the reference that gst_bin_get_by_name() handed out in sources().
    if (_gate)
        gst_object_unref(_gate);
}

// Picks the devices: the system's audio with a pattern camera if a sound server is used, otherwise
// test devices with a tone of toneHz. With bursts, that tone's microphone is replaced by one whose
// volume _burstTimer can switch through _gate.
MediaSources CallPeer::sources()
{
    if (_options.soundServer) {
        MediaSources s = MediaSources::system();
        s.camera = [](const QString &) { return makePatternCamera(640, 360, 30); };
        return s;
    }
    MediaSources s = MediaSources::test(_options.toneHz);
    if (_options.bursts) {
        // Between bursts a faint tone: a microphone that starts silent
        // leaves the other end nothing to play.
        s.microphone = [this](const QString &) {
            GError *error = nullptr;
            // 480 samples are 10 ms at 48 kHz; such short buffers let a volume change take effect
            // soon. TRUE gives the bin a ghost pad for the source's open pad, so it can be linked
            // like a single element.
            GstElement *bin = gst_parse_bin_from_description(
                QStringLiteral(
                    "audiotestsrc name=gate is-live=true wave=sine freq=%1 volume=0.001 samplesperbuffer=480")
                    .arg(_options.toneHz)
                    .toUtf8()
                    .constData(),
                TRUE, &error);
            // The parser can set an error and still return a usable bin, so the null check below
            // decides, not the error.
            g_clear_error(&error);
            if (!bin)
                throw std::runtime_error("no burst microphone");
            // A microphone built again brings a new gate. The old reference has to go first, since
            // _gate owns exactly one.
            if (_gate)
                gst_object_unref(_gate);
            _gate = gst_bin_get_by_name(GST_BIN(bin), "gate");
            return bin;
        };
    }
    s.camera = [](const QString &) { return makePatternCamera(640, 360, 30); };
    return s;
}

// The three common fields are inserted last and replace any of the same name that the caller
// passed.
void CallPeer::print(QString event, QJsonObject fields) const
{
    fields.insert(QStringLiteral("event"), event);
    fields.insert(QStringLiteral("peer"), _options.email);
    fields.insert(QStringLiteral("t_ms"), QDateTime::currentMSecsSinceEpoch());
    const QByteArray line = text(fields).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), _options.output);
    std::fputc('\n', _options.output);
    // Without the flush, a program reading this through a pipe would get the events late and in
    // blocks.
    std::fflush(_options.output);
}

// Prints on a change only. The room id is left out once endMedia() has cleared it, and setUp()
// sets it before turning active, so that line carries it.
void CallPeer::setStatus(const QString &status)
{
    if (_status == status)
        return;
    _status = status;
    QJsonObject fields { { QStringLiteral("status"), status } };
    if (!_roomId.isEmpty())
        fields.insert(QStringLiteral("room_id"), _roomId);
    if (status == QLatin1String("active"))
        fields.insert(QStringLiteral("since_join_ms"), sinceJoinMs());
    print(QStringLiteral("status"), fields);
}

// Returns the payload of the reply with the same request id, such as p1 or p2. It throws
// RequestFailed on an error frame or when the link is lost. A normal reply can still carry an
// "error" in its payload, which callers have to check themselves. The arguments are taken by value
// because the coroutine goes on after the caller's temporaries are gone.
QCoro::Task<QJsonObject> CallPeer::request(QString type, QJsonObject payload)
{
    const QString id = QStringLiteral("p%1").arg(++_nextRequest);
    auto reply = Deferred<QJsonObject>::create();
    // Registered before sending, so that a reply or a disconnection finds the entry.
    _pending.insert(id, reply);
    const QJsonObject frame { { QStringLiteral("type"), type }, { QStringLiteral("request_id"), id },
        { QStringLiteral("payload"), payload } };
    _socket.sendTextMessage(text(frame));
    QJsonObject answer = co_await reply->wait();
    co_return answer;
}

void CallPeer::onText(const QString &message)
{
    // One message may hold several frames, one per line.
    for (const QString &line : message.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject frame = QJsonDocument::fromJson(line.toUtf8()).object();
        const QString type = frame.value(QStringLiteral("type")).toString();
        const QJsonObject payload = frame.value(QStringLiteral("payload")).toObject();
        const QString id = frame.value(QStringLiteral("request_id")).toString();
        if (!id.isEmpty() && _pending.contains(id)) {
            // Taken out before it is completed, so the map is already in order if the resumed
            // coroutine sends its next request.
            const auto pending = _pending.take(id);
            if (type.endsWith(QLatin1String(".error")) || type == QLatin1String("error"))
                pending->fail(std::make_exception_ptr(
                    RequestFailed(payload.value(QStringLiteral("error")).toString().toStdString())));
            else
                pending->complete(payload);
            continue;
        }
        // A frame whose request id nobody waits for ends up here as well, not just frames without
        // an id.
        onEvent(type, payload);
    }
}

QCoro::Task<> CallPeer::start()
{
    try {
        co_await signIn();
    } catch (const std::exception &e) {
        print(QStringLiteral("error"), { { QStringLiteral("message"), QString::fromUtf8(e.what()) } });
        // Nothing has been started at this point, so a refused sign-in ends with code 1 and no
        // timer running.
        emit finished(1);
        co_return;
    }
    _listenTimer.start();
    _reportTimer.start();
    // The starting values for the first report, which then covers the time from here on.
    _cpuTicks = cpuTicks();
    _cpuSince.start();
    if (_options.bursts)
        _burstTimer.start();
    // Ending goes through the quit command, so a running call is left before finished is emitted.
    if (_options.durationS > 0)
        QTimer::singleShot(_options.durationS * 1000, this, [this] { command(QStringLiteral("quit")); });
    // An empty spaceId leaves a trailing space that command() drops, so the call then has two
    // words and no space_id. If both options are given, call wins over join.
    if (!_options.call.isEmpty())
        command(QStringLiteral("call %1 %2").arg(_options.call, _options.spaceId));
    else if (!_options.join.isEmpty())
        command(QStringLiteral("join ") + _options.join);
}

// Logs in, then opens the main socket with the token it got. It throws if the server cannot be
// reached or gives no token, and start() turns that into an exit code.
QCoro::Task<> CallPeer::signIn()
{
    // Sign-in goes over a link of its own, opened without a token.
    QWebSocket anonymous;
    auto opened = Deferred<bool>::create();
    connect(&anonymous, &QWebSocket::connected, this, [opened] { opened->complete(true); });
    connect(&anonymous, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [opened](QAbstractSocket::SocketError) { opened->fail(std::make_exception_ptr(RequestFailed("no server"))); });
    anonymous.open(QUrl(_options.server));
    co_await opened->wait();
    auto answered = Deferred<QJsonObject>::create();
    connect(&anonymous, &QWebSocket::textMessageReceived, this, [answered](const QString &message) {
        const QJsonObject frame = QJsonDocument::fromJson(message.toUtf8()).object();
        // Other frames may arrive on this link, so the reply is recognised by the fixed id sent
        // with the login.
        if (frame.value(QStringLiteral("request_id")).toString() == QLatin1String("login"))
            answered->complete(frame);
    });
    const QJsonObject login { { QStringLiteral("type"), QStringLiteral("auth.login") },
        { QStringLiteral("request_id"), QStringLiteral("login") },
        { QStringLiteral("payload"),
            QJsonObject { { QStringLiteral("email"), _options.email },
                { QStringLiteral("password"), _options.password },
                { QStringLiteral("device_name"), QStringLiteral("call-peer") },
                { QStringLiteral("device_type"), QStringLiteral("desktop") },
                { QStringLiteral("user_agent"), QStringLiteral("quorvelin-call-peer/1.0") } } } };
    anonymous.sendTextMessage(text(login));
    const QJsonObject frame = co_await answered->wait();
    anonymous.close();
    const QJsonObject payload = frame.value(QStringLiteral("payload")).toObject();
    _token = payload.value(QStringLiteral("access_token")).toString();
    // A missing token is what marks a refusal, whatever type the frame has.
    if (_token.isEmpty())
        throw RequestFailed("sign-in refused: " + payload.value(QStringLiteral("error")).toString().toStdString());
    _userId = payload.value(QStringLiteral("user_id")).toString();
    // The id may stand in the payload itself or inside its user object.
    if (_userId.isEmpty())
        _userId = payload.value(QStringLiteral("user")).toObject().value(QStringLiteral("user_id")).toString();

    QUrl address(_options.server);
    QUrlQuery query;
    // QUrlQuery leaves a plus sign as it is, and servers often read that as a space. Encoded
    // beforehand, it travels as %2B.
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(_token)));
    query.addQueryItem(QStringLiteral("last_user_seq"), QStringLiteral("0"));
    address.setQuery(query);
    // Kept for reconnect(), which opens the same address with the same token.
    _address = address;
    auto linked = Deferred<bool>::create();
    const auto connection = connect(&_socket, &QWebSocket::connected, this, [linked] { linked->complete(true); });
    _socket.open(address);
    co_await linked->wait();
    // The deferred belongs to this first connection; later reconnects must not complete it again.
    disconnect(connection);
    // Set after the first connection has been reported. Any sooner, relinked() would take that one
    // for a reconnect and print it as such.
    _linked = true;
    print(QStringLiteral("signed_in"), { { QStringLiteral("user_id"), _userId } });
}

// Runs one command line and returns at once, leaving the work to a launched task. A blank line is
// ignored. A known verb with missing words, such as a bare "join", falls through to the unknown
// command error.
void CallPeer::command(const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString verb = words.value(0);
    if (verb == QLatin1String("quit")) {
        launchTask(this, leave(), "leave before quitting", [this] { emit finished(0); });
    } else if (verb == QLatin1String("hangup")) {
        launchTask(this, leave(), "hang up");
    } else if (verb == QLatin1String("call") && words.size() >= 2) {
        QJsonObject payload { { QStringLiteral("target_user_id"), words.at(1) },
            { QStringLiteral("max_participants"), 2 } };
        if (words.size() >= 3)
            payload.insert(QStringLiteral("space_id"), words.at(2));
        launchTask(this, enter(payload), "call");
    } else if (line == QLatin1String("camera on")) {
        launchTask(this, cameraOn(), "camera on");
    } else if (verb == QLatin1String("join") && words.size() == 2) {
        launchTask(this, enter(QJsonObject { { QStringLiteral("conversation_id"), words.at(1) } }), "join");
    } else if (!verb.isEmpty()) {
        print(QStringLiteral("error"), { { QStringLiteral("message"), QStringLiteral("unknown command: ") + line } });
    }
}

// Joins a call from idle or ringing and does nothing in any other state. The status changes before
// the first co_await, so a second command given meanwhile finds "connecting" and returns.
QCoro::Task<> CallPeer::enter(QJsonObject joinPayload)
{
    if (_status != QLatin1String("idle") && _status != QLatin1String("ringing"))
        co_return;
    setStatus(QStringLiteral("connecting"));
    _settingUp = true;
    _joinSent.start();
    // A catch block cannot co_await, so the failure is noted here and the media is ended after the
    // handler.
    bool failed = false;
    try {
        QJsonObject reply = co_await request(QStringLiteral("voice.join"), joinPayload);
        // A call already running in the chat is joined instead.
        if (!reply.value(QStringLiteral("error")).toString().isEmpty()
            && !reply.value(QStringLiteral("room_id")).toString().isEmpty()
            && !reply.contains(QStringLiteral("send_transport"))) {
            // An error that still names a room and brings no transport means the room exists, so
            // the join is repeated with its id.
            const QJsonObject byRoom { { QStringLiteral("room_id"), reply.value(QStringLiteral("room_id")) } };
            reply = co_await request(QStringLiteral("voice.join"), byRoom);
        }
        // The whole reply becomes the error text, so the printed line shows everything the server
        // said.
        if (!reply.value(QStringLiteral("error")).toString().isEmpty() || reply.contains(QStringLiteral("grpc_code")))
            throw RequestFailed(text(reply).toStdString());
        co_await setUp(reply);
    } catch (const std::exception &e) {
        print(QStringLiteral("error"), { { QStringLiteral("message"), QString::fromUtf8(e.what()) } });
        _settingUp = false;
        failed = true;
    }
    if (failed)
        co_await endMedia();
}

// Builds the media from a join reply, for a first join as well as a rejoin. The order matters: the
// capabilities first, then both transports, then the producers, and last the consumers of what
// others send. Failures are thrown to the caller, which then has to clear _settingUp.
QCoro::Task<> CallPeer::setUp(QJsonObject reply)
{
    _roomId = reply.value(QStringLiteral("room_id")).toString();
    // The callbacks below keep a copy, since endMedia() may clear _roomId while they are still in
    // use.
    const QString roomId = _roomId;
    _media->setMediaConfig(MediaConfig());
    co_await _media->initialize(reply.value(QStringLiteral("rtp_capabilities")).toString());
    const QJsonObject send = reply.value(QStringLiteral("send_transport")).toObject();
    const QJsonObject recv = reply.value(QStringLiteral("recv_transport")).toObject();
    const QString sendId = send.value(QStringLiteral("id")).toString();
    _recvTransportId = recv.value(QStringLiteral("id")).toString();
    // Makes the connect callback for one transport. The inner lambda is a coroutine that reads its
    // captures from the closure, so the closure has to live until the coroutine has ended.
    const auto connectFor = [this, roomId](QString transportId) {
        return [this, roomId, transportId](QJsonObject dtls) -> QCoro::Task<> {
            const QJsonObject payload { { QStringLiteral("room_id"), roomId },
                { QStringLiteral("transport_id"), transportId }, { QStringLiteral("dtls_parameters"), dtls } };
            const QJsonObject answer = co_await request(QStringLiteral("voice.transport.connect"), payload);
            // Throwing passes the server's refusal on to the media client, which would otherwise
            // take the transport as connected.
            if (!answer.value(QStringLiteral("error")).toString().isEmpty())
                throw RequestFailed(answer.value(QStringLiteral("error")).toString().toStdString());
        };
    };
    // Announces a local track to the server and gives the media client the producer id the server
    // chose.
    RtcMediaClient::ProduceCallback produce = [this, roomId, sendId](QString kind, QJsonObject rtp,
                                                  std::optional<QJsonObject> appData) -> QCoro::Task<QString> {
        QJsonObject payload { { QStringLiteral("room_id"), roomId }, { QStringLiteral("transport_id"), sendId },
            { QStringLiteral("kind"), kind }, { QStringLiteral("rtp_parameters"), rtp } };
        if (appData)
            payload.insert(QStringLiteral("app_data"), *appData);
        const QJsonObject answer = co_await request(QStringLiteral("voice.produce"), payload);
        if (!answer.value(QStringLiteral("error")).toString().isEmpty())
            throw RequestFailed(answer.value(QStringLiteral("error")).toString().toStdString());
        co_return answer.value(QStringLiteral("producer_id")).toString();
    };
    co_await _media->createSendTransport(send.value(QStringLiteral("dtls_parameters")).toString(),
        send.value(QStringLiteral("ice_candidates")).toString(),
        send.value(QStringLiteral("ice_parameters")).toString(), sendId, connectFor(sendId), produce);
    co_await _media->createRecvTransport(recv.value(QStringLiteral("dtls_parameters")).toString(),
        recv.value(QStringLiteral("ice_candidates")).toString(),
        recv.value(QStringLiteral("ice_parameters")).toString(), _recvTransportId, connectFor(_recvTransportId));
    co_await _media->produceAudio();
    // The server is asked to resume the producer explicitly; without an id there is nothing to
    // resume.
    if (const std::optional<QString> id = _media->audioProducerId()) {
        const QJsonObject resume { { QStringLiteral("producer_id"), *id } };
        co_await request(QStringLiteral("voice.producer.resume"), resume);
    }
    if (_options.video) {
        co_await _media->produceVideo(0);
        if (const std::optional<QString> id = _media->videoProducerId()) {
            const QJsonObject resume { { QStringLiteral("producer_id"), *id } };
            co_await request(QStringLiteral("voice.producer.resume"), resume);
        }
    }
    QList<QJsonObject> producers;
    for (const QJsonValue &value : reply.value(QStringLiteral("existing_producers")).toArray())
        producers.append(value.toObject());
    // Nothing suspends between clearing the flag and taking _held. Producers announced before this
    // are therefore in the list, and later ones are consumed straight from onEvent().
    _settingUp = false;
    producers.append(std::exchange(_held, {}));
    // Active before the first consumer, because listen() ignores the playback in any other state.
    setStatus(QStringLiteral("active"));
    // Consumed one after another. consume() handles its own errors, so one bad producer does not
    // stop the rest.
    for (const QJsonObject &p : producers) {
        co_await consume(p.value(QStringLiteral("producer_id")).toString(), p.value(QStringLiteral("kind")).toString(),
            p.value(QStringLiteral("user_id")).toString());
    }
}

// Receives one remote producer. Its id is noted before the first co_await, so a producer that is
// both in the join reply and in _held is requested once. If anything fails, the id is removed
// again and a later announcement can retry.
QCoro::Task<> CallPeer::consume(QString producerId, QString kind, QString userId)
{
    if (producerId.isEmpty() || _consumed.contains(producerId) || _roomId.isEmpty())
        co_return;
    _consumed.insert(producerId);
    try {
        const QJsonObject payload { { QStringLiteral("room_id"), _roomId },
            { QStringLiteral("transport_id"), _recvTransportId }, { QStringLiteral("producer_id"), producerId },
            { QStringLiteral("rtp_capabilities"), _media->rtpCapabilities() } };
        const QJsonObject answer = co_await request(QStringLiteral("voice.consume"), payload);
        const QString consumerId = answer.value(QStringLiteral("consumer_id")).toString();
        if (consumerId.isEmpty())
            throw RequestFailed(answer.value(QStringLiteral("error")).toString().toStdString());
        // The server may send the parameters as JSON text or as an object; the media client gets
        // text in both cases.
        const QJsonValue rtp = answer.value(QStringLiteral("rtp_parameters"));
        const QString rtpText = rtp.isString() ? rtp.toString() : text(rtp.toObject());
        co_await _media->consume(consumerId, kind, userId, producerId, rtpText);
        // Lets the later "producer closed" event, which names the producer, find the consumer to
        // close.
        _consumerOf.insert(producerId, consumerId);
        const QJsonObject resume { { QStringLiteral("consumer_id"), consumerId } };
        // Resumed after the media client has taken the consumer, so that the receiving side is
        // ready when the stream starts.
        co_await request(QStringLiteral("voice.consumer.resume"), resume);
        // A tone heard from here on comes through this consumer too.
        _listener = ToneListener(_options.listen);
        // Cleared along with the listener, so listen() prints "heard" again for each tone, now
        // with this consumer in the mix.
        _heard.clear();
        print(QStringLiteral("consumed"),
            { { QStringLiteral("kind"), kind }, { QStringLiteral("user_id"), userId },
                { QStringLiteral("producer_id"), producerId }, { QStringLiteral("since_join_ms"), sinceJoinMs() } });
    } catch (const std::exception &e) {
        _consumed.remove(producerId);
        print(QStringLiteral("error"), { { QStringLiteral("message"), QString::fromUtf8(e.what()) } });
    }
}

// Handles frames that answer no request. An incoming direct call names a room this peer is not in
// yet, so it has to be looked at before the check against _roomId.
void CallPeer::onEvent(const QString &type, const QJsonObject &payload)
{
    const QString roomId = payload.value(QStringLiteral("room_id")).toString();
    if (type == QLatin1String("voice.room_created_notification") && _options.answer && _status == QLatin1String("idle")
        && payload.value(QStringLiteral("is_direct")).toBool()) {
        print(QStringLiteral("ringing"), { { QStringLiteral("room_id"), roomId } });
        launchTask(this, enter(QJsonObject { { QStringLiteral("room_id"), roomId } }), "answer");
        return;
    }
    // Drops events of other rooms, and any that arrive after endMedia() has cleared the room id.
    if (roomId.isEmpty() || roomId != _roomId)
        return;
    if (type == QLatin1String("voice.new_producer")) {
        // The transports may not stand yet, so the producer waits in _held until setUp() collects
        // it.
        if (_settingUp)
            _held.append(payload);
        else
            launchTask(this,
                consume(payload.value(QStringLiteral("producer_id")).toString(),
                    payload.value(QStringLiteral("kind")).toString(),
                    payload.value(QStringLiteral("user_id")).toString()),
                "consume a new producer");
    } else if (type == QLatin1String("voice.producer_closed")) {
        const QString producerId = payload.value(QStringLiteral("producer_id")).toString();
        _consumed.remove(producerId);
        // take() returns an empty id for a producer that has no finished consumer, and then there
        // is nothing to close.
        if (const QString consumerId = _consumerOf.take(producerId); !consumerId.isEmpty() && !_settingUp)
            launchTask(this, _media->closeConsumer(consumerId), "close a consumer");
    } else if (type == QLatin1String("voice.joined") || type == QLatin1String("voice.left")) {
        // Cuts off the "voice." prefix of six characters, so "voice.joined" is printed as
        // "joined".
        print(type.mid(6), { { QStringLiteral("user_id"), payload.value(QStringLiteral("user_id")) } });
    } else if (type == QLatin1String("voice.room_ended_notification")) {
        // The room is already gone on the server, so the media ends without a voice.leave request.
        launchTask(this, endMedia(), "room ended");
    }
}

// Without a room this returns at once, so quitting while idle works too. A refused or lost leave
// request is printed, and the media is ended all the same.
QCoro::Task<> CallPeer::leave()
{
    if (_roomId.isEmpty())
        co_return;
    const QJsonObject payload { { QStringLiteral("room_id"), _roomId } };
    try {
        co_await request(QStringLiteral("voice.leave"), payload);
    } catch (const std::exception &e) {
        print(QStringLiteral("error"), { { QStringLiteral("message"), QString::fromUtf8(e.what()) } });
    }
    co_await endMedia();
}

// The room id is cleared before dispose() can suspend, so events that arrive meanwhile are dropped
// by onEvent(). Idle comes last, because enter() accepts a new call from that state on and the old
// media has to be gone by then.
QCoro::Task<> CallPeer::endMedia()
{
    _roomId.clear();
    _recvTransportId.clear();
    _consumed.clear();
    _consumerOf.clear();
    _held.clear();
    _heard.clear();
    co_await _media->dispose();
    _listener = ToneListener(_options.listen);
    setStatus(QStringLiteral("idle"));
}

// The pattern camera, produced into the running call.
QCoro::Task<> CallPeer::cameraOn()
{
    // Also returns if the camera was already started through the video option, so a second track
    // is not produced.
    if (_status != QLatin1String("active") || _media->videoProducerId())
        co_return;
    try {
        co_await _media->produceVideo(0);
        const std::optional<QString> id = _media->videoProducerId();
        if (!id)
            throw RequestFailed("no camera producer");
        const QJsonObject resume { { QStringLiteral("producer_id"), *id } };
        co_await request(QStringLiteral("voice.producer.resume"), resume);
        print(QStringLiteral("camera"),
            { { QStringLiteral("on"), true }, { QStringLiteral("since_join_ms"), sinceJoinMs() } });
    } catch (const std::exception &e) {
        print(QStringLiteral("error"), { { QStringLiteral("message"), QString::fromUtf8(e.what()) } });
    }
}

// A transport the SFU closed: joining the room again replaces both.
QCoro::Task<> CallPeer::rejoin()
{
    // A failed transport and a reconnected socket can both ask for this; the flag lets one of them
    // through.
    if (_rejoining || _roomId.isEmpty() || _status != QLatin1String("active"))
        co_return;
    _rejoining = true;
    const QString roomId = _roomId;
    // These ids belong to the old transports. Left in place, they would make consume() skip the
    // same producers after the join. Unlike in endMedia(), _roomId stays, as the same room is
    // joined again.
    _consumed.clear();
    _consumerOf.clear();
    co_await _media->dispose();
    _listener = ToneListener(_options.listen);
    _heard.clear();
    _settingUp = true;
    try {
        const QJsonObject byRoom { { QStringLiteral("room_id"), roomId } };
        const QJsonObject reply = co_await request(QStringLiteral("voice.join"), byRoom);
        if (!reply.value(QStringLiteral("error")).toString().isEmpty())
            throw RequestFailed(reply.value(QStringLiteral("error")).toString().toStdString());
        // Written directly so that no "connecting" line is printed. The change is still needed: if
        // the status stayed active, setStatus() in setUp() would see no difference and print
        // nothing.
        _status = QStringLiteral("connecting");
        co_await setUp(reply);
        print(QStringLiteral("rejoined"), { { QStringLiteral("room_id"), roomId } });
    } catch (const std::exception &e) {
        print(QStringLiteral("error"), { { QStringLiteral("message"), QString::fromUtf8(e.what()) } });
        _settingUp = false;
    }
    _rejoining = false;
}

// Opens the socket if it is unconnected. In a state in between, such as connecting, it just looks
// again after the next 500 ms.
void CallPeer::reconnect()
{
    if (_socket.state() == QAbstractSocket::ConnectedState)
        return;
    if (_socket.state() == QAbstractSocket::UnconnectedState)
        _socket.open(_address);
    // A refused link need not report a disconnection: look again unless it opened.
    _reconnectTimer.start();
}

// Runs on each connection of the main socket and ignores the first one, made during sign-in. After
// a reconnect, an active call gets new transports through rejoin().
void CallPeer::relinked()
{
    if (!_linked)
        return;
    _reconnectTimer.stop();
    print(QStringLiteral("reconnected"));
    if (_status == QLatin1String("active"))
        launchTask(this, rejoin(), "rejoin after a reconnect");
}

// Feeds new playback output to the tone listener. All onsets found in one pass share the time
// taken before draining.
void CallPeer::listen()
{
    if (_status != QLatin1String("active"))
        return;
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    for (const double hz : _listener.drain(_media->playbackOutput()))
        print(QStringLiteral("onset"), { { QStringLiteral("hz"), hz }, { QStringLiteral("wall_ms"), wall } });
    const QHash<double, double> levels = _listener.levels();
    for (auto it = levels.begin(); it != levels.end(); ++it) {
        // Prints a tone once when its level first passes the threshold; it can be printed again
        // after _heard has been cleared. Levels are rounded to one decimal, so -23.46 becomes
        // -23.5.
        if (it.value() > ToneListener::heardDb && !_heard.contains(it.key())) {
            _heard.insert(it.key());
            print(QStringLiteral("heard"),
                { { QStringLiteral("hz"), it.key() }, { QStringLiteral("db"), qRound(it.value() * 10) / 10.0 },
                    { QStringLiteral("since_join_ms"), sinceJoinMs() } });
        }
    }
}

// Prints the load since the previous report, together with the current levels and consumers.
void CallPeer::report()
{
    const qint64 ticks = cpuTicks();
    const double seconds = double(_cpuSince.restart()) / 1000.0;
    // Ticks divided by ticks per second give CPU seconds: 25 ticks at 100 per second over one
    // second are 25 %. Several busy threads can add up to more than 100 %.
    const double cpu = seconds > 0 ? double(ticks - _cpuTicks) / double(sysconf(_SC_CLK_TCK)) / seconds * 100.0 : 0;
    _cpuTicks = ticks;
    QJsonObject levels;
    const QHash<double, double> measured = _listener.levels();
    // Unlike listen(), this lists the levels below the threshold too. JSON keys are text, so 440.0
    // becomes "440".
    for (auto it = measured.begin(); it != measured.end(); ++it)
        levels.insert(QString::number(it.key()), qRound(it.value() * 10) / 10.0);
    print(QStringLiteral("stats"),
        { { QStringLiteral("status"), _status }, { QStringLiteral("cpu_pct"), qRound(cpu * 10) / 10.0 },
            { QStringLiteral("rss_mb"), qRound(rssMegabytes() * 10) / 10.0 }, { QStringLiteral("levels"), levels },
            { QStringLiteral("consumers"), int(_consumerOf.size()) } });
}

#include "moc_call_peer.cpp"
