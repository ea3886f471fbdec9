#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// The one JSON-over-WebSocket link to the server. Requests are matched to their
// replies; unsolicited frames are broadcast on messageReceived.
//
// Note: this class declares a member named `connect`; inside subclasses call
// QObject::connect explicitly.
class WebSocketClient : public QObject
{
    Q_OBJECT
public:
    using TokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    using ConnectionLostCallback = std::function<void()>;

    using QObject::QObject;
    ~WebSocketClient() override = default;

    // Opens the authenticated link (no-op while connected or connecting).
    virtual QCoro::Task<> connect(QString url, QString accessToken) = 0;
    // Reconnect attempt for the supervisor; never throws.
    virtual QCoro::Task<bool> tryConnect() = 0;
    // Opens or reuses a link for requests made without a session.
    virtual QCoro::Task<> connectForAuth(QString url) = 0;
    // Sends one request and completes with the whole reply frame.
    virtual QCoro::Task<QJsonObject> send(QString type, std::optional<QJsonObject> payload,
                                          std::chrono::milliseconds timeout) = 0;
    virtual QCoro::Task<> closeConnection() = 0;
    virtual QCoro::Task<> disconnect() = 0;
    virtual QCoro::Task<> disconnectAuth() = 0;

    virtual bool isConnected() const = 0;
    // Time of the last inbound frame or authenticated connect; null when cleared.
    virtual std::optional<QDateTime> lastActivityAt() const = 0;

    virtual void setTokenProvider(TokenProvider provider) = 0;
    virtual void setOnConnectionLost(ConnectionLostCallback callback) = 0;

signals:
    // Every inbound frame that is not a reply to a request.
    void messageReceived(const QJsonObject &frame);
    // A socket error, delivered as a stream error.
    void streamError(const QString &error);
};
