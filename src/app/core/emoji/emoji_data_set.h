#pragma once

#include "core/emoji/emoji_category.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The emoji the client offers, per category in Unicode's order, with a keyword
// search over their English and Russian names and keywords. Immutable once
// built; `instance()` is built from the generated table on first use.
class EmojiDataSet
{
public:
    struct Entry
    {
        QString emoji;
        EmojiCategory category = EmojiCategory::smileysPeople;
        // The "|"-separated names and keywords.
        QString keywords;
    };

    explicit EmojiDataSet(const QList<Entry> &entries);

    static const EmojiDataSet &instance();

    int size() const { return int(_entries.size()); }
    // The category's emoji in the data set's order; empty for a category it lacks.
    QStringList emojiOf(EmojiCategory category) const;
    QHash<EmojiCategory, QStringList> categoryMap() const { return _byCategory; }

    // Emoji whose keywords hold, for every word of `query`, a word that starts
    // with it (case-insensitive, "ё" read as "е"), in the data set's order.
    QStringList search(const QString &query) const;

private:
    struct Indexed
    {
        QString emoji;
        QStringList words;
    };

    QList<Indexed> _entries;
    QHash<EmojiCategory, QStringList> _byCategory;
};
