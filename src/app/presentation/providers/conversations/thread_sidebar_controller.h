#pragma once

#include "domain/entities/thread_info.h"
#include "domain/events/message_server_events.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

class ThreadUnreadClearedEvent;

// Pinned threads by parent conversation, and the ids of threads with unread
// replies by parent conversation. A parent without threads has no entry.
using PinnedThreadsMap = QMap<QString, QList<ThreadInfo>>;
using UnreadThreadsMap = QMap<QString, QSet<QString>>;

// What clearing a thread's unread replies found: the parent whose set held
// the thread and the parent's threads still unread.
struct ThreadUnreadCleared
{
    QString conversationId;
    QString threadId;
    QSet<QString> remaining;
};

// The operations on the two maps of the side panel's threads. No state.
class ThreadSidebarController
{
public:
    static PinnedThreadsMap groupPinnedThreads(const QList<ThreadInfo> &threads);
    static UnreadThreadsMap groupUnreadThreads(const QList<ThreadInfo> &threads);
    static bool isPinnedThread(const PinnedThreadsMap &pinned, const QString &threadId);

    // Each reports whether the map changed.
    static bool applyThreadPinned(PinnedThreadsMap &pinned, const server::ThreadPinned &pin);
    static bool applyThreadUnpinned(PinnedThreadsMap &pinned, const server::ThreadUnpinned &unpin);
    static bool applyThreadTitleUpdated(PinnedThreadsMap &pinned, const server::ThreadTitleUpdated &rename);
    static bool updatePinnedThreadUnreadCount(PinnedThreadsMap &pinned, const QString &threadId, int unreadCount,
        int replyCount, const std::optional<QString> &lastAuthorId);
    // Removes the thread from every list (the user's own unpin).
    static bool removePinnedEverywhere(PinnedThreadsMap &pinned, const QString &threadId);
    static bool renameFirstPinned(PinnedThreadsMap &pinned, const QString &threadId, const QString &title);

    static void updateUnreadTracking(
        UnreadThreadsMap &unread, const QString &conversationId, const QString &threadId, int unreadCount);
    static std::optional<ThreadUnreadCleared> clearPinnedThreadUnread(
        PinnedThreadsMap &pinned, const QString &threadId, UnreadThreadsMap &unread);
};
