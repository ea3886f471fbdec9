/*
 * Looks up a frame's type, decodes its payload once and hands the same event to the listeners of
 * that C++ type. Rows must be added before their frames arrive, while listeners may come and go at
 * any time, even during delivery. The listener tables live in a shared State, which subscriptions
 * are given in place of the router itself.
 */
#include "data/realtime/server_event_router.h"

#include "core/errors/error_text.h"
#include "core/errors/plain_exception.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "data/datasources/web_socket_client.h"

#include <vector>

ServerEventRouter::ServerEventRouter(QObject *parent)
    : QObject(parent)
    , _state(std::make_shared<State>())
{
}

ServerEventRouter::~ServerEventRouter()
{
    QObject::disconnect(_clientConnection);
}

void ServerEventRouter::attach(WebSocketClient *client)
{
    // The old link is cut first, so the router follows one client at a time; passing null just
    // detaches.
    QObject::disconnect(_clientConnection);
    if (client)
        _clientConnection = QObject::connect(
            client, &WebSocketClient::messageReceived, this, [this](const QJsonObject &frame) { dispatch(frame); });
}

void ServerEventRouter::dispatch(const QJsonObject &frame)
{
    const QJsonValue typeValue = frame.value(QStringLiteral("type"));
    if (!typeValue.isString())
        return;
    const QString type = typeValue.toString();
    const auto row = _rows.constFind(type);
    if (row == _rows.cend())
        return;
    // The shared pointer keeps the deleter of the real type despite `const void`, and it holds the
    // event alive until delivery ends.
    std::shared_ptr<const void> event;
    try {
        const QJsonValue payload = frame.value(QStringLiteral("payload"));
        if (!payload.isObject())
            throw PlainException(QStringLiteral("the payload is not an object"));
        event = row->decode(payload.toObject());
    } catch (const std::exception &e) {
        consolePrint(
            lcData(), QStringLiteral("ServerEvents: Dropped malformed %1 frame - %2").arg(type, errorTextForm(e)));
        return;
    }
    deliver(type, row->event, event.get());
}

void ServerEventRouter::deliver(const QString &frameType, std::type_index type, const void *event)
{
    const auto listeners = _state->byType.find(type);
    if (listeners == _state->byType.end())
        return;
    // Listeners may come and go while one runs: walk a snapshot of the ids.
    std::vector<quint64> ids;
    ids.reserve(listeners->second.size());
    for (const auto &[id, entry] : listeners->second)
        ids.push_back(id);
    for (const quint64 id : ids) {
        // Looked up afresh for each id, as an earlier listener may have changed the tables. Ids
        // ascend in the map, so listeners run in the order they subscribed; ones added meanwhile
        // wait for the next event.
        auto &entries = _state->byType[type];
        const auto it = entries.find(id);
        if (it == entries.end())
            continue;
        // hasContext tells a destroyed context from one that was not given, as both leave a null
        // QPointer.
        if (it->second.hasContext && !it->second.context) {
            _state->typeOf.erase(id);
            entries.erase(it);
            continue;
        }
        // A copy, because the listener may unsubscribe itself and so erase the entry whose
        // function is running.
        const RawListener listener = it->second.listener;
        try {
            listener(event);
        } catch (const std::exception &e) {
            consolePrint(lcData(),
                QStringLiteral("ServerEvents: A listener of %1 failed - %2").arg(frameType, errorTextForm(e)));
        }
    }
}

EventSubscription ServerEventRouter::listen(std::type_index type, RawListener listener, QObject *context)
{
    const quint64 id = _state->nextId++;
    _state->byType[type].emplace(id, Entry { std::move(listener), QPointer<QObject>(context), context != nullptr });
    _state->typeOf.emplace(id, type);
    return EventSubscription(
        std::static_pointer_cast<void>(_state), id,
        [](void *raw, quint64 listenerId) {
            auto *state = static_cast<State *>(raw);
            // A second cancel, or one after the entry was pruned in deliver, finds no id and does
            // nothing.
            const auto known = state->typeOf.find(listenerId);
            if (known == state->typeOf.end())
                return;
            state->byType[known->second].erase(listenerId);
            state->typeOf.erase(known);
        },
        [](void *raw, quint64 listenerId) { return static_cast<State *>(raw)->typeOf.count(listenerId) > 0; });
}

#include "moc_server_event_router.cpp"
