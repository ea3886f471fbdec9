#pragma once

#include "core/errors/api_exception.h"
#include "core/network/network_exception.h"
#include "core/time/clock.h"
#include "data/datasources/web_socket_client.h"
#include "data/network/shared_completion.h"

#include <QJsonObject>
#include <QStringList>

#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <vector>

// Scripted stand-in for the WebSocket client.
//
// Requests: replies are queued per request type; a reply may be delayed on the
// process clock (use a VirtualClock), fail, or never come (the request then
// times out). Without a link a request fails like the real client's.
//
// The link: like the real client it asks the token provider (when one is set)
// before every authenticated connect and gives up when it answers nothing.
// tryConnect answers from `attemptResults`, then `defaultAttempt`, and waits for
// finishAttempt() while `holdAttempts` is on.
class FakeWebSocketClient : public WebSocketClient
{
public:
    struct Reply
    {
        QJsonObject frame;
        std::exception_ptr error;
        qint64 delayMs = 0;
        bool never = false;
    };
    struct Request
    {
        QString type;
        std::optional<QJsonObject> payload;
        std::chrono::milliseconds timeout;
        bool linkWasUp = false;
        qint64 sentAtMs = 0; // process-clock milliseconds
    };

    static Reply frame(QString type, QJsonObject payload, qint64 delayMs = 0)
    {
        return Reply { QJsonObject { { QStringLiteral("type"), type }, { QStringLiteral("payload"), payload } },
            nullptr, delayMs };
    }
    // The whole reply frame, as the server sent it.
    static Reply whole(QJsonObject frameObject) { return Reply { std::move(frameObject), nullptr }; }
    static Reply failure(const ApiException &error, qint64 delayMs = 0)
    {
        return Reply { {}, captured(error), delayMs };
    }
    static Reply failure(std::exception_ptr error, qint64 delayMs = 0) { return Reply { {}, error, delayMs }; }
    static Reply silence() { return Reply { {}, nullptr, 0, true }; }

    // An exception of the error's own type, ready to be rethrown.
    static std::exception_ptr captured(const ApiException &error)
    {
        std::exception_ptr thrown;
        try {
            error.raise();
        } catch (...) {
            thrown = std::current_exception();
        }
        return thrown;
    }

    // Queues a reply for the next request of `type`. The last reply stays in
    // place for later requests until a new one is queued; without any, a
    // request gets an empty "<type>.response".
    void reply(const QString &type, Reply reply)
    {
        auto &queue = _replies[type];
        if (queue.size() == 1 && queue.front().used)
            queue.clear();
        queue.push_back(Queued { std::move(reply), false });
    }

    // Forgets the replies queued for `type` that no request has taken yet.
    void dropReplies(const QString &type) { _replies.erase(type); }

    // Every call, in order: "connect", "tryConnect", "connectForAuth",
    // "send:<type>", "closeConnection", "disconnect", "disconnectAuth".
    QStringList calls;
    std::vector<Request> requests;
    bool connected = false;

    // The token the link opens with; the token provider replaces it.
    QString token;
    // The token each authenticated connect or reconnect went out with.
    QStringList tokensUsed;

    // connect(): throws this, or ends connected or not.
    std::exception_ptr connectError;
    bool connectSucceeds = true;
    std::exception_ptr connectForAuthError;
    // Thrown by disconnect, after the link is down.
    std::exception_ptr disconnectError;

    // Outcome of the next tryConnect calls, oldest first; then `defaultAttempt`.
    std::deque<bool> attemptResults;
    bool defaultAttempt = false;
    bool holdAttempts = false;

    std::optional<QDateTime> lastActivity;
    // The server keeps talking: a connected link never looks silent.
    bool chatty = false;

    TokenProvider tokenProvider;
    ConnectionLostCallback onConnectionLost;

    int count(const QString &call) const { return static_cast<int>(calls.count(call)); }
    int sendCount(const QString &type) const
    {
        int n = 0;
        for (const auto &request : requests)
            n += request.type == type ? 1 : 0;
        return n;
    }
    const Request *lastRequest(const QString &type) const
    {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->type == type)
                return &*it;
        }
        return nullptr;
    }

    // An unsolicited frame from the server.
    void pushFrame(const QJsonObject &frameObject)
    {
        touch();
        emit messageReceived(frameObject);
    }
    // An inbound frame arrived now.
    void touch() { lastActivity = Clock::instance().now(); }
    // The server ends the link by itself.
    void dropLink()
    {
        connected = false;
        if (onConnectionLost)
            onConnectionLost();
    }

    void finishAttempt(bool result)
    {
        auto gate = std::exchange(_attemptGate, std::nullopt);
        if (gate)
            gate->complete(result);
    }
    bool attemptHeld() const { return _attemptGate.has_value(); }

    QCoro::Task<> connect(QString, QString accessToken) override
    {
        calls << QStringLiteral("connect");
        if (connected)
            co_return;
        token = accessToken;
        const bool haveToken = co_await askToken();
        if (!haveToken)
            co_return;
        if (connectError)
            std::rethrow_exception(connectError);
        if (connectSucceeds)
            linkUp();
    }
    QCoro::Task<bool> tryConnect() override
    {
        calls << QStringLiteral("tryConnect");
        if (connected)
            co_return true;
        const bool haveToken = co_await askToken();
        if (!haveToken)
            co_return false;
        bool result = defaultAttempt;
        if (!attemptResults.empty()) {
            result = attemptResults.front();
            attemptResults.pop_front();
        }
        if (holdAttempts) {
            _attemptGate = SharedCompletion<bool>();
            result = co_await *_attemptGate;
        }
        if (result)
            linkUp();
        co_return result;
    }
    QCoro::Task<> connectForAuth(QString) override
    {
        calls << QStringLiteral("connectForAuth");
        if (connected)
            co_return;
        if (connectForAuthError)
            std::rethrow_exception(connectForAuthError);
        linkUp();
    }
    QCoro::Task<QJsonObject> send(
        QString type, std::optional<QJsonObject> payload, std::chrono::milliseconds timeout) override
    {
        calls << QStringLiteral("send:") + type;
        requests.push_back(Request { type, payload, timeout, connected, Clock::instance().elapsedMs() });
        if (!connected)
            throw NetworkException::beforeSending(QStringLiteral("Нет соединения с сервером"));
        Reply next = takeReply(type);
        if (next.never || next.delayMs >= timeout.count()) {
            co_await delay(timeout.count());
            throw TimeoutException::request(type, timeout);
        }
        if (next.delayMs > 0)
            co_await delay(next.delayMs);
        if (next.error)
            std::rethrow_exception(next.error);
        co_return next.frame;
    }
    QCoro::Task<> closeConnection() override
    {
        calls << QStringLiteral("closeConnection");
        linkDown();
        co_return;
    }
    QCoro::Task<> disconnect() override
    {
        calls << QStringLiteral("disconnect");
        linkDown();
        if (disconnectError)
            std::rethrow_exception(disconnectError);
        co_return;
    }
    QCoro::Task<> disconnectAuth() override
    {
        calls << QStringLiteral("disconnectAuth");
        linkDown();
        co_return;
    }

    bool isConnected() const override { return connected; }
    std::optional<QDateTime> lastActivityAt() const override
    {
        if (chatty && connected)
            return Clock::instance().now();
        return lastActivity;
    }
    void setTokenProvider(TokenProvider provider) override { tokenProvider = std::move(provider); }
    void setOnConnectionLost(ConnectionLostCallback callback) override { onConnectionLost = std::move(callback); }

private:
    QCoro::Task<bool> askToken()
    {
        if (tokenProvider) {
            const auto provided = co_await tokenProvider();
            if (!provided)
                co_return false;
            token = *provided;
        }
        tokensUsed << token;
        co_return true;
    }
    void linkUp()
    {
        connected = true;
        touch();
    }
    void linkDown()
    {
        connected = false;
        lastActivity.reset();
    }

    Reply takeReply(const QString &type)
    {
        auto it = _replies.find(type);
        if (it == _replies.end() || it->second.empty())
            return frame(type + QStringLiteral(".response"), QJsonObject {});
        Reply next = it->second.front().reply;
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
    std::optional<SharedCompletion<bool>> _attemptGate;
};
