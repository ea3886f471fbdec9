#pragma once

#include "core/events/change_batcher.h"
#include "domain/entities/search_message_result.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class GetSpaceMembersUseCase;
class SearchMessagesUseCase;
class Timer;

// The state of one message search: its query, the hits on show and where the
// next page starts. Clearing forgets all of it and raises the generation, so
// a reply still in flight finds itself stale. Typing, paging and the cooldown
// arrive with the search itself; the two timers are theirs.
class MessageSearchProvider : public QObject
{
    Q_OBJECT
public:
    MessageSearchProvider(std::shared_ptr<GetSpaceMembersUseCase> getSpaceMembers,
        std::shared_ptr<SearchMessagesUseCase> searchMessages, QObject *parent = nullptr);
    ~MessageSearchProvider() override;

    const QString &query() const { return _query; }
    const QList<SearchMessageResult> &results() const { return _results; }
    const QString &nextCursor() const { return _nextCursor; }
    bool hasMore() const { return !_nextCursor.isEmpty(); }
    bool isLoading() const { return _loading; }
    bool isLoadingMore() const { return _loadingMore; }
    bool isInCooldown() const;
    int generation() const { return _generation; }

    // Cancels the pending timers and forgets the query, the hits and the
    // paging state; always notifies.
    void clearResults();
    // Cancels the timers; nothing notifies afterwards.
    void dispose();

signals:
    void changed();

private:
    std::shared_ptr<GetSpaceMembersUseCase> _getSpaceMembers;
    std::shared_ptr<SearchMessagesUseCase> _searchMessages;
    QString _query;
    QList<SearchMessageResult> _results;
    QString _nextCursor;
    bool _loading = false;
    bool _loadingMore = false;
    std::optional<QDateTime> _cooldownEnd;
    int _generation = 0;
    bool _disposed = false;
    Timer *_debounce = nullptr;
    Timer *_cooldown = nullptr;
    ChangeBatcher _changes;
};
