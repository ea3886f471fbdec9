/*
 * Owns the message timeline and its delegates, and is the one object through which the view
 * reaches them. Server and bus events come in through subscribe, each delegate changes the shared
 * timeline, and notifyStateChanged marks a change that the batch callback turns into signals.
 * Public tasks are forwarded to the delegate in charge, while read marks, upload watches and the
 * attention marker are handled here. Switching conversation must set the new id, reset the old
 * state and then start loading. After dispose the object still exists, so callbacks and coroutines
 * check _disposed or alive before they act.
 */
#include "presentation/providers/messages_provider.h"

#include "core/async/task_launcher.h"
#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/events/file_upload_events.h"
#include "domain/events/message_events.h"
#include "domain/events/message_server_events.h"
#include "domain/events/profile_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/events/sync_events.h"
#include "domain/events/thread_events.h"
#include "domain/outgoing/outgoing_queue.h"
#include "domain/stores/conversation_selection.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/messages/deadline_queue.h"
#include "presentation/providers/messages/message_actions_handler.h"
#include "presentation/providers/messages/message_delivery_helper.h"
#include "presentation/providers/messages/message_loading_handler.h"
#include "presentation/providers/messages/message_mentions_handler.h"
#include "presentation/providers/messages/message_reactions_handler.h"
#include "presentation/providers/messages/message_realtime_handler.h"

#include <QTimeZone>

#include <algorithm>

namespace {

// Both kinds of deadline share one queue. The prefixes keep a message id and a file id with the
// same text apart: "new:42" and "upload:42" are two entries.
const QString kArrivalKey = QStringLiteral("new:");
const QString kUploadKey = QStringLiteral("upload:");

} // namespace

// Without an injected outgoing queue the provider creates and owns one; an injected queue stays
// with its owner. _timeline is built from *_outgoing, so that pointer has to be set first.
MessagesProvider::MessagesProvider(Clock &clock, MessagesProviderDependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
    , _ownOutgoing(_deps.outgoing ? nullptr : std::make_unique<OutgoingQueue>())
    , _outgoing(_deps.outgoing ? _deps.outgoing : _ownOutgoing.get())
    , _timeline(*_outgoing, this)
    , _changes(this, [this](const ChangeSet &batch) {
        // The batch arrives const, so a copy takes the timeline's row changes. They are collected
        // at emission time, and changesReady goes out before changed, so the details precede the
        // general signal.
        ChangeSet changes = batch;
        changes.rows().merge(_timeline.takeRowChanges());
        emit changesReady(changes);
        emit changed();
    })
    , _clock(clock)
{
    _deadlines = std::make_unique<DeadlineQueue>(_clock, this);
    _attentionTimer = new Timer(_clock, this);
    _attentionTimer->setSingleShot(true);
    // A single shot is enough, because markAttentionSeenIfReady starts the timer again if the
    // dwell is not yet over.
    connect(_attentionTimer, &Timer::timeout, this, [this] { markAttentionSeenIfReady(); });

    // The realtime delegate hands delivery and reaction frames on: those two come first.
    _deliveryHelper = std::make_unique<MessageDeliveryHelper>(*this, _timeline);
    _reactionsHandler = std::make_unique<MessageReactionsHandler>(*this, _timeline, _deps.getMessageReactionsBatch,
        _deps.getMessageReactions, _deps.getReactionPresets, _deps.toggleReaction, _deps.upsertReactionPreset);
    _realtimeHandler
        = std::make_unique<MessageRealtimeHandler>(*this, _timeline, _deps.bus, *_deliveryHelper, *_reactionsHandler);
    _mentionsHandler = std::make_unique<MessageMentionsHandler>(
        *this, _timeline, _deps.bus, _deps.markMentionRead, _deps.searchMentions);
    _actionsHandler = std::make_unique<MessageActionsHandler>(*this, _timeline, *_outgoing, _deps.bus, *_deliveryHelper,
        _deps.sendMessage, _deps.editMessage, _deps.deleteMessage, _deps.directChats);
    _loadingHandler = std::make_unique<MessageLoadingHandler>(*this, _timeline, *_reactionsHandler, _deps.loadMessages,
        _deps.syncMessages, _deps.getConversationMembers, _deps.connection);

    // Comes after all delegates are built, because the handlers registered here dereference them.
    subscribe();
    readCurrentUser();
    if (_deps.selection) {
        // The conversation store says through the selection what the main pane shows.
        connect(_deps.selection, &ConversationSelection::paneOpening, this,
            [this](const ConversationSelection::PaneOpening &opening) {
                // The attention values travel with the conversation, so one call replaces all
                // state of the pane.
                setSelectedConversation(opening.conversation, opening.aroundMsgIndex, opening.attentionCount,
                    opening.attentionCursorMsgIndex, opening.unreadThreadIds);
            });
        // The flag tells a reaction that was added from one that was taken away; the index matters
        // only for the first case.
        connect(_deps.selection, &ConversationSelection::paneReaction, this, [this](bool applied, int msgIndex) {
            if (applied)
                handleIncomingReactionAttention(msgIndex);
            else
                handleReactionAttentionRemoved();
        });
        connect(_deps.selection, &ConversationSelection::paneUnreadThreads, this,
            [this](const QSet<QString> &threadIds) { updateUnreadThreadIds(threadIds); });
    }
    // The connection is stored so that dispose can cut it while the object itself still lives.
    _authConnection = connect(&_deps.auth, &AuthProvider::changed, this, [this] { readCurrentUser(); });
}

MessagesProvider::~MessagesProvider()
{
    // Subscriptions first: nothing may reach the delegates while they go.
    _serverSubscriptions.clear();
    _busSubscriptions.clear();
}

// ---- subscriptions -----------------------------------------------------------

void MessagesProvider::subscribe()
{
    ServerEventStream &server = _deps.serverEvents;
    // A frame whose values have unexpected kinds fails only its own handling.
    auto guarded = [this](const QString &type, const auto &apply) {
        // Tested for each frame and not once at subscription, since dispose may come at any later
        // time.
        if (_disposed)
            return;
        try {
            // The handler runs inside the try, so an exception stops it at the unreadable field
            // and does not reach the event stream.
            apply();
        } catch (const std::exception &e) {
            consolePrint(lcPresentation(),
                QStringLiteral("MessagesProvider: Ignored unreadable ") + type + QStringLiteral(": ")
                    + QString::fromUtf8(e.what()));
        }
    };
    // Each record goes to its own handler; the type names only label the log line.
    auto listen = [&]<typename E>(const char *type, void (MessageRealtimeHandler::*apply)(const E &)) {
        // Copied into a QString that the subscription keeps.
        const QString name = QString::fromLatin1(type);
        // The wrapper, the name and the member pointer are captured by value because these locals
        // are gone when an event comes in. The inner lambda may use references, as it runs before
        // the outer one returns.
        _serverSubscriptions.push_back(
            server.on<E>([this, guarded, name, apply](
                             const E &event) { guarded(name, [&] { (_realtimeHandler.get()->*apply)(event); }); },
                this));
    };
    // The template argument is deduced from the member pointer, so a handler is tied to its event
    // type at compile time; a wrong string would only mislabel the log.
    listen("message.new", &MessageRealtimeHandler::handleMessageNew);
    listen("message.delivered", &MessageRealtimeHandler::handleMessageDelivered);
    listen("message.read", &MessageRealtimeHandler::handleMessageRead);
    listen("conversation.read", &MessageRealtimeHandler::handleConversationRead);
    listen("message.failed", &MessageRealtimeHandler::handleMessageFailed);
    listen("message.edited", &MessageRealtimeHandler::handleMessageEdited);
    listen("message.deleted", &MessageRealtimeHandler::handleMessageDeleted);
    listen("message.mention_read", &MessageRealtimeHandler::handleMentionRead);
    listen("message.update", &MessageRealtimeHandler::handleMessageUpdate);
    listen("thread.created", &MessageRealtimeHandler::handleThreadCreated);
    listen("message.attachment_updated", &MessageRealtimeHandler::handleAttachmentUpdated);
    listen("message.reaction.updated", &MessageRealtimeHandler::handleReactionUpdated);
    listen("message.reaction.presets.updated", &MessageRealtimeHandler::handlePresetsUpdated);
    listen("user.profile_updated", &MessageRealtimeHandler::handleProfileChanged);
    EventBus &bus = _deps.bus;
    _busSubscriptions.push_back(bus.on<SyncMessagesEvent>(
        [this](const SyncMessagesEvent &) {
            if (!_disposed && !_timeline.conversationId().isEmpty())
                handleSyncMessages();
        },
        this));
    _busSubscriptions.push_back(bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) {
            if (!_disposed)
                handleConnected(event.isReconnected);
        },
        this));
    _busSubscriptions.push_back(bus.on<FileUploadConfirmedEvent>(
        [this](const FileUploadConfirmedEvent &event) {
            if (_disposed)
                return;
            // The watch is cancelled first, or its deadline would later mark a finished upload as
            // failed.
            cancelUploadWatch(event.fileId);
            _realtimeHandler->handleLocalUploadConfirmed(event.fileId);
        },
        this));
    _busSubscriptions.push_back(bus.on<FileUploadFailedEvent>(
        [this](const FileUploadFailedEvent &event) {
            if (_disposed)
                return;
            cancelUploadWatch(event.fileId);
            markAttachmentFailed(event.fileId);
        },
        this));
    // The own profile as saved, also when the server tells no one.
    _busSubscriptions.push_back(bus.on<ProfileUpdatedEvent>(
        [this](const ProfileUpdatedEvent &event) {
            // Takes the same path as a profile change from the server, so both update the timeline
            // alike.
            if (!_disposed)
                _realtimeHandler->handleProfileChanged(UserProfileChange::fromUser(event.user));
        },
        this));
    _busSubscriptions.push_back(bus.on<ThreadUnreadClearedEvent>(
        [this](const ThreadUnreadClearedEvent &event) {
            // Unread thread ids belong to the open conversation; an event for another one must not
            // overwrite them.
            if (_disposed || _timeline.conversationId().isEmpty() || event.conversationId != _timeline.conversationId())
                return;
            _unreadThreadIds = event.remainingUnreadThreadIds;
            // The counters aspect is marked besides the state, since unreadThreadCount and the
            // combined cursor depend on this set.
            _changes.mark().touch(ChangeSet::Aspect::counters);
            notifyStateChanged();
        },
        this));
}

void MessagesProvider::readCurrentUser()
{
    // Also runs when the user signs out, and then the timeline has no current user.
    if (_deps.auth.user())
        _timeline.setCurrentUserId(_deps.auth.user()->userId());
    else
        _timeline.setCurrentUserId(std::nullopt);
}

void MessagesProvider::handleConnected(bool isReconnected)
{
    // A copy, since the id is handed to tasks that may outlast the present conversation.
    const QString conversationId = _timeline.conversationId();
    if (conversationId.isEmpty())
        return;
    // Failed sends and missing reactions are made up for only after a lost connection. On a first
    // connection just the load error below is looked at.
    if (isReconnected) {
        auto resend = _actionsHandler->retryFailedMessages();
        launchTask(this, std::move(resend), "Re-sending failed messages");
        auto reactions = _reactionsHandler->retryMissingReactions(conversationId);
        launchTask(this, std::move(reactions), "Reloading reactions");
    }
    // Applies to both kinds of connection: a load that failed earlier is tried again.
    if (_loadingHandler->loadError()) {
        auto load = loadMessages(conversationId);
        launchTask(this, std::move(load), "Loading messages");
    }
}

void MessagesProvider::handleSyncMessages()
{
    const QString conversationId = _timeline.conversationId();
    // The watermark the space had before this catch-up run: the run has
    // already moved the live one past the messages it is meant to bring.
    std::optional<QDateTime> watermark;
    if (_deps.syncState && _selectedConversation && !_selectedConversation->spaceId().isEmpty())
        watermark = _deps.syncState->getMessageSyncedAt(_selectedConversation->spaceId());
    // Catching up needs both a watermark and a newest server message to start from. If either is
    // missing, the conversation is loaded as if opened afresh.
    std::optional<Message> newest = watermark && !_timeline.isEmpty() ? _timeline.newestServerMessage() : std::nullopt;
    // The watermark is sent in UTC with milliseconds, so 14:00 at UTC+2 goes out as 12:00:00.000Z.
    QCoro::Task<> work = newest ? _loadingHandler->syncCurrentConversation(
                             newest->msgIndex(), conversationId, watermark->toUTC().toString(Qt::ISODateWithMs))
                                : loadMessages(conversationId);
    launchTask(this, std::move(work), "Message catch-up");
}

// ---- conversation switching ------------------------------------------------------

void MessagesProvider::resetConversation()
{
    // Callers set the new conversation id before this, and start loading after it. Pending
    // confirmations and arrival marks belong to the old messages and go with them.
    _timeline.clearMessages();
    _realtimeHandler->clearPendingConfirmations();
    cancelArrivalMarks();
    _loadingHandler->resetForNewConversation();
    _timeline.beginConversation();
}

void MessagesProvider::setSelectedConversation(std::optional<Conversation> conversation,
    std::optional<int> aroundMsgIndex, int attentionCount, int attentionCursorMsgIndex, QSet<QString> unreadThreadIds)
{
    if (_disposed)
        return;
    // A timer left from the previous pane could otherwise dismiss the marker that is set up next.
    cancelAttentionTimer();
    _attentionCount = attentionCount;
    _attentionCursorMsgIndex = attentionCursorMsgIndex;
    // The dwell is measured from here when there is a message to point at. Without a start time
    // markAttentionSeenIfReady does not wait.
    if (attentionCursorMsgIndex >= 1)
        _attentionShownAtMs = _clock.elapsedMs();
    else
        _attentionShownAtMs.reset();
    _unreadThreadIds = std::move(unreadThreadIds);
    // Re-arms the marker, which may have been dismissed for the previous pane.
    _attentionDismissed = false;
    _visibleAttentionIds.clear();
    _attentionSeenPending = false;
    _selectedConversation = conversation;

    if (!conversation) {
        _timeline.setConversationId(QString());
        resetConversation();
        // The value -1 says that there is no read position, as no conversation is selected.
        _unreadBaselineIndex = -1;
        notifyStateChanged();
        return;
    }
    // Choosing the open conversation again keeps its messages and loads nothing; only the
    // attention state set above changes.
    if (conversation->id() != _timeline.conversationId()) {
        _timeline.setConversationId(conversation->id());
        resetConversation();
        // Frozen at the read position on opening, so it does not move while messages are marked as
        // read.
        _unreadBaselineIndex = conversation->lastReadIndex();
        const QString id = conversation->id();
        // An index of 0 or below, like no index, opens the conversation by the ordinary load.
        QCoro::Task<> load
            = aroundMsgIndex && *aroundMsgIndex > 0 ? loadMessagesAround(id, *aroundMsgIndex) : loadMessages(id);
        launchTask(this, std::move(load), "Loading messages");
        return;
    }
    if (attentionCount > 0 || attentionCursorMsgIndex > 0)
        notifyStateChanged();
}

void MessagesProvider::setCurrentConversation(const QString &conversationId)
{
    // Setting the id that is already current returns here, so a repeated call does not clear the
    // list or load it twice.
    if (_disposed || conversationId == _timeline.conversationId())
        return;
    _timeline.setConversationId(conversationId);
    _timeline.clearMessages();
    _realtimeHandler->clearPendingConfirmations();
    _loadingHandler->resetForNewConversation();
    _timeline.beginConversation();
    auto load = loadMessages(conversationId);
    launchTask(this, std::move(load), "Loading messages");
}

void MessagesProvider::activate()
{
    if (_disposed || _isActive)
        return;
    _isActive = true;
    if (!_timeline.conversationId().isEmpty() && !_timeline.isEmpty()) {
        // Messages that arrived while the pane was inactive were not marked. Marking the newest
        // server message covers them, as the read mark is an index up to which all is read.
        if (const std::optional<Message> newest = _timeline.newestServerMessage()) {
            launchTask(this, markAsRead(_timeline.conversationId(), newest->msgIndex()), "mark as read");
        }
    }
    if (_deps.selection)
        _deps.selection->setPaneActive(true);
    notifyStateChanged();
}

void MessagesProvider::deactivate()
{
    _isActive = false;
    if (_deps.selection)
        _deps.selection->setPaneActive(false);
}

// Empties the provider but leaves it usable: subscriptions stay, and _disposed is not set. The
// delegates drop their state before the single notification at the end.
void MessagesProvider::clear()
{
    if (_disposed)
        return;
    _timeline.clearMessages();
    _realtimeHandler->clearPendingConfirmations();
    _timeline.setConversationId(QString());
    _timeline.clearMembers();
    _unreadBaselineIndex = -1;
    _isActive = false;
    if (_deps.selection)
        _deps.selection->setPaneActive(false);
    _timeline.clearReadMentions();
    _loadingHandler->clear();
    _actionsHandler->clear();
    _mentionsHandler->clear();
    _reactionsHandler->clear();
    _timeline.beginConversation();
    notifyStateChanged();
}

// Ends all activity for good, while the object may live on until it is destroyed. A second call
// does nothing.
void MessagesProvider::dispose()
{
    if (_disposed)
        return;
    // Set before the rest, so whatever the teardown triggers already sees a disposed provider.
    _disposed = true;
    _timeline.forgetLocalSends();
    cancelAttentionTimer();
    cancelArrivalMarks();
    cancelUploadWatches();
    _deadlines->clear();
    if (_authConnection)
        disconnect(_authConnection);
    _serverSubscriptions.clear();
    _busSubscriptions.clear();
}

// ---- message list ---------------------------------------------------------

std::optional<Message> MessagesProvider::getMessageById(const QString &messageId) const
{
    return _timeline.get(messageId);
}

bool MessagesProvider::isCurrent(const QString &conversationId, quint64 epoch) const
{
    // A reply counts only if the provider is live and both the conversation and the epoch still
    // match. The epoch is compared as well because the same conversation may have been left and
    // opened again.
    return !_disposed && _timeline.isCurrent(conversationId, epoch);
}

bool MessagesProvider::isAutoResendable(const QString &localMessageId) const
{
    return _timeline.isAutoResendable(localMessageId);
}

Message MessagesProvider::internalEnrichMessageAuthorFromMemberCache(const Message &message) const
{
    return _timeline.enrich(message);
}

void MessagesProvider::notifyStateChanged()
{
    // Only marks the batch; the signals are emitted by the callback given to _changes in the
    // constructor.
    if (!_disposed)
        _changes.mark().touch(ChangeSet::Aspect::state);
}

// ---- arrival marks and upload watches -------------------------------------------

void MessagesProvider::markAsNew(const QString &messageId)
{
    if (_disposed)
        return;
    _newMessageIds.insert(messageId);
    // The deadline removes the mark again after kArrivalMarkMs; the id is captured by value, since
    // the argument is gone by then.
    _deadlines->schedule(kArrivalKey + messageId, kArrivalMarkMs, [this, messageId] {
        // No notification: the list only reads the mark when it paints.
        _newMessageIds.remove(messageId);
    });
}

void MessagesProvider::cancelArrivalMarks()
{
    // The set is the record of which deadlines exist, so they are cancelled before it is cleared.
    // The as_const keeps the loop from detaching the shared Qt container.
    for (const QString &id : std::as_const(_newMessageIds))
        _deadlines->cancel(kArrivalKey + id);
    _newMessageIds.clear();
}

void MessagesProvider::trackUploadingAttachments(const Message &message)
{
    if (_disposed)
        return;
    for (const FileAttachment &attachment : message.attachments()) {
        // Finished and failed attachments need no watch: a message with one ready and one
        // uploading file gets a single deadline.
        if (attachment.status() != FileAttachmentStatus::uploading)
            continue;
        const QString fileId = attachment.fileId();
        _uploadWatches.insert(fileId);
        // If neither a confirmation nor a failure arrives within kUploadWatchMs, the attachment is
        // marked as failed.
        _deadlines->schedule(kUploadKey + fileId, kUploadWatchMs, [this, fileId] { markAttachmentFailed(fileId); });
    }
}

void MessagesProvider::cancelUploadWatch(const QString &fileId)
{
    _deadlines->cancel(kUploadKey + fileId);
    _uploadWatches.remove(fileId);
}

// Used on dispose. A conversation switch does not call it, so running uploads stay watched.
void MessagesProvider::cancelUploadWatches()
{
    for (const QString &fileId : std::as_const(_uploadWatches))
        _deadlines->cancel(kUploadKey + fileId);
    _uploadWatches.clear();
}

void MessagesProvider::markAttachmentFailed(const QString &fileId)
{
    // Reached from the deadline and from the failure event, so the watch is removed here for both.
    _uploadWatches.remove(fileId);
    _deadlines->cancel(kUploadKey + fileId);
    // Notifies only if the timeline changed an attachment.
    if (_timeline.failUpload(fileId))
        notifyStateChanged();
}

// ---- forwarding to the delegates -----------------------------------------------------

QCoro::Task<> MessagesProvider::loadMessages(QString conversationId, std::optional<int> beforeMsgIndex)
{
    // Not a coroutine itself: it returns the delegate's task, so no extra frame is created and the
    // arguments are moved straight on.
    return _loadingHandler->loadMessages(std::move(conversationId), beforeMsgIndex);
}

QCoro::Task<> MessagesProvider::loadMessagesAround(QString conversationId, int msgIndex)
{
    return _loadingHandler->loadMessagesAround(std::move(conversationId), msgIndex);
}

QCoro::Task<bool> MessagesProvider::sendMessage(QString conversationId, QString text,
    std::optional<AttachmentEntries> attachments, std::optional<QList<MentionDetail>> mentionDetails,
    std::optional<QString> parentMessageId)
{
    // The caller must keep or launch the returned task; its bool is the delegate's answer, passed
    // on unchanged.
    return _actionsHandler->sendMessage(std::move(conversationId), std::move(text), std::move(attachments),
        std::move(mentionDetails), std::move(parentMessageId));
}

QCoro::Task<bool> MessagesProvider::editMessage(QString messageId, QString text, bool attachmentsChanged,
    std::optional<AttachmentEntries> attachmentEntries, std::optional<QList<FileAttachment>> attachments,
    std::optional<QList<MemeAttachment>> memeAttachments, std::optional<QList<MentionDetail>> mentionDetails)
{
    return _actionsHandler->editMessage(std::move(messageId), std::move(text), attachmentsChanged,
        std::move(attachmentEntries), std::move(attachments), std::move(memeAttachments), std::move(mentionDetails));
}

QCoro::Task<> MessagesProvider::deleteMessage(QString messageId)
{
    return _actionsHandler->deleteMessage(std::move(messageId));
}

QCoro::Task<> MessagesProvider::retryMessage(QString messageId)
{
    return _actionsHandler->retryMessage(std::move(messageId));
}

QCoro::Task<> MessagesProvider::toggleReaction(QString messageId, QString reactionKey)
{
    return _reactionsHandler->toggleReaction(std::move(messageId), std::move(reactionKey));
}

QCoro::Task<QList<ReactionSummary>> MessagesProvider::loadFullReactions(QString messageId)
{
    return _reactionsHandler->loadFullReactions(std::move(messageId));
}

std::optional<QList<ReactionPreset>> MessagesProvider::getReactionPresets(const QString &spaceId) const
{
    return _reactionsHandler->getPresets(spaceId);
}

QCoro::Task<QList<ReactionPreset>> MessagesProvider::loadReactionPresets(QString spaceId)
{
    return _reactionsHandler->loadPresets(std::move(spaceId));
}

QCoro::Task<Result<ReactionPreset>> MessagesProvider::upsertReactionPreset(QString spaceId, ReactionPreset preset)
{
    // Success also clears the cached palette of the space, so fetch it again through
    // loadReactionPresets.
    return _reactionsHandler->upsertPreset(std::move(spaceId), std::move(preset));
}

QCoro::Task<> MessagesProvider::searchMentions(QString query, QString spaceId)
{
    return _mentionsHandler->searchMentions(std::move(query), std::move(spaceId));
}

void MessagesProvider::clearMentionSuggestions()
{
    _mentionsHandler->clearMentionSuggestions();
}

QCoro::Task<> MessagesProvider::markMentionRead(QString messageId)
{
    return _mentionsHandler->markMentionRead(std::move(messageId));
}

bool MessagesProvider::isLoading() const
{
    // The loading state lives in the delegate alone, so there is no second copy here to keep in
    // step.
    return _loadingHandler->isLoading();
}

bool MessagesProvider::hasMore() const
{
    return _loadingHandler->hasMore();
}

const std::optional<QString> &MessagesProvider::loadError() const
{
    return _loadingHandler->loadError();
}

const std::optional<QString> &MessagesProvider::actionError() const
{
    return _actionsHandler->actionError();
}

const QList<MentionTarget> &MessagesProvider::mentionSuggestions() const
{
    // Refers to the delegate's own list, which later searches may change.
    return _mentionsHandler->mentionSuggestions();
}

bool MessagesProvider::isSearchingMentions() const
{
    return _mentionsHandler->isSearchingMentions();
}

// ---- read marks -------------------------------------------------------------------

QCoro::Task<> MessagesProvider::markAsRead(QString conversationId, int msgIndex)
{
    // An index below 0 names no message, so there is nothing to mark.
    if (_disposed || msgIndex < 0)
        co_return;
    const bool current = conversationId == _timeline.conversationId();
    // The last read index belongs to the open conversation, so the test is skipped for others.
    // With 12 already read, a call for 10 or 12 ends here, and one for 13 goes on.
    if (current && msgIndex <= _timeline.lastReadIndex())
        co_return;
    if (_timeline.hasOwnMessageAt(msgIndex)) {
        // One's own message needs no request.
        if (current)
            _timeline.raiseLastReadIndex(msgIndex);
        // Also ends the call without a MessageReadEvent, since that follows a confirmed request.
        co_return;
    }
    QPointer<MessagesProvider> self(this);
    // The id and the epoch together show after the await whether the same conversation is still
    // open.
    const quint64 epoch = _timeline.epoch();
    auto useCase = _deps.markMessageRead;
    if (!useCase)
        co_return;
    // Optional because the result is created inside the try but read after it.
    std::optional<VoidResult> result;
    try {
        auto task = useCase->execute(conversationId, msgIndex);
        result.emplace(co_await task);
    } catch (const std::exception &e) {
        // The wait may have outlasted the provider, so even the log line is written only for a
        // live one.
        if (alive(self))
            consolePrint(lcPresentation(), QStringLiteral("MessagesProvider: Read mark failed: ") + e.what());
        co_return;
    }
    if (!alive(self))
        co_return;
    // A mark that did not reach the server counts for nothing: the counters
    // must not drop and the next sighting sends it again.
    if (!result || result->isFailure())
        co_return;
    // Worked out once, before publishing, so that the steps below agree on it even if a subscriber
    // switches the conversation.
    const bool stillCurrent = isCurrent(conversationId, epoch);
    if (stillCurrent)
        _timeline.raiseLastReadIndex(msgIndex);
    // Published even if the user has moved on, because the server did accept the mark and the
    // counters elsewhere must drop. Only the timeline work is tied to the open conversation.
    _deps.bus.publish<MessageReadEvent>(conversationId, msgIndex);
    if (!stillCurrent)
        co_return;
    _timeline.forgetReadMentionsUpTo(msgIndex);
    // Without a current user there are no own deliveries to look up.
    if (!_timeline.currentUserId())
        co_return;
    // The ids are collected first and updated afterwards, so the timeline is not changed while it
    // is being searched.
    const QStringList toRead = _timeline.ownUnreadDeliveriesUpTo(msgIndex);
    for (const QString &id : toRead)
        _deliveryHelper->updateMyDeliveryStatus(id, MessageStatus::read);
}

// ---- unread threads and the attention marker ----------------------------------------

void MessagesProvider::updateUnreadThreadIds(const QSet<QString> &threadIds)
{
    if (_disposed)
        return;
    // Replaces the whole set; ids missing from the new one no longer count as unread.
    _unreadThreadIds = threadIds;
    _changes.mark().touch(ChangeSet::Aspect::counters);
    notifyStateChanged();
}

int MessagesProvider::unreadThreadCount() const
{
    return _timeline.countThreads(_unreadThreadIds);
}

int MessagesProvider::unreadThreadCursorMsgIndex() const
{
    return _timeline.lowestThreadIndex(_unreadThreadIds);
}

int MessagesProvider::combinedAttentionCount() const
{
    // Adds the two sources: 2 from the attention marker and 3 unread threads give 5.
    return _attentionCount + unreadThreadCount();
}

// Gives the earlier of the two positions, where a value below 1 means none. Attention at 40 and a
// thread at 25 give 25; no attention and a thread at 25 also give 25; neither gives 0.
int MessagesProvider::combinedAttentionCursorMsgIndex() const
{
    const int attention = _attentionCursorMsgIndex;
    const int threads = unreadThreadCursorMsgIndex();
    if (attention < 1 && threads < 1)
        return 0;
    if (attention < 1)
        return threads;
    if (threads < 1)
        return attention;
    return std::min(attention, threads);
}

void MessagesProvider::cancelAttentionTimer()
{
    if (_attentionTimer)
        _attentionTimer->stop();
}

// Dismisses the marker once it was both sighted and shown long enough. Called on a sighting and by
// the timer; if the dwell is not over, it arranges to be called again and changes nothing else.
void MessagesProvider::markAttentionSeenIfReady()
{
    if (_disposed || _attentionDismissed || _timeline.conversationId().isEmpty() || !_attentionSeenPending)
        return;
    if (_attentionShownAtMs) {
        const qint64 elapsed = _clock.elapsedMs() - *_attentionShownAtMs;
        if (elapsed < kAttentionDwellMs) {
            // A running timer is left alone, so several sightings do not push the end back. If 300
            // ms of the dwell are missing, the timer runs for 300 ms.
            if (!_attentionTimer->isActive())
                _attentionTimer->start(std::clamp<qint64>(kAttentionDwellMs - elapsed, 1, kAttentionDwellMs));
            return;
        }
    }
    cancelAttentionTimer();
    // Set here because dismissAttention leaves this flag alone. It blocks a second report until a
    // new pane opening or a new reaction clears it.
    _attentionDismissed = true;
    if (_deps.selection)
        _deps.selection->reportAttentionSeen(_timeline.conversationId());
    dismissAttention();
}

void MessagesProvider::markAttentionSeen(const QString &messageId)
{
    if (_disposed)
        return;
    _visibleAttentionIds.insert(messageId);
    // Stays set while the dwell runs, so the timer's later call still knows of the sighting.
    _attentionSeenPending = true;
    markAttentionSeenIfReady();
}

void MessagesProvider::markAttentionHidden(const QString &messageId)
{
    // Only the visible set changes; a sighting that is already pending stays pending.
    _visibleAttentionIds.remove(messageId);
}

// Clears the marker without reporting it. The unread threads are untouched, so the combined count
// can still be above zero afterwards.
void MessagesProvider::dismissAttention()
{
    if (_disposed)
        return;
    cancelAttentionTimer();
    _attentionCount = 0;
    _attentionCursorMsgIndex = 0;
    _attentionShownAtMs.reset();
    _visibleAttentionIds.clear();
    _attentionSeenPending = false;
    _changes.mark().touch(ChangeSet::Aspect::counters);
    notifyStateChanged();
}

// A click counts as seen at once, so the dwell is skipped. A marker already dismissed is not
// reported twice.
void MessagesProvider::dismissAttentionOnClick()
{
    if (_disposed || _attentionDismissed || _timeline.conversationId().isEmpty())
        return;
    _attentionDismissed = true;
    if (_deps.selection)
        _deps.selection->reportAttentionSeen(_timeline.conversationId());
    dismissAttention();
}

void MessagesProvider::handleIncomingReactionAttention(int msgIndex)
{
    if (_disposed)
        return;
    ++_attentionCount;
    // The cursor keeps the lowest index, with 0 meaning none. At 30, a reaction on 12 moves it to
    // 12 and one on 45 leaves it.
    if (_attentionCursorMsgIndex == 0 || msgIndex < _attentionCursorMsgIndex)
        _attentionCursorMsgIndex = msgIndex;
    // The dwell starts over, so the new reaction gets its full time on screen even if an older one
    // was nearly done.
    _attentionShownAtMs = _clock.elapsedMs();
    _attentionDismissed = false;
    cancelAttentionTimer();
    _changes.mark().touch(ChangeSet::Aspect::counters);
    notifyStateChanged();
    // The message may be on screen already, so its sighting is recorded here without waiting for
    // markAttentionSeen. As the dwell has just restarted, this normally starts the timer.
    for (const QString &id : _timeline.idsAtIndex(_attentionCursorMsgIndex)) {
        if (_visibleAttentionIds.contains(id)) {
            _attentionSeenPending = true;
            markAttentionSeenIfReady();
            // One visible message is enough. Leaving the loop also matters because the call above
            // can clear _visibleAttentionIds.
            break;
        }
    }
}

void MessagesProvider::handleReactionAttentionRemoved()
{
    // With nothing counted there is nothing to take back, so the count does not go below zero.
    if (_disposed || _attentionCount <= 0)
        return;
    _attentionCount = std::max(0, _attentionCount - 1);
    // Only the last removal resets the cursor and the timer. Going from 2 to 1 keeps the cursor
    // where it was.
    if (_attentionCount == 0) {
        _attentionCursorMsgIndex = 0;
        _attentionShownAtMs.reset();
        cancelAttentionTimer();
    }
    _changes.mark().touch(ChangeSet::Aspect::counters);
    notifyStateChanged();
}

#include "moc_messages_provider.cpp"
