#pragma once

#include "core/config/api_config.h"
#include "core/time/clock.h"
#include "core/async/deferred.h"
#include "data/datasources/inbound_text.h"
#include "data/datasources/web_socket_channel.h"
#include "data/datasources/web_socket_client.h"

#include <QFutureWatcher>
#include <QHash>

#include <deque>
#include <map>
#include <memory>

class EventBus;
class SeqTracker;

// The process's one WebSocket client: a single connection slot holding either
// the authenticated link (token in the address, application heartbeat,
// sequence tracking) or a pre-login link. It never reconnects by itself; the
// supervisor is told of a lost link through the connection-lost callback.
class WebSocketClientImpl final : public WebSocketClient
{
    Q_OBJECT
public:
    enum class State { disconnected, connecting, connected };

    // A null bus means the process bus; a null factory the QWebSocket one.
    WebSocketClientImpl(const ApiConfig &config, EventBus *bus, SeqTracker *seqTracker,
        std::unique_ptr<WebSocketChannelFactory> channelFactory = nullptr);
    ~WebSocketClientImpl() override;

    QCoro::Task<> connect(QString url, QString accessToken) override;
    QCoro::Task<bool> tryConnect() override;
    QCoro::Task<> connectForAuth(QString url) override;
    QCoro::Task<QJsonObject> send(
        QString type, std::optional<QJsonObject> payload, std::chrono::milliseconds timeout) override;
    QCoro::Task<> closeConnection() override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<> disconnectAuth() override;

    bool isConnected() const override { return _state == State::connected; }
    std::optional<QDateTime> lastActivityAt() const override { return _lastActivityAt; }

    void setTokenProvider(TokenProvider provider) override { _tokenProvider = std::move(provider); }
    void setOnConnectionLost(ConnectionLostCallback callback) override { _onConnectionLost = std::move(callback); }

    // Texts from this many characters on (about 1 MB) are read on a worker
    // thread; what arrives after such a text waits until it has been handled.
    static constexpr qsizetype bigTextSize = 1 << 20;
    // Frames handled in one turn of the event loop; the rest wait for the
    // next turn, so a flood of frames never holds up input for long.
    static constexpr int framesPerTurn = 200;

    State state() const { return _state; }
    bool autoReconnect() const { return _autoReconnect; }
    int pendingRequestCount() const { return static_cast<int>(_pending.size()); }

    // The base request type of a reply type: the type without its
    // ".response", ".success" or ".error" suffix; none without a suffix.
    static std::optional<QString> requestTypeOfResponse(const QString &responseType);

private:
    using Waiter = Deferred<QJsonObject>;
    struct Pending
    {
        QString requestId;
        QString type;
        std::shared_ptr<Waiter> waiter;
    };
    struct DeleteLater
    {
        void operator()(QObject *object) const { object->deleteLater(); }
    };
    using ChannelPtr = std::unique_ptr<WebSocketChannel, DeleteLater>;

    QCoro::Task<> doConnect(bool emitEvent, bool throwOnError);
    QString connectAddress() const;
    void installChannel(std::unique_ptr<WebSocketChannel> channel);
    void dropChannel();

    using ReadText = std::shared_ptr<const InboundText>;
    // One piece of inbound traffic, kept in arrival order while a big text
    // ahead of it is read on a worker thread.
    struct Inbound
    {
        enum class Kind { text, end, error };
        Kind kind = Kind::text;
        QString text; // the frame, or the error's text
        // A big text being read; none for a text read when its turn comes.
        std::shared_ptr<QFutureWatcher<ReadText>> reading;
        // The text as read, and the next of its lines to handle.
        ReadText read;
        std::size_t nextLine = 0;
    };

    void receiveText(const QString &text);
    void receiveEnd();
    void receiveError(const QString &error);
    void handleInbound();
    // Handles what is left of a text within this turn's budget; false when
    // the budget ran out first.
    bool handleText(Inbound &inbound);
    // Counts one frame against this turn's budget; false when it is spent.
    bool takeFrameSlot();
    void scheduleInbound();
    void handleBytes();
    void processDataObject(const QJsonObject &frame, const QString &logLine);
    void answerOldestOfType(const QString &responseType, const QString &baseType, const QJsonObject &frame);
    void handleDisconnect();
    void handleError(const QString &error);
    void linkLost();
    void failPendingCompleters(const QString &message);

    void registerPending(const QString &requestId, const QString &type, std::shared_ptr<Waiter> waiter);
    std::shared_ptr<Waiter> takePending(const QString &requestId);

    void startAppHeartbeat();
    void tickAppHeartbeat();
    void stopAppHeartbeat();

    QString redact(const QString &text) const;
    static void log(const QString &message);
    // Lines for every frame: kept off the terminal unless debug output is on.
    static void logDebug(const QString &message);

    ApiConfig _config;
    EventBus *_bus;
    SeqTracker *_seqTracker;
    std::unique_ptr<WebSocketChannelFactory> _channelFactory;

    State _state = State::disconnected;
    ChannelPtr _channel;
    bool _autoReconnect = true;
    QString _url;
    QString _token;
    TokenProvider _tokenProvider;
    ConnectionLostCallback _onConnectionLost;
    std::optional<QDateTime> _lastActivityAt;
    std::optional<QDateTime> _disconnectedAt;

    // Inbound traffic waiting behind a big text that is being read, or for
    // the next turn once this turn's frames are spent.
    std::deque<Inbound> _inbound;
    bool _handlingInbound = false;
    bool _inboundScheduled = false;
    int _turnFrames = 0;
    // Bumped when the queue is cleared: a text half handled is not put back.
    quint64 _inboundEpoch = 0;

    // Pending replies by age; the id index finds one by request id.
    std::map<quint64, Pending> _pending;
    QHash<QString, quint64> _pendingById;
    quint64 _nextPendingOrder = 0;

    Timer _heartbeat;
    // Bumped by every close, so a link that finishes opening after its
    // connect was called off is discarded instead of taking the slot.
    quint64 _closeGeneration = 0;
    // Bumped only by closes meant for the signed-in link (closeConnection,
    // disconnect); closing a pre-login link leaves a connect in progress alone.
    quint64 _signedInCloseGeneration = 0;
    // Bumped by every authenticated connect attempt; an older attempt that
    // resumes after a newer one started leaves the state alone.
    quint64 _connectAttempt = 0;
};
