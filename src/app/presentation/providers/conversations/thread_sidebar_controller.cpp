#include "presentation/providers/conversations/thread_sidebar_controller.h"

PinnedThreadsMap ThreadSidebarController::groupPinnedThreads(const QList<ThreadInfo> &threads)
{
    PinnedThreadsMap grouped;
    for (const ThreadInfo &thread : threads) {
        if (thread.parentConversationId())
            grouped[*thread.parentConversationId()].append(thread);
    }
    return grouped;
}

UnreadThreadsMap ThreadSidebarController::groupUnreadThreads(const QList<ThreadInfo> &threads)
{
    UnreadThreadsMap grouped;
    for (const ThreadInfo &thread : threads) {
        if (thread.parentConversationId() && thread.unreadCount() > 0)
            grouped[*thread.parentConversationId()].insert(thread.threadId());
    }
    return grouped;
}

bool ThreadSidebarController::isPinnedThread(const PinnedThreadsMap &pinned, const QString &threadId)
{
    for (const QList<ThreadInfo> &threads : pinned) {
        for (const ThreadInfo &thread : threads) {
            if (thread.threadId() == threadId)
                return true;
        }
    }
    return false;
}

bool ThreadSidebarController::applyThreadPinned(PinnedThreadsMap &pinned, const server::ThreadPinned &pin)
{
    const std::optional<QString> &threadId = pin.threadId.read();
    const std::optional<QString> &conversationId = pin.conversationId.read();
    if (!threadId || !conversationId)
        return false;
    const ThreadInfo thread = *pin.thread.read();
    QList<ThreadInfo> &threads = pinned[*conversationId];
    threads.removeIf([&](const ThreadInfo &held) { return held.threadId() == *threadId; });
    threads.prepend(thread);
    return true;
}

bool ThreadSidebarController::applyThreadUnpinned(PinnedThreadsMap &pinned, const server::ThreadUnpinned &unpin)
{
    const std::optional<QString> &threadId = unpin.threadId.read();
    const std::optional<QString> &conversationId = unpin.conversationId.read();
    if (!threadId || !conversationId)
        return false;
    auto it = pinned.find(*conversationId);
    if (it != pinned.end()) {
        it->removeIf([&](const ThreadInfo &thread) { return thread.threadId() == *threadId; });
        if (it->isEmpty())
            pinned.erase(it);
    }
    // Reported as a change even when the thread was not listed.
    return true;
}

bool ThreadSidebarController::applyThreadTitleUpdated(
    PinnedThreadsMap &pinned, const server::ThreadTitleUpdated &rename)
{
    const std::optional<QString> &threadId = rename.threadId.read();
    const std::optional<QString> &title = rename.title.read();
    if (!threadId || !title)
        return false;
    return renameFirstPinned(pinned, *threadId, *title);
}

bool ThreadSidebarController::renameFirstPinned(PinnedThreadsMap &pinned, const QString &threadId, const QString &title)
{
    for (QList<ThreadInfo> &threads : pinned) {
        for (ThreadInfo &thread : threads) {
            if (thread.threadId() == threadId) {
                thread = thread.copyWith({ .title = title });
                return true;
            }
        }
    }
    return false;
}

bool ThreadSidebarController::updatePinnedThreadUnreadCount(PinnedThreadsMap &pinned, const QString &threadId,
    int unreadCount, int replyCount, const std::optional<QString> &lastAuthorId)
{
    for (QList<ThreadInfo> &threads : pinned) {
        for (ThreadInfo &thread : threads) {
            if (thread.threadId() == threadId) {
                thread = thread.copyWith(
                    { .replyCount = replyCount, .unreadCount = unreadCount, .lastAuthorId = lastAuthorId });
                return true;
            }
        }
    }
    return false;
}

bool ThreadSidebarController::removePinnedEverywhere(PinnedThreadsMap &pinned, const QString &threadId)
{
    bool removed = false;
    for (auto it = pinned.begin(); it != pinned.end();) {
        removed = it->removeIf([&](const ThreadInfo &thread) { return thread.threadId() == threadId; }) > 0 || removed;
        if (it->isEmpty())
            it = pinned.erase(it);
        else
            ++it;
    }
    return removed;
}

void ThreadSidebarController::updateUnreadTracking(
    UnreadThreadsMap &unread, const QString &conversationId, const QString &threadId, int unreadCount)
{
    if (unreadCount >= 1) {
        unread[conversationId].insert(threadId);
        return;
    }
    auto it = unread.find(conversationId);
    if (it == unread.end())
        return;
    it->remove(threadId);
    if (it->isEmpty())
        unread.erase(it);
}

std::optional<ThreadUnreadCleared> ThreadSidebarController::clearPinnedThreadUnread(
    PinnedThreadsMap &pinned, const QString &threadId, UnreadThreadsMap &unread)
{
    bool pinnedDone = false;
    for (QList<ThreadInfo> &threads : pinned) {
        for (ThreadInfo &thread : threads) {
            if (thread.threadId() == threadId) {
                thread = thread.copyWith({ .unreadCount = 0 });
                pinnedDone = true;
                break;
            }
        }
        if (pinnedDone)
            break;
    }
    std::optional<QString> parent;
    for (auto it = unread.begin(); it != unread.end(); ++it) {
        if (it->remove(threadId)) {
            parent = it.key();
            break;
        }
    }
    std::optional<ThreadUnreadCleared> cleared;
    if (parent)
        cleared = ThreadUnreadCleared { *parent, threadId, unread.value(*parent) };
    unread.removeIf([](const auto &entry) { return entry.value().isEmpty(); });
    return cleared;
}
