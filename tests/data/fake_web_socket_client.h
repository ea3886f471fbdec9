/*
 * Plays the server side of a WebSocket client for tests. A test queues replies per request type
 * and sets error fields, then runs code that calls connect and send; these log what was asked, and
 * send picks its reply from the queue for that type. The connected flag ties the parts together:
 * connecting sets it, closing and disconnecting clear it, and send refuses to work without it.
 */
#pragma once

#include "core/errors/api_exception.h"
#include "core/network/network_exception.h"
#include "core/time/clock.h"
#include "data/datasources/web_socket_client.h"

#include <QJsonObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>

// Scripted stand-in for the WebSocket client. Replies are queued per request
// type; a reply may be delayed on the process clock (use a VirtualClock), fail
// with an API error, or never come (the request then times out).
class FakeWebSocketClient : public WebSocketClient
{
public:
    // If several fields are set, send looks at never and the delay against the timeout first, then
    // at error, then at frame. An error delayed past the timeout therefore surfaces as a timeout.
    struct Reply
    {
        QJsonObject frame;
        ApiExceptionPtr error;
        qint64 delayMs = 0;
        bool never = false;
    };
    struct Request
    {
        QString type;
        std::optional<QJsonObject> payload;
        std::chrono::milliseconds timeout;
        // The state of the link when send was called; requests refused for lack of a link are
        // recorded as well.
        bool linkWasUp = false;
        qint64 sentAtMs = 0; // process-clock milliseconds
    };

    static Reply frame(QString type, QJsonObject payload, qint64 delayMs = 0)
    {
        return Reply{QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("payload"), payload}}, nullptr,
                     delayMs};
    }
    // Stores a clone, so the caller may pass a temporary.
    static Reply failure(const ApiException &error, qint64 delayMs = 0)
    {
        return Reply{{}, error.clone(), delayMs};
    }
    static Reply silence() { return Reply{{}, nullptr, 0, true}; }

    // Queues a reply for the next request of `type`. The last reply stays in
    // place for later requests until a new one is queued.
    void reply(const QString &type, Reply reply)
    {
        // If A was queued and already served, queuing B discards A and the next request gets B. If
        // A has not been served yet, B waits behind it and the requests get A, then B.
        auto &queue = _replies[type];
        if (queue.size() == 1 && queue.front().used)
            queue.clear();
        queue.push_back(Queued{std::move(reply), false});
    }

    // Every call, in order: "connect", "connectForAuth", "send:<type>",
    // "disconnect", "disconnectAuth", "closeConnection".
    QStringList calls;
    std::vector<Request> requests;
    bool connected = false;
    QString lastToken;
    ApiExceptionPtr connectError;        // thrown by connect
    ApiExceptionPtr connectForAuthError; // thrown by connectForAuth
    std::shared_ptr<std::exception> disconnectError;
    qint64 connectDelayMs = 0;

    int sendCount(const QString &type) const
    {
        int count = 0;
        for (const auto &request : requests)
            count += request.type == type ? 1 : 0;
        return count;
    }
    // Returns null if no such request was made. The pointer leads into the requests vector, so a
    // later send may invalidate it.
    const Request *lastRequest(const QString &type) const
    {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->type == type)
                return &*it;
        }
        return nullptr;
    }

    void pushFrame(const QJsonObject &frameObject) { emit messageReceived(frameObject); }

    QCoro::Task<> connect(QString, QString accessToken) override
    {
        calls << QStringLiteral("connect");
        lastToken = accessToken;
        if (connectDelayMs > 0)
            co_await delay(connectDelayMs);
        // Raised after the delay and before the flag is set, so a failed connect leaves connected
        // as it was, though lastToken is already updated.
        if (connectError)
            connectError->raise();
        connected = true;
    }
    // Reports the current flag without trying to open anything.
    QCoro::Task<bool> tryConnect() override
    {
        calls << QStringLiteral("tryConnect");
        co_return connected;
    }
    QCoro::Task<> connectForAuth(QString) override
    {
        calls << QStringLiteral("connectForAuth");
        // An open link ends the call here, so connectForAuthError takes effect just while
        // disconnected; connect raises its error in either state.
        if (connected)
            co_return;
        if (connectForAuthError)
            connectForAuthError->raise();
        connected = true;
    }
    QCoro::Task<QJsonObject> send(QString type, std::optional<QJsonObject> payload,
                                  std::chrono::milliseconds timeout) override
    {
        calls << QStringLiteral("send:") + type;
        requests.push_back(Request{type, payload, timeout, connected, Clock::instance().elapsedMs()});
        // Thrown before a reply is taken, so the scripted reply is still queued for a retry once
        // the link is up.
        if (!connected)
            throw NetworkException(QStringLiteral("Нет соединения с сервером"));
        Reply next = takeReply(type);
        // A delay equal to the timeout counts as too late: with a timeout of 5000 ms, a reply
        // delayed by 5000 fails after 5000, while one delayed by 4999 arrives. The reply has been
        // taken from the queue either way.
        if (next.never || next.delayMs >= timeout.count()) {
            co_await delay(timeout.count());
            throw TimeoutException::request(type, timeout);
        }
        if (next.delayMs > 0)
            co_await delay(next.delayMs);
        if (next.error)
            next.error->raise();
        co_return next.frame;
    }
    QCoro::Task<> closeConnection() override
    {
        calls << QStringLiteral("closeConnection");
        connected = false;
        co_return;
    }
    QCoro::Task<> disconnect() override
    {
        calls << QStringLiteral("disconnect");
        connected = false;
        // The flag is already cleared at this point, and callers see a std::runtime_error carrying
        // the text, not the stored exception's type.
        if (disconnectError)
            throw std::runtime_error(disconnectError->what());
        co_return;
    }
    QCoro::Task<> disconnectAuth() override
    {
        calls << QStringLiteral("disconnectAuth");
        connected = false;
        co_return;
    }
    bool isConnected() const override { return connected; }
    std::optional<QDateTime> lastActivityAt() const override { return std::nullopt; }
    void setTokenProvider(TokenProvider provider) override { tokenProvider = std::move(provider); }
    void setOnConnectionLost(ConnectionLostCallback callback) override { onConnectionLost = std::move(callback); }

    TokenProvider tokenProvider;
    ConnectionLostCallback onConnectionLost;

private:
    Reply takeReply(const QString &type)
    {
        auto it = _replies.find(type);
        // An unscripted type succeeds at once with an empty payload: "ping" is answered by
        // "ping.response".
        if (it == _replies.end() || it->second.empty())
            return frame(type + QStringLiteral(".response"), QJsonObject{});
        Reply next = it->second.front().reply;
        // The last entry is marked instead of removed, which lets it answer later requests and
        // tells reply that it may be replaced.
        if (it->second.size() > 1)
            it->second.pop_front();
        else
            it->second.front().used = true;
        return next;
    }

    struct Queued
    {
        Reply reply;
        bool used;
    };
    std::map<QString, std::deque<Queued>> _replies;
};
