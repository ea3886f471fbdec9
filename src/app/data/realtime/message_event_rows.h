#pragma once

#include "domain/events/message_server_events.h"

#include <QJsonObject>

class ServerEventRouter;

// The rows of the message, conversation, thread, reaction and read frames.
void addMessageEventRows(ServerEventRouter &router);

// The replies that carry the same records: "thread.pin" answers with the
// pinned thread as "thread.pinned" describes it; "thread.get" with its root.
server::ThreadPinned threadPinnedFrom(const QJsonObject &payload);
server::ThreadData threadDataFrom(const QJsonObject &payload);
