#pragma once

#include "core/network/network_exception.h"
#include "core/time/clock.h"
#include "data/datasources/web_socket_client.h"
#include "data/network/shared_completion.h"

#include <QStringList>

#include <deque>

// Scripted stand-in for the WebSocket client. Like the real one it asks the
// token provider before every authenticated connect and gives up when it
// answers nothing.
class ConnFakeWebSocketClient final : public WebSocketClient
{
public:
    // Outcome of the next tryConnect calls, oldest first; then `defaultAttempt`.
    std::deque<bool> attemptResults;
    bool defaultAttempt = false;
    // When set, tryConnect waits for the test to call finishAttempt().
    bool holdAttempts = false;
    // connect(): throw this text as a NetworkException, or end connected or not.
    std::optional<QString> connectThrows;
    bool connectSucceeds = true;

    int connectCalls = 0;
    int tryConnectCalls = 0;
    int closeConnectionCalls = 0;
    int disconnectCalls = 0;
    // The token each authenticated connect went out with.
    QStringList tokensUsed;
    QString storedToken;
    bool connected = false;
    std::optional<QDateTime> lastActivity;
    // The server keeps talking: a connected link never looks silent.
    bool chatty = false;

    TokenProvider tokenProvider;
    ConnectionLostCallback onConnectionLost;

    QCoro::Task<> connect(QString url, QString accessToken) override
    {
        Q_UNUSED(url);
        ++connectCalls;
        if (connected)
            co_return;
        storedToken = accessToken;
        const bool haveToken = co_await askToken();
        if (!haveToken)
            co_return;
        if (connectThrows)
            throw NetworkException(*connectThrows);
        if (connectSucceeds)
            linkUp();
    }

    QCoro::Task<bool> tryConnect() override
    {
        ++tryConnectCalls;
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

    void finishAttempt(bool result)
    {
        auto gate = std::exchange(_attemptGate, std::nullopt);
        if (gate)
            gate->complete(result);
    }
    bool attemptHeld() const { return _attemptGate.has_value(); }

    QCoro::Task<> connectForAuth(QString) override { co_return; }
    QCoro::Task<QJsonObject> send(QString, std::optional<QJsonObject>, std::chrono::milliseconds) override
    {
        throw NetworkException(QStringLiteral("Нет соединения с сервером"));
        co_return QJsonObject();
    }
    QCoro::Task<> closeConnection() override
    {
        ++closeConnectionCalls;
        connected = false;
        lastActivity.reset();
        co_return;
    }
    QCoro::Task<> disconnect() override
    {
        ++disconnectCalls;
        connected = false;
        lastActivity.reset();
        co_return;
    }
    QCoro::Task<> disconnectAuth() override { co_return; }

    bool isConnected() const override { return connected; }
    std::optional<QDateTime> lastActivityAt() const override
    {
        if (chatty && connected)
            return Clock::instance().now();
        return lastActivity;
    }
    void setTokenProvider(TokenProvider provider) override { tokenProvider = std::move(provider); }
    void setOnConnectionLost(ConnectionLostCallback callback) override { onConnectionLost = std::move(callback); }

    // The server ends the link by itself.
    void dropLink()
    {
        connected = false;
        if (onConnectionLost)
            onConnectionLost();
    }

    // An inbound frame arrived now.
    void touch() { lastActivity = Clock::instance().now(); }

private:
    QCoro::Task<bool> askToken()
    {
        if (tokenProvider) {
            const auto token = co_await tokenProvider();
            if (!token)
                co_return false;
            storedToken = *token;
        }
        tokensUsed << storedToken;
        co_return true;
    }

    void linkUp()
    {
        connected = true;
        touch();
    }

    std::optional<SharedCompletion<bool>> _attemptGate;
};
