/*
 * Carries named calls between the app library and its host inside one process, in both directions.
 * MethodChannel ties a name to the PlatformMessenger, which keeps one handler per channel for each
 * direction and runs it from the event loop, never inside the sender's call. A call to the host
 * gets a MethodReply, whose copies share one state; the first answer resumes the waiting
 * coroutine, and dropping all copies unanswered produces an error instead. A message to the app
 * has no answer. Arguments and successful results are first normalized to a small set of types.
 */
#include "core/platform/method_channel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <coroutine>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {

// The outcome of one call, awaited by the calling coroutine.
struct CallAnswer
{
    // Empty until the call is answered; its presence is what marks the call as answered.
    std::optional<MethodResponse> response;
    std::coroutine_handle<> waiting;

    void deliver(MethodResponse value)
    {
        // The first answer wins and later ones are ignored, so a handler that replies twice cannot
        // resume the caller twice.
        if (response)
            return;
        response = std::move(value);
        // An answer that comes before the caller waits is just kept; await_ready then finds it and
        // the caller does not suspend.
        if (!waiting)
            return;
        // The caller resumes on a later turn, never inside the handler that answered.
        auto handle = std::exchange(waiting, {});
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
};

// Shares the answer with the reply, so the result stays valid even after every copy of the reply
// is gone.
struct CallAnswerAwaiter
{
    std::shared_ptr<CallAnswer> answer;
    bool await_ready() const noexcept { return answer->response.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { answer->waiting = handle; }
    MethodResponse await_resume() const { return *answer->response; }
};

// Normalizes the values and keeps the keys; a null value stays in the map under its key.
QVariantMap normalizedMap(const QVariantMap &map)
{
    QVariantMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(it.key(), channel_value::normalized(it.value()));
    return result;
}

} // namespace

// Reduces a value to null, bool, 64-bit integer, double, text, list or map, going down into lists
// and maps. Receivers therefore need to test for one integer type only. Any other type throws
// std::invalid_argument, also when it is nested.
QVariant channel_value::normalized(const QVariant &value)
{
    if (!value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return {};
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant(value.toLongLong());
    case QMetaType::ULongLong:
        // The target type is signed: 9223372036854775807 still fits, and one more throws rather
        // than turning negative.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            throw std::invalid_argument("channel value: integer out of range");
        return QVariant(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &text : value.toStringList())
            list.append(text);
        return list;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &item : value.toList())
            list.append(normalized(item));
        return list;
    }
    case QMetaType::QVariantMap:
        return normalizedMap(value.toMap());
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        // The hash was only copied into a map so far; its values still need normalizing.
        return normalizedMap(map);
    }
    default:
        throw std::invalid_argument(
            std::string("channel value: unsupported type ") + (value.typeName() ? value.typeName() : "?"));
    }
}

// Covers both forms of null, the invalid QVariant that normalizing produces and a raw nullptr.
bool channel_value::isNull(const QVariant &value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

bool channel_value::isBool(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool;
}

bool channel_value::isInteger(const QVariant &value)
{
    // True only for the 64-bit type that normalizing produces; a plain int that was not normalized
    // gives false.
    return value.typeId() == QMetaType::LongLong;
}

bool channel_value::isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

bool channel_value::isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

MethodResponse MethodResponse::success(QVariant value)
{
    MethodResponse response;
    // Throws for an unsupported type before any response exists, so a handler that passes one to
    // its reply has not answered the call yet.
    response._value = channel_value::normalized(value);
    return response;
}

MethodResponse MethodResponse::failure(QString code, QString message)
{
    MethodResponse response;
    response._kind = Kind::error;
    response._error = ChannelError { std::move(code), std::move(message) };
    return response;
}

MethodResponse MethodResponse::notImplemented()
{
    MethodResponse response;
    response._kind = Kind::notImplemented;
    return response;
}

// Gives text for any outcome: an error with code and message, a null result as "null", another
// value through QVariant's own conversion.
QString MethodResponse::describe() const
{
    switch (_kind) {
    case Kind::error:
        return QStringLiteral("PlatformException(%1, %2)").arg(_error.code, _error.message);
    case Kind::notImplemented:
        return QStringLiteral("not implemented");
    case Kind::value:
        break;
    }
    return channel_value::isNull(_value) ? QStringLiteral("null") : _value.toString();
}

// Held only by the reply's copies: the last one to go answers a call that
// nobody answered.
struct MethodReply::State
{
    std::shared_ptr<CallAnswer> answer;

    // Lets a handler keep a copy of the reply and answer much later, while a forgotten call still
    // ends in "NO_REPLY" and does not leave its caller suspended for good.
    ~State()
    {
        if (answer && !answer->response)
            answer->deliver(MethodResponse::failure(
                QStringLiteral("NO_REPLY"), QStringLiteral("The call was dropped without an answer")));
    }
};

MethodReply::MethodReply(std::shared_ptr<State> state)
    : _state(std::move(state))
{
}

void MethodReply::success(QVariant value) const
{
    send(MethodResponse::success(std::move(value)));
}

void MethodReply::error(QString code, QString message) const
{
    send(MethodResponse::failure(std::move(code), std::move(message)));
}

void MethodReply::notImplemented() const
{
    send(MethodResponse::notImplemented());
}

// Every kind of answer passes through here, and deliver drops all but the first.
void MethodReply::send(MethodResponse response) const
{
    _state->answer->deliver(std::move(response));
}

bool MethodReply::isAnswered() const
{
    // True as soon as an answer is stored, even if the caller has not resumed yet.
    return _state->answer->response.has_value();
}

PlatformMessenger::PlatformMessenger(QObject *parent)
    : QObject(parent)
{
}

PlatformMessenger::~PlatformMessenger() = default;

PlatformMessenger &PlatformMessenger::instance()
{
    // Lives for the process: the host and the library both keep references.
    static auto *messenger = new PlatformMessenger();
    return *messenger;
}

void PlatformMessenger::setMethodHandler(const QString &channel, QObject *owner, MethodHandler handler)
{
    // An empty handler clears the channel whoever registered it; a non-empty one replaces the
    // entry already there.
    if (!handler) {
        _methodHandlers.remove(channel);
        return;
    }
    _methodHandlers.insert(channel, Entry<MethodHandler> { owner, std::move(handler) });
}

bool PlatformMessenger::hasMethodHandler(const QString &channel) const
{
    const auto it = _methodHandlers.constFind(channel);
    // An entry can still be registered but no longer live; it then counts as absent, as it does in
    // dispatch.
    return it != _methodHandlers.cend() && it->isLive();
}

void PlatformMessenger::setAppHandler(const QString &channel, QObject *owner, AppHandler handler)
{
    if (!handler) {
        const auto it = _appHandlers.constFind(channel);
        // Only the registered owner may clear the entry, unless that entry has no owner any more.
        // An old owner clearing up late thus leaves its successor's handler in place.
        if (it != _appHandlers.cend() && (it->owner == owner || !it->owner))
            _appHandlers.remove(channel);
        return;
    }
    _appHandlers.insert(channel, Entry<AppHandler> { owner, std::move(handler) });
}

// Queues the call and suspends until it is answered. The parameters are taken by value because the
// coroutine outlives the caller's expression.
QCoro::Task<MethodResponse> PlatformMessenger::invokeMethod(QString channel, QString method, QVariant arguments)
{
    // An unsupported argument throws before anything is queued, and the exception reaches the
    // caller when the task is awaited.
    const QVariant encoded = channel_value::normalized(arguments);
    auto answer = std::make_shared<CallAnswer>();
    {
        // This block must end before the wait: a reply still held by the suspended coroutine would
        // keep the state alive, and a dropped call would never get its "NO_REPLY".
        auto state = std::make_shared<MethodReply::State>();
        state->answer = answer;
        MethodReply reply(std::move(state));
        QPointer<PlatformMessenger> self(this);
        // Only the queued call keeps the reply: dropped with the messenger, it
        // answers "NO_REPLY".
        QMetaObject::invokeMethod(
            this,
            [self, channel, method, encoded, reply] {
                if (self)
                    self->dispatch(channel, method, encoded, reply);
            },
            Qt::QueuedConnection);
    }
    // Holds the answer only, not the reply, for the same reason.
    CallAnswerAwaiter awaiter { answer };
    MethodResponse response = co_await awaiter;
    co_return response;
}

// Runs on the event loop turn after the call. The handler is looked up now and not when the call
// was made, so one registered in between is still found.
void PlatformMessenger::dispatch(
    const QString &channel, const QString &method, const QVariant &arguments, MethodReply reply)
{
    const auto it = _methodHandlers.constFind(channel);
    if (it == _methodHandlers.cend() || !it->isLive()) {
        // No live handler is an ordinary outcome, reported to the caller as a response and not as
        // an exception.
        reply.notImplemented();
        return;
    }
    // A copy: the handler may replace itself.
    const MethodHandler handler = it->handler;
    // The handler may answer at once or keep a copy of the reply; if it does neither, the call
    // ends in "NO_REPLY".
    handler(method, arguments, reply);
}

void PlatformMessenger::sendToApp(const QString &channel, const QString &method, const QVariant &arguments)
{
    // This is no coroutine, so an unsupported argument throws straight at the sender.
    const QVariant encoded = channel_value::normalized(arguments);
    QPointer<PlatformMessenger> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, channel, method, encoded] {
            if (!self)
                return;
            const auto it = self->_appHandlers.constFind(channel);
            // Without a live handler at delivery time the message is dropped and the sender is not
            // told.
            if (it == self->_appHandlers.cend() || !it->isLive())
                return;
            // Copied for the same reason as in dispatch: the handler may replace or clear its own
            // entry while it runs.
            const AppHandler handler = it->handler;
            handler(method, encoded);
        },
        Qt::QueuedConnection);
}

// Keeps only a pointer to the messenger, which must therefore outlive the channel.
MethodChannel::MethodChannel(PlatformMessenger &messenger, QString name)
    : _messenger(&messenger)
    , _name(std::move(name))
{
}

void MethodChannel::setMethodCallHandler(QObject *owner, PlatformMessenger::MethodHandler handler) const
{
    _messenger->setMethodHandler(_name, owner, std::move(handler));
}

void MethodChannel::sendToApp(const QString &method, const QVariant &arguments) const
{
    _messenger->sendToApp(_name, method, arguments);
}

QCoro::Task<MethodResponse> MethodChannel::invokeMethod(QString method, QVariant arguments) const
{
    // Hands on the messenger's task and a copy of the name, so the channel object itself may go
    // before the answer arrives.
    return _messenger->invokeMethod(_name, std::move(method), std::move(arguments));
}

void MethodChannel::setAppCallHandler(QObject *owner, PlatformMessenger::AppHandler handler) const
{
    _messenger->setAppHandler(_name, owner, std::move(handler));
}

#include "moc_method_channel.cpp"
