#pragma once

#include "data/realtime/message_event_rows.h"
#include "data/realtime/server_event_router.h"

#include <QJsonObject>
#include <QString>

// A frame as the link delivers it.
inline QJsonObject serverFrame(const QString &type, const QJsonObject &payload)
{
    return QJsonObject { { QStringLiteral("type"), type }, { QStringLiteral("payload"), payload } };
}

// The real router over the message, conversation and thread rows, fed by the
// test with frames as the link would deliver them. The stores listen to `router`.
class FrameFeed
{
public:
    FrameFeed() { addMessageEventRows(router); }

    void push(const QJsonObject &frame) { router.dispatch(frame); }
    void push(const QString &type, const QJsonObject &payload) { router.dispatch(serverFrame(type, payload)); }
    int listenerCount() const { return router.listenerCount(); }

    ServerEventRouter router;
};
