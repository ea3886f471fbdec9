/*
 * Feeds one catalogue grid with trending or search results, page by page, and lets favourites flip
 * before the server confirms them. Both first-page paths meet in loadFirstPage(), which raises the
 * list generation; loadMore() only reads it, so a further page is tied to the list it extends.
 * Search text waits on a timer, while empty text goes straight to trending. Callbacks hold a
 * guarded pointer and check the disposed flag, so a reply may arrive after dispose() or after the
 * provider is gone.
 */
#include "presentation/providers/meme_provider.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "domain/use_cases/meme/meme_use_cases.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace {

// Serves further pages as well as first ones; the caller's callback holds the difference. The
// callback gets the provider by reference, and only if it still exists once the reply is in.
QCoro::Task<> memeFirstPage(QPointer<MemeProvider> self, QCoro::Task<Result<MemePageResult>> request,
    std::function<void(MemeProvider &, const Result<MemePageResult> &)> apply)
{
    const Result<MemePageResult> result = co_await std::move(request);
    if (self)
        apply(*self, result);
}

} // namespace

MemeProvider::MemeProvider(Clock &clock, MemeCatalogue catalogue, QObject *parent)
    : QObject(parent)
    , _catalogue(std::move(catalogue))
    , _searchTimer(new Timer(clock, this))
    , _changes(this, [this] {
        // Tested here as well as in notify(), for a change marked before dispose() but delivered
        // after it.
        if (!_disposed)
            emit changed();
    })
{
    _searchTimer->setSingleShot(true);
    _searchTimer->setInterval(kSearchPauseMs);
    connect(_searchTimer, &Timer::timeout, this, [this] { executeSearch(_pendingQuery); });
}

MemeProvider::~MemeProvider() = default;

namespace {
// Both parameters are taken by value, so the coroutine owns them through its wait; the catalogue
// that recordUsage() receives by reference need not last that long.
QCoro::Task<> recordMemeUsage(std::shared_ptr<RecordMemeUsageUseCase> record, QString itemId)
{
    if (record)
        co_await record->execute(std::move(itemId));
}
} // namespace

QCoro::Task<> MemeProvider::recordUsage(const MemeCatalogue &catalogue, QString itemId)
{
    // The composer may go while the request runs: the task keeps its own use case.
    return recordMemeUsage(catalogue.recordUsage, std::move(itemId));
}

void MemeProvider::notify()
{
    if (!_disposed)
        _changes.mark();
}

void MemeProvider::initialize(const QString &contentType)
{
    // Set first, because all three loads send it with their requests.
    _contentType = contentType;
    loadTrending();
    loadCategories();
    loadRecent();
}

void MemeProvider::loadTrending()
{
    if (_disposed || !_catalogue.trending)
        return;
    // An empty query is what selects trending, here and later in loadMore().
    loadFirstPage(QString());
}

void MemeProvider::executeSearch(const QString &query)
{
    if (_disposed || !_catalogue.search)
        return;
    loadFirstPage(query);
}

// The first page of trending (empty query) or of a search. Each takes a new
// generation, so only the newest list's reply is applied.
void MemeProvider::loadFirstPage(const QString &query)
{
    // The items are left in place, so the grid keeps the old list until the reply arrives.
    const quint64 generation = ++_listGeneration;
    _isLoading = true;
    _error.reset();
    _searchQuery = query;
    _page = 1;
    notify();
    auto request = query.isEmpty() ? _catalogue.trending->execute(_contentType, 1)
                                   : _catalogue.search->execute(_contentType, query, 1);
    launchTask(this,
        memeFirstPage(this, std::move(request),
            [generation](MemeProvider &self, const Result<MemePageResult> &result) {
                // A search for "cat" takes generation 2 and one for "dog" takes 3. The "cat" reply
                // then stops here, leaving the loading flag to "dog".
                if (self._disposed || generation != self._listGeneration)
                    return;
                if (result.isSuccess()) {
                    self._items = result.data()->items;
                    self._page = result.data()->page;
                    self._hasMore = result.data()->hasMore;
                    // A successful page brings back a catalogue that an earlier answer had marked
                    // unavailable.
                    self._isAvailable = true;
                } else {
                    self.handleError(result.error());
                }
                self._isLoading = false;
                self.notify();
            }),
        "load memes");
}

void MemeProvider::handleError(const ApiException &error)
{
    // Both the class name and the code must match. An unavailable catalogue is a state of its own,
    // so it leaves no error message; other failures keep theirs.
    if (error.className() == QLatin1String("ServerException") && error.code() == MemeRepository::kUnavailableCode) {
        _isAvailable = false;
        _error.reset();
        return;
    }
    _error = error.message();
}

void MemeProvider::loadCategories()
{
    if (_disposed || !_catalogue.categories)
        return;
    // Asked for with the first page; nothing shows them.
    launchTask(this, _catalogue.categories->execute(_contentType), "load meme categories");
}

void MemeProvider::loadRecent()
{
    if (_disposed || !_catalogue.recent)
        return;
    launchTask(this, _catalogue.recent->execute(_contentType), "load recent memes");
}

void MemeProvider::search(const QString &text)
{
    if (_disposed)
        return;
    // Stopped before the empty-text branch, or a query still waiting would later replace the
    // trending list. Typing "c", "ca", "cat" with less than 500 ms between them runs one search,
    // for "cat".
    _searchTimer->stop();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        loadTrending();
        return;
    }
    _pendingQuery = trimmed;
    _searchTimer->start();
}

void MemeProvider::loadMore()
{
    // While a first page loads, the next page of the list on screen would
    // land in the list that replaces it.
    if (_disposed || _isLoadingMore || !_hasMore || _isLoading)
        return;
    _isLoadingMore = true;
    notify();
    // Read without raising it: this request extends the current list and does not start a new one.
    const quint64 generation = _listGeneration;
    const int nextPage = _page + 1;
    QCoro::Task<Result<MemePageResult>> request = _searchQuery.isEmpty()
        ? _catalogue.trending->execute(_contentType, nextPage)
        : _catalogue.search->execute(_contentType, _searchQuery, nextPage);
    launchTask(this,
        memeFirstPage(this, std::move(request),
            [generation](MemeProvider &self, const Result<MemePageResult> &result) {
                if (self._disposed)
                    return;
                // If a new first page was asked for meanwhile, these items are dropped, but the
                // flag below is still cleared, since this request has ended either way.
                if (result.isSuccess() && generation == self._listGeneration) {
                    self._items = self._items + result.data()->items;
                    self._page = result.data()->page;
                    self._hasMore = result.data()->hasMore;
                }
                self._isLoadingMore = false;
                self.notify();
            }),
        "load more memes");
}

void MemeProvider::replaceItem(const QString &id, bool isFavorite)
{
    // An id no longer in the list changes nothing, as when a new list arrived while a favourite
    // was being settled.
    for (ContentItem &item : _items) {
        if (item.id() == id) {
            item = item.copyWith(isFavorite);
            return;
        }
    }
}

void MemeProvider::toggleFavorite(const ContentItem &item)
{
    // A second tap on the same item is ignored until the first is answered, so two requests never
    // compete over one item's final value.
    if (_disposed || !_catalogue.toggleFavorite || _favoritesInFlight.contains(item.id()))
        return;
    // Both values are copied before replaceItem(), because the argument may refer to the very
    // element that gets overwritten.
    const QString id = item.id();
    const bool before = item.isFavorite();
    _favoritesInFlight.insert(id);
    replaceItem(id, !before);
    notify();
    QPointer<MemeProvider> self(this);
    auto request = _catalogue.toggleFavorite->execute(id);
    // The lambda captures nothing and takes parameters instead: they are kept in the coroutine's
    // frame, while captures would go with the temporary lambda at the first wait.
    launchTask(
        this,
        [](QPointer<MemeProvider> guard, QCoro::Task<Result<bool>> pending, QString itemId,
            bool previous) -> QCoro::Task<> {
            const Result<bool> result = co_await std::move(pending);
            if (!guard)
                co_return;
            guard->_favoritesInFlight.remove(itemId);
            if (guard->_disposed)
                co_return;
            // The server's value wins on success, even over the flipped one. On failure an item
            // that was not a favourite, shown as one since the tap, goes back to not being one.
            guard->replaceItem(itemId, result.isSuccess() ? *result.data() : previous);
            guard->notify();
        }(self, std::move(request), id, before),
        "toggle favorite");
}

void MemeProvider::dispose()
{
    // Nothing sets this back, so a disposed provider stays silent and starts no further loads.
    _disposed = true;
    _searchTimer->stop();
    disconnect(this, &MemeProvider::changed, nullptr, nullptr);
}

#include "moc_meme_provider.cpp"
