#pragma once

#include "core/events/app_event.h"

#include <QSet>
#include <QString>

#include <optional>

// A thread was opened; the conversation store remembers it as a known thread.
struct ThreadOpenedEvent
{
    QString threadId;
    std::optional<QString> parentConversationId {};
};

inline QString textForm(const ThreadOpenedEvent &event)
{
    return QStringLiteral("ThreadOpenedEvent(threadId: %1, parent: %2)")
        .arg(event.threadId, event.parentConversationId.value_or(QStringLiteral("null")));
}

// A thread's unread replies were cleared; carries the parent's threads that
// are still unread.
struct ThreadUnreadClearedEvent
{
    QString conversationId;
    QString threadId;
    QSet<QString> remainingUnreadThreadIds {};
};

inline QString textForm(const ThreadUnreadClearedEvent &event)
{
    return QStringLiteral("ThreadUnreadClearedEvent(conv: %1, thread: %2, remaining: %3)")
        .arg(event.conversationId, event.threadId)
        .arg(event.remainingUnreadThreadIds.size());
}
