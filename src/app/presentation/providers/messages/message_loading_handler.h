/*
 * Offers three ways to fill the timeline, by page, around an index and by catching up, with state
 * a view can poll between notifications. Loading runs as coroutines, so the getters may change
 * their answer across any co_await. A conversation id with the prefix "pending:" is accepted by
 * both page loads but leads to an empty timeline without a request.
 */
#pragma once

#include "domain/entities/message.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class ConnectionManager;
class GetConversationMembersUseCase;
class LoadMessagesUseCase;
class MessageReactionsHandler;
class MessageTimeline;
class MessagesProvider;
class SyncMessagesUseCase;

// Fills a message store from the server: the newest page, older pages, the
// page around an index, and the catch-up of the open conversation.
class MessageLoadingHandler
{
public:
    // Compared with the length of a reply and not sent along with the request. It has to match the
    // page length the server uses: set higher, a full page would look like the last one.
    static constexpr int kPageSize = 50;
    static constexpr qint64 kConnectionWaitMs = 10000;
    static inline const QString kNoConnection = QStringLiteral("Нет соединения с сервером");

    MessageLoadingHandler(MessagesProvider &store, MessageTimeline &timeline, MessageReactionsHandler &reactions,
        std::shared_ptr<LoadMessagesUseCase> load, std::shared_ptr<SyncMessagesUseCase> sync,
        std::shared_ptr<GetConversationMembersUseCase> members, ConnectionManager *connection);

    // Without an index this loads the newest page; with one, the page before it, unless hasMore()
    // is already false.
    [[nodiscard]] QCoro::Task<> loadMessages(QString conversationId, std::optional<int> beforeMsgIndex);
    [[nodiscard]] QCoro::Task<> loadMessagesAround(QString conversationId, int msgIndex);
    // `updatedSince`: ISO-8601 in UTC.
    [[nodiscard]] QCoro::Task<> syncCurrentConversation(
        int afterMsgIndex, QString conversationId, QString updatedSince);
    void resetForNewConversation();
    void clear() { resetForNewConversation(); }

    bool isLoading() const { return _isLoading; }
    bool hasMore() const { return _hasMore; }
    const std::optional<QString> &loadError() const { return _loadError; }

private:
    // An older page is appended, while the other two go through takeNewestPage. Only the newest
    // page updates the unread threads.
    enum class PageKind { newest, older, around };

    [[nodiscard]] QCoro::Task<> runPageLoad(
        QString conversationId, PageKind kind, std::optional<int> msgIndex, quint64 epoch);
    [[nodiscard]] QCoro::Task<bool> waitForConnection();
    // False when the conversation changed meanwhile (the load ends there).
    [[nodiscard]] QCoro::Task<bool> refreshMembers(QString conversationId, quint64 epoch);
    void requestReactions(const QString &conversationId, const QList<Message> &messages);
    void checkPresets();
    void deriveUnreadThreads(const QList<Message> &page);
    void markNewestRead(const QString &conversationId);
    void mergeCaughtUp(const QString &conversationId, const QList<Message> &received);
    // Another conversation: what was started for the previous one no longer applies.
    void beginConversation(const QString &conversationId);

    MessagesProvider &_store;
    MessageTimeline &_timeline;
    MessageReactionsHandler &_reactions;
    std::shared_ptr<LoadMessagesUseCase> _load;
    std::shared_ptr<SyncMessagesUseCase> _sync;
    std::shared_ptr<GetConversationMembersUseCase> _members;
    QPointer<ConnectionManager> _connection;
    // Fixed at construction, and remains true after the manager is destroyed and the pointer above
    // has become null.
    bool _hasConnection = false;

    bool _isLoading = false;
    // Starts true so that the first request for an older page is not refused before any reply has
    // been seen.
    bool _hasMore = true;
    std::optional<QString> _loadError;
};
