/*
 * Turns emoji rows into two views that share the same order: a list of folded search words per
 * emoji and a list of emoji per category. Keywords and queries pass through the same folding and
 * splitting, which is what lets search() compare them by plain prefix.
 */
#include "core/emoji/emoji_data_set.h"

#include "core/emoji/emoji_table.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

QString emojiSearchFold(const QString &text)
{
    QString folded = text.toCaseFolded();
    // Only the small letter needs replacing, as case folding has already lowered the capital.
    folded.replace(QChar(0x0451), QChar(0x0435)); // ё -> е
    return folded;
}

QStringList emojiSearchWords(const QString &text)
{
    // Keywords hold spaces, colons, commas and dashes ("flag: Russia", "t-shirt").
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    // The "|" between keywords is a separator too, so "flag: Russia|t-shirt" becomes flag, russia,
    // t, shirt.
    QStringList words = emojiSearchFold(text).split(separators, Qt::SkipEmptyParts);
    words.removeDuplicates();
    return words;
}

QList<EmojiDataSet::Entry> generatedEmojiEntries()
{
    QList<EmojiDataSet::Entry> entries;
    entries.reserve(kEmojiTableRowCount);
    for (int i = 0; i < kEmojiTableRowCount; ++i) {
        const EmojiTableRow &row = kEmojiTableRows[i];
        // The category number is cast unchecked, so the table's numbers must follow the order of
        // the EmojiCategory enumerators.
        entries.append({ QString::fromUtf8(row.emoji), static_cast<EmojiCategory>(row.category),
            QString::fromUtf8(row.keywords) });
    }
    return entries;
}

} // namespace

EmojiDataSet::EmojiDataSet(const QList<Entry> &entries)
{
    _entries.reserve(entries.size());
    for (const Entry &entry : entries) {
        _entries.append({ entry.emoji, emojiSearchWords(entry.keywords) });
        _byCategory[entry.category].append(entry.emoji);
    }
}

const EmojiDataSet &EmojiDataSet::instance()
{
    static const EmojiDataSet dataSet(generatedEmojiEntries());
    return dataSet;
}

QStringList EmojiDataSet::emojiOf(EmojiCategory category) const
{
    return _byCategory.value(category);
}

QStringList EmojiDataSet::search(const QString &query) const
{
    const QStringList wanted = emojiSearchWords(query);
    QStringList found;
    // Without this, a blank query or one of punctuation alone would match every entry, since
    // all_of is true for an empty list.
    if (wanted.isEmpty())
        return found;
    for (const Indexed &entry : _entries) {
        // Each query word may match a different keyword, in any order: "ru fl" finds an entry with
        // the words flag and russia.
        const bool matches = std::all_of(wanted.begin(), wanted.end(), [&entry](const QString &prefix) {
            return std::any_of(entry.words.begin(), entry.words.end(),
                [&prefix](const QString &word) { return word.startsWith(prefix); });
        });
        if (matches)
            found.append(entry.emoji);
    }
    return found;
}
