#pragma once

#include "core/emoji/emoji_category.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

class EmojiDataSet;
class Timer;

// State of a searchable emoji grid (the composer's emoji panel and the
// reaction picker): the selected category, the category map taken once from
// the data set, and a keyword search that runs only after a pause in typing.
class EmojiBrowserState : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kSearchDelayMs = 250;

    using SearchFunction = std::function<QStringList(const QString &query)>;

    // `search` defaults to the data set's keyword search.
    explicit EmojiBrowserState(const EmojiDataSet &dataSet, SearchFunction search = {}, QObject *parent = nullptr);

    EmojiCategory selectedCategory() const { return _selected; }
    void selectCategory(EmojiCategory category);

    // Called on every change of the search field.
    void setSearchText(const QString &text);
    QString searchText() const { return _text; }

    bool searching() const { return _searching; }
    QStringList results() const { return _results; }
    bool searchPending() const;

    // What the grid shows: the results while searching, else the selected category.
    QStringList visibleEmoji() const;
    // A search that found nothing while the field holds text.
    bool showsNoResults() const { return _searching && _results.isEmpty() && !_text.isEmpty(); }

signals:
    void changed();

private:
    void runSearch();

    SearchFunction _search;
    QHash<EmojiCategory, QStringList> _categoryEmojis;
    EmojiCategory _selected = EmojiCategory::smileysPeople;
    QString _text;
    QString _pendingQuery;
    bool _searching = false;
    QStringList _results;
    Timer *_timer = nullptr;
};
