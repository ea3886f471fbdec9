/*
 * Loads pages of messages into the timeline and keeps the loading, has-more and error state that
 * goes with them. The public loads pick the conversation, raise the loading flag, read the
 * timeline's epoch and hand over to one shared routine, which waits for the connection, requests
 * the page and merges it. Conversation id and epoch travel with each request, and after a wait
 * they are compared again, so a reply for a conversation left meanwhile is dropped. Reactions,
 * presets and read marks are launched as separate tasks and do not hold up the page. The catch-up
 * merges small replies and falls back to a full load otherwise.
 */
#include "presentation/providers/messages/message_loading_handler.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/network/connection_manager.h"
#include "domain/stores/message_timeline.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "presentation/providers/messages/message_reactions_handler.h"
#include "presentation/providers/messages_provider.h"

#include <algorithm>
#include <chrono>
#include <exception>

MessageLoadingHandler::MessageLoadingHandler(MessagesProvider &store, MessageTimeline &timeline,
    MessageReactionsHandler &reactions, std::shared_ptr<LoadMessagesUseCase> load,
    std::shared_ptr<SyncMessagesUseCase> sync, std::shared_ptr<GetConversationMembersUseCase> members,
    ConnectionManager *connection)
    : _store(store)
    , _timeline(timeline)
    , _reactions(reactions)
    , _load(std::move(load))
    , _sync(std::move(sync))
    , _members(std::move(members))
    , _connection(connection)
    , _hasConnection(connection != nullptr)
{
}

void MessageLoadingHandler::beginConversation(const QString &conversationId)
{
    // The loads read the epoch only after this has run, so the number they carry belongs to the
    // conversation just begun.
    _timeline.setConversationId(conversationId);
    _timeline.beginConversation();
}

void MessageLoadingHandler::resetForNewConversation()
{
    // Back to the starting state: more pages are assumed and no load counts as running, so the
    // next load is not refused. The timeline itself is not touched.
    _hasMore = true;
    _isLoading = false;
    _loadError.reset();
}

QCoro::Task<bool> MessageLoadingHandler::waitForConnection()
{
    // A QPointer is null both when no manager was given and when it has been destroyed since. The
    // flag tells these apart: without a manager from the start there is nothing to wait for, while
    // a vanished one counts as no connection.
    if (!_hasConnection)
        co_return true;
    QPointer<ConnectionManager> connection = _connection;
    if (!connection)
        co_return false;
    try {
        auto wait = connection->waitUntilConnected(std::chrono::milliseconds(kConnectionWaitMs));
        const bool up = co_await wait;
        co_return up;
    } catch (const std::exception &) {
        // An exception while waiting is treated like a timeout, so the caller has a single "not
        // connected" case to handle.
        co_return false;
    }
}

QCoro::Task<> MessageLoadingHandler::loadMessages(QString conversationId, std::optional<int> beforeMsgIndex)
{
    if (_store.isDisposed())
        co_return;
    // A direct chat that does not exist yet has nothing to load.
    if (conversationId.startsWith(QStringLiteral("pending:"))) {
        if (_timeline.conversationId() != conversationId)
            beginConversation(conversationId);
        _timeline.clearMessages();
        _hasMore = false;
        _isLoading = false;
        _store.notifyStateChanged();
        co_return;
    }
    // A second load of the same conversation is dropped while one runs. A load of another
    // conversation passes, since the earlier run ends at its isCurrent checks.
    if (_isLoading && _timeline.conversationId() == conversationId)
        co_return;
    if (beforeMsgIndex && !_hasMore)
        co_return;
    // Only a switch of conversation empties the list first. Reloading the open one keeps the held
    // messages in place until the reply arrives.
    if (!beforeMsgIndex && _timeline.conversationId() != conversationId) {
        _timeline.clearMessages();
        _hasMore = true;
    }
    if (_timeline.conversationId() != conversationId)
        beginConversation(conversationId);
    _isLoading = true;
    _loadError.reset();
    _store.notifyStateChanged();
    // Must stay below beginConversation: an epoch read earlier could belong to the previous
    // conversation, and the reply would then be judged against the wrong one.
    const quint64 epoch = _timeline.epoch();
    auto run = runPageLoad(conversationId, beforeMsgIndex ? PageKind::older : PageKind::newest, beforeMsgIndex, epoch);
    co_await std::move(run);
}

QCoro::Task<> MessageLoadingHandler::loadMessagesAround(QString conversationId, int msgIndex)
{
    if (_store.isDisposed())
        co_return;
    if (_isLoading && _timeline.conversationId() == conversationId)
        co_return;
    // A placeholder direct chat is not known to the server.
    if (conversationId.startsWith(QStringLiteral("pending:"))) {
        // The index is dropped here, as the pending branch of loadMessages only empties the
        // timeline and sends no request.
        auto pending = loadMessages(conversationId, std::nullopt);
        co_await std::move(pending);
        co_return;
    }
    if (_timeline.conversationId() != conversationId)
        beginConversation(conversationId);
    _isLoading = true;
    _loadError.reset();
    _store.notifyStateChanged();
    const quint64 epoch = _timeline.epoch();
    auto run = runPageLoad(conversationId, PageKind::around, msgIndex, epoch);
    co_await std::move(run);
}

QCoro::Task<> MessageLoadingHandler::runPageLoad(
    QString conversationId, PageKind kind, std::optional<int> msgIndex, quint64 epoch)
{
    // After each wait the store is checked before any member of this handler is used. The code
    // relies on the handler living as long as the store, so keep that order when adding another
    // co_await.
    QPointer<MessagesProvider> self(&_store);
    std::exception_ptr failure;
    try {
        auto wait = waitForConnection();
        const bool connected = co_await wait;
        if (!MessagesProvider::alive(self) || !self->isCurrent(conversationId, epoch))
            co_return;
        if (!connected) {
            _loadError = kNoConnection;
            _isLoading = false;
            _store.notifyStateChanged();
            co_return;
        }

        auto useCase = _load;
        // At most one of the two is set: an older page from index 120 gives before = 120 and no
        // around, and the newest page gives neither.
        const std::optional<int> before = kind == PageKind::older ? msgIndex : std::nullopt;
        const std::optional<int> around = kind == PageKind::around ? msgIndex : std::nullopt;
        auto request = useCase->execute(conversationId, before, around);
        const Result<QList<Message>> result = co_await request;
        if (!MessagesProvider::alive(self) || !self->isCurrent(conversationId, epoch))
            co_return;

        if (result.isFailure()) {
            _loadError = result.error().message();
        } else if (kind == PageKind::older) {
            const QList<Message> page = *result.data();
            // An empty page ends the history and leaves the timeline alone. Otherwise a full page
            // means there may be more: 50 messages keep _hasMore true, 49 clear it. A history that
            // ends exactly on a full page costs one more request, which comes back empty.
            if (page.isEmpty()) {
                _hasMore = false;
            } else {
                _timeline.appendOlderPage(page);
                _hasMore = page.size() >= kPageSize;
                requestReactions(conversationId, page);
            }
        } else {
            const QList<Message> page = *result.data();
            _timeline.takeNewestPage(page, kind == PageKind::newest);
            // The size of a page around an index is not taken as a sign that older messages have
            // run out, so _hasMore stays true there even for a short page.
            _hasMore = kind == PageKind::around || page.size() >= kPageSize;
            // Awaited, unlike the reactions, so the loading flag stays up until the members are
            // in. The conversation can change during this wait too, hence the full check again
            // below.
            auto members = refreshMembers(conversationId, epoch);
            const bool stillCurrent = co_await members;
            if (!MessagesProvider::alive(self) || !stillCurrent || !self->isCurrent(conversationId, epoch))
                co_return;
            requestReactions(conversationId, page);
            checkPresets();
            if (kind == PageKind::newest)
                deriveUnreadThreads(page);
            markNewestRead(conversationId);
        }
    } catch (...) {
        // Kept rather than rethrown at once, so the loading flag is lowered first. Left raised, it
        // would make every later load of this conversation return early.
        failure = std::current_exception();
    }
    if (!MessagesProvider::alive(self))
        co_return;
    // If the conversation has changed, the flag may already belong to a newer load and must not be
    // lowered by this one.
    if (self->isCurrent(conversationId, epoch)) {
        _isLoading = false;
        _store.notifyStateChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// A missing use case, a failed result or a std::exception still gives true: the page load then
// goes on with the members held before. The exception path does not compare the epoch, so the
// caller has to check isCurrent itself.
QCoro::Task<bool> MessageLoadingHandler::refreshMembers(QString conversationId, quint64 epoch)
{
    QPointer<MessagesProvider> self(&_store);
    auto useCase = _members;
    if (!useCase)
        co_return true;
    try {
        auto request = useCase->execute(conversationId);
        const Result<QList<ConversationMember>> result = co_await request;
        if (!MessagesProvider::alive(self) || !self->isCurrent(conversationId, epoch))
            co_return false;
        if (result.isFailure())
            co_return true;
        _timeline.setMembers(*result.data());
    } catch (const std::exception &e) {
        if (!MessagesProvider::alive(self))
            co_return false;
        consolePrint(lcPresentation(), QStringLiteral("Failed to load conversation members: ") + errorTextForm(e));
    }
    co_return true;
}

void MessageLoadingHandler::requestReactions(const QString &conversationId, const QList<Message> &messages)
{
    QStringList ids;
    // Only messages that report reactions are asked for, and when there are none no request is
    // sent.
    for (const Message &message : messages) {
        if (message.reactionCount() > 0)
            ids << message.id();
    }
    if (ids.isEmpty())
        return;
    launchTask(&_store, _reactions.loadReactionsBatch(conversationId, ids), "load reactions");
}

void MessageLoadingHandler::checkPresets()
{
    const std::optional<Conversation> &selected = _store.selectedConversation();
    if (!selected || selected->spaceId().isEmpty())
        return;
    const QString spaceId = selected->spaceId();
    // Presets already held for this space are not requested again on later page loads.
    if (_reactions.getPresets(spaceId))
        return;
    QPointer<MessagesProvider> self(&_store);
    // The lambda captures nothing and takes all it needs as parameters. Those are kept in the
    // coroutine frame, whereas captures live in the lambda object, which is gone once this
    // function returns while the task may still be suspended.
    auto load
        = [](MessageReactionsHandler *reactions, QPointer<MessagesProvider> store, QString space) -> QCoro::Task<> {
        auto task = reactions->loadPresets(space);
        co_await task;
        if (MessagesProvider::alive(store))
            store->notifyStateChanged();
    };
    launchTask(&_store, load(&_reactions, self, spaceId), "load reaction presets");
}

void MessageLoadingHandler::deriveUnreadThreads(const QList<Message> &page)
{
    // A set, so two messages of one thread count once. It is passed on even when empty, which
    // tells the store that this page has no unread threads.
    QSet<QString> unread;
    for (const Message &message : page) {
        if (message.thread() && message.thread()->unreadCount() >= 1 && !message.thread()->threadId().isEmpty())
            unread.insert(message.thread()->threadId());
    }
    _store.updateUnreadThreadIds(unread);
}

void MessageLoadingHandler::markNewestRead(const QString &conversationId)
{
    // Nothing is marked read while the store is inactive, even though pages and catch-ups still
    // fill the timeline.
    if (!_store.isActive() || _timeline.isEmpty())
        return;
    if (const std::optional<Message> newest = _timeline.newestServerMessage()) {
        launchTask(&_store, _store.markAsRead(conversationId, newest->msgIndex()), "mark as read");
    }
}

QCoro::Task<> MessageLoadingHandler::syncCurrentConversation(
    int afterMsgIndex, QString conversationId, QString updatedSince)
{
    QPointer<MessagesProvider> self(&_store);
    if (!_sync) {
        auto reload = loadMessages(conversationId, std::nullopt);
        co_await std::move(reload);
        co_return;
    }
    const quint64 epoch = _timeline.epoch();
    // Stays false for an empty reply and for 1 to 49 messages, which are merged in place. A full
    // page of 50, a failed result or a std::exception sets it.
    bool reload = false;
    try {
        auto useCase = _sync;
        auto request = useCase->execute(conversationId, afterMsgIndex, updatedSince);
        const Result<QList<Message>> result = co_await request;
        if (!MessagesProvider::alive(self) || !self->isCurrent(conversationId, epoch))
            co_return;
        if (result.isFailure()) {
            consolePrint(lcPresentation(),
                QStringLiteral("MessageLoadingHandler: Incremental sync failed, falling back to full reload: ")
                    + result.error().message());
            reload = true;
        } else if (result.data()->size() >= kPageSize) {
            // A full page: more changed than one reply holds, and merging it
            // would leave a hole between the page and the held messages.
            reload = true;
        } else if (!result.data()->isEmpty()) {
            mergeCaughtUp(conversationId, *result.data());
        }
    } catch (const std::exception &e) {
        if (!MessagesProvider::alive(self))
            co_return;
        consolePrint(
            lcPresentation(), QStringLiteral("MessageLoadingHandler: Incremental sync error: ") + errorTextForm(e));
        reload = true;
    }
    if (!reload || !MessagesProvider::alive(self) || !self->isCurrent(conversationId, epoch))
        co_return;
    // Runs outside the try, so an exception from the full load reaches the caller instead of being
    // logged as a sync error. If a load of this conversation is already under way, this one
    // returns at once.
    auto full = loadMessages(conversationId, std::nullopt);
    co_await std::move(full);
}

void MessageLoadingHandler::mergeCaughtUp(const QString &conversationId, const QList<Message> &received)
{
    // When the timeline reports no change, reactions, notification and read mark are all skipped.
    if (!_timeline.mergeCaughtUp(received))
        return;
    requestReactions(conversationId, received);
    _store.notifyStateChanged();
    markNewestRead(conversationId);
}
