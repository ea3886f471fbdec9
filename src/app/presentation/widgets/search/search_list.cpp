/*
 * Splits the search field into text and filters, holds the overlay's rows with their measured
 * heights, and measures and paints them. A row carries only positions and titles; the delegate
 * fetches the hit behind a message row from the result list lent through setContext. That context
 * has to be in place before setRows, because the signals of setRows can make the view measure and
 * paint against it. Measuring a message asks the model for a known height first and lays out the
 * preview only on a miss, then stores the outcome. The measuring and painting code repeat the same
 * geometry, so a change to one needs the matching change in the other.
 */
#include "presentation/widgets/search/search_list.h"

#include "core/utils/html_entities.h"
#include "core/utils/russian_plural.h"
#include "presentation/utils/rounded_box_painter.h"
#include "theme/app_colors.h"
#include "theme/color_scheme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

namespace {

// Pixel units of the layout, used for both row heights and painted positions.
constexpr int kPad = 12;
constexpr int kLine = 18;
constexpr int kPreviewLines = 3;
// Row width used while neither the cell rect nor the viewport has a width yet.
constexpr int kFallbackWidth = 700;
const QColor kAmber(255, 191, 0);

// Expects a token already in lower case and compares it whole, so "has:attachment," with its comma
// stays ordinary text.
bool isAttachmentToken(const QString &lower)
{
    return lower == QLatin1String("has:attachment") || lower == QLatin1String("has:attachments");
}

// Works on its own copy of the font; the pixel size replaces any point size the font came with.
QFont withSize(QFont font, int pixels, bool bold = false)
{
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// One line of plain text, cut with an ellipsis, with `term` highlighted.
void drawHighlightedLine(QPainter *p, const QRect &box, const QString &text, const QString &term, double opacity,
    const QFont &font, const QColor &color)
{
    const QFontMetrics metrics(font);
    // Cut first and searched afterwards, so the range counts within the string that is really
    // drawn. A term lost in the cut part gets no highlight.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
    QTextLayout layout(shown, font);
    QList<QTextLayout::FormatRange> formats;
    if (const auto range = search_text::highlightRange(shown, term)) {
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setBackground(withAlpha(kAmber, opacity));
        formats.append({ range->first, range->second, format });
    }
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The text was cut using the metrics of the plain font, but the bold term runs wider. Four
    // spare characters keep the last word from wrapping onto a second line, which would not be
    // drawn, as only one line is created.
    line.setLineWidth(box.width() + metrics.averageCharWidth() * 4);
    layout.endLayout();
    p->setPen(color);
    layout.draw(p, QPointF(box.left(), box.top() + (box.height() - line.height()) / 2));
}

// Up to three wrapped lines of the preview; the last one cut with an ellipsis.
int layoutPreview(
    QPainter *p, const QRect &box, const QString &text, const QString &term, const QFont &font, const QColor &color)
{
    QTextLayout layout(text, font);
    QList<QTextLayout::FormatRange> formats;
    if (const auto range = search_text::highlightRange(text, term)) {
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setBackground(withAlpha(kAmber, 0.45));
        formats.append({ range->first, range->second, format });
    }
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    qreal y = 0;
    // Lays out the whole text rather than stopping at three lines, because a fourth line is what
    // tells that an ellipsis is needed.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        // Lines are spaced by the fixed kLine, not by the font's own height, so the line count
        // alone gives the preview's height.
        line.setPosition(QPointF(0, y));
        y += kLine;
        lines.append(line);
    }
    layout.endLayout();
    // A null painter means measuring only; sizeHint calls it this way for the line count.
    if (!p)
        return int(qMin<qsizetype>(lines.size(), kPreviewLines));
    p->setPen(color);
    const int shownLines = int(qMin<qsizetype>(lines.size(), kPreviewLines));
    for (int i = 0; i < shownLines; ++i) {
        const QTextLine &line = lines.at(i);
        const QPointF origin(box.left(), box.top());
        // With five lines, the third one is drawn as all the text from its start and elided to the
        // width. With exactly three, it is drawn as wrapped.
        if (i == kPreviewLines - 1 && lines.size() > kPreviewLines) {
            // The term is looked up again in this remainder, because the range found above counts
            // from the start of the full text.
            const QString rest = text.mid(line.textStart());
            drawHighlightedLine(
                p, QRect(box.left(), box.top() + i * kLine, box.width(), kLine), rest, term, 0.45, font, color);
        } else {
            line.draw(p, origin);
        }
    }
    return shownLines;
}

} // namespace

namespace search_text {

QString leftOutNotice(int count)
{
    return QStringLiteral("Ещё ")
        + russian_plural::countWith(count, QStringLiteral("результат не показан"),
            QStringLiteral("результата не показаны"), QStringLiteral("результатов не показаны"));
}

// Takes the filters out wherever they stand and joins the other words with single spaces.
// "from:@anna big   report has:attachment" gives the author "anna", attachments on and the text
// "big report". Blank input gives no text and no filters.
ParsedInlineQuery parseInlineFilters(const QString &text)
{
    ParsedInlineQuery parsed;
    if (text.trimmed().isEmpty())
        return parsed;
    // Anchored at both ends: a bare "from:@" or "from:@anna-b" does not match and stays in the
    // text.
    static const QRegularExpression author(
        QStringLiteral("^from:@([a-zA-Z0-9_]+)$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList kept;
    for (const QString &token : text.trimmed().split(blanks, Qt::SkipEmptyParts)) {
        if (isAttachmentToken(token.toLower())) {
            parsed.attachments = true;
            continue;
        }
        const QRegularExpressionMatch match = author.match(token.trimmed());
        if (match.hasMatch()) {
            // A later author token replaces an earlier one. The name keeps the case it was typed
            // in.
            parsed.author = match.captured(1);
            continue;
        }
        kept.append(token);
    }
    parsed.text = kept.join(QLatin1Char(' '));
    return parsed;
}

// Looser than parseInlineFilters: whatever starts with "from:@" is dropped, even when the name is
// still missing or malformed, so a half-typed filter does not count as a search word.
QString highlightTerm(const QString &fieldText)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList kept;
    for (const QString &token : fieldText.split(blanks, Qt::SkipEmptyParts)) {
        const QString lower = token.toLower();
        if (lower.startsWith(QLatin1String("from:@")) || isAttachmentToken(lower))
            continue;
        kept.append(token);
    }
    return kept.join(QLatin1Char(' '));
}

QString previewOf(const SearchMessageResult &result)
{
    const QString text = decodeMessageHtmlEntities(result.text);
    if (!text.isEmpty())
        return text;
    return result.hasAttachments() ? QStringLiteral("Сообщение с вложениями") : QStringLiteral("(пустое сообщение)");
}

std::optional<std::pair<int, int>> highlightRange(const QString &shown, const QString &term)
{
    if (term.isEmpty())
        return std::nullopt;
    // Only the first occurrence counts: "REP" in "Big report" gives (4, 3).
    const qsizetype at = shown.indexOf(term, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    return std::make_pair(int(at), int(qMin<qsizetype>(term.size(), shown.size() - at)));
}

} // namespace search_text

// A flat list: a valid parent is itself a row and has no children.
int SearchListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

// Serves the title to accessibility and default consumers; the delegate reads whole rows through
// rowAt instead.
QVariant SearchListModel::data(const QModelIndex &index, int role) const
{
    const SearchListRow *row = rowAt(index.row());
    if (!row)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return row->title;
    return {};
}

// The pointer leads into _rows and holds only until the next setRows. An invalid index has row -1
// and gives null.
const SearchListRow *SearchListModel::rowAt(int row) const
{
    return row >= 0 && row < _rows.size() ? &_rows.at(row) : nullptr;
}

// Null when no results are set or the position lies outside them; the delegate then gives the row
// no height and paints nothing.
const SearchMessageResult *SearchListModel::resultAt(int position) const
{
    if (!_results || position < 0 || position >= _results->size())
        return nullptr;
    return &_results->at(position);
}

// Borrows the result list without copying it, so the list must outlive its use here or be replaced
// by another call. No signal is sent from here; the setRows that follows makes the view repaint,
// even when the rows are unchanged.
void SearchListModel::setContext(const QList<SearchMessageResult> *results, QString fieldText,
    QString currentConversationId, std::function<QString(const SearchMessageResult &)> labelFor, int selected)
{
    _results = results;
    // Compared before fieldText is moved away below. The null test covers the first call, where an
    // empty field equals the initial text and would otherwise look unchanged.
    if (fieldText != _fieldText || _highlightTerm.isNull())
        _highlightTerm = search_text::highlightTerm(fieldText);
    _fieldText = std::move(fieldText);
    _currentConversationId = std::move(currentConversationId);
    _labelFor = std::move(labelFor);
    _selected = selected;
}

// Going from A B C to A B D E keeps two rows, removes row 2, inserts rows 2 to 3 and reports rows
// 0 to 1 as changed. An empty list on either side goes through plain removal or insertion without
// a reset.
void SearchListModel::setRows(QList<SearchListRow> rows)
{
    // Keep the common start; replace only what follows it.
    qsizetype common = 0;
    // Compares whole rows, not just keys, so a changed title, item or flag ends the common start.
    while (common < _rows.size() && common < rows.size() && _rows.at(common) == rows.at(common))
        ++common;
    // Nothing at the top survives, so the view starts over instead of handling a removal and an
    // insertion of everything.
    if (common == 0 && !_rows.isEmpty() && !rows.isEmpty()) {
        beginResetModel();
        _rows = std::move(rows);
        // Only a reset drops the heights kept by identity. On the path below they stay, so a row
        // removed and inserted again finds its height by key. This relies on equal keys meaning
        // equal content.
        _heights.clear();
        _rowHeights.assign(size_t(_rows.size()), -1);
        endResetModel();
        ++resets;
        return;
    }
    if (common < _rows.size()) {
        beginRemoveRows({}, int(common), int(_rows.size() - 1));
        _rows.resize(common);
        // Brought to the length of _rows before the end signal, because the view may ask for
        // heights during it and measuredHeight indexes this vector by row.
        _rowHeights.resize(size_t(common), -1);
        endRemoveRows();
    }
    if (common < rows.size()) {
        beginInsertRows({}, int(common), int(rows.size() - 1));
        for (qsizetype i = common; i < rows.size(); ++i)
            _rows.append(rows.at(i));
        // The inserted rows start at -1, which sends their first lookup to the heights kept by
        // identity.
        _rowHeights.resize(size_t(_rows.size()), -1);
        endInsertRows();
    }
    if (common > 0)
        emit dataChanged(index(0), index(int(common) - 1)); // selection and field text may have moved
}

namespace {
// A card marked as belonging to this chat has one more line, so the same hit needs a separate
// height for each form.
QString heightKey(const SearchListRow &row)
{
    return row.inThisChat ? row.key + QStringLiteral("|here") : row.key;
}
} // namespace

// Looks by position first, then by key, and remembers a key's answer under the position for the
// next layout pass.
std::optional<int> SearchListModel::measuredHeight(int row, int width, const QFont &font) const
{
    // A new width or font makes every stored height wrong. Both caches are emptied and the new
    // pair is recorded, so the storeHeight that follows is accepted.
    if (width != _heightsWidth || font != _heightsFont) {
        _heightsWidth = width;
        _heightsFont = font;
        _heights.clear();
        _rowHeights.assign(size_t(_rows.size()), -1);
        return std::nullopt;
    }
    const SearchListRow *shown = rowAt(row);
    if (!shown)
        return std::nullopt;
    // A reference, so the assignment further down fills the position cache itself.
    int &known = _rowHeights[size_t(row)];
    if (known >= 0)
        return known;
    const auto it = _heights.constFind(heightKey(*shown));
    if (it == _heights.constEnd())
        return std::nullopt;
    known = *it;
    return *it;
}

// Takes a height only for the width and font measuredHeight saw last. sizeHint therefore asks
// before it stores; a value for another width is dropped.
void SearchListModel::storeHeight(int row, int width, const QFont &font, int height) const
{
    const SearchListRow *shown = rowAt(row);
    if (!shown || width != _heightsWidth || font != _heightsFont)
        return;
    _heights.insert(heightKey(*shown), height);
    _rowHeights[size_t(row)] = height;
    ++measured;
}

SearchListDelegate::SearchListDelegate(SearchListModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , _model(model)
{
    // Queued, so it runs once control returns to the event loop, and it is dropped if the delegate
    // is destroyed first. The sample delegate made in warmUp has no view as its parent, so it does
    // not start another warm-up.
    if (qobject_cast<QAbstractItemView *>(parent))
        QMetaObject::invokeMethod(this, [this] { warmUp(); }, Qt::QueuedConnection);
}

void SearchListDelegate::warmUp() const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(parent());
    if (_warmed || !view)
        return;
    _warmed = true;
    // Every letter a Russian or English hit is likely to hold, in each font a card uses.
    const QString letters = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдеёжзийклмнопрстуфхцчшщъыьэюя "
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 .,:;!?-()#@");
    // Declared before the model, which only points to it, so it is destroyed after the model.
    QList<SearchMessageResult> sample(1);
    sample[0].messageId = QStringLiteral("sample");
    sample[0].text = letters;
    sample[0].authorFirstName = letters;
    sample[0].sentAt = QDateTime::currentDateTimeUtc();
    SearchListModel model;
    // The first three letters serve as the term so that the bold highlighted font is warmed as
    // well. Selection -1 leaves the sample card in its unselected look.
    model.setContext(
        &sample, letters.left(3), QString(), [](const SearchMessageResult &result) { return result.text; }, -1);
    SearchListRow row;
    row.kind = SearchListRow::Kind::message;
    row.key = QStringLiteral("m|sample");
    row.item = 0;
    model.setRows({ row });
    const SearchListDelegate card(&model);
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.widget = view;
    option.font = view->font();
    // The real viewport width makes the sample wrap like a real card; the height is filled in by
    // sizeHint just below.
    option.rect = QRect(0, 0, view->viewport()->width() > 0 ? view->viewport()->width() : kFallbackWidth, 0);
    option.rect.setHeight(card.sizeHint(option, model.index(0)).height());
    const qreal ratio = view->devicePixelRatioF();
    // Glyphs are rasterised per scale, so the canvas follows the view's pixel ratio: 700 logical
    // pixels at ratio 2 become 1400.
    QImage canvas(option.rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    card.paint(&painter, option, model.index(0));
}

QSize SearchListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const SearchListRow *row = _model->rowAt(index.row());
    // The list asks without a cell rect; cards wrap to its viewport.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const int width = option.rect.width() > 0   ? option.rect.width()
        : view && view->viewport()->width() > 0 ? view->viewport()->width()
                                                : kFallbackWidth;
    // A row the model no longer has takes no space.
    if (!row)
        return { width, 0 };
    using Kind = SearchListRow::Kind;
    switch (row->kind) {
    case Kind::sectionHeading:
    case Kind::groupHeading:
    case Kind::emptyTitle:
        return { width, 32 };
    case Kind::helpLine:
    case Kind::emptyHint:
        return { width, 22 };
    case Kind::recent:
    case Kind::suggestion:
    case Kind::conversation:
        // Two text lines with a margin above and below: 5 + 18 + 18 + 5 = 46.
        return { width, 46 };
    case Kind::showMore:
        return { width, 40 };
    case Kind::message: {
        const SearchMessageResult *result = _model->resultAt(row->item);
        if (!result)
            return { width, 0 };
        // Must be the font paint uses for the preview; it is also part of what the cached heights
        // depend on.
        const QFont font = withSize(option.font, 13);
        if (const std::optional<int> known = _model->measuredHeight(index.row(), width, font))
            return { width, *known };
        // A row 700 wide is wrapped at 652, while paint has 664 inside the card. The difference
        // leaves some slack for the bold term, which is not set here.
        const int lines
            = layoutPreview(nullptr, QRect(0, 0, width - 4 * kPad, 0), search_text::previewOf(*result), {}, font, {});
        // Heading, preview and margins come to 50 plus 18 for each line. Two lines give 86;
        // attachments raise that to 110 and the "this chat" line to 128. An empty layout still
        // counts as one line.
        int height = kPad + kLine + 4 + qMax(1, lines) * kLine + kPad + 4;
        if (result->hasAttachments())
            height += 24;
        if (row->inThisChat)
            height += kLine;
        _model->storeHeight(index.row(), width, font, height);
        return { width, height };
    }
    }
    return { width, 0 };
}

void SearchListDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const SearchListRow *row = _model->rowAt(index.row());
    if (!row)
        return;
    const ColorScheme &colors = appTheme(qobject_cast<const QWidget *>(option.widget)).colorScheme;
    // The painter is shared between rows, so its pen, brush and font are put back at the end. The
    // cases below leave by break to reach that restore.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const QFont base = withSize(option.font, 13);
    const QFont small = withSize(option.font, 11);
    const QFont bold = withSize(option.font, 13, true);
    // Headings and hints keep item -1 and so cannot look selected, even when the model's selection
    // is -1.
    const bool selected = row->item >= 0 && row->item == _model->selected();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // Hits are matched without the filter tokens. The other rows get the raw field, so a filter
    // being typed can itself be marked in a suggestion.
    const QString term
        = row->kind == SearchListRow::Kind::message ? _model->highlightTerm() : _model->fieldText().trimmed();
    using Kind = SearchListRow::Kind;
    switch (row->kind) {
    case Kind::sectionHeading:
    case Kind::groupHeading: {
        p->setFont(withSize(option.font, 12, true));
        p->setPen(colors.onSurfaceVariant);
        p->drawText(r.adjusted(kPad, 0, -kPad, 0), Qt::AlignVCenter | Qt::AlignLeft, row->title);
        if (row->flag) {
            p->setPen(colors.primary);
            p->drawText(r.adjusted(kPad, 0, -kPad, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("Очистить"));
        }
        break;
    }
    case Kind::helpLine:
        p->setFont(small);
        p->setPen(colors.onSurfaceVariant);
        p->drawText(r.adjusted(kPad, 0, -kPad, 0), Qt::AlignVCenter | Qt::AlignLeft, row->title);
        break;
    case Kind::emptyTitle:
        p->setFont(bold);
        p->setPen(colors.onSurface);
        p->drawText(
            r.adjusted(kPad, 0, -kPad, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("⌀  ") + row->title);
        break;
    case Kind::emptyHint:
        p->setFont(small);
        p->setPen(colors.onSurfaceVariant);
        p->drawText(
            r.adjusted(2 * kPad, 0, -kPad, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("• ") + row->title);
        break;
    case Kind::recent:
    case Kind::suggestion:
    case Kind::conversation: {
        // Selection wins over hover when a row has both.
        if (selected || hovered)
            p->fillRect(r, withAlpha(colors.primary, selected ? 0.14 : 0.06));
        p->setFont(base);
        p->setPen(colors.onSurfaceVariant);
        p->drawText(QRect(r.left() + kPad, r.top(), 24, r.height()), Qt::AlignCenter, row->icon);
        const int left = r.left() + kPad + 32;
        // Room kept at the right: 80 for the label of the current conversation, otherwise 36 for
        // the margin and the return sign.
        const int right = row->kind == Kind::conversation && row->inThisChat ? 80 : kPad + 24;
        // In a row 700 wide the text starts 44 in and gets 620, or 576 beside the current label.
        const QRect titleBox(left, r.top() + 5, r.width() - (left - r.left()) - right, kLine);
        const QRect subtitleBox(left, r.top() + 5 + kLine, titleBox.width(), kLine);
        // Zero doubles as "no highlight": the calls below then pass an empty term, for which no
        // range is found.
        const double opacity = row->kind == Kind::suggestion ? 0.35 : 0.0;
        drawHighlightedLine(p, titleBox, row->title, opacity > 0 ? term : QString(), opacity, base, colors.onSurface);
        drawHighlightedLine(
            p, subtitleBox, row->subtitle, opacity > 0 ? term : QString(), opacity, small, colors.onSurfaceVariant);
        if (row->kind == Kind::conversation && row->inThisChat) {
            p->setFont(small);
            p->setPen(colors.primary);
            p->drawText(r.adjusted(0, 0, -kPad, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("Текущий"));
        } else if (row->kind == Kind::recent) {
            p->setPen(colors.onSurfaceVariant);
            p->drawText(r.adjusted(0, 0, -kPad, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("↵"));
        }
        break;
    }
    case Kind::showMore: {
        p->setFont(bold);
        p->setPen(row->flag ? colors.onSurfaceVariant : colors.primary);
        p->drawText(r.adjusted(kPad, 0, -kPad, 0), Qt::AlignVCenter | Qt::AlignLeft,
            row->flag ? QStringLiteral("Загрузка...") : QStringLiteral("Показать ещё"));
        break;
    }
    case Kind::message: {
        const SearchMessageResult *result = _model->resultAt(row->item);
        if (!result)
            break;
        // Two pixels off the top and bottom leave a gap of four between neighbouring cards.
        const QRect card = r.adjusted(kPad / 2, 2, -kPad / 2, -2);
        // Stroking the rounded border of every card was most of a page's paint.
        rounded_box::paint(p, QRectF(card), 10,
            selected ? withAlpha(colors.primary, 0.10) : (hovered ? colors.surfaceContainerLow : colors.surface),
            selected ? colors.primary : colors.outlineVariant);
        const QRect inner = card.adjusted(kPad, kPad, -kPad, -kPad);
        // Heading: label • author, and the date at the end.
        p->setFont(small);
        const QString date = result->sentAt.toLocalTime().toString(QStringLiteral("dd.MM"));
        // The heading is cut to what remains beside the date plus 8 pixels, so the two do not
        // overlap.
        const int dateWidth = QFontMetrics(small).horizontalAdvance(date) + 8;
        p->setPen(colors.onSurfaceVariant);
        p->drawText(QRect(inner.left(), inner.top(), inner.width(), kLine), Qt::AlignRight | Qt::AlignVCenter, date);
        const QString heading = _model->labelFor(*result) + QStringLiteral(" • ") + result->authorDisplayName();
        // Set before the heading is elided, because the metrics are taken from the painter's
        // current font.
        p->setFont(withSize(option.font, 12, true));
        p->setPen(colors.onSurface);
        p->drawText(QRect(inner.left(), inner.top(), inner.width() - dateWidth, kLine),
            Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(p->font()).elidedText(heading, Qt::ElideRight, inner.width() - dateWidth));
        int y = inner.top() + kLine + 4;
        const int lines = layoutPreview(p, QRect(inner.left(), y, inner.width(), kPreviewLines * kLine),
            search_text::previewOf(*result), term, base, colors.onSurface);
        // Moves on by the lines really drawn, at least one, as sizeHint counts them.
        y += qMax(1, lines) * kLine + 4;
        if (result->hasAttachments()) {
            int x = inner.left();
            p->setFont(small);
            // Chips fill a single row. With 100 pixels left, a chip wanting 166 is narrowed to 100
            // and its text cut to 84; the next one finds no room and ends the loop.
            for (const FileAttachment &file : result->attachments) {
                const QString chip = QStringLiteral("📎 ") + file.fileName();
                const int w = qMin(QFontMetrics(small).horizontalAdvance(chip) + 16, inner.right() - x);
                if (w <= 16)
                    break;
                const QRect box(x, y, w, 20);
                p->setPen(Qt::NoPen);
                p->setBrush(colors.surfaceContainerHigh);
                p->drawRoundedRect(box, 6, 6);
                p->setPen(colors.onSurfaceVariant);
                p->drawText(box.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(small).elidedText(chip, Qt::ElideRight, w - 16));
                x += w + 6;
            }
            // A chip's 20 pixels and a gap of 4, the same 24 that sizeHint adds however many files
            // there are.
            y += 24;
        }
        if (row->inThisChat) {
            p->setFont(small);
            p->setPen(colors.primary);
            p->drawText(QRect(inner.left(), y, inner.width(), kLine), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("В этом чате"));
        }
        break;
    }
    }
    p->restore();
}

#include "moc_search_list.cpp"
