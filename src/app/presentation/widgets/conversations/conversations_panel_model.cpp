/*
 * Turns a flat vector of row variants into a Qt list and draws it without a widget per row. The
 * owner hands a complete new vector to setRows, which compares it with the current one and picks
 * the mildest signal the view needs: data changed, layout changed or a full reset. The view then
 * asks the delegate for heights, painting and tooltips, and the delegate fetches the variant
 * through rowAt and dispatches on its type. Model and delegate share heightOf, so the size hint,
 * the layout comparison and the row's box agree.
 */
#include "presentation/widgets/conversations/conversations_panel_model.h"

#include "presentation/widgets/ui_kit/app_icon.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

using namespace conversation_rows;

// PanelSectionHeader

QRectF PanelSectionHeader::addButtonRect(const QRectF &rect) const
{
    if (!onAdd)
        return {};
    // A header row is kHeight plus kTopGap tall, 40 px, and the gap lies above the visible 28 px.
    // Measuring from the bottom keeps it there. For a row at 0,0 of 200 x 40 the body spans y 12
    // to 40, and the button becomes 172,16 with 20 x 20. The paint and tooltip code both use this
    // box, so they stay aligned.
    const QRectF body(rect.left(), rect.bottom() - kHeight, rect.width(), kHeight);
    return QRectF(body.right() - 8 - 20, body.center().y() - 10, 20, 20);
}

void PanelSectionHeader::paint(
    QPainter &painter, const QRectF &rect, const RowPalette &palette, const RowPaintState &state) const
{
    const QRectF body(rect.left(), rect.bottom() - kHeight, rect.width(), kHeight);
    const qreal dpr = state.devicePixelRatio;
    painter.save();
    // The arrow points right, down while the section is open.
    const QRectF arrow(body.left() + 8, body.center().y() - 6, 12, 12);
    // Moving the origin to the arrow's centre makes the rotation turn the icon in place; drawing
    // at -6,-6 then centres the 12 px pixmap on that origin. The restore below must come before
    // the title is drawn, or the text would be moved and turned too.
    painter.translate(arrow.center());
    painter.rotate(expanded ? 90 : 0);
    painter.drawPixmap(QPointF(-6, -6), appIconPixmap(QStringLiteral("expand_right"), 12, palette.secondaryText, dpr));
    painter.restore();

    const QRectF add = addButtonRect(rect);
    QFont font = palette.font;
    font.setPixelSize(11);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    const qreal left = arrow.right() + 6;
    // The title stops 4 px before the add button, or 8 px from the edge when there is none. The
    // width is clamped to 0 because a very narrow panel can put the right limit left of the arrow.
    const qreal right = onAdd ? add.left() - 4 : body.right() - 8;
    const QRectF titleBox(left, body.top(), std::max<qreal>(0, right - left), body.height());
    painter.save();
    painter.setFont(font);
    painter.setPen(palette.secondaryText);
    painter.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        QFontMetricsF(font).elidedText(title.toUpper(), Qt::ElideRight, titleBox.width()));
    painter.restore();
    // The icon is 16 px inside the 20 px button box, hence the 2 px inset on each side.
    if (onAdd)
        painter.drawPixmap(
            add.adjusted(2, 2, -2, -2).topLeft(), appIconPixmap(QStringLiteral("add"), 16, palette.secondaryText, dpr));
}

// ConversationsPanelModel

ConversationsPanelModel::ConversationsPanelModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int ConversationsPanelModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

// Ids come from different sources per kind (a header uses its section number), so an id identifies
// a row only together with its kind. The final branch serves the direct chat row; a new variant
// alternative would also land there unless it gets its own branch.
QString ConversationsPanelModel::idOf(const PanelRow &row)
{
    return std::visit(
        [](const auto &item) -> QString {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, PanelSectionHeader>)
                return QString::number(int(item.section));
            else if constexpr (std::is_same_v<T, ConversationListItem> || std::is_same_v<T, VoiceChannelListItem>)
                return item.conversation.id();
            else if constexpr (std::is_same_v<T, PinnedThreadListItem>)
                return item.thread.threadId();
            else
                return item.chat.id();
        },
        row);
}

QString ConversationsPanelModel::textOf(const PanelRow &row)
{
    return std::visit(
        [](const auto &item) -> QString {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, PanelSectionHeader>)
                return item.title;
            else if constexpr (std::is_same_v<T, ConversationListItem> || std::is_same_v<T, VoiceChannelListItem>)
                return item.conversation.name();
            else if constexpr (std::is_same_v<T, PinnedThreadListItem>)
                return item.thread.title();
            else
                return item.shownName();
        },
        row);
}

QVariant ConversationsPanelModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes, rows out of range and indexes with a parent, so the unchecked
    // vector access below stays in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PanelRow &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return textOf(row);
    case KindRole:
        return int(kindOf(row));
    case IdRole:
        return idOf(row);
    case Qt::SizeHintRole:
        // The width is left at 0 because only the row height is known here; the delegate's own
        // sizeHint fills in the width from the option's box.
        return QSize(0, ConversationsPanelDelegate::heightOf(row));
    default:
        return {};
    }
}

// Keeping the shape matters because a reset makes a view drop its selection and current index,
// while the milder signals leave them in place. No persistent index has to be remapped on the
// layout path, since each row keeps its position.
void ConversationsPanelModel::setRows(std::vector<PanelRow> rows)
{
    bool sameShape = rows.size() == _rows.size();
    // The size test comes first through sameShape, so indexing _rows with i is valid. One
    // differing row ends the loop.
    for (size_t i = 0; sameShape && i < rows.size(); ++i)
        sameShape = rows[i].index() == _rows[i].index() && idOf(rows[i]) == idOf(_rows[i]);
    if (sameShape) {
        // A voice row grows and shrinks with its participants; the view lays
        // out again only when told the layout changed.
        bool sameHeights = true;
        // Heights have to be compared before the move below, while both the old and the new rows
        // are still available.
        for (size_t i = 0; sameHeights && i < rows.size(); ++i)
            sameHeights
                = ConversationsPanelDelegate::heightOf(rows[i]) == ConversationsPanelDelegate::heightOf(_rows[i]);
        // Qt expects this signal before the data changes and layoutChanged after it, so the move
        // sits between the two.
        if (!sameHeights)
            emit layoutAboutToBeChanged();
        _rows = std::move(rows);
        if (!sameHeights)
            emit layoutChanged();
        else if (!_rows.empty())
            emit dataChanged(index(0), index(int(_rows.size()) - 1));
        return;
    }
    beginResetModel();
    _rows = std::move(rows);
    ++_resets;
    endResetModel();
}

// Linear search that returns the first match. Both parts are compared because rows of different
// kinds may carry equal ids.
int ConversationsPanelModel::find(Kind kind, const QString &id) const
{
    for (size_t i = 0; i < _rows.size(); ++i) {
        if (kindOf(_rows[i]) == kind && idOf(_rows[i]) == id)
            return int(i);
    }
    return -1;
}

// ConversationsPanelDelegate

int ConversationsPanelDelegate::heightOf(const PanelRow &row)
{
    // kindOf casts the variant's index straight to Kind, so the enumerators must stay in the same
    // order as the alternatives of PanelRow. If they drift apart, std::get below throws for a row
    // that is not a voice channel.
    switch (ConversationsPanelModel::kindOf(row)) {
    case ConversationsPanelModel::Kind::header:
        return PanelSectionHeader::kHeight + PanelSectionHeader::kTopGap;
    case ConversationsPanelModel::Kind::pinnedThread:
        return kThreadRowHeight;
    case ConversationsPanelModel::Kind::voiceChannel:
        return std::get<VoiceChannelListItem>(row).height();
    default:
        return kRowHeight;
    }
}

void ConversationsPanelDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The index must come directly from this model. With a proxy in between the cast yields null
    // and nothing is painted.
    const auto *model = qobject_cast<const ConversationsPanelModel *>(index.model());
    if (!model)
        return;
    const RowPalette palette = rowPalette(option.widget);
    RowPaintState state;
    state.hovered = option.state.testFlag(QStyle::State_MouseOver);
    // A hoverFade callback takes full control of the fade and may return a value for a row no
    // longer hovered; without it the fade jumps between 0 and 1.
    state.hoverFade = hoverFade ? hoverFade(model->rowAt(index.row())) : (state.hovered ? 1.0 : 0.0);
    state.devicePixelRatio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    const QRectF rect(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Each alternative of PanelRow needs a paint method accepting these arguments, or this visit
    // does not compile.
    std::visit([&](const auto &item) { item.paint(*painter, rect, palette, state); }, model->rowAt(index.row()));
    painter->restore();
}

QSize ConversationsPanelDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ConversationsPanelModel *>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    return QSize(option.rect.width(), heightOf(model->rowAt(index.row())));
}

// Repeats the layout used for hit testing rather than storing boxes from painting. The box and the
// position only have to share one coordinate system; helpEvent passes both in viewport
// coordinates. Pinned threads and voice channels fall through to an empty text.
QString ConversationsPanelDelegate::tooltipAt(const PanelRow &row, const QRectF &rect, const QPointF &pos)
{
    const QFont font = rowPalette().font;
    if (const auto *header = std::get_if<PanelSectionHeader>(&row))
        return header->addButtonRect(rect).contains(pos) ? header->addTooltip : QString();
    if (const auto *item = std::get_if<ConversationListItem>(&row)) {
        const auto badge = item->combinedBadge();
        // The badge is tested first, so the layout is computed only for rows that have one and the
        // tooltip is never read from a missing badge.
        return badge && item->layout(rect, font).badge.contains(pos) ? badge->tooltip : QString();
    }
    if (const auto *item = std::get_if<DirectConversationListItem>(&row)) {
        const auto badge = item->combinedBadge();
        return badge && item->layout(rect, font).badge.contains(pos) ? badge->tooltip : QString();
    }
    return {};
}

bool ConversationsPanelDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *model = qobject_cast<const ConversationsPanelModel *>(index.model());
    if (!model || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = tooltipAt(model->rowAt(index.row()), QRectF(option.rect), QPointF(event->pos()));
    // An empty text means the cursor is over a part of the row without a tip, so a tip still open
    // from elsewhere is closed. Returning true reports the event as handled.
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Passing the row's box makes Qt hide the tip once the cursor leaves that row.
    QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
    return true;
}

#include "moc_conversations_panel_model.cpp"
