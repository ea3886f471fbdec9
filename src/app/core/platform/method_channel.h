#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// Named method channels between the host program and the application library,
// both in this process. A channel carries the standard codec's kinds of value
// only: null (an invalid QVariant), bool, integer (qint64), double, text, list
// and map with text keys. Every value that crosses is converted to those kinds
// first, so a receiver checks one type per kind.

namespace channel_value {
// The value in the channel's kinds; integers of any width become qint64, a
// QVariantHash or QStringList becomes a map or list. Throws
// std::invalid_argument for anything the codec does not carry.
QVariant normalized(const QVariant &value);

bool isNull(const QVariant &value);
bool isBool(const QVariant &value);
bool isInteger(const QVariant &value);
bool isText(const QVariant &value);
bool isMap(const QVariant &value);
} // namespace channel_value

struct ChannelError
{
    QString code;
    QString message;

    bool operator==(const ChannelError &) const = default;
};

// How a call ended: a value (null included), a channel error, or the channel's
// standard answer for a method nobody implements.
class MethodResponse
{
public:
    enum class Kind { value, error, notImplemented };

    static MethodResponse success(QVariant value = {});
    static MethodResponse failure(QString code, QString message);
    static MethodResponse notImplemented();

    Kind kind() const { return _kind; }
    bool isValue() const { return _kind == Kind::value; }
    bool isError() const { return _kind == Kind::error; }
    bool isNotImplemented() const { return _kind == Kind::notImplemented; }
    // Null unless the call answered a value.
    const QVariant &value() const { return _value; }
    const ChannelError &error() const { return _error; }
    // For log lines: "PlatformException(CODE, message)" for an error, "not
    // implemented", or the value's text.
    QString describe() const;

    bool operator==(const MethodResponse &) const = default;

private:
    Kind _kind = Kind::value;
    QVariant _value;
    ChannelError _error;
};

// The answer slot of one call. Copies share it; the first answer counts and
// later ones are ignored. A call whose every copy is dropped unanswered ends
// with the error "NO_REPLY", so the caller never waits forever.
class MethodReply
{
public:
    void success(QVariant value = {}) const;
    void error(QString code, QString message) const;
    void notImplemented() const;
    void send(MethodResponse response) const;
    bool isAnswered() const;

private:
    friend class PlatformMessenger;
    struct State;
    explicit MethodReply(std::shared_ptr<State> state);
    std::shared_ptr<State> _state;
};

// Carries the calls of every channel. The host installs one handler per channel
// that answers App's calls; App installs one receiver per channel for the
// host's calls. Both directions are delivered on a later turn of the event
// loop, in the order they were made. A handler counts only while its owner
// lives.
class PlatformMessenger : public QObject
{
    Q_OBJECT
public:
    using MethodHandler = std::function<void(const QString &method, const QVariant &arguments, MethodReply reply)>;
    using AppHandler = std::function<void(const QString &method, const QVariant &arguments)>;

    explicit PlatformMessenger(QObject *parent = nullptr);
    ~PlatformMessenger() override;

    // The process's messenger, shared by the host and the application library.
    static PlatformMessenger &instance();

    // Host side. An empty handler removes the channel's handler.
    void setMethodHandler(const QString &channel, QObject *owner, MethodHandler handler);
    bool hasMethodHandler(const QString &channel) const;
    // App side. An empty handler removes it, but only when `owner` installed it.
    void setAppHandler(const QString &channel, QObject *owner, AppHandler handler);

    // App to host. Without a handler the answer is "not implemented". Throws
    // std::invalid_argument at once for arguments the codec does not carry.
    [[nodiscard]] QCoro::Task<MethodResponse> invokeMethod(QString channel, QString method, QVariant arguments = {});
    // Host to App, without an answer. Dropped when App has no receiver.
    void sendToApp(const QString &channel, const QString &method, const QVariant &arguments = {});

private:
    template <typename Handler> struct Entry
    {
        QPointer<QObject> owner;
        Handler handler;
        bool isLive() const { return owner && handler; }
    };

    void dispatch(const QString &channel, const QString &method, const QVariant &arguments, MethodReply reply);

    QHash<QString, Entry<MethodHandler>> _methodHandlers;
    QHash<QString, Entry<AppHandler>> _appHandlers;
};

// One named channel on a messenger: what a bridge or an App service keeps.
class MethodChannel
{
public:
    MethodChannel(PlatformMessenger &messenger, QString name);

    const QString &name() const { return _name; }
    PlatformMessenger &messenger() const { return *_messenger; }

    // Host side.
    void setMethodCallHandler(QObject *owner, PlatformMessenger::MethodHandler handler) const;
    void sendToApp(const QString &method, const QVariant &arguments = {}) const;

    // App side.
    [[nodiscard]] QCoro::Task<MethodResponse> invokeMethod(QString method, QVariant arguments = {}) const;
    void setAppCallHandler(QObject *owner, PlatformMessenger::AppHandler handler) const;

private:
    PlatformMessenger *_messenger;
    QString _name;
};
