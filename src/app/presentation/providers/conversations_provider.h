#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/conversation.h"
#include "domain/entities/direct_chat.h"
#include "domain/entities/message.h"
#include "domain/events/message_server_events.h"
#include "domain/stores/conversation_counters.h"
#include "domain/stores/conversation_lists.h"
#include "presentation/providers/conversations/thread_sidebar_controller.h"
#include "presentation/providers/messages/direct_chat_directory.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class AuthProvider;
class Clock;
class ConnectionManager;
class ConversationRealtimeHandler;
class ConversationSelection;
class ConversationsSyncedEvent;
class CreateConversationUseCase;
class CreateThreadUseCase;
class GetPinnedThreadsUseCase;
class GetThreadDataUseCase;
class LoadConversationsUseCase;
class LoadDirectChatsUseCase;
class MarkAttentionSeenUseCase;
class PinThreadUseCase;
class ServerEventStream;
class StorageRepository;
class SyncStateManager;
class UnpinThreadUseCase;
class UpdateThreadTitleUseCase;

// The conversation store of the current space: its chats and channels, voice
// channels, direct chats (with placeholders for chats not yet created), the
// pinned and unread threads, and the conversation of the main pane. It loads
// the lists, applies the catch-up's pages and the server's events, and tells
// the main message store through the shared selection what to show; that
// store asks it, as a `DirectChatDirectory`, to create placeholder chats.
// The lists, their indexes and the selection live in `ConversationLists`,
// which also decides what a server frame changes; the counter
// (`ConversationCounters`) and the realtime handler edit its records in place. Views
// repaint on `changed`; `changesReady` says by id which rows of which list
// came, went or changed.
class ConversationsProvider : public QObject, public DirectChatDirectory, private ConversationCounters::Host
{
    Q_OBJECT
public:
    // The clock this store keeps its time on.
    Clock &clock() const { return _clock; }
    static constexpr qint64 kConnectionWaitMs = 10000;
    static constexpr qint64 kDirectChatRecheckMs = 2000;
    static constexpr qint64 kLoadWaitLimitMs = 2000;
    static constexpr int kThreadTitleLength = 30;
    static inline const QString kNoConnectionError = QStringLiteral("Нет соединения с сервером");

    struct Dependencies
    {
        // The signed-in user.
        AuthProvider &auth;
        ConnectionManager *connection = nullptr;
        std::shared_ptr<CreateConversationUseCase> createConversation;
        std::shared_ptr<CreateThreadUseCase> createThread;
        std::shared_ptr<GetPinnedThreadsUseCase> getPinnedThreads;
        std::shared_ptr<GetThreadDataUseCase> getThreadData;
        std::shared_ptr<LoadConversationsUseCase> loadConversations;
        std::shared_ptr<LoadDirectChatsUseCase> loadDirectChats;
        // The counters': tell the server a conversation's attention was seen.
        std::shared_ptr<MarkAttentionSeenUseCase> markAttentionSeen;
        std::shared_ptr<PinThreadUseCase> pinThread;
        std::shared_ptr<UnpinThreadUseCase> unpinThread;
        std::shared_ptr<UpdateThreadTitleUseCase> updateThreadTitle;
        EventBus &bus;
        std::shared_ptr<StorageRepository> storage; // never null
        // What is open: this store writes the selected conversation, tells
        // the main pane what to show and reads the rest.
        ConversationSelection &selection;
        ServerEventStream &serverEvents;
        // Optional: a space's first load gives it its first catch-up watermark.
        SyncStateManager *syncState = nullptr;
    };

    explicit ConversationsProvider(Clock &clock, Dependencies dependencies, QObject *parent = nullptr);
    ~ConversationsProvider() override;

    // State.
    const std::optional<QString> &currentSpaceId() const { return _currentSpaceId; }
    const QList<Conversation> &conversations() const { return _lists.conversations(); }
    const QList<Conversation> &voiceChannels() const { return _lists.voiceChannels(); }
    const QList<DirectChat> &directChats() const { return _lists.directChats(); }
    const PinnedThreadsMap &pinnedThreads() const { return _pinnedThreads; }
    const UnreadThreadsMap &unreadThreads() const { return _unreadThreads; }
    const QSet<QString> &knownThreadConversationIds() const { return _knownThreadConversationIds; }
    const std::optional<Conversation> &selectedConversation() const { return _lists.selected(); }
    // Empty when nothing is selected.
    QString selectedConversationId() const;
    bool isLoading() const { return _isLoading; }
    const std::optional<QString> &error() const { return _error; }
    bool isCreating() const { return _isCreating; }
    const std::optional<QString> &createError() const override { return _createError; }
    // Why the last refused pin was refused; none after a pin that went through.
    const std::optional<QString> &pinError() const { return _pinError; }
    // A conversation to select after the next load (the push deep links set it).
    const std::optional<QString> &pendingSelectionId() const { return _pendingSelectionId; }
    void setPendingSelectionId(std::optional<QString> id) { _pendingSelectionId = std::move(id); }
    // The store's own, made with it.
    ConversationCounters &counters() const { return *_counters; }
    ConversationSelection &selection() const { return _deps.selection; }
    std::optional<QString> currentUserId() const override;
    // The lists and the selection. The counters and the realtime
    // handler change records in place through them, then call `notify`.
    const ConversationLists &lists() const { return _lists; }
    ConversationLists &lists() { return _lists; }
    // Where the server clock stands against ours; none when not kept.
    const SyncStateManager *syncState() const { return _deps.syncState; }
    // Tells the views, once per loop turn, what changed.
    void notify();

    // Lists.
    [[nodiscard]] QCoro::Task<> loadConversations(QString spaceId, bool force = false);

    // Selection.
    void selectConversation(const QString &conversationId, bool shouldLoadMessages = true);
    Conversation selectConversationForSearchResult(const QString &conversationId, const QString &spaceId);
    // The stored key of a space's last conversation; the id is escaped so
    // that no store reads a "/" in it as a group.
    static QString lastConversationKey(const QString &spaceId);

    // Direct chats. An empty avatar address is none.
    [[nodiscard]] QCoro::Task<> openDirectChatFromMember(
        QString avatarUrl, QString userId, QString displayName, QString spaceId);
    // Finds or creates the direct chat with `userId` and replaces its
    // placeholder; none on failure (`createError` then says why).
    [[nodiscard]] QCoro::Task<std::optional<Conversation>> createDirectConversation(
        QString name, QString userId, QString spaceId) override;
    void selectCreatedDirectChat(const QString &conversationId) override;
    void markCompanionDeleted(const QString &conversationId) override;
    bool hasDirectChat(const QString &conversationId) const;

    // Creation.
    [[nodiscard]] QCoro::Task<> createConversation(bool isPublic, QString name, QString spaceId, QString userId,
        std::optional<QStringList> memberIds = std::nullopt, std::optional<QStringList> tagIds = std::nullopt,
        ConversationType type = ConversationType::chat);
    // The new thread's conversation id, or none.
    [[nodiscard]] QCoro::Task<std::optional<QString>> createThread(Message rootMessage);
    // The thread's title made from a root message's text.
    static QString threadTitleFrom(const QString &text);

    // Threads.
    // The "thread.get" reply; a failure is thrown as its ApiException.
    [[nodiscard]] QCoro::Task<server::ThreadData> getThreadData(QString threadId);
    [[nodiscard]] QCoro::Task<bool> pinThread(QString threadId, QString conversationId);
    [[nodiscard]] QCoro::Task<bool> unpinThread(QString threadId);
    [[nodiscard]] QCoro::Task<bool> updateThreadTitle(QString threadId, QString title);
    void clearPinnedThreadUnread(const QString &threadId);
    QList<ThreadInfo> getPinnedThreads(const QString &conversationId) const;
    int getThreadUnreadCount(const QString &conversationId) const;
    bool isPinnedThread(const QString &threadId) const;
    PinnedThreadsMap allPinnedThreads() const { return _pinnedThreads; }
    void registerKnownThreadConversation(const QString &threadId);
    bool isKnownThreadConversation(const QString &conversationId) const;
    void handleThreadPinned(const server::ThreadPinned &event);
    void handleThreadUnpinned(const server::ThreadUnpinned &event);
    void handleThreadTitleUpdated(const server::ThreadTitleUpdated &event);
    void updateThreadUnreadTracking(const QString &conversationId, const QString &threadId, int unreadCount);
    void updatePinnedThreadUnreadCount(
        const QString &threadId, int unreadCount, int replyCount, const std::optional<QString> &lastAuthorId);

    // This client's own edits, applied like the server's events.
    void updateConversationLocally(const QString &conversationId, const QString &name);
    void removeConversationLocally(const QString &conversationId);

    // Sign-out: forgets the signed-in user's lists and selection.
    void clear();
    // Ends the store: no more events, no more notifications.
    void dispose();

    // Reloads the space's lists until a direct chat the server announced is held.
    [[nodiscard]] QCoro::Task<> reloadUntilDirectChatHeld(
        QString spaceId, std::optional<QString> conversationId, bool recheckAfterWait);

signals:
    // What changed since the last notification, by row id per list
    // (`ConversationLists::List`); comes right before `changed`.
    void changesReady(const ChangeSet &changes);
    void changed();

private:
    QCoro::Task<> updateSelectionAfterLoad();
    // After a list arrived by event: the clear protection again, the selection, one notification.
    QCoro::Task<> reselectAfterLoadedList();
    void selectConversation(const QString &conversationId, bool shouldLoadMessages, bool mayLoadForAttention);
    bool trySelectById(const QString &id);
    QCoro::Task<std::optional<QString>> loadLastConversationId(QString spaceId);
    void saveLastConversationId(const QString &spaceId, const QString &conversationId);
    QCoro::Task<> loadPinnedThreadsForSpace(QString spaceId);
    void applyLoadedConversations(const QString &spaceId, const QList<Conversation> &loaded);
    QCoro::Task<> onConversationsLoaded(QString spaceId, QList<Conversation> loaded);
    QCoro::Task<> onDirectChatsLoaded(QString spaceId, QList<DirectChat> loaded);
    void handleIncrementalSync(const ConversationsSyncedEvent &event);
    void subscribe();
    void readOutsideLists(const QString &conversationId) override;
    void countersChanged() override { notify(); }

    Dependencies _deps;
    std::unique_ptr<ConversationRealtimeHandler> _realtime;

    std::optional<QString> _currentSpaceId;
    ConversationLists _lists;
    PinnedThreadsMap _pinnedThreads;
    UnreadThreadsMap _unreadThreads;
    QSet<QString> _knownThreadConversationIds;
    bool _isLoading = false;
    std::optional<QString> _error;
    bool _isCreating = false;
    std::optional<QString> _createError;
    std::optional<QString> _pinError;
    std::optional<QString> _pendingSelectionId;

    // Bumped by every list load and by clear: a load applies its replies only
    // while it is the newest.
    quint64 _loadGeneration = 0;
    // Bumped by clear: work started before it changes nothing after it.
    quint64 _epoch = 0;
    bool _disposed = false;
    // Whether the selection last said the main pane shows its conversation.
    bool _paneActive = false;
    std::vector<EventSubscription> _subscriptions;
    ChangeBatcher _changes;
    Clock &_clock;
    // Last: it reads the clock when made, and goes before the lists it edits.
    std::unique_ptr<ConversationCounters> _counters;
};
