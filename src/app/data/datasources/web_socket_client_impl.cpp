/*
 * Keeps one JSON-over-WebSocket link, pairs requests with their replies and hands other frames to
 * listeners. doConnect() and connectForAuth() open a channel and installChannel() makes it the
 * live one; its texts then pass through receiveText(), the _inbound queue and handleText() to
 * processDataObject(), which completes the waiter that send() left in _pending. Code that resumes
 * after a co_await or a handler compares the attempt, close and epoch counters to learn whether
 * the link it worked for is still the current one. Losing or closing the link fails the requests
 * still pending.
 */
#include "data/datasources/web_socket_client_impl.h"

#include "core/events/connection_events.h"
#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/network/network_exception.h"
#include "core/network/seq_tracker.h"
#include "data/datasources/frame_masking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace {
const QString kType = QStringLiteral("type");
const QString kRequestId = QStringLiteral("request_id");
const QString kPayload = QStringLiteral("payload");

constexpr qint64 kTokenProviderLimitMs = 15000;
constexpr qint64 kSendWaitStepMs = 100;
constexpr qint64 kSendWaitExtraMs = 2000;

QString freshRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// QJsonDocument holds an array or an object at its top, so the text is wrapped in a one-element
// array and the two brackets are cut off again: a"b becomes ["a\"b"] and then "a\"b", quotes
// included.
QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// A request frame with its keys in protocol order: type, request_id, payload.
QString encodeRequest(const QString &type, const QString &requestId, const std::optional<QJsonObject> &payload)
{
    // Put together by hand because QJsonObject sorts its keys, which would place payload first.
    QString text
        = QStringLiteral("{\"type\":") + jsonString(type) + QStringLiteral(",\"request_id\":") + jsonString(requestId);
    // Without a payload the key is left out; an empty object is still sent as {}.
    if (payload)
        text += QStringLiteral(",\"payload\":") + compact(*payload);
    text += QLatin1Char('}');
    return text;
}

// "type" and "request_id" are text when present; null counts as absent.
std::optional<QString> optionalText(const QJsonObject &frame, const QString &key)
{
    const QJsonValue value = frame.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw std::runtime_error(QStringLiteral("\"%1\" is not text").arg(key).toStdString());
    return value.toString();
}

QString errorText(const std::exception &error)
{
    if (auto *api = dynamic_cast<const ApiException *>(&error))
        return api->toString();
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    // An exception_ptr can only be looked into by throwing it again.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Lets go of `value` on a worker thread, for values big enough that freeing
// them would hold up the event loop. The caller keeps no other reference.
template <typename T> void releaseOffThread(T value)
{
    // Assigning an empty value frees the old one inside the task, so it happens on the pool's
    // thread wherever the task object itself is destroyed.
    QThreadPool::globalInstance()->start([value = std::move(value)]() mutable { value = T(); });
}

// Whether an error that is not a socket failure still reads as a transport one.
bool looksLikeTransportFailure(const QString &text)
{
    // A plain substring test that ignores case: "Network is unreachable" matches, and so does a
    // text that merely mentions a host.
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("socket")) || lower.contains(QLatin1String("connection"))
        || lower.contains(QLatin1String("network")) || lower.contains(QLatin1String("host"));
}
} // namespace

// A null bus or factory falls back to the shared bus and to QWebSocket channels. A null seqTracker
// stays null, so its uses test it first. The bus and the tracker are plain pointers and have to
// outlive the client.
WebSocketClientImpl::WebSocketClientImpl(const ApiConfig &config, EventBus *bus, SeqTracker *seqTracker,
    std::unique_ptr<WebSocketChannelFactory> channelFactory)
    : _config(config)
    , _bus(bus ? bus : &EventBus::instance())
    , _seqTracker(seqTracker)
    , _channelFactory(channelFactory ? std::move(channelFactory) : std::make_unique<DefaultWebSocketChannelFactory>())
{
    QObject::connect(&_heartbeat, &Timer::timeout, this, &WebSocketClientImpl::tickAppHeartbeat);
}

WebSocketClientImpl::~WebSocketClientImpl()
{
    _heartbeat.stop();
    if (_channel) {
        // The subscriber's lambdas hold a bare `this`, so the subscription has to end before the
        // close can report anything to a client that is being destroyed.
        _channel->cancelSubscription();
        _channel->close();
    }
}

void WebSocketClientImpl::log(const QString &message)
{
    consolePrint(lcData(), QStringLiteral("WebSocket: ") + message);
}

void WebSocketClientImpl::logDebug(const QString &message)
{
    consoleDebug(lcData(), QStringLiteral("WebSocket: ") + message);
}

// Error texts of connecting, sending and the socket pass through here on their way to the log,
// since they may quote the token.
QString WebSocketClientImpl::redact(const QString &text) const
{
    return redactSecret(text, _token);
}

// ---- connecting ------------------------------------------------------------

QCoro::Task<> WebSocketClientImpl::connect(QString url, QString accessToken)
{
    // A link that is still connecting counts too: the second caller returns at once, without
    // waiting for the link, and its url and token are ignored.
    if (_state != State::disconnected)
        co_return;
    _url = std::move(url);
    _token = std::move(accessToken);
    // While this is set, a failed send counts as a lost link and a token refresh may go on to
    // connect; disconnect() clears it.
    _autoReconnect = true;
    co_await doConnect(true, true);
}

QCoro::Task<bool> WebSocketClientImpl::tryConnect()
{
    if (_token.isEmpty())
        co_return false;
    if (_state == State::connected)
        co_return true;
    if (_state == State::connecting)
        co_return false;
    QPointer<WebSocketClientImpl> self(this);
    try {
        co_await doConnect(false, false);
    } catch (...) {
        co_return false;
    }
    // doConnect() also returns normally when it gave up, so the state has the last word. The
    // client may have been deleted during the wait.
    co_return self && self->_state == State::connected;
}

QString WebSocketClientImpl::connectAddress() const
{
    QUrl url(_url);
    QString query = url.query(QUrl::FullyEncoded);
    // A query already in the url is kept and goes first: "a=1" becomes
    // "a=1&token=...&last_user_seq=0&client_heartbeat=v2" when there is no tracker.
    if (!query.isEmpty())
        query += QLatin1Char('&');
    // Encoded here because the query is set as finished text: a "&" in the token would otherwise
    // start a new parameter, and a "+" could be read as a space.
    query += QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(_token));
    query += QStringLiteral("&last_user_seq=") + QString::number(_seqTracker ? _seqTracker->lastUserSeq() : 0);
    query += QStringLiteral("&client_heartbeat=v2");
    url.setQuery(query, QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

// Opens the signed-in link: token refresh first, then the channel, then the switch to connected.
// With throwOnError, a missing url or token and a failed opening reach the caller as exceptions; a
// refresh that brings no token, or an attempt called off, just returns. A normal return therefore
// does not prove that there is a link.
QCoro::Task<> WebSocketClientImpl::doConnect(bool emitEvent, bool throwOnError)
{
    if (_state == State::connected) {
        log(QStringLiteral("Already connected, skipping _doConnect"));
        co_return;
    }
    if (_state == State::connecting) {
        log(QStringLiteral("Connection already in progress, skipping _doConnect"));
        co_return;
    }
    if (_url.isEmpty() || _token.isEmpty()) {
        if (throwOnError)
            throw std::logic_error("WebSocket URL or token is not set");
        co_return;
    }

    // The client may be deleted, or a newer attempt may begin, during the waits below, so `self`
    // and the attempt number are checked before members are touched again.
    QPointer<WebSocketClientImpl> self(this);
    _state = State::connecting;
    const quint64 attempt = ++_connectAttempt;
    // Only closes of the signed-in link call this attempt off: the token
    // refresh below may open and close a pre-login link of its own.
    const quint64 generation = _signedInCloseGeneration;
    // A newer attempt owns the state once it has started.
    auto isCurrent = [self, attempt] { return self && self->_connectAttempt == attempt; };

    if (_tokenProvider) {
        // The refresh and the time limit settle the same Deferred, so a provider that never
        // answers holds the attempt up for 15 s at most.
        auto answer = Deferred<std::optional<QString>>::create();
        // Provider and Deferred are parameters, not captures: parameters are copied into the
        // coroutine's frame, while captures would die with this temporary lambda at the first
        // suspension.
        [](TokenProvider provider, std::shared_ptr<Deferred<std::optional<QString>>> out) -> QCoro::Task<> {
            try {
                out->complete(co_await provider());
            } catch (...) {
                out->fail(std::current_exception());
            }
        }(_tokenProvider, answer);
        // An early answer does not stop this timer, hence the test. Running out of time completes
        // with nullopt, which ends the attempt just like a refresh without a token.
        Timer::singleShot(kTokenProviderLimitMs, this, [answer] {
            if (answer->isDone())
                return;
            log(QStringLiteral("Token refresh timed out after 15s"));
            answer->complete(std::nullopt);
        });

        std::optional<QString> token;
        // Kept aside until isCurrent() has been asked, since an attempt that was overtaken must
        // not change the state.
        std::exception_ptr failure;
        try {
            auto awaiter = answer->wait(); // named: GCC 12 mishandles awaiter temporaries
            token = co_await awaiter;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!isCurrent())
            co_return;
        if (failure) {
            log(QStringLiteral("Token refresh before reconnect failed: ") + redact(errorText(failure)));
            _state = State::disconnected;
            co_return;
        }
        if (!token) {
            log(QStringLiteral("Token refresh returned null, aborting reconnect"));
            _state = State::disconnected;
            co_return;
        }
        if (!_autoReconnect) {
            log(QStringLiteral("disconnect() called during token refresh, aborting reconnect"));
            _state = State::disconnected;
            co_return;
        }
        // closeConnection() leaves _autoReconnect set, so only the counter tells that it ran
        // during the refresh.
        if (_signedInCloseGeneration != generation) {
            log(QStringLiteral("Connection closed during token refresh, aborting reconnect"));
            _state = State::disconnected;
            co_return;
        }
        // Stored before the address is built, so the link opens with the fresh token and redact()
        // hides that one from here on.
        _token = *token;
        // The refresh's pre-login link has come and gone; this attempt holds the slot again.
        _state = State::connecting;
    }

    const QString address = connectAddress();
    log(QStringLiteral("Connecting to ") + maskConnectUrl(address));

    std::unique_ptr<WebSocketChannel> channel;
    try {
        channel = co_await _channelFactory->connect(address, _config.connectTimeout);
    } catch (const WebSocketChannelException &e) {
        // The client went away while the channel was opening: no member may be used any more.
        if (!self)
            co_return;
        const QString text = redact(e.text());
        // An overtaken attempt must not undo the state that the newer one has set.
        if (isCurrent())
            _state = State::disconnected;
        if (e.isSocketError()) {
            log(QStringLiteral("Connection socket error: ") + text);
            if (throwOnError)
                throw NetworkException::fromError(text);
            co_return;
        }
        log(QStringLiteral("Connection error: ") + text);
        if (throwOnError) {
            // Other exceptions may describe a transport problem as well; turning them into a
            // NetworkException gives the caller the same kind as a socket error does.
            if (looksLikeTransportFailure(text))
                throw NetworkException::fromError(text);
            throw;
        }
        co_return;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const QString text = redact(errorText(e));
        if (isCurrent())
            _state = State::disconnected;
        log(QStringLiteral("Connection error: ") + text);
        if (throwOnError) {
            if (looksLikeTransportFailure(text))
                throw NetworkException::fromError(text);
            throw;
        }
        co_return;
    }

    if (!self) {
        channel->close();
        co_return;
    }
    // A channel that opened too late must not be installed: it would replace the link of a newer
    // attempt or bring back one that was closed on purpose.
    if (!isCurrent() || _signedInCloseGeneration != generation) {
        log(QStringLiteral("Connection closed while opening, discarding the new link"));
        channel->close();
        // Handed to ChannelPtr, the type that holds the live channel, so that both are let go of
        // in the same way.
        ChannelPtr discarded(channel.release());
        if (isCurrent())
            _state = State::disconnected;
        co_return;
    }

    _lastActivityAt = Clock::instance().now();
    // The signed-in link is kept alive with heartbeat.ping frames; the pre-login link uses socket
    // pings instead.
    startAppHeartbeat();

    std::optional<std::chrono::milliseconds> disconnectDuration;
    // linkLost() sets this time, so a first connect reports no duration. A link lost at
    // 10:00:00.000 and back at 10:00:02.500 gives 2500 ms.
    if (_disconnectedAt) {
        disconnectDuration = std::chrono::milliseconds(_disconnectedAt->msecsTo(Clock::instance().now()));
        _disconnectedAt.reset();
    }

    _state = State::connected;
    // The tracker hears of the reconnect before the channel is installed, and so before a frame of
    // the new link reaches its onMessage().
    if (_seqTracker)
        _seqTracker->onReconnect();
    installChannel(std::move(channel));

    // Published once state and channel are both in place, so a listener may call send() straight
    // away.
    if (emitEvent)
        _bus->publish<WebSocketConnectedEvent>(false, disconnectDuration);
    log(QStringLiteral("Connected successfully"));
}

// Opens a link without a token for requests made before sign-in. It turns back only for a
// connected link, not for a connecting one, because the token refresh inside doConnect() may need
// this link while that attempt holds the state.
QCoro::Task<> WebSocketClientImpl::connectForAuth(QString url)
{
    if (_state == State::connected) {
        log(QStringLiteral("Already connected"));
        co_return;
    }
    _url = url;
    log(QStringLiteral("Connecting for auth to ") + maskConnectUrl(url));

    QPointer<WebSocketClientImpl> self(this);
    // closeConnection(), disconnect() and disconnectAuth() all raise this counter, so any of them
    // calls the opening off.
    const quint64 generation = _closeGeneration;
    std::unique_ptr<WebSocketChannel> channel;
    try {
        channel = co_await _channelFactory->connect(url, _config.connectTimeout);
    } catch (const WebSocketChannelException &e) {
        if (!self)
            throw;
        const QString text = redact(e.text());
        _state = State::disconnected;
        if (e.isSocketError()) {
            log(QStringLiteral("Auth connection socket error: ") + text);
            throw NetworkException::fromError(text);
        }
        log(QStringLiteral("Auth connection error: ") + text);
        if (looksLikeTransportFailure(text))
            throw NetworkException::fromError(text);
        throw;
    } catch (const std::exception &e) {
        if (!self)
            throw;
        const QString text = redact(errorText(e));
        _state = State::disconnected;
        log(QStringLiteral("Auth connection error: ") + text);
        if (looksLikeTransportFailure(text))
            throw NetworkException::fromError(text);
        throw;
    }

    if (!self || _closeGeneration != generation) {
        if (self)
            log(QStringLiteral("Auth connection closed while opening, discarding the new link"));
        channel->close();
        ChannelPtr discarded(channel.release());
        co_return;
    }
    if (_state == State::connected && _channel) {
        // Another link came up while this one was opening; it serves the caller.
        log(QStringLiteral("Already connected"));
        channel->close();
        ChannelPtr discarded(channel.release());
        co_return;
    }

    // The application heartbeat is not started for this link, so the socket's own ping has to
    // notice a peer that is gone.
    channel->setPingInterval(_config.heartbeatInterval);
    _state = State::connected;
    installChannel(std::move(channel));
    log(QStringLiteral("Connected for auth successfully"));
}

void WebSocketClientImpl::installChannel(std::unique_ptr<WebSocketChannel> channel)
{
    // The old channel is unsubscribed before it is closed; otherwise its end would be taken for
    // the loss of the new link.
    if (_channel) {
        _channel->cancelSubscription();
        _channel->close();
    }
    _channel.reset(channel.release());
    // What the last link left waiting is that link's, not this one's.
    _inbound.clear();
    // A handler that is still running compares this number to learn that the queue was emptied
    // under it.
    ++_inboundEpoch;
    // Traffic that arrived before this point was kept by the channel and is handed over from the
    // event loop, so no handler runs inside this call.
    _channel->subscribe(WebSocketChannel::Subscriber {
        [this](const QString &text) { receiveText(text); },
        [this](const QByteArray &) { handleBytes(); },
        [this](const QString &error) { receiveError(error); },
        [this] { receiveEnd(); },
    });
}

// Closes the link without reporting it: once unsubscribed, the channel cannot bring its end to
// handleDisconnect(). The callers set the state and fail the pending requests themselves.
void WebSocketClientImpl::dropChannel()
{
    _inbound.clear();
    ++_inboundEpoch;
    if (!_channel)
        return;
    _channel->cancelSubscription();
    // _channel is emptied before close(), so code that runs from there already finds no link.
    ChannelPtr channel = std::move(_channel);
    channel->close();
}

// ---- requests --------------------------------------------------------------

QCoro::Task<QJsonObject> WebSocketClientImpl::send(
    QString type, std::optional<QJsonObject> payload, std::chrono::milliseconds timeout)
{
    QPointer<WebSocketClientImpl> self(this);
    if (_state != State::connected || !_channel) {
        // Only an attempt under way is worth waiting for; a disconnected client fails at once.
        if (_state != State::connecting)
            throw NetworkException::beforeSending(QStringLiteral("Нет соединения с сервером"));
        log(QStringLiteral("send() — connecting in progress, waiting..."));
        const qint64 started = Clock::instance().elapsedMs();
        // The window outlasts the opening of a channel by 2 s: with a connect timeout of 10 s,
        // send() looks every 100 ms for up to 12 s.
        const qint64 limit = _config.connectTimeout.count() + kSendWaitExtraMs;
        // The wait does not end early when the attempt fails: a later one may
        // still bring the link up within the window.
        while (self && self->_state != State::connected && Clock::instance().elapsedMs() - started < limit)
            co_await delay(kSendWaitStepMs);
        if (!self || self->_state != State::connected || !self->_channel)
            throw NetworkException::beforeSending(
                QStringLiteral("Восстанавливаем соединение. Попробуйте через несколько секунд."));
    }

    const QString requestId = freshRequestId();
    auto waiter = Waiter::create();
    // Registered before sending and taken back if the channel refuses the frame. Left in the map,
    // a request that was never sent could be picked for a reply that is matched by type alone.
    registerPending(requestId, type, waiter);

    try {
        const QString text = encodeRequest(type, requestId, payload);
        // The log gets a masked copy of the payload; the text that is sent stays as it is.
        logDebug(QStringLiteral("Sending -> ")
            + encodeRequest(type, requestId, payload ? std::optional(maskFrame(*payload)) : std::nullopt));
        _channel->sendText(text);
    } catch (const std::exception &e) {
        const QString text = redact(errorText(e));
        // Taken out before handleDisconnect(), which fails what is still in the map: this request
        // is reported by the throw below.
        takePending(requestId);
        // A refused frame is treated as the end of the link, which fails the other pending
        // requests too. Without a token, or after disconnect(), only this request fails.
        if (_autoReconnect && !_token.isEmpty()) {
            log(QStringLiteral("Send failed, connection lost. Scheduling reconnect..."));
            handleDisconnect();
        }
        throw NetworkException::beforeSending(QStringLiteral("Не удалось отправить сообщение: ") + text, text);
    }

    // Not cancelled by the reply: it only looks whether the waiter is done.
    Timer::singleShot(timeout.count(), this, [this, requestId, type, timeout, waiter] {
        if (waiter->isDone())
            return;
        // Out of the map first, so a typed reply that comes after the time-out is dropped as late.
        takePending(requestId);
        waiter->fail(std::make_exception_ptr(TimeoutException::request(type, timeout)));
    });

    auto awaiter = waiter->wait(); // named: GCC 12 mishandles awaiter temporaries
    co_return co_await awaiter;
}

// A request lives in two maps that must change together: _pendingById leads from the id to the
// order number, and _pending holds the entry under that number. The number only grows, so the
// smallest one belongs to the oldest request, which answerOldestOfType() relies on.
void WebSocketClientImpl::registerPending(const QString &requestId, const QString &type, std::shared_ptr<Waiter> waiter)
{
    const quint64 order = _nextPendingOrder++;
    _pending.emplace(order, Pending { requestId, type, std::move(waiter) });
    _pendingById.insert(requestId, order);
}

// Removes the request from both maps and hands over its waiter, so whoever settles it is the only
// one to do so. Returns null when the id is unknown or was already taken.
std::shared_ptr<WebSocketClientImpl::Waiter> WebSocketClientImpl::takePending(const QString &requestId)
{
    const auto order = _pendingById.find(requestId);
    if (order == _pendingById.end())
        return nullptr;
    auto it = _pending.find(*order);
    // The number is read before this line, since erase() invalidates the iterator.
    _pendingById.erase(order);
    if (it == _pending.end())
        return nullptr;
    auto waiter = std::move(it->second.waiter);
    _pending.erase(it);
    return waiter;
}

// ---- inbound ---------------------------------------------------------------

void WebSocketClientImpl::handleBytes()
{
    // Bytes carry nothing for us but still prove the link is alive.
    _lastActivityAt = Clock::instance().now();
}

void WebSocketClientImpl::receiveText(const QString &text)
{
    // Noted on arrival, before any parsing: even an unreadable text shows that the peer is alive.
    _lastActivityAt = Clock::instance().now();
    const bool big = text.size() >= bigTextSize;
    // A small text skips the queue only when nothing waits there, or it would overtake earlier
    // traffic.
    if (_inbound.empty() && !big) {
        Inbound inbound { Inbound::Kind::text, text, nullptr, nullptr, 0 };
        const quint64 epoch = _inboundEpoch;
        // False means that this turn's frame slots ran out. A changed epoch means that the link
        // was dropped or replaced meanwhile, and the rest of its text goes with it.
        if (handleText(inbound) || epoch != _inboundEpoch)
            return;
        _inbound.push_back(std::move(inbound));
        scheduleInbound();
        return;
    }
    Inbound inbound { Inbound::Kind::text, text, nullptr, nullptr, 0 };
    if (big) {
        // Reading megabytes of JSON (and masking them for the log) would hold
        // up the event loop for longer than anyone may wait for a click.
        inbound.reading = std::shared_ptr<QFutureWatcher<ReadText>>(
            new QFutureWatcher<ReadText>(), [](QObject *watcher) { watcher->deleteLater(); });
        // Connected before setFuture(), so that a reading which ends very quickly is not missed.
        QObject::connect(
            inbound.reading.get(), &QFutureWatcherBase::finished, this, &WebSocketClientImpl::handleInbound);
        // The task holds its own reference to the text and none to the client, which may therefore
        // be deleted while the reading runs.
        inbound.reading->setFuture(
            QtConcurrent::run([text] { return std::make_shared<const InboundText>(InboundText::read(text)); }));
    }
    _inbound.push_back(std::move(inbound));
    handleInbound();
}

void WebSocketClientImpl::receiveEnd()
{
    // The end queues behind texts that arrived earlier, so replies among them still reach their
    // waiters before handleDisconnect() fails what is left.
    if (_inbound.empty())
        return handleDisconnect();
    // No wake-up is posted: a queue that is not empty is being worked through or has one coming,
    // from scheduleInbound() or from the reading it waits for.
    _inbound.push_back(Inbound { Inbound::Kind::end, QString(), nullptr, nullptr, 0 });
}

void WebSocketClientImpl::receiveError(const QString &error)
{
    // An error keeps its place among the waiting texts, by the same rule as the end.
    if (_inbound.empty())
        return handleError(error);
    _inbound.push_back(Inbound { Inbound::Kind::error, error, nullptr, nullptr, 0 });
}

// Counts the frames handled in one turn of the event loop and refuses more than framesPerTurn, so
// that a burst leaves room for input and timers.
bool WebSocketClientImpl::takeFrameSlot()
{
    // The first frame of a turn posts the reset; later ones find the count above 0 and post no
    // second one.
    if (_turnFrames == 0) {
        // The count starts again once the event loop has had its turn.
        QMetaObject::invokeMethod(
            this, [this] { _turnFrames = 0; }, Qt::QueuedConnection);
    }
    if (_turnFrames >= framesPerTurn)
        return false;
    ++_turnFrames;
    return true;
}

// A call posted here lands behind the reset that takeFrameSlot() posted earlier, so the count has
// started again when it runs.
void WebSocketClientImpl::scheduleInbound()
{
    if (_inboundScheduled)
        return;
    _inboundScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so that handleInbound() can ask for another turn if it does not get
            // through.
            _inboundScheduled = false;
            handleInbound();
        },
        Qt::QueuedConnection);
}

// Handles what is waiting, in arrival order, up to a big text still being
// read or the end of this turn's frames.
void WebSocketClientImpl::handleInbound()
{
    // A call that comes from inside a handler returns at once, and the running loop picks up what
    // was added. Two loops at a time would break the arrival order.
    if (_handlingInbound)
        return;
    _handlingInbound = true;
    while (!_inbound.empty()) {
        // Items behind an unfinished reading wait as well, even if they are ready; the watcher's
        // finished signal calls this method again.
        if (_inbound.front().reading && !_inbound.front().reading->isFinished())
            break;
        // Out of the queue while handled: a frame may end the link, which
        // clears the queue.
        Inbound inbound = std::move(_inbound.front());
        _inbound.pop_front();
        if (inbound.kind == Inbound::Kind::text) {
            const quint64 epoch = _inboundEpoch;
            if (!handleText(inbound)) {
                // Back to the front with its read lines and its position, unless the link it came
                // from is gone.
                if (epoch == _inboundEpoch)
                    _inbound.push_front(std::move(inbound));
                scheduleInbound();
                break;
            }
            if (inbound.reading) {
                // The watcher's future shares the result; an empty future lets go of that share,
                // so the big value is not kept alive here.
                inbound.reading->setFuture(QFuture<ReadText>());
                // Freeing megabytes of JSON takes a while too.
                releaseOffThread(std::move(inbound.read));
                releaseOffThread(std::move(inbound.text));
            }
            continue;
        }
        if (inbound.kind == Inbound::Kind::end)
            handleDisconnect();
        else
            handleError(inbound.text);
    }
    _handlingInbound = false;
}

// Handles one text and returns true when it is done with, which includes a text that cannot be
// read. False means that no frame slot was free: the caller keeps the item and calls again, and
// `read` and `nextLine` tell where to go on.
bool WebSocketClientImpl::handleText(Inbound &inbound)
{
    if (!inbound.read) {
        // Does not block: a text with a reading gets here from handleInbound(), which has checked
        // that the reading is finished.
        if (inbound.reading)
            inbound.read = inbound.reading->result();
        else if (!takeFrameSlot())
            return false;
        else
            inbound.read = std::make_shared<const InboundText>(InboundText::read(inbound.text));
        if (inbound.read->whole) {
            try {
                processDataObject(inbound.read->whole->object, inbound.read->whole->logLine);
                return true;
            } catch (...) {
                // Read again line by line.
            }
            inbound.read = std::make_shared<const InboundText>(InboundText::readLines(inbound.text));
        }
        if (inbound.read->singleLine) {
            log(QStringLiteral("Error parsing message (invalid JSON)"));
            return true;
        }
    }
    const std::vector<InboundText::Line> &lines = inbound.read->lines;
    while (inbound.nextLine < lines.size()) {
        if (!takeFrameSlot())
            return false;
        // The position moves on before the line is handled, so a line that throws is not tried
        // twice. With five lines and two free slots, the call returns with nextLine at 2 and later
        // goes on with the third line.
        const InboundText::Line &line = lines.at(inbound.nextLine++);
        if (!line.frame) {
            log(QStringLiteral("Error parsing message line: ") + line.error);
            continue;
        }
        // A line that cannot be handled is logged and skipped, and the lines after it still get
        // their turn.
        try {
            processDataObject(line.frame->object, line.frame->logLine);
        } catch (const std::exception &e) {
            log(QStringLiteral("Error parsing message line: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            log(QStringLiteral("Error parsing message line: unknown error"));
        }
    }
    return true;
}

// "a.b.success" gives "a.b"; a type without one of the three endings, such as "sync.status", is no
// reply and gives nullopt.
std::optional<QString> WebSocketClientImpl::requestTypeOfResponse(const QString &responseType)
{
    if (responseType.isEmpty())
        return std::nullopt;
    for (const QLatin1String suffix :
        { QLatin1String(".response"), QLatin1String(".success"), QLatin1String(".error") }) {
        if (responseType.endsWith(suffix))
            return responseType.left(responseType.size() - suffix.size());
    }
    return std::nullopt;
}

void WebSocketClientImpl::processDataObject(const QJsonObject &frame, const QString &logLine)
{
    consoleDebug(lcData(), logLine);

    // Both are read before the tracker or a waiter is touched: a value that is not text throws,
    // and handleText() may then read the same text again line by line.
    const std::optional<QString> type = optionalText(frame, kType);
    const std::optional<QString> requestId = optionalText(frame, kRequestId);

    // Placed before the early returns, so the tracker sees replies and heartbeats too.
    if (_seqTracker && _seqTracker->onMessage(frame))
        _bus->publish<SeqGapDetectedEvent>();

    if (type == QLatin1String("sync.status")) {
        const QJsonValue needed = frame.value(kPayload).toObject().value(QStringLiteral("needed"));
        // Only an explicit false counts; a missing or non-boolean value says nothing. The frame
        // then goes on through the routing below.
        if (needed.isBool() && !needed.toBool())
            _bus->publish<SyncNotNeededEvent>();
    }

    // It has done its work by arriving, as receiveText() has already noted the time.
    if (type == QLatin1String("heartbeat"))
        return;

    const std::optional<QString> baseType = requestTypeOfResponse(type.value_or(QString()));
    if (requestId) {
        const auto order = _pendingById.constFind(*requestId);
        if (order != _pendingById.constEnd()) {
            // A copy, because takePending() removes the entry that holds the type.
            const QString requestType = _pending.at(*order).type;
            auto waiter = takePending(*requestId);
            // A reply typed for another request is not this request's answer:
            // read as one, it would pass for an empty result.
            if (baseType && *baseType != requestType) {
                log(QStringLiteral("Reply of type %1 to a %2 request %3, failing it")
                        .arg(*type, requestType, *requestId));
                waiter->fail(std::make_exception_ptr(UnknownApiException(
                    QStringLiteral("Unexpected reply \"%1\" to \"%2\" request").arg(*type, requestType))));
                return;
            }
            // A type without a reply ending also gets here: the id alone is then enough.
            waiter->complete(frame);
            return;
        }
    }

    // Its request has timed out or failed already. Passed on to the match by type, the reply would
    // answer a different request of the same type.
    if (requestId && baseType) {
        log(QStringLiteral("Late response with unknown request_id %1 (type: %2), dropping").arg(*requestId, *type));
        return;
    }
    if (!baseType) {
        emit messageReceived(frame);
        return;
    }
    answerOldestOfType(*type, *baseType, frame);
}

// Serves replies that came without a request_id. With two "a.b" requests pending, "a.b.error" goes
// to the one sent first, which is right as long as the server answers requests of one type in
// order.
void WebSocketClientImpl::answerOldestOfType(
    const QString &responseType, const QString &baseType, const QJsonObject &frame)
{
    QStringList candidates;
    for (const auto &[order, pending] : _pending) {
        if (pending.type == baseType)
            candidates.append(pending.requestId);
    }
    if (candidates.isEmpty()) {
        log(QStringLiteral("Unmatched response without request_id for type %1. Dropping as late/orphan response.")
                .arg(responseType));
        return;
    }
    const QString chosen = candidates.first();
    if (candidates.size() > 1) {
        log(QStringLiteral("Ambiguous fallback for response type %1 (base type %2): %3 pending requests of that "
                           "type, answering the oldest %4 (FIFO).")
                .arg(responseType, baseType)
                .arg(candidates.size())
                .arg(chosen));
    }
    if (auto waiter = takePending(chosen))
        waiter->complete(frame);
}

// ---- link loss and closing -------------------------------------------------

void WebSocketClientImpl::linkLost()
{
    stopAppHeartbeat();
    // An error may be followed by the end of the stream; only the first of the two publishes the
    // event and calls the callback.
    if (_state != State::connected)
        return;
    _disconnectedAt = Clock::instance().now();
    // Set before the event and the callback, so that a reconnect started from either is not turned
    // away as already connected.
    _state = State::disconnected;
    _bus->publish<WebSocketDisconnectedEvent>();
    if (_onConnectionLost)
        _onConnectionLost();
}

// The channel object stays where it is until the next installChannel() or close; the state is what
// marks the link as down.
void WebSocketClientImpl::handleDisconnect()
{
    log(QStringLiteral("Connection closed"));
    linkLost();
    failPendingCompleters(QStringLiteral("Connection lost"));
}

void WebSocketClientImpl::handleError(const QString &error)
{
    log(QStringLiteral("Error: ") + redact(error));
    linkLost();
    failPendingCompleters(QStringLiteral("Connection error"));
    // Emitted last, when the state is settled and the pending requests have failed.
    emit streamError(redact(error));
}

void WebSocketClientImpl::failPendingCompleters(const QString &message)
{
    if (_pending.empty())
        return;
    log(QStringLiteral("Failing %1 pending requests: %2").arg(_pending.size()).arg(message));
    // Take the maps first: failing a waiter must not see them half emptied.
    auto pending = std::exchange(_pending, {});
    _pendingById.clear();
    for (auto &[order, entry] : pending)
        entry.waiter->fail(std::make_exception_ptr(NetworkException(message)));
}

// Drops the link but keeps the token and _autoReconnect, so it can be opened again. A close on
// purpose does not go through linkLost(): no event is published and the connection-lost callback
// is not called.
QCoro::Task<> WebSocketClientImpl::closeConnection()
{
    log(QStringLiteral("closeConnection() — closing socket without disabling autoReconnect"));
    // Raised so that an opening still under way discards its channel when it resumes.
    ++_closeGeneration;
    ++_signedInCloseGeneration;
    stopAppHeartbeat();
    dropChannel();
    _state = State::disconnected;
    _lastActivityAt.reset();
    failPendingCompleters(QStringLiteral("Connection closed for reconnect"));
    co_return;
}

// Differs from closeConnection() in turning _autoReconnect off, which also makes a token refresh
// in progress give up its attempt.
QCoro::Task<> WebSocketClientImpl::disconnect()
{
    log(QStringLiteral("Disconnecting..."));
    ++_closeGeneration;
    ++_signedInCloseGeneration;
    _autoReconnect = false;
    _state = State::disconnected;
    _lastActivityAt.reset();
    stopAppHeartbeat();
    dropChannel();
    failPendingCompleters(QStringLiteral("WebSocket disconnected"));
    log(QStringLiteral("Disconnected"));
    co_return;
}

QCoro::Task<> WebSocketClientImpl::disconnectAuth()
{
    log(QStringLiteral("Disconnecting auth connection..."));
    // The signed-in counter stays as it is: a token refresh may close its pre-login link this way,
    // and the attempt that waits for the token has to go on.
    ++_closeGeneration;
    dropChannel();
    _state = State::disconnected;
    failPendingCompleters(QStringLiteral("Auth connection closed"));
    log(QStringLiteral("Auth connection disconnected"));
    co_return;
}

// ---- application heartbeat -------------------------------------------------

void WebSocketClientImpl::startAppHeartbeat()
{
    _heartbeat.start(_config.heartbeatInterval.count());
}

void WebSocketClientImpl::stopAppHeartbeat()
{
    _heartbeat.stop();
}

void WebSocketClientImpl::tickAppHeartbeat()
{
    if (_state != State::connected || !_channel)
        return;
    try {
        // Not registered in _pending, as nobody waits for the answer: a typed reply to it has an
        // unknown id and is dropped.
        _channel->sendText(encodeRequest(QStringLiteral("heartbeat.ping"), freshRequestId(), std::nullopt));
    } catch (const std::exception &e) {
        // A failed ping is only logged; the loss of the link is left to the channel's own report.
        log(QStringLiteral("heartbeat.ping send failed: ") + redact(errorText(e)));
    }
}

#include "moc_web_socket_client_impl.cpp"
