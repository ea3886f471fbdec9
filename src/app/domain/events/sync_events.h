#pragma once

#include "core/events/app_event.h"
#include "domain/entities/thread_info.h"

#include <QList>
#include <QString>

#include <optional>

// The catch-up is over: every message store with a current conversation
// catches up on its messages.
class SyncMessagesEvent : public AppEvent
{
    QV_EVENT(SyncMessagesEvent)
public:
    explicit SyncMessagesEvent(std::optional<QString> conversation = std::nullopt)
        : conversationId(std::move(conversation))
    {
    }
    const std::optional<QString> conversationId;
    QString toString() const override
    {
        return QStringLiteral("SyncMessagesEvent(conversationId: %1)").arg(conversationId.value_or(QString()));
    }
};

// A space's pinned and unread threads. A list that failed to load is none,
// so that a failed request does not read as "no threads".
class PinnedThreadsLoadedEvent : public AppEvent
{
    QV_EVENT(PinnedThreadsLoadedEvent)
public:
    PinnedThreadsLoadedEvent(
        QString space, std::optional<QList<ThreadInfo>> pinnedList, std::optional<QList<ThreadInfo>> unreadList)
        : spaceId(std::move(space))
        , pinned(std::move(pinnedList))
        , unread(std::move(unreadList))
    {
    }
    const QString spaceId;
    const std::optional<QList<ThreadInfo>> pinned;
    const std::optional<QList<ThreadInfo>> unread;
    QString toString() const override
    {
        return QStringLiteral("PinnedThreadsLoadedEvent(spaceId: %1, pinned: %2, unread: %3)")
            .arg(spaceId)
            .arg(pinned ? pinned->size() : 0)
            .arg(unread ? unread->size() : 0);
    }
};
