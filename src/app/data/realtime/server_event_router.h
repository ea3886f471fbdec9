#pragma once

#include "domain/events/server_event_stream.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <unordered_map>

class WebSocketClient;

// Turns the link's unsolicited frames into typed events. Each frame type has
// one row: the struct it becomes and how its payload is read. A frame whose
// payload does not read (not an object, or a row that throws on a field of the
// wrong JSON type) is dropped with one log line; unknown types are ignored.
// Rows of frames that several stores read keep such a field's error in the
// field instead, so that only the listeners reading it fail.
class ServerEventRouter final : public QObject, public ServerEventStream
{
    Q_OBJECT
public:
    explicit ServerEventRouter(QObject *parent = nullptr);
    ~ServerEventRouter() override;

    // Reads every unsolicited frame of `client` from now on.
    void attach(WebSocketClient *client);

    // One table row: frames of `type` become E, read by `decode` from the payload.
    template <typename E> void add(const QString &type, std::function<E(const QJsonObject &payload)> decode)
    {
        _rows.insert(type, Row { std::type_index(typeid(E)), [d = std::move(decode)](const QJsonObject &payload) {
                                    return std::static_pointer_cast<const void>(std::make_shared<const E>(d(payload)));
                                } });
    }

    bool handles(const QString &type) const { return _rows.contains(type); }
    // Listeners subscribed now, of every type.
    int listenerCount() const { return static_cast<int>(_state->typeOf.size()); }
    // Decodes one frame and delivers its event.
    void dispatch(const QJsonObject &frame);

protected:
    EventSubscription listen(std::type_index type, RawListener listener, QObject *context) override;

private:
    struct Row
    {
        std::type_index event;
        std::function<std::shared_ptr<const void>(const QJsonObject &payload)> decode;
    };
    struct Entry
    {
        RawListener listener;
        QPointer<QObject> context;
        bool hasContext = false;
    };
    struct State
    {
        quint64 nextId = 1;
        std::unordered_map<std::type_index, std::map<quint64, Entry>> byType;
        std::unordered_map<quint64, std::type_index> typeOf;
    };
    void deliver(const QString &frameType, std::type_index type, const void *event);

    QHash<QString, Row> _rows;
    std::shared_ptr<State> _state;
    QMetaObject::Connection _clientConnection;
};
