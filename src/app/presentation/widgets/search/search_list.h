#pragma once

#include "domain/entities/search_message_result.h"
#include "domain/entities/search_recent_entry.h"
#include "presentation/providers/search_ui_provider.h"

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

// One conversation match of the overlay's "Беседы" scope.
struct ConversationSearchItem
{
    QString id;
    QString label; // "#" and a name, or "@" and a person's name
    bool direct = false;
    bool current = false;
    int score = 0; // 100 when the name starts with the text, 70 when it only contains it
};

// The overlay's field split into its text and its two filters.
struct ParsedInlineQuery
{
    QString text;
    bool attachments = false;
    std::optional<QString> author;
};

namespace search_text {

// "Ещё 1 результат не показан", "Ещё 3 результата не показаны", "Ещё 5 результатов не показаны".
QString leftOutNotice(int count);

ParsedInlineQuery parseInlineFilters(const QString &text);
// The part of the field text worth highlighting: filter tokens left out.
QString highlightTerm(const QString &fieldText);
// The hit's text as shown: entities decoded, or a stand-in when empty.
QString previewOf(const SearchMessageResult &result);
// Where `term` first occurs in `shown`, case-blind, as (start, length) in
// `shown` itself, so it always lies inside the text; none when absent.
std::optional<std::pair<int, int>> highlightRange(const QString &shown, const QString &term);
} // namespace search_text

// One row of the overlay's painted list. The list holds the idle view, the
// suggestions, the hits with their group headings and the conversation
// matches; `item` is the row's place among the selectable items.
struct SearchListRow
{
    enum class Kind {
        sectionHeading, // "Недавние" (with "Очистить"), "Навигация"
        recent,
        helpLine,
        suggestion,
        groupHeading, // "В этом чате", "В пространстве"
        message,
        conversation,
        showMore,
        emptyTitle,
        emptyHint,
    };
    Kind kind = Kind::helpLine;
    QString icon;
    QString title;
    QString subtitle;
    int item = -1; // result position or conversation match position
    int source = -1; // index into the suggestions, recents or matches
    bool inThisChat = false;
    bool flag = false; // heading: has a clear action; recent: a result entry; conversation: direct; more: loading
    QString key; // identity for incremental updates

    bool operator==(const SearchListRow &other) const = default;
};

// The rows, updated in place: rows that stay are kept with their measured
// heights, so a further page only inserts and measures its own rows.
class SearchListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<SearchListRow> &rows() const { return _rows; }
    const SearchListRow *rowAt(int row) const;
    void setRows(QList<SearchListRow> rows);
    // Extra data the delegate paints with.
    void setContext(const QList<SearchMessageResult> *results, QString fieldText, QString currentConversationId,
        std::function<QString(const SearchMessageResult &)> labelFor, int selected);
    const SearchMessageResult *resultAt(int position) const;
    const QString &fieldText() const { return _fieldText; }
    // The part of the field text the hits highlight, worked out once per text.
    const QString &highlightTerm() const { return _highlightTerm; }
    int selected() const { return _selected; }
    QString labelFor(const SearchMessageResult &result) const { return _labelFor ? _labelFor(result) : QString(); }

    // A row's height measured for `width` and `font`; none when the row is
    // new or the width or font changed since.
    std::optional<int> measuredHeight(int row, int width, const QFont &font) const;
    void storeHeight(int row, int width, const QFont &font, int height) const;

    int resets = 0; // whole-list resets, for tests and the benchmark
    mutable int measured = 0; // rows measured, for tests and the benchmark

private:
    QList<SearchListRow> _rows;
    const QList<SearchMessageResult> *_results = nullptr;
    QString _fieldText;
    QString _highlightTerm;
    QString _currentConversationId;
    std::function<QString(const SearchMessageResult &)> _labelFor;
    int _selected = 0;
    // By row identity, so rows that stay or move keep theirs.
    mutable QHash<QString, int> _heights;
    // The same by row position (-1: not looked up yet): a layout of the whole
    // list asks every row again and must not build a key for each.
    mutable std::vector<int> _rowHeights;
    mutable int _heightsWidth = -1;
    mutable QFont _heightsFont;
};

// Paints every row as plain text; server texts never go through rich text.
class SearchListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SearchListDelegate(SearchListModel *model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Paints a sample card off screen with the row fonts, so that the first
    // page of hits does not pay for loading them, shaping their first words
    // and drawing their first glyphs. Done once per list, soon after the
    // delegate is made (the list's first frame), while the user still types.
    void warmUp() const;

private:
    SearchListModel *_model;
    mutable bool _warmed = false;
};
