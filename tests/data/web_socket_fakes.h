#pragma once

// Test doubles for the WebSocket client: a scripted channel and factory, and a
// way to start a task and look at its outcome later.

#include "core/errors/api_exception.h"
#include "data/datasources/deferred.h"
#include "data/datasources/web_socket_channel.h"

#include "console_capture.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Kept in a namespace: test binaries gather many helpers of the same kind.
namespace wstest {

// The outcome of a task started with `start`.
template <typename T> struct Outcome
{
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    bool failed() const { return done && error; }
    // "ClassName: message" of an ApiException, or what() of anything else.
    QString errorClass() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const ApiException &e) {
            return e.className();
        } catch (...) {
        }
        return {};
    }
    QString errorMessage() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const ApiException &e) {
            return e.message();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
        }
        return {};
    }
    std::optional<QString> errorOriginal() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const ApiException &e) {
            return e.originalError();
        } catch (...) {
        }
        return std::nullopt;
    }
};

template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<> {
        try {
            o->value = co_await std::move(t);
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    }(std::move(task), out);
    return out;
}

inline std::shared_ptr<Outcome<bool>> start(QCoro::Task<> task)
{
    auto out = std::make_shared<Outcome<bool>>();
    [](QCoro::Task<> t, std::shared_ptr<Outcome<bool>> o) -> QCoro::Task<> {
        try {
            co_await std::move(t);
            o->value = true;
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    }(std::move(task), out);
    return out;
}

// A channel driven by the test: what the client writes is kept in a record
// that outlives the channel (the client deletes channels it drops), inbound
// traffic is injected.
class FakeChannel final : public WebSocketChannel
{
public:
    struct Record
    {
        QStringList sent;
        bool closed = false;
        std::chrono::milliseconds pingInterval { 0 };
    };

    explicit FakeChannel(std::shared_ptr<Record> shared = std::make_shared<Record>())
        : record(std::move(shared))
    {
    }

    void sendText(const QString &text) override
    {
        if (failWrites)
            throw WebSocketChannelException(QStringLiteral("StateError: the WebSocket is closed"), false);
        record->sent.append(text);
    }
    void close() override { record->closed = true; }
    void setPingInterval(std::chrono::milliseconds interval) override { record->pingInterval = interval; }

    void pushText(const QString &text) { deliverText(text); }
    void pushBytes(const QByteArray &bytes) { deliverBytes(bytes); }
    void pushError(const QString &error) { deliverError(error); }
    void pushDone() { deliverDone(); }

    std::shared_ptr<Record> record;
    bool failWrites = false;
};

// Opens FakeChannels. A test may make the next opens fail, or hold them until
// released.
class FakeChannelFactory final : public WebSocketChannelFactory
{
public:
    struct State
    {
        QStringList addresses;
        QList<std::chrono::milliseconds> timeouts;
        QList<QPointer<FakeChannel>> channels;
        QList<std::shared_ptr<FakeChannel::Record>> records;
        // Throws instead of opening, when set.
        std::function<void()> failure;
        bool hold = false;
        std::shared_ptr<Deferred<bool>> gate;

        FakeChannel *last() const { return channels.isEmpty() ? nullptr : channels.last().data(); }
        FakeChannel::Record &lastRecord() const { return *records.last(); }
        void release()
        {
            if (gate)
                gate->complete(true);
        }
    };

    explicit FakeChannelFactory(std::shared_ptr<State> state)
        : _state(std::move(state))
    {
    }

    QCoro::Task<std::unique_ptr<WebSocketChannel>> connect(QString address, std::chrono::milliseconds timeout) override
    {
        auto state = _state;
        state->addresses.append(address);
        state->timeouts.append(timeout);
        if (state->hold) {
            state->gate = Deferred<bool>::create();
            auto awaiter = state->gate->wait();
            co_await awaiter;
        }
        if (state->failure)
            state->failure();
        auto record = std::make_shared<FakeChannel::Record>();
        auto channel = std::make_unique<FakeChannel>(record);
        state->channels.append(channel.get());
        state->records.append(record);
        co_return std::unique_ptr<WebSocketChannel>(std::move(channel));
    }

private:
    std::shared_ptr<State> _state;
};

} // namespace wstest
