#include "presentation/providers/conversations_provider.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/events/state_wait.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/network/connection_manager.h"
#include "core/storage/storage_repository.h"
#include "core/time/clock.h"
#include "domain/events/conversation_events.h"
#include "domain/events/message_server_events.h"
#include "domain/events/profile_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/events/sync_events.h"
#include "domain/events/thread_events.h"
#include "domain/events/voice_events.h"
#include "domain/services/voice_channel_state_merger.h"
#include "domain/stores/conversation_counters.h"
#include "domain/stores/conversation_selection.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/conversations/thread_use_cases.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations/conversation_realtime_handler.h"
#include "presentation/providers/conversations/conversations_selection_controller.h"
#include "presentation/providers/conversations/direct_chat_controller.h"
#include "presentation/providers/conversations/incremental_sync_handler.h"

#include <QPointer>
#include <QUrl>

#include <chrono>

namespace {

const QString kLastConversationPrefix = QStringLiteral("last_conversation_");

void storeLog(const QString &line)
{
    consolePrint(lcPresentation(), line);
}

// A line for every list the store takes in: kept off the terminal by default.
void storeDebugLog(const QString &line)
{
    consoleDebug(lcPresentation(), line);
}

// The stored choice is written in the background; a failed write changes nothing.
QCoro::Task<> storeWriteLastConversation(std::shared_ptr<StorageRepository> storage, QString key, QString id)
{
    try {
        co_await storage->write(key, id);
    } catch (const std::exception &e) {
        storeLog(QStringLiteral("ConversationsProvider: Failed to store the last conversation - ") + errorTextForm(e));
    }
}

bool storeIsChatOrChannel(const Conversation &conversation)
{
    return conversation.type() != ConversationType::voice && !conversation.isDirect();
}

} // namespace

ConversationsProvider::ConversationsProvider(Clock &clock, Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
    , _realtime(std::make_unique<ConversationRealtimeHandler>(*this, _deps.bus))
    , _changes(this, [this](const ChangeSet &batch) {
        if (_disposed)
            return;
        ChangeSet changes = _lists.takeChanges();
        changes.merge(batch);
        emit changesReady(changes);
        emit changed();
    })
    , _clock(clock)
    , _counters(std::make_unique<ConversationCounters>(_lists, _deps.selection, clock, _deps.bus,
          _deps.markAttentionSeen, static_cast<ConversationCounters::Host &>(*this)))
{
    subscribe();
    _paneActive = _deps.selection.isPaneActive();
    // The main pane's reports: shown again, and attention seen.
    connect(&_deps.selection, &ConversationSelection::changed, this, [this] {
        const bool active = _deps.selection.isPaneActive();
        const bool activated = active && !_paneActive;
        _paneActive = active;
        if (activated && !_disposed)
            _counters->clearCountersIfActive();
    });
    connect(&_deps.selection, &ConversationSelection::attentionSeen, this, [this](const QString &conversationId) {
        if (!_disposed)
            _counters->handleAttentionSeen(conversationId);
    });
}

ConversationsProvider::~ConversationsProvider() = default;

void ConversationsProvider::subscribe()
{
    ServerEventStream *server = &_deps.serverEvents;
    ConversationRealtimeHandler *handler = _realtime.get();
    _subscriptions.push_back(
        server->on<server::MessageNew>([handler](const server::MessageNew &e) { handler->handleMessageNew(e); }, this));
    _subscriptions.push_back(server->on<server::ConversationRead>(
        [handler](const server::ConversationRead &e) { handler->handleConversationRead(e); }, this));
    _subscriptions.push_back(server->on<server::ConversationCreated>(
        [handler](const server::ConversationCreated &e) { handler->handleConversationCreated(e); }, this));
    _subscriptions.push_back(server->on<server::ConversationUpdated>(
        [handler](const server::ConversationUpdated &e) { handler->handleConversationUpdated(e); }, this));
    _subscriptions.push_back(server->on<server::ConversationDeleted>(
        [handler](const server::ConversationDeleted &e) { handler->handleConversationDeleted(e); }, this));
    _subscriptions.push_back(server->on<server::ConversationUnreadCounts>(
        [handler](const server::ConversationUnreadCounts &e) { handler->handleUnreadCounts(e); }, this));
    _subscriptions.push_back(server->on<server::MessageReactionUpdated>(
        [handler](const server::MessageReactionUpdated &e) { handler->handleReactionForAttention(e); }, this));
    _subscriptions.push_back(
        server->on<server::ThreadPinned>([this](const server::ThreadPinned &e) { handleThreadPinned(e); }, this));
    _subscriptions.push_back(
        server->on<server::ThreadUnpinned>([this](const server::ThreadUnpinned &e) { handleThreadUnpinned(e); }, this));
    _subscriptions.push_back(server->on<server::ThreadTitleUpdated>(
        [this](const server::ThreadTitleUpdated &e) { handleThreadTitleUpdated(e); }, this));
    _subscriptions.push_back(server->on<server::MessageUpdate>(
        [handler](const server::MessageUpdate &e) { handler->handleMessageUpdateForThreads(e); }, this));
    _subscriptions.push_back(server->on<UserProfileChange>(
        [handler](const UserProfileChange &e) { handler->handleProfileChanged(e); }, this));
    EventBus *bus = &_deps.bus;
    _subscriptions.push_back(bus->on<ProfileUpdatedEvent>(
        [handler](const ProfileUpdatedEvent &e) { handler->handleProfileChanged(UserProfileChange::fromUser(e.user)); },
        this));
    _subscriptions.push_back(bus->on<ConversationsLoadedEvent>(
        [this](const ConversationsLoadedEvent &e) {
            launchTask(this, onConversationsLoaded(e.spaceId, e.conversations), "on conversations loaded");
        },
        this));
    _subscriptions.push_back(bus->on<DirectChatsLoadedEvent>(
        [this](const DirectChatsLoadedEvent &e) {
            launchTask(this, onDirectChatsLoaded(e.spaceId, e.chats), "on direct chats loaded");
        },
        this));
    _subscriptions.push_back(bus->on<VoiceRoomActiveEvent>(
        [this](
            const VoiceRoomActiveEvent &e) { _realtime->updateVoiceChannelRuntime(e.conversationId, true, e.roomId); },
        this));
    _subscriptions.push_back(bus->on<VoiceRoomEndedEvent>(
        [this](const VoiceRoomEndedEvent &e) {
            _realtime->updateVoiceChannelRuntime(e.conversationId, false, std::nullopt);
        },
        this));
    _subscriptions.push_back(bus->on<VoicePresenceUpdatedEvent>(
        [this](const VoicePresenceUpdatedEvent &e) { _realtime->updateVoiceChannelPresence(e); }, this));
    _subscriptions.push_back(
        bus->on<VoiceSyncedEvent>([this](const VoiceSyncedEvent &e) { _realtime->applyVoiceSync(e); }, this));
    _subscriptions.push_back(bus->on<ConversationsSyncedEvent>(
        [this](const ConversationsSyncedEvent &e) { handleIncrementalSync(e); }, this));
    _subscriptions.push_back(bus->on<PinnedThreadsLoadedEvent>(
        [this](const PinnedThreadsLoadedEvent &e) {
            if (e.spaceId != _currentSpaceId)
                return;
            // A list that failed to load leaves its map as it was.
            if (e.pinned)
                _pinnedThreads = ThreadSidebarController::groupPinnedThreads(*e.pinned);
            if (e.unread)
                _unreadThreads = ThreadSidebarController::groupUnreadThreads(*e.unread);
            notify();
        },
        this));
    _subscriptions.push_back(bus->on<ThreadOpenedEvent>(
        [this](const ThreadOpenedEvent &e) { registerKnownThreadConversation(e.threadId); }, this));
    _subscriptions.push_back(bus->on<DirectChatCreatedByCallEvent>(
        [this](const DirectChatCreatedByCallEvent &e) {
            const std::optional<QString> space
                = !e.spaceId.isEmpty() ? std::optional<QString>(e.spaceId) : _currentSpaceId;
            if (!space || hasDirectChat(e.conversationId))
                return;
            launchTask(
                this, reloadUntilDirectChatHeld(*space, e.conversationId, true), "reload until direct chat held");
        },
        this));
}

QString ConversationsProvider::selectedConversationId() const
{
    return _lists.selectedId();
}

std::optional<QString> ConversationsProvider::currentUserId() const
{
    if (!_deps.auth.user())
        return std::nullopt;
    return _deps.auth.user()->userId();
}

void ConversationsProvider::readOutsideLists(const QString &conversationId)
{
    if (isKnownThreadConversation(conversationId))
        clearPinnedThreadUnread(conversationId);
}

void ConversationsProvider::notify()
{
    if (_disposed)
        return;
    _deps.selection.setConversationId(_lists.selectedId());
    _changes.mark().touch(ChangeSet::Aspect::state);
}

// ---------------------------------------------------------------------------
// Loading the lists

QCoro::Task<> ConversationsProvider::loadConversations(QString spaceId, bool force)
{
    if (spaceId == _currentSpaceId && _isLoading)
        co_return;
    if (!force && spaceId == _currentSpaceId && (!conversations().isEmpty() || !directChats().isEmpty()))
        co_return;

    const quint64 generation = ++_loadGeneration;
    _isLoading = true;
    _error.reset();
    if (spaceId != _currentSpaceId) {
        _lists.clear();
        _pinnedThreads.clear();
        _unreadThreads.clear();
    }
    _currentSpaceId = spaceId;
    notify();

    QPointer<ConversationsProvider> self(this);
    const auto stillCurrent = [&] { return self && self->_loadGeneration == generation; };
    try {
        ConnectionManager *connection = _deps.connection;
        auto waiting = connection->waitUntilConnected(std::chrono::milliseconds(kConnectionWaitMs));
        const bool connected = co_await std::move(waiting);
        if (!stillCurrent())
            co_return;
        if (!connected) {
            _error = kNoConnectionError;
            _isLoading = false;
            notify();
            co_return;
        }

        // Taken before the requests: a watermark from it cannot skip a change
        // made while they ran.
        const QDateTime startedAt = _clock.now();
        const QStringList kinds { QStringLiteral("chat"), QStringLiteral("channel"), QStringLiteral("voice") };
        auto loadConversationsUseCase = _deps.loadConversations;
        auto loadDirectChatsUseCase = _deps.loadDirectChats;
        auto conversationsTask = loadConversationsUseCase->execute(spaceId, kinds);
        auto directTask = loadDirectChatsUseCase->execute(spaceId);
        const Result<QList<Conversation>> conversationsResult = co_await std::move(conversationsTask);
        const Result<QList<DirectChat>> directResult = co_await std::move(directTask);
        if (!stillCurrent() || _currentSpaceId != spaceId)
            co_return;

        if (conversationsResult.isSuccess())
            applyLoadedConversations(spaceId, *conversationsResult.data());
        else
            _error = conversationsResult.error().message();

        if (directResult.isSuccess()) {
            _lists.setDirectChats(DirectChatController::mergeLoadedDirectChats(directChats(), *directResult.data()));
            _deps.bus.publish<DirectChatsLoadedEvent>(spaceId, *directResult.data());
        } else if (!_error) {
            _error = directResult.error().message();
        }

        if (conversationsResult.isSuccess() && directResult.isSuccess() && _deps.syncState
            && !_deps.syncState->hasSyncState(spaceId)) {
            _deps.syncState->setLastSyncedAt(spaceId, _deps.syncState->safeServerTime(startedAt));
        }

        if (conversationsResult.isSuccess() || directResult.isSuccess()) {
            _counters->reapplyClearProtection();
            auto selection = updateSelectionAfterLoad();
            co_await std::move(selection);
            if (!stillCurrent())
                co_return;
        }
    } catch (const std::exception &e) {
        if (!stillCurrent())
            co_return;
        _error = errorTextForm(e);
    }

    _isLoading = false;
    notify();
    launchTask(this, loadPinnedThreadsForSpace(spaceId), "load pinned threads");
}

void ConversationsProvider::applyLoadedConversations(const QString &spaceId, const QList<Conversation> &loaded)
{
    QList<Conversation> chats;
    QList<Conversation> voice;
    for (const Conversation &conversation : loaded) {
        if (conversation.type() == ConversationType::voice)
            voice.append(conversation);
        else if (storeIsChatOrChannel(conversation))
            chats.append(conversation);
    }
    _lists.setConversations(chats);
    _lists.setVoiceChannels(VoiceChannelStateMerger::mergeRuntimeFromLocal(voice, voiceChannels()));
    _deps.bus.publish<VoiceChannelsLoadedEvent>(spaceId, voiceChannels());
}

QCoro::Task<> ConversationsProvider::onConversationsLoaded(QString spaceId, QList<Conversation> loaded)
{
    if (spaceId != _currentSpaceId)
        co_return;
    storeDebugLog(QStringLiteral("ConversationsProvider: Received ConversationsLoadedEvent for space ") + spaceId);
    applyLoadedConversations(spaceId, loaded);
    QCoro::Task<> reselecting = reselectAfterLoadedList();
    co_await std::move(reselecting);
}

QCoro::Task<> ConversationsProvider::onDirectChatsLoaded(QString spaceId, QList<DirectChat> loaded)
{
    if (spaceId != _currentSpaceId)
        co_return;
    storeDebugLog(QStringLiteral("ConversationsProvider: Received DirectChatsLoadedEvent for space ") + spaceId);
    _lists.setDirectChats(DirectChatController::mergeLoadedDirectChats(directChats(), loaded));
    QCoro::Task<> reselecting = reselectAfterLoadedList();
    co_await std::move(reselecting);
}

QCoro::Task<> ConversationsProvider::reselectAfterLoadedList()
{
    // A list computed before a recent clear must not bring its markers back
    // (the store also hears its own load's events).
    _counters->reapplyClearProtection();
    QPointer<ConversationsProvider> self(this);
    try {
        auto selection = updateSelectionAfterLoad();
        co_await std::move(selection);
    } catch (const std::exception &e) {
        storeLog(QStringLiteral("ConversationsProvider: Selection after a loaded list failed - ") + errorTextForm(e));
    }
    if (self)
        notify();
}

QCoro::Task<> ConversationsProvider::reloadUntilDirectChatHeld(
    QString spaceId, std::optional<QString> conversationId, bool recheckAfterWait)
{
    QPointer<ConversationsProvider> self(this);
    auto first = loadConversations(spaceId, true);
    co_await std::move(first);
    if (!self || !conversationId || hasDirectChat(*conversationId))
        co_return;
    auto wait = delay(_clock, kDirectChatRecheckMs);
    co_await std::move(wait);
    if (!self || (recheckAfterWait && hasDirectChat(*conversationId)))
        co_return;
    auto second = loadConversations(spaceId, true);
    co_await std::move(second);
}

void ConversationsProvider::handleIncrementalSync(const ConversationsSyncedEvent &event)
{
    if (event.spaceId != _currentSpaceId)
        return;
    storeDebugLog(
        QStringLiteral("ConversationsProvider: Received ConversationsSyncedEvent for space %1 (%2 changed, %3 "
                       "total)")
            .arg(event.spaceId)
            .arg(event.conversations.size())
            .arg(event.allConversationIds.size()));
    std::optional<QString> selectedId;
    if (selectedConversation())
        selectedId = selectedConversation()->id();
    QList<Conversation> conversationsAfter = conversations();
    QList<DirectChat> directChatsAfter = directChats();
    QList<Conversation> voiceChannelsAfter = voiceChannels();
    const IncrementalSyncResult result = IncrementalSyncHandler::apply(
        conversationsAfter, directChatsAfter, event,
        [this](const QString &id) { return isKnownThreadConversation(id); }, selectedId, voiceChannelsAfter);
    _lists.setConversations(conversationsAfter);
    _lists.setDirectChats(directChatsAfter);
    _lists.setVoiceChannels(voiceChannelsAfter);
    if (result.selectedRemoved) {
        _lists.select(std::nullopt);
        _deps.selection.openInPane({});
    }
    if (result.needsFullReload && _currentSpaceId) {
        storeDebugLog(
            QStringLiteral("ConversationsProvider: New conversations detected during sync. Reloading full list."));
        launchTask(this, loadConversations(*_currentSpaceId, true), "reload conversations");
    } else if (result.changed) {
        notify();
    }
}

// ---------------------------------------------------------------------------
// Selection

QString ConversationsProvider::lastConversationKey(const QString &spaceId)
{
    return kLastConversationPrefix + QString::fromLatin1(QUrl::toPercentEncoding(spaceId));
}

QCoro::Task<std::optional<QString>> ConversationsProvider::loadLastConversationId(QString spaceId)
{
    auto storage = _deps.storage;
    auto read = storage->read(lastConversationKey(spaceId));
    co_return co_await std::move(read);
}

void ConversationsProvider::saveLastConversationId(const QString &spaceId, const QString &conversationId)
{
    launchTask(this, storeWriteLastConversation(_deps.storage, lastConversationKey(spaceId), conversationId),
        "write last conversation");
}

bool ConversationsProvider::trySelectById(const QString &id)
{
    std::optional<Conversation> found = ConversationsSelectionController::findById(id, conversations(), directChats());
    if (!found)
        return false;
    _lists.select(std::move(found));
    return true;
}

QCoro::Task<> ConversationsProvider::updateSelectionAfterLoad()
{
    std::optional<QString> storedId;
    if (_currentSpaceId) {
        QPointer<ConversationsProvider> self(this);
        const quint64 epoch = _epoch;
        auto read = loadLastConversationId(*_currentSpaceId);
        storedId = co_await std::move(read);
        // A sign-out while the stored choice was read leaves nothing to select.
        if (!self || _epoch != epoch)
            co_return;
    }

    if (const std::optional<Conversation> selected = selectedConversation()) {
        if (ConversationsSelectionController::isPendingConversation(*selected)) {
            const QString peer = ConversationsSelectionController::pendingPeerId(*selected);
            for (const DirectChat &chat : directChats()) {
                if (chat.companion().id() == peer && !DirectChatController::isPlaceholder(chat)) {
                    _lists.select(chat.toConversation());
                    _deps.selection.openInPane({ .conversation = selectedConversation() });
                    break;
                }
            }
            co_return;
        }
        if (auto fresh = ConversationsSelectionController::findById(selected->id(), conversations(), directChats())) {
            _lists.select(std::move(fresh));
            co_return;
        }
        _lists.select(std::nullopt);
    }

    bool selected = false;
    if (_pendingSelectionId) {
        const QString pending = *_pendingSelectionId;
        _pendingSelectionId.reset();
        selected = trySelectById(pending);
    }
    if (!selected && storedId && !storedId->isEmpty())
        selected = trySelectById(*storedId);
    if (!selected)
        _lists.select(_lists.firstAvailable());
    _deps.selection.openInPane({ .conversation = selectedConversation() });
}

void ConversationsProvider::selectConversation(const QString &conversationId, bool shouldLoadMessages)
{
    selectConversation(conversationId, shouldLoadMessages, true);
}

void ConversationsProvider::selectConversation(
    const QString &conversationId, bool shouldLoadMessages, bool mayLoadForAttention)
{
    const CounterClearResult cleared = _counters->clearAllCounters(conversationId);
    const ConversationSelectionResult result = ConversationsSelectionController::selectConversation(
        cleared, conversationId, conversations(), directChats(), shouldLoadMessages, _unreadThreads);
    if (!result.found)
        return;
    _lists.select(result.conversation);
    if (_currentSpaceId)
        saveLastConversationId(*_currentSpaceId, conversationId);
    if (result.shouldLoadMessages && mayLoadForAttention) {
        _deps.selection.openInPane({ .conversation = result.conversation,
            .aroundMsgIndex = result.aroundMsgIndex,
            .attentionCount = result.attentionCount,
            .attentionCursorMsgIndex = result.attentionCursorMsgIndex,
            .unreadThreadIds = result.unreadThreadIds });
    }
    notify();
}

Conversation ConversationsProvider::selectConversationForSearchResult(
    const QString &conversationId, const QString &spaceId)
{
    if (ConversationsSelectionController::findById(conversationId, conversations(), directChats())) {
        // Search navigation loads the page it wants itself: a page around the
        // attention marker started here would only be thrown away.
        selectConversation(conversationId, false, false);
        return *selectedConversation();
    }
    _lists.select(ConversationsSelectionController::adHocThreadConversation(conversationId, spaceId, _clock.now()));
    notify();
    return *selectedConversation();
}

// ---------------------------------------------------------------------------
// Direct chats

QCoro::Task<> ConversationsProvider::openDirectChatFromMember(
    QString avatarUrl, QString userId, QString displayName, QString spaceId)
{
    QPointer<ConversationsProvider> self(this);
    const quint64 epoch = _epoch;
    // Another space's chats are not held yet: load them so the member's chat
    // is found instead of a placeholder.
    if (spaceId != _currentSpaceId) {
        auto load = loadConversations(spaceId);
        co_await std::move(load);
        if (!self || _epoch != epoch)
            co_return;
    }
    if (_isLoading) {
        // A running load ends with a notification; the wait gives up after the limit.
        auto loaded = StateWait::until(
            this, &ConversationsProvider::changed, [this] { return !_isLoading; }, kLoadWaitLimitMs);
        const bool ended = co_await std::move(loaded);
        Q_UNUSED(ended)
        if (!self || _epoch != epoch)
            co_return;
    }
    if (spaceId != _currentSpaceId)
        co_return; // another space was chosen meanwhile

    const std::optional<QString> avatar = avatarUrl.isEmpty() ? std::nullopt : std::optional<QString>(avatarUrl);
    QList<DirectChat> chats = directChats();
    const DirectChatOpenResult opened
        = DirectChatController::openFromMember(avatar, chats, userId, displayName, spaceId, _clock.now());
    _lists.setDirectChats(chats);
    _lists.select(opened.conversation);
    if (opened.conversationIdToSave)
        saveLastConversationId(spaceId, *opened.conversationIdToSave);
    _deps.selection.openInPane({ .conversation = selectedConversation() });
    notify();
}

QCoro::Task<std::optional<Conversation>> ConversationsProvider::createDirectConversation(
    QString name, QString userId, QString spaceId)
{
    const std::optional<QString> me = currentUserId();
    if (!me)
        co_return std::nullopt;
    if (const std::optional<DirectChat> real = DirectChatController::findRealByPeer(directChats(), userId, spaceId)) {
        _lists.removeDirectChat(DirectChat::kPendingPrefix + userId);
        notify();
        co_return real->toConversation();
    }

    _isCreating = true;
    _createError.reset();
    notify();
    QPointer<ConversationsProvider> self(this);
    const quint64 epoch = _epoch;
    auto useCase = _deps.createConversation;
    auto creating = useCase->execute(
        false, QStringList { userId }, name, spaceId, ConversationType::chat, *me, true, std::nullopt);
    const Result<Conversation> result = co_await std::move(creating);
    if (!self || _epoch != epoch)
        co_return std::nullopt;
    _isCreating = false;
    if (result.isFailure()) {
        _createError = result.error().message();
        notify();
        co_return std::nullopt;
    }
    const Conversation created = *result.data();
    QList<DirectChat> chats = directChats();
    std::optional<Conversation> selection
        = DirectChatController::applyCreatedConversation(created, chats, name, userId, selectedConversation(), spaceId);
    _lists.setDirectChats(chats);
    _lists.select(std::move(selection));
    notify();
    co_return created;
}

void ConversationsProvider::selectCreatedDirectChat(const QString &conversationId)
{
    selectConversation(conversationId, false);
}

void ConversationsProvider::markCompanionDeleted(const QString &conversationId)
{
    const int at = _lists.directChatIndex(conversationId);
    if (at < 0 || directChats().at(at).companion().isDeleted())
        return;
    const DirectChat &held = directChats().at(at);
    _lists.replaceDirectChat(at, held.copyWith({ .companion = held.companion().copyWith() }));
    _lists.keepSelectedInStep(conversationId);
    notify();
}

bool ConversationsProvider::hasDirectChat(const QString &conversationId) const
{
    return _lists.directChatIndex(conversationId) >= 0;
}

// ---------------------------------------------------------------------------
// Creation

QCoro::Task<> ConversationsProvider::createConversation(bool isPublic, QString name, QString spaceId, QString userId,
    std::optional<QStringList> memberIds, std::optional<QStringList> tagIds, ConversationType type)
{
    _isCreating = true;
    _createError.reset();
    notify();
    QPointer<ConversationsProvider> self(this);
    const quint64 epoch = _epoch;
    auto useCase = _deps.createConversation;
    auto creating = useCase->execute(isPublic, memberIds, name, spaceId, type, userId, false, tagIds);
    const Result<Conversation> result = co_await std::move(creating);
    if (!self || _epoch != epoch)
        co_return;
    if (result.isSuccess()) {
        const Conversation &created = *result.data();
        if (created.type() == ConversationType::voice) {
            _lists.appendVoiceChannel(created);
            _deps.bus.publish<VoiceChannelsLoadedEvent>(spaceId, voiceChannels());
        } else {
            _lists.appendConversation(created);
            _lists.select(created);
        }
    } else {
        _createError = result.error().message();
    }
    _isCreating = false;
    notify();
}

QString ConversationsProvider::threadTitleFrom(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Thread");
    if (trimmed.size() <= kThreadTitleLength)
        return trimmed;
    qsizetype cut = kThreadTitleLength;
    // Never end on the first half of a surrogate pair.
    if (trimmed.at(cut - 1).isHighSurrogate())
        --cut;
    return trimmed.left(cut) + QStringLiteral("...");
}

QCoro::Task<std::optional<QString>> ConversationsProvider::createThread(Message rootMessage)
{
    const std::optional<QString> me = currentUserId();
    if (!_currentSpaceId || !me)
        co_return std::nullopt;
    _isCreating = true;
    _createError.reset();
    notify();

    QStringList memberIds;
    const auto addMember = [&memberIds](const QString &id) {
        if (!id.isEmpty() && !memberIds.contains(id))
            memberIds.append(id);
    };
    addMember(*me);
    addMember(rootMessage.authorId());
    for (const MentionDetail &detail : rootMessage.mentionDetails()) {
        if (detail.type() == QLatin1String("user"))
            addMember(detail.targetId());
    }
    const QString title = threadTitleFrom(rootMessage.text());

    QPointer<ConversationsProvider> self(this);
    const quint64 epoch = _epoch;
    auto useCase = _deps.createThread;
    auto creating = useCase->execute(memberIds, rootMessage.conversationId(), rootMessage.id(), title);
    const Result<Conversation> result = co_await std::move(creating);
    if (!self || _epoch != epoch)
        co_return std::nullopt;
    _isCreating = false;
    if (result.isFailure()) {
        _createError = result.error().message();
        notify();
        co_return std::nullopt;
    }
    notify();
    co_return result.data()->id();
}

// ---------------------------------------------------------------------------
// Local edits, wiring and lifetime

void ConversationsProvider::updateConversationLocally(const QString &conversationId, const QString &name)
{
    _realtime->handleConversationUpdated({ .conversationId = conversationId, .name = name });
}

void ConversationsProvider::removeConversationLocally(const QString &conversationId)
{
    _realtime->handleConversationDeleted({ .conversationId = conversationId, .spaceId = _currentSpaceId });
}

void ConversationsProvider::clear()
{
    ++_epoch;
    ++_loadGeneration;
    _lists.clear();
    _pinnedThreads.clear();
    _unreadThreads.clear();
    _knownThreadConversationIds.clear();
    _currentSpaceId.reset();
    _isLoading = false;
    _error.reset();
    _isCreating = false;
    _createError.reset();
    notify();
}

void ConversationsProvider::dispose()
{
    for (EventSubscription &subscription : _subscriptions)
        subscription.cancel();
    _subscriptions.clear();
    _counters->dispose();
    _disposed = true;
}

#include "moc_conversations_provider.cpp"
