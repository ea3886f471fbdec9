/*
 * Decides which emoji list a browser shows: the selected category's, or the results of a delayed
 * search. Each edit restarts a single-shot timer, and only its timeout runs the search, so "ca"
 * followed quickly by "cat" searches once, for "cat". Views listen to changed and then read
 * visibleEmoji.
 */
#include "presentation/widgets/emoji/emoji_browser_state.h"

#include "core/emoji/emoji_data_set.h"
#include "core/time/clock.h"

EmojiBrowserState::EmojiBrowserState(const EmojiDataSet &dataSet, SearchFunction search, QObject *parent)
    : QObject(parent)
    , _search(std::move(search))
    , _timer(new Timer(this))
{
    // The fallback keeps a reference to the data set and uses it at each search, whereas the
    // category lists below are copied once.
    if (!_search)
        _search = [&dataSet](const QString &query) { return dataSet.search(query); };
    const QHash<EmojiCategory, QStringList> all = dataSet.categoryMap();
    for (EmojiCategory category : kEmojiCategories) {
        if (all.contains(category))
            _categoryEmojis.insert(category, all.value(category));
    }
    _timer->setSingleShot(true);
    _timer->setInterval(kSearchDelayMs);
    connect(_timer, &Timer::timeout, this, &EmojiBrowserState::runSearch);
}

void EmojiBrowserState::selectCategory(EmojiCategory category)
{
    if (_selected == category)
        return;
    _selected = category;
    emit changed();
}

// A new query leaves the current list in place until the timer fires. Blank text acts at once: it
// cancels the waiting search and emits only if a search was being shown, so clearing the field
// before the first timeout causes no refresh.
void EmojiBrowserState::setSearchText(const QString &text)
{
    _text = text;
    const QString trimmed = text.trimmed();
    _timer->stop();
    if (trimmed.isEmpty()) {
        _pendingQuery.clear();
        const bool wasShowing = _searching || !_results.isEmpty();
        _searching = false;
        _results.clear();
        if (wasShowing)
            emit changed();
        return;
    }
    _pendingQuery = trimmed;
    _timer->start();
}

bool EmojiBrowserState::searchPending() const
{
    return _timer->isActive();
}

void EmojiBrowserState::runSearch()
{
    _results = _search(_pendingQuery);
    // Set even when nothing was found, which is how showsNoResults tells an empty result from no
    // search.
    _searching = true;
    emit changed();
}

QStringList EmojiBrowserState::visibleEmoji() const
{
    // A category absent from the data set yields an empty list.
    return _searching ? _results : _categoryEmojis.value(_selected);
}

#include "moc_emoji_browser_state.cpp"
