#pragma once

#include "core/errors/api_exception.h"
#include "core/events/change_batcher.h"
#include "domain/entities/search_message_result.h"
#include "domain/use_cases/search/search_messages_use_case.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Clock;
class GetSpaceMembersUseCase;
class Timer;

enum class MessageSearchScope { space, conversation };

// The state of one message search. Typing waits for 900 ms of quiet; pages
// come from a short-lived cache or from the server, further pages by cursor.
// Every first page, every page asked of the server and every clearing raises
// the generation, and a reply is applied only while it is unchanged, so an
// overtaken reply changes nothing. A rate limit holds every request back
// until its cooldown ends.
class MessageSearchProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDebounceMs = 900;
    static constexpr qint64 kPageLifetimeMs = 30'000;
    static constexpr int kMaxCachedPages = 200;
    static constexpr int kMaxAuthorSpaces = 30;
    static constexpr int kMaxAuthorsPerSpace = 100;
    static constexpr int kDefaultCooldownSeconds = 60;

    MessageSearchProvider(Clock &clock, std::shared_ptr<GetSpaceMembersUseCase> getSpaceMembers,
        std::shared_ptr<SearchMessagesUseCase> searchMessages, QObject *parent = nullptr);
    ~MessageSearchProvider() override;

    const QString &query() const { return _query; }
    const QList<SearchMessageResult> &results() const { return _results; }
    // Hits the server sent past the page size of the pages shown: not kept.
    int leftOut() const { return _leftOut; }
    const QString &nextCursor() const { return _nextCursor; }
    bool hasMore() const { return !_nextCursor.isEmpty(); }
    bool isLoading() const { return _loading; }
    bool isLoadingMore() const { return _loadingMore; }
    bool isInCooldown() const;
    int cooldownRemainingSeconds() const { return _cooldownRemaining; }
    int generation() const { return _generation; }
    int cachedPageCount() const { return int(_pageOrder.size()); }

    // Waits for quiet, then searches; an empty query clears the search (and
    // ends a cooldown) at once.
    void scheduleSearch(const QString &query, MessageSearchScope scope, const QString &spaceId,
        const std::optional<QString> &conversationId = std::nullopt);
    [[nodiscard]] QCoro::Task<> searchNow(
        std::optional<QString> conversationId, QString query, MessageSearchScope scope, QString spaceId);
    // The next page of the search on show; nothing while a load runs, with
    // no search or at its end.
    [[nodiscard]] QCoro::Task<> loadMore();

    // Cancels the pending timers and forgets the query, the hits and the
    // paging state; always notifies.
    void clearResults();
    // Cancels the timers; nothing notifies afterwards.
    void dispose();

    // The seven fields of a page's cache entry joined by "|".
    static QString cacheKey(MessageSearchScope scope, const QString &spaceId,
        const std::optional<QString> &conversationId, const QString &lowerText,
        const std::optional<QString> &authorUserId, bool attachmentsOnly, const QString &cursor);
    // How long a failure holds searches back, or none when it is no rate limit.
    static std::optional<int> cooldownSecondsFor(const ApiException &error);

signals:
    void changed();

private:
    struct ActiveSearch
    {
        MessageSearchScope scope = MessageSearchScope::space;
        QString spaceId;
        std::optional<QString> conversationId;
        QString rawQuery;
        ParsedSearchQuery parsed;
        std::optional<QString> authorUserId;
    };
    struct CachedPage
    {
        SearchMessagesPage page;
        QDateTime storedAt;
    };
    // One space's names: a user id, or none for a name nobody has.
    struct AuthorNames
    {
        QHash<QString, std::optional<QString>> ids;
        QStringList order; // least recently used first
    };

    QString keyFor(const ActiveSearch &search, const QString &cursor) const;
    std::optional<SearchMessagesPage> cachedPage(const QString &key);
    void storePage(const QString &key, const SearchMessagesPage &page);
    void dropExpiredPages();
    [[nodiscard]] QCoro::Task<std::optional<QString>> resolveAuthor(QString spaceId, QString username);
    void appendResults(const QList<SearchMessageResult> &hits);
    void applyError(const ApiException &error);
    void startCooldown(int seconds);
    void refreshCooldown();
    void forget();

    std::shared_ptr<GetSpaceMembersUseCase> _getSpaceMembers;
    std::shared_ptr<SearchMessagesUseCase> _searchMessages;
    QString _query;
    QList<SearchMessageResult> _results;
    int _leftOut = 0;
    QSet<QString> _resultIds;
    QString _nextCursor;
    bool _loading = false;
    bool _loadingMore = false;
    std::optional<QDateTime> _cooldownEnd;
    int _cooldownRemaining = 0;
    int _generation = 0;
    bool _disposed = false;
    std::optional<ActiveSearch> _active;
    QHash<QString, CachedPage> _pages;
    QStringList _pageOrder; // least recently used first
    QHash<QString, AuthorNames> _authors;
    QStringList _authorSpaces; // least recently used first
    // What the debounce timer runs.
    struct Pending
    {
        std::optional<QString> conversationId;
        QString query;
        MessageSearchScope scope = MessageSearchScope::space;
        QString spaceId;
    } _pending;
    Timer *_debounce = nullptr;
    Timer *_cooldown = nullptr;
    ChangeBatcher _changes;
    Clock &_clock;
};
