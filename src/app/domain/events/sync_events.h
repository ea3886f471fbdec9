#pragma once

#include "core/events/app_event.h"
#include "domain/entities/thread_info.h"

#include <QList>
#include <QString>

#include <optional>

// The catch-up is over: every message store with a current conversation
// catches up on its messages.
struct SyncMessagesEvent
{
    std::optional<QString> conversationId {};
};

inline QString textForm(const SyncMessagesEvent &event)
{
    return QStringLiteral("SyncMessagesEvent(conversationId: %1)").arg(event.conversationId.value_or(QString()));
}

// A space's pinned and unread threads. A list that failed to load is none,
// so that a failed request does not read as "no threads".
struct PinnedThreadsLoadedEvent
{
    QString spaceId;
    std::optional<QList<ThreadInfo>> pinned {};
    std::optional<QList<ThreadInfo>> unread {};
};

inline QString textForm(const PinnedThreadsLoadedEvent &event)
{
    return QStringLiteral("PinnedThreadsLoadedEvent(spaceId: %1, pinned: %2, unread: %3)")
        .arg(event.spaceId)
        .arg(event.pinned ? event.pinned->size() : 0)
        .arg(event.unread ? event.unread->size() : 0);
}
