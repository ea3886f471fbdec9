/*
 * Declares the state holder behind a search overlay and a ranked side panel, with the row type it
 * hands out. Callers change state through the methods, wait for changed() and then read the
 * getters, which return references to the live fields. Slow work is exposed as coroutines that the
 * caller must await or launch, while scheduleSuggestions starts its own load after a delay. Both
 * query paths share _sidebarQuery and the match containers.
 */
#pragma once

#include "core/events/change_batcher.h"
#include "domain/entities/conversation.h"
#include "domain/entities/direct_chat.h"
#include "domain/entities/search_message_result.h"
#include "domain/entities/search_recent_entry.h"
#include "domain/entities/space_member.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

class ClearSearchHistoryUseCase;
class Clock;
class GetSearchHistoryUseCase;
class GetSpaceMembersUseCase;
class SaveSearchHistoryItemUseCase;
class Timer;

// In the order the overlay's Tab key walks them.
enum class GlobalSearchScope { messages, conversations, currentChat };

enum class SearchSuggestionType { operatorFilter, user, conversation, recentQuery, recentResult };

// One row of the suggestion list. Rows for conversations and recent results can carry a
// conversationId, and rows for members carry a userId; operator and recent query rows have
// neither.
struct SearchSuggestionItem
{
    SearchSuggestionType type = SearchSuggestionType::operatorFilter;
    QString label;
    QString query; // applied when the row is chosen
    QString subtitle;
    std::optional<QString> conversationId;
    std::optional<QString> userId;

    friend bool operator==(const SearchSuggestionItem &, const SearchSuggestionItem &) = default;
};

// The search overlay's state (open, scope, query, suggestions, the space's
// history) and the side panel's ranking while a query is typed.
class SearchUiProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kSuggestionDelayMs = 250;
    // Caps the finished list and the history rows, and is also the limit passed to the member
    // lookup.
    static constexpr int kMaxSuggestions = 6;

    // A null pointer switches its feature off: the methods test for it and skip that step, so a
    // provider built with the default {} still ranks and suggests from local data.
    struct UseCases
    {
        std::shared_ptr<ClearSearchHistoryUseCase> clearHistory;
        std::shared_ptr<GetSearchHistoryUseCase> getHistory;
        std::shared_ptr<GetSpaceMembersUseCase> getMembers;
        std::shared_ptr<SaveSearchHistoryItemUseCase> saveHistory;
    };

    explicit SearchUiProvider(Clock &clock, UseCases useCases = {}, QObject *parent = nullptr);
    ~SearchUiProvider() override;

    bool isGlobalSearchOpen() const { return _open; }
    GlobalSearchScope globalScope() const { return _scope; }
    const QString &globalQuery() const { return _query; }
    const std::optional<QString> &spaceId() const { return _spaceId; }
    const std::optional<QString> &conversationId() const { return _conversationId; }
    bool isRecentsLoading() const { return _recentsLoading; }
    const QList<SearchRecentEntry> &recents() const { return _recents; }
    const QList<SearchSuggestionItem> &suggestions() const { return _suggestions; }
    const QString &sidebarQuery() const { return _sidebarQuery; }
    const QSet<QString> &matchedIds() const { return _matchedIds; }
    const QStringList &rankedIds() const { return _rankedIds; }

    // Starts the history load itself, so the caller need not call loadRecents.
    void openGlobalSearch(const QString &spaceId, const std::optional<QString> &conversationId = std::nullopt);
    void closeGlobalSearch();
    void setGlobalScope(GlobalSearchScope scope);
    void setGlobalQuery(const QString &query);

    void scheduleSuggestions(
        QList<Conversation> conversations, QList<DirectChat> directChats, QString query, QString spaceId);
    // Runs without the delay. The arguments are taken by value because the coroutine still needs
    // them after it suspends, when the caller's objects may be gone.
    [[nodiscard]] QCoro::Task<> loadSuggestions(
        QList<Conversation> conversations, QList<DirectChat> directChats, QString query, QString spaceId);
    // At most 20 members of the space; empty for a blank query or a failure.
    [[nodiscard]] QCoro::Task<QList<SpaceMember>> searchMembers(QString query, QString spaceId);

    [[nodiscard]] QCoro::Task<> loadRecents(QString spaceId);
    [[nodiscard]] QCoro::Task<> clearRecents(QString spaceId);
    // Failures of the store reach the caller.
    [[nodiscard]] QCoro::Task<> saveQueryRecent(QString query, QString spaceId);
    [[nodiscard]] QCoro::Task<> saveMessageResultRecent(
        QString conversationLabel, QString query, SearchMessageResult result, QString spaceId);
    [[nodiscard]] QCoro::Task<> saveConversationResultRecent(
        QString conversationId, QString label, QString query, QString spaceId);

    // Must run again when the query, the lists or the message hits change, as the rank methods
    // only apply the last result.
    void updateSidebarMatches(const QList<Conversation> &conversations, const QList<DirectChat> &directChats,
        const QString &query, const QList<SearchMessageResult> &messageResults = {});
    // The matched ones first, in ranked order, then the others as given;
    // unchanged while there is no query or nothing matched.
    QList<Conversation> rankConversations(const QList<Conversation> &conversations) const;
    QList<DirectChat> rankDirectChats(const QList<DirectChat> &chats) const;
    // Counts message hits only, so a conversation matched by name alone gives 0.
    int messageHitCountForConversation(const QString &conversationId) const;
    int scoreOf(const QString &id) const { return _scores.value(id, 0); }

    // The history rows of the recents, those containing `filter` when given.
    QList<SearchSuggestionItem> historyRows(const QString &filter) const;

    void dispose();

signals:
    void changed();

private:
    QCoro::Task<> saveEntry(SearchRecentEntry entry);
    void clearMatches();

    UseCases _useCases;
    bool _open = false;
    GlobalSearchScope _scope = GlobalSearchScope::messages;
    QString _query;
    std::optional<QString> _spaceId;
    std::optional<QString> _conversationId;
    bool _recentsLoading = false;
    QList<SearchRecentEntry> _recents;
    QList<SearchSuggestionItem> _suggestions;
    // Raised by each loadSuggestions call; a load that resumes with an older number discards its
    // rows.
    int _suggestionGeneration = 0;
    // Trimmed, unlike _query, and written by both setGlobalQuery and updateSidebarMatches. While
    // it is empty the lists keep their given order.
    QString _sidebarQuery;
    QSet<QString> _matchedIds;
    QHash<QString, int> _hitCounts;
    QHash<QString, int> _scores;
    // The ids of _matchedIds, best first, conversations and direct chats together.
    QStringList _rankedIds;
    // The arguments of the latest scheduleSuggestions call, held until the timer fires, which
    // copies them.
    struct PendingSuggestions
    {
        QList<Conversation> conversations;
        QList<DirectChat> directChats;
        QString query;
        QString spaceId;
    } _pendingSuggestions;
    // Owned through the QObject parent, so it is not deleted by hand.
    Timer *_suggestionTimer = nullptr;
    bool _disposed = false;
    ChangeBatcher _changes;
    // Supplies the time stamped on saved entries; held by reference, so it must outlive the
    // provider.
    Clock &_clock;
};
