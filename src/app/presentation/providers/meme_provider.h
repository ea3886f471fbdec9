#pragma once

#include "core/errors/api_exception.h"
#include "core/events/change_batcher.h"
#include "domain/entities/content_item.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class Clock;
class GetMemeCategoriesUseCase;
class GetRecentMemesUseCase;
class GetTrendingMemesUseCase;
class RecordMemeUsageUseCase;
class SearchMemesUseCase;
class Timer;
class ToggleMemeFavoriteUseCase;

// The catalogue's use cases as the composer gets them; without `search` the
// catalogue is not offered at all.
struct MemeCatalogue
{
    std::shared_ptr<GetMemeCategoriesUseCase> categories;
    std::shared_ptr<GetRecentMemesUseCase> recent;
    std::shared_ptr<SearchMemesUseCase> search;
    std::shared_ptr<ToggleMemeFavoriteUseCase> toggleFavorite;
    std::shared_ptr<GetTrendingMemesUseCase> trending;
    std::shared_ptr<RecordMemeUsageUseCase> recordUsage;

    bool isWired() const { return search && trending && toggleFavorite; }
};

// The state of one catalogue tab of the media picker (GIFs or stickers): the
// items of its grid, paging, a search that waits for a pause in typing, and
// favourites flipped at once and settled by the server.
//
// Every first page takes a new generation: a reply to an older one is
// dropped, so a late answer never replaces a newer list, and a further page
// only lands in the list it was asked for.
class MemeProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kSearchPauseMs = 500;

    // The pause before a search runs on `clock`.
    MemeProvider(Clock &clock, MemeCatalogue catalogue, QObject *parent = nullptr);
    ~MemeProvider() override;

    const QString &contentType() const { return _contentType; }
    const QList<ContentItem> &items() const { return _items; }
    bool isLoading() const { return _isLoading; }
    bool isLoadingMore() const { return _isLoadingMore; }
    const std::optional<QString> &error() const { return _error; }
    int page() const { return _page; }
    bool hasMore() const { return _hasMore; }
    const QString &searchQuery() const { return _searchQuery; }
    bool isAvailable() const { return _isAvailable; }
    bool isDisposed() const { return _disposed; }

    // Takes the content type ("gifs", "stickers") and loads the first
    // trending page, the categories and the recent items.
    void initialize(const QString &contentType);
    void loadTrending();
    void loadCategories();
    void loadRecent();
    // Waits for a pause in typing before searching; empty text loads trending at once.
    void search(const QString &text);
    void loadMore();
    void toggleFavorite(const ContentItem &item);
    // Stops notifying and drops a waiting search; replies still running land nowhere.
    void dispose();

    // Tells the server an item was sent; ends at once when the catalogue
    // cannot record usage.
    [[nodiscard]] static QCoro::Task<> recordUsage(const MemeCatalogue &catalogue, QString itemId);

signals:
    void changed();

private:
    void notify();
    void executeSearch(const QString &query);
    void loadFirstPage(const QString &query);
    void handleError(const ApiException &error);
    void replaceItem(const QString &id, bool isFavorite);

    MemeCatalogue _catalogue;
    QString _contentType;
    QList<ContentItem> _items;
    bool _isLoading = false;
    bool _isLoadingMore = false;
    std::optional<QString> _error;
    int _page = 1;
    bool _hasMore = false;
    QString _searchQuery;
    bool _isAvailable = true;
    QSet<QString> _favoritesInFlight;
    Timer *_searchTimer = nullptr;
    QString _pendingQuery;
    bool _disposed = false;
    quint64 _listGeneration = 0;
    ChangeBatcher _changes;
};
