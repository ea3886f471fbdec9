/*
 * Replaces the socket layer with objects that a test scripts and inspects. The factory's connect()
 * builds a channel and gives it to the caller, while the shared State keeps a weak pointer to it
 * and a Record of what was written. A test holding the same State can fail or hold an open, inject
 * traffic through last() and read lastRecord().
 */
#pragma once

#include "core/async/deferred.h"
#include "data/datasources/web_socket_channel.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// A channel driven by the test: what the client writes is kept in a record
// that outlives the channel (the client deletes channels it drops), inbound
// traffic is injected.
class FakeWebSocketChannel final : public WebSocketChannel
{
public:
    struct Record
    {
        QStringList sent;
        bool closed = false;
        std::chrono::milliseconds pingInterval { 0 };
    };

    explicit FakeWebSocketChannel(std::shared_ptr<Record> shared = std::make_shared<Record>())
        : record(std::move(shared))
    {
    }

    void sendText(const QString &text) override
    {
        // Checked before the append, so a refused text never reaches `sent`.
        if (failWrites)
            throw WebSocketChannelException(QStringLiteral("StateError: the WebSocket is closed"), false);
        record->sent.append(text);
    }
    // Sets the flag and reports nothing back; a test that wants the end of the stream calls
    // pushDone().
    void close() override { record->closed = true; }
    void setPingInterval(std::chrono::milliseconds interval) override { record->pingInterval = interval; }

    void pushText(const QString &text) { deliverText(text); }
    void pushBytes(const QByteArray &bytes) { deliverBytes(bytes); }
    void pushError(const QString &error) { deliverError(error); }
    void pushDone() { deliverDone(); }

    std::shared_ptr<Record> record;
    bool failWrites = false;
};

// Opens FakeWebSocketChannels. A test may make the next opens fail, or hold them until
// released.
class FakeWebSocketChannelFactory final : public WebSocketChannelFactory
{
public:
    struct State
    {
        QStringList addresses;
        QList<std::chrono::milliseconds> timeouts;
        // A QPointer turns null when the client deletes the channel, so last() can be null while
        // lastRecord() still works.
        QList<QPointer<FakeWebSocketChannel>> channels;
        QList<std::shared_ptr<FakeWebSocketChannel::Record>> records;
        // Throws instead of opening, when set.
        std::function<void()> failure;
        bool hold = false;
        std::shared_ptr<Deferred<bool>> gate;

        FakeWebSocketChannel *last() const { return channels.isEmpty() ? nullptr : channels.last().data(); }
        // Needs at least one completed open, as `records` must not be empty.
        FakeWebSocketChannel::Record &lastRecord() const { return *records.last(); }
        void release()
        {
            if (gate)
                gate->complete(true);
        }
    };

    explicit FakeWebSocketChannelFactory(std::shared_ptr<State> state)
        : _state(std::move(state))
    {
    }

    QCoro::Task<std::unique_ptr<WebSocketChannel>> connect(QString address, std::chrono::milliseconds timeout) override
    {
        // Keeps State alive while the open is held, even if the factory is destroyed meanwhile.
        auto state = _state;
        state->addresses.append(address);
        state->timeouts.append(timeout);
        if (state->hold) {
            state->gate = Deferred<bool>::create();
            auto awaiter = state->gate->wait();
            co_await awaiter;
        }
        // Read after the hold, so a test can set it while the open waits. A throw here leaves the
        // address and timeout recorded, but no channel or record.
        if (state->failure)
            state->failure();
        auto record = std::make_shared<FakeWebSocketChannel::Record>();
        auto channel = std::make_unique<FakeWebSocketChannel>(record);
        state->channels.append(channel.get());
        state->records.append(record);
        co_return std::unique_ptr<WebSocketChannel>(std::move(channel));
    }

private:
    std::shared_ptr<State> _state;
};
