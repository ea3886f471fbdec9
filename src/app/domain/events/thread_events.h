#pragma once

#include "core/events/app_event.h"

#include <QSet>
#include <QString>

#include <optional>

// A thread was opened; the conversation store remembers it as a known thread.
class ThreadOpenedEvent : public AppEvent
{
    QV_EVENT(ThreadOpenedEvent)
public:
    ThreadOpenedEvent(QString thread, std::optional<QString> parent)
        : threadId(std::move(thread))
        , parentConversationId(std::move(parent))
    {
    }
    const QString threadId;
    const std::optional<QString> parentConversationId;
    QString toString() const override
    {
        return QStringLiteral("ThreadOpenedEvent(threadId: %1, parent: %2)")
            .arg(threadId, parentConversationId.value_or(QStringLiteral("null")));
    }
};

// A thread's unread replies were cleared; carries the parent's threads that
// are still unread.
class ThreadUnreadClearedEvent : public AppEvent
{
    QV_EVENT(ThreadUnreadClearedEvent)
public:
    ThreadUnreadClearedEvent(QString conversation, QString thread, QSet<QString> remaining)
        : conversationId(std::move(conversation))
        , threadId(std::move(thread))
        , remainingUnreadThreadIds(std::move(remaining))
    {
    }
    const QString conversationId;
    const QString threadId;
    const QSet<QString> remainingUnreadThreadIds;
    QString toString() const override
    {
        return QStringLiteral("ThreadUnreadClearedEvent(conv: %1, thread: %2, remaining: %3)")
            .arg(conversationId, threadId)
            .arg(remainingUnreadThreadIds.size());
    }
};
