#pragma once

#include "core/errors/result.h"
#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/conversation.h"
#include "domain/entities/file_attachment.h"
#include "domain/entities/meme_attachment.h"
#include "domain/entities/mention_detail.h"
#include "domain/entities/mention_target.h"
#include "domain/entities/message.h"
#include "domain/entities/reaction_preset.h"
#include "domain/entities/reaction_summary.h"
#include "domain/repositories/message_repository.h"
#include "domain/stores/message_timeline.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class AuthProvider;
class Clock;
class MessageActionsHandler;
class MessageDeliveryHelper;
class MessageLoadingHandler;
class MessageMentionsHandler;
class MessageReactionsHandler;
class MessageRealtimeHandler;
class Timer;
class DeadlineQueue;
class ConnectionManager;
class ConversationSelection;
class DirectChatDirectory;
class DeleteMessageUseCase;
class EditMessageUseCase;
class EventBus;
class GetConversationMembersUseCase;
class GetMessageReactionsBatchUseCase;
class GetMessageReactionsUseCase;
class GetReactionPresetsUseCase;
class LoadMessagesUseCase;
class MarkMentionReadUseCase;
class MarkMessageReadUseCase;
class OutgoingQueue;
class SearchMentionsUseCase;
class SendMessageUseCase;
class ServerEventStream;
class SyncMessagesUseCase;
class SyncStateManager;
class ToggleReactionUseCase;
class UpsertReactionPresetUseCase;

// What a message store is made of. The main chat store gets everything; a
// thread store gets no sync use case and no watermarks; a voice channel's
// chat store also no connection supervisor.
struct MessagesProviderDependencies
{
    std::shared_ptr<LoadMessagesUseCase> loadMessages {};
    std::shared_ptr<SendMessageUseCase> sendMessage {};
    std::shared_ptr<EditMessageUseCase> editMessage {};
    std::shared_ptr<DeleteMessageUseCase> deleteMessage {};
    std::shared_ptr<MarkMessageReadUseCase> markMessageRead {};
    std::shared_ptr<MarkMentionReadUseCase> markMentionRead {};
    std::shared_ptr<SearchMentionsUseCase> searchMentions {};
    std::shared_ptr<ToggleReactionUseCase> toggleReaction {};
    std::shared_ptr<GetMessageReactionsUseCase> getMessageReactions {};
    std::shared_ptr<GetMessageReactionsBatchUseCase> getMessageReactionsBatch {};
    std::shared_ptr<GetReactionPresetsUseCase> getReactionPresets {};
    std::shared_ptr<UpsertReactionPresetUseCase> upsertReactionPreset {};
    std::shared_ptr<GetConversationMembersUseCase> getConversationMembers {};
    ServerEventStream &serverEvents;
    AuthProvider &auth;
    EventBus &bus;
    // The process's queue of outgoing work; a store without one keeps its own.
    OutgoingQueue *outgoing = nullptr;
    // Optional.
    std::shared_ptr<SyncMessagesUseCase> syncMessages {};
    SyncStateManager *syncState = nullptr;
    ConnectionManager *connection = nullptr;
    // The main chat store's alone: it says there whether the pane shows the
    // selected conversation and when the user saw its attention, and hears
    // there what to show.
    ConversationSelection *selection = nullptr;
    // The main chat store's alone: where a first send to a placeholder
    // direct chat creates the chat.
    DirectChatDirectory *directChats = nullptr;
};

// The messages of one conversation view: the main pane (one store for the
// process), an open thread or a voice channel's chat. Views read it and
// repaint on `changed`; the message list applies `changesReady`, which says
// by id which rows came, went or changed.
//
// The held messages and what becomes of them live in a `MessageTimeline`;
// the work around it is split over six delegates that share it: loading,
// actions, delivery, mentions, realtime events and reactions. The read marks
// and the attention marker live here.
class MessagesProvider : public QObject
{
    Q_OBJECT
public:
    // The clock this store keeps its time on.
    Clock &clock() const { return _clock; }
    static constexpr qint64 kArrivalMarkMs = 3000;
    static constexpr qint64 kUploadWatchMs = 120000;
    static constexpr qint64 kAttentionDwellMs = 1500;
    static inline const QString kLocalPrefix = MessageTimeline::kLocalPrefix;

    explicit MessagesProvider(Clock &clock, MessagesProviderDependencies dependencies, QObject *parent = nullptr);
    ~MessagesProvider() override;

    // Switches the main chat store to `conversation` (none empties it).
    void setSelectedConversation(std::optional<Conversation> conversation,
        std::optional<int> aroundMsgIndex = std::nullopt, int attentionCount = 0, int attentionCursorMsgIndex = 0,
        QSet<QString> unreadThreadIds = {});
    // Binds a thread or voice channel store to a conversation id.
    void setCurrentConversation(const QString &conversationId);
    void activate();
    void deactivate();
    void clear();
    void dispose();

    [[nodiscard]] QCoro::Task<> loadMessages(QString conversationId, std::optional<int> beforeMsgIndex = std::nullopt);
    [[nodiscard]] QCoro::Task<> loadMessagesAround(QString conversationId, int msgIndex);
    [[nodiscard]] QCoro::Task<> markAsRead(QString conversationId, int msgIndex);

    void updateUnreadThreadIds(const QSet<QString> &threadIds);
    void handleIncomingReactionAttention(int msgIndex);
    void handleReactionAttentionRemoved();

    // Where placeholder direct chats are created; none but in the main chat store.
    DirectChatDirectory *directChats() const { return _deps.directChats; }

    bool isActive() const { return _isActive; }
    // Empty when none.
    const QString &currentConversationId() const { return _timeline.conversationId(); }
    const QList<Message> &messages() const { return _timeline.messages(); }
    // The list position of a held message, -1 when none.
    qsizetype indexOfMessage(const QString &messageId) const { return _timeline.indexOf(messageId); }
    const MessageTimeline &timeline() const { return _timeline; }

    // Sending, editing, deleting and retrying.
    [[nodiscard]] QCoro::Task<bool> sendMessage(QString conversationId, QString text,
        std::optional<AttachmentEntries> attachments = std::nullopt,
        std::optional<QList<MentionDetail>> mentionDetails = std::nullopt,
        std::optional<QString> parentMessageId = std::nullopt);
    [[nodiscard]] QCoro::Task<bool> editMessage(QString messageId, QString text, bool attachmentsChanged = false,
        std::optional<AttachmentEntries> attachmentEntries = std::nullopt,
        std::optional<QList<FileAttachment>> attachments = std::nullopt,
        std::optional<QList<MemeAttachment>> memeAttachments = std::nullopt,
        std::optional<QList<MentionDetail>> mentionDetails = std::nullopt);
    [[nodiscard]] QCoro::Task<> deleteMessage(QString messageId);
    [[nodiscard]] QCoro::Task<> retryMessage(QString messageId);

    // Reactions and palettes.
    [[nodiscard]] QCoro::Task<> toggleReaction(QString messageId, QString reactionKey);
    [[nodiscard]] QCoro::Task<QList<ReactionSummary>> loadFullReactions(QString messageId);
    std::optional<QList<ReactionPreset>> getReactionPresets(const QString &spaceId) const;
    [[nodiscard]] QCoro::Task<QList<ReactionPreset>> loadReactionPresets(QString spaceId);
    [[nodiscard]] QCoro::Task<Result<ReactionPreset>> upsertReactionPreset(QString spaceId, ReactionPreset preset);

    // Mentions and the attention marker.
    [[nodiscard]] QCoro::Task<> searchMentions(QString query, QString spaceId);
    void clearMentionSuggestions();
    [[nodiscard]] QCoro::Task<> markMentionRead(QString messageId);
    void markAttentionSeen(const QString &messageId);
    void markAttentionHidden(const QString &messageId);
    void dismissAttention();
    void dismissAttentionOnClick();

    std::optional<Message> getMessageById(const QString &messageId) const;
    bool isNewMessage(const QString &messageId) const { return _newMessageIds.contains(messageId); }
    void markAsNew(const QString &messageId);
    void trackUploadingAttachments(const Message &message);
    Message internalEnrichMessageAuthorFromMemberCache(const Message &message) const;
    void notifyStateChanged();

    bool isLoading() const;
    bool hasMore() const;
    const std::optional<QString> &loadError() const;
    const std::optional<QString> &actionError() const;
    const QList<MentionTarget> &mentionSuggestions() const;
    bool isSearchingMentions() const;
    const QSet<QString> &unreadThreadIds() const { return _unreadThreadIds; }
    int unreadThreadCount() const;
    int unreadThreadCursorMsgIndex() const;
    int combinedAttentionCount() const;
    int combinedAttentionCursorMsgIndex() const;

    const std::optional<Conversation> &selectedConversation() const { return _selectedConversation; }
    const std::optional<QString> &currentUserId() const { return _timeline.currentUserId(); }
    int lastReadIndex() const { return _timeline.lastReadIndex(); }
    int unreadBaselineIndex() const { return _unreadBaselineIndex; }
    int attentionCount() const { return _attentionCount; }
    int attentionCursorMsgIndex() const { return _attentionCursorMsgIndex; }
    const QHash<QString, QString> &memberUsernames() const { return _timeline.memberUsernames(); }
    const QHash<QString, QString> &memberAvatarUrls() const { return _timeline.memberAvatarUrls(); }
    // Whether the automatic re-send after a reconnect may send this local
    // failed message again: only a send that never left the client.
    bool isAutoResendable(const QString &localMessageId) const;

    // For the delegates: whether work started at `epoch` for a conversation
    // still applies, and whether a coroutine of this store may go on after a wait.
    bool isCurrent(const QString &conversationId, quint64 epoch) const;
    bool isDisposed() const { return _disposed; }
    static bool alive(const QPointer<MessagesProvider> &self) { return self && !self->_disposed; }

signals:
    // What changed since the last notification, by row id; comes right before `changed`.
    void changesReady(const ChangeSet &changes);
    void changed();

private:
    void resetConversation();
    void cancelArrivalMarks();
    void cancelUploadWatches();
    void cancelUploadWatch(const QString &fileId);
    void markAttachmentFailed(const QString &fileId);
    void markAttentionSeenIfReady();
    void cancelAttentionTimer();
    void readCurrentUser();
    void subscribe();
    void handleConnected(bool isReconnected);
    void handleSyncMessages();

    MessagesProviderDependencies _deps;
    // Sends on their way out, and the failed ones this store holds as local
    // messages (under the same id), with what became of them.
    std::unique_ptr<OutgoingQueue> _ownOutgoing;
    OutgoingQueue *_outgoing = nullptr;
    MessageTimeline _timeline;
    std::optional<Conversation> _selectedConversation;
    int _unreadBaselineIndex = -1;
    bool _isActive = false;

    int _attentionCount = 0;
    int _attentionCursorMsgIndex = 0;
    bool _attentionDismissed = false;
    bool _attentionSeenPending = false;
    QSet<QString> _visibleAttentionIds;
    std::optional<qint64> _attentionShownAtMs; // on the clock's monotonic scale
    Timer *_attentionTimer = nullptr;
    QSet<QString> _unreadThreadIds;

    // Arrival marks ("new:" + message id) and upload watches ("upload:" +
    // file id) share one queue and one armed clock timer.
    std::unique_ptr<DeadlineQueue> _deadlines;
    QSet<QString> _newMessageIds;
    QSet<QString> _uploadWatches;

    bool _disposed = false;
    ChangeBatcher _changes;

    std::unique_ptr<MessageRealtimeHandler> _realtimeHandler;
    std::unique_ptr<MessageDeliveryHelper> _deliveryHelper;
    std::unique_ptr<MessageMentionsHandler> _mentionsHandler;
    std::unique_ptr<MessageActionsHandler> _actionsHandler;
    std::unique_ptr<MessageLoadingHandler> _loadingHandler;
    std::unique_ptr<MessageReactionsHandler> _reactionsHandler;

    std::vector<EventSubscription> _serverSubscriptions;
    std::vector<EventSubscription> _busSubscriptions;
    QMetaObject::Connection _authConnection;
    Clock &_clock;
};
