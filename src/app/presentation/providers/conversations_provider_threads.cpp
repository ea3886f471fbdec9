// The pinned and unread threads of the conversation store.
#include "presentation/providers/conversations_provider.h"

#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/thread_events.h"
#include "domain/stores/conversation_selection.h"
#include "domain/use_cases/conversations/thread_use_cases.h"

#include <QPointer>

QCoro::Task<> ConversationsProvider::loadPinnedThreadsForSpace(QString spaceId)
{
    QPointer<ConversationsProvider> self(this);
    const quint64 epoch = _epoch;
    try {
        auto useCase = _deps.getPinnedThreads;
        auto pinnedTask = useCase->execute(QStringLiteral("pinned"), spaceId);
        auto unreadTask = useCase->execute(QStringLiteral("unread"), spaceId);
        const Result<QList<ThreadInfo>> pinned = co_await std::move(pinnedTask);
        const Result<QList<ThreadInfo>> unread = co_await std::move(unreadTask);
        if (!self || _epoch != epoch || _currentSpaceId != spaceId)
            co_return;
        if (pinned.isSuccess())
            _pinnedThreads = ThreadSidebarController::groupPinnedThreads(*pinned.data());
        if (unread.isSuccess())
            _unreadThreads = ThreadSidebarController::groupUnreadThreads(*unread.data());
        notify();
    } catch (const std::exception &e) {
        consolePrint(
            lcPresentation(), QStringLiteral("Failed to load threads for space %1: %2").arg(spaceId, errorTextForm(e)));
    }
}

QCoro::Task<server::ThreadData> ConversationsProvider::getThreadData(QString threadId)
{
    auto useCase = _deps.getThreadData;
    auto fetching = useCase->execute(threadId);
    const Result<server::ThreadData> result = co_await std::move(fetching);
    if (result.isFailure())
        result.error().raise();
    co_return *result.data();
}

QCoro::Task<bool> ConversationsProvider::pinThread(QString threadId, QString conversationId)
{
    QPointer<ConversationsProvider> self(this);
    const quint64 epoch = _epoch;
    auto useCase = _deps.pinThread;
    _pinError.reset();
    auto pinning = useCase->execute(conversationId, threadId);
    const Result<server::ThreadPinned> result = co_await std::move(pinning);
    if (result.isFailure()) {
        if (self)
            self->_pinError = result.error().message();
        co_return false;
    }
    if (self && _epoch == epoch && ThreadSidebarController::applyThreadPinned(_pinnedThreads, *result.data()))
        notify();
    co_return true;
}

QCoro::Task<bool> ConversationsProvider::unpinThread(QString threadId)
{
    QPointer<ConversationsProvider> self(this);
    const quint64 epoch = _epoch;
    auto useCase = _deps.unpinThread;
    auto unpinning = useCase->execute(threadId);
    const VoidResult result = co_await std::move(unpinning);
    if (result.isFailure())
        co_return false;
    if (self && _epoch == epoch) {
        ThreadSidebarController::removePinnedEverywhere(_pinnedThreads, threadId);
        notify();
    }
    co_return true;
}

QCoro::Task<bool> ConversationsProvider::updateThreadTitle(QString threadId, QString title)
{
    QPointer<ConversationsProvider> self(this);
    const quint64 epoch = _epoch;
    auto useCase = _deps.updateThreadTitle;
    auto renaming = useCase->execute(threadId, title);
    const VoidResult result = co_await std::move(renaming);
    if (result.isFailure())
        co_return false;
    if (self && _epoch == epoch && ThreadSidebarController::renameFirstPinned(_pinnedThreads, threadId, title))
        notify();
    co_return true;
}

void ConversationsProvider::clearPinnedThreadUnread(const QString &threadId)
{
    const std::optional<ThreadUnreadCleared> cleared
        = ThreadSidebarController::clearPinnedThreadUnread(_pinnedThreads, threadId, _unreadThreads);
    if (cleared)
        _deps.bus.publish<ThreadUnreadClearedEvent>(cleared->conversationId, cleared->threadId, cleared->remaining);
    notify();
}

QList<ThreadInfo> ConversationsProvider::getPinnedThreads(const QString &conversationId) const
{
    return _pinnedThreads.value(conversationId);
}

int ConversationsProvider::getThreadUnreadCount(const QString &conversationId) const
{
    return static_cast<int>(_unreadThreads.value(conversationId).size());
}

bool ConversationsProvider::isPinnedThread(const QString &threadId) const
{
    return ThreadSidebarController::isPinnedThread(_pinnedThreads, threadId);
}

void ConversationsProvider::registerKnownThreadConversation(const QString &threadId)
{
    _knownThreadConversationIds.insert(threadId);
}

bool ConversationsProvider::isKnownThreadConversation(const QString &conversationId) const
{
    if (_knownThreadConversationIds.contains(conversationId))
        return true;
    for (const QSet<QString> &threads : _unreadThreads) {
        if (threads.contains(conversationId))
            return true;
    }
    return false;
}

void ConversationsProvider::handleThreadPinned(const server::ThreadPinned &event)
{
    if (ThreadSidebarController::applyThreadPinned(_pinnedThreads, event))
        notify();
}

void ConversationsProvider::handleThreadUnpinned(const server::ThreadUnpinned &event)
{
    if (ThreadSidebarController::applyThreadUnpinned(_pinnedThreads, event))
        notify();
}

void ConversationsProvider::handleThreadTitleUpdated(const server::ThreadTitleUpdated &event)
{
    if (ThreadSidebarController::applyThreadTitleUpdated(_pinnedThreads, event))
        notify();
}

void ConversationsProvider::updateThreadUnreadTracking(
    const QString &conversationId, const QString &threadId, int unreadCount)
{
    ThreadSidebarController::updateUnreadTracking(_unreadThreads, conversationId, threadId, unreadCount);
    if (selectedConversationId() == conversationId)
        _deps.selection.reportPaneUnreadThreads(_unreadThreads.value(conversationId));
    notify();
}

void ConversationsProvider::updatePinnedThreadUnreadCount(
    const QString &threadId, int unreadCount, int replyCount, const std::optional<QString> &lastAuthorId)
{
    if (ThreadSidebarController::updatePinnedThreadUnreadCount(
            _pinnedThreads, threadId, unreadCount, replyCount, lastAuthorId))
        notify();
}
