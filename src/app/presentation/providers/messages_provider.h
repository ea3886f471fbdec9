#pragma once

#include "core/events/change_batcher.h"
#include "domain/entities/conversation.h"
#include "domain/entities/file_attachment.h"
#include "domain/entities/meme_attachment.h"
#include "domain/entities/mention_detail.h"
#include "domain/entities/mention_target.h"
#include "domain/entities/message.h"
#include "domain/entities/reaction_preset.h"
#include "domain/entities/reaction_summary.h"
#include "domain/repositories/message_repository.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

class AuthProvider;
class ConnectionManager;
class ConversationsProvider;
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
    std::shared_ptr<LoadMessagesUseCase> loadMessages;
    std::shared_ptr<SendMessageUseCase> sendMessage;
    std::shared_ptr<EditMessageUseCase> editMessage;
    std::shared_ptr<DeleteMessageUseCase> deleteMessage;
    std::shared_ptr<MarkMessageReadUseCase> markMessageRead;
    std::shared_ptr<MarkMentionReadUseCase> markMentionRead;
    std::shared_ptr<SearchMentionsUseCase> searchMentions;
    std::shared_ptr<ToggleReactionUseCase> toggleReaction;
    std::shared_ptr<GetMessageReactionsUseCase> getMessageReactions;
    std::shared_ptr<GetMessageReactionsBatchUseCase> getMessageReactionsBatch;
    std::shared_ptr<GetReactionPresetsUseCase> getReactionPresets;
    std::shared_ptr<UpsertReactionPresetUseCase> upsertReactionPreset;
    std::shared_ptr<GetConversationMembersUseCase> getConversationMembers;
    ServerEventStream *serverEvents = nullptr;
    AuthProvider *auth = nullptr;
    EventBus *bus = nullptr;
    // Optional.
    std::shared_ptr<SyncMessagesUseCase> syncMessages;
    SyncStateManager *syncState = nullptr;
    ConnectionManager *connection = nullptr;
};

// The messages of one conversation view: the main pane (one store for the
// process), an open thread or a voice channel's chat. Views read it and
// repaint on `changed`.
//
// NOTE: the operations the conversation store calls are fixed here; the rest
// of the class is completed with the message store.
class MessagesProvider : public QObject
{
    Q_OBJECT
public:
    explicit MessagesProvider(MessagesProviderDependencies dependencies, QObject *parent = nullptr);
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

    // The conversation store, linked once both exist (main chat store only).
    void setConversationsProvider(ConversationsProvider *provider) { _conversationsProvider = provider; }
    ConversationsProvider *conversationsProvider() const { return _conversationsProvider; }

    bool isActive() const { return _isActive; }
    // Empty when none.
    const QString &currentConversationId() const { return _currentConversationId; }
    const QList<Message> &messages() const { return _messages; }

signals:
    void changed();

private:
    ConversationsProvider *_conversationsProvider = nullptr;
    QString _currentConversationId;
    QList<Message> _messages;
    bool _isActive = false;
};
