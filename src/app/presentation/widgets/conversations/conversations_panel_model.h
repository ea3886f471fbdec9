#pragma once

#include "presentation/widgets/conversations/conversation_list_item.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>
#include <variant>
#include <vector>

enum class PanelSection { conversations, voiceChannels, directMessages };

// A section's header: a turning arrow, the title in capitals and, when the
// section has one, the add button.
struct PanelSectionHeader
{
    static constexpr int kHeight = 28;
    static constexpr int kTopGap = 12;

    PanelSection section = PanelSection::conversations;
    QString title;
    bool expanded = true;
    std::function<void()> onToggle;
    std::function<void()> onAdd; // none: no add button
    QString addTooltip;

    QRectF addButtonRect(const QRectF &rect) const;
    void paint(QPainter &painter, const QRectF &rect, const conversation_rows::RowPalette &palette,
        const conversation_rows::RowPaintState &state) const;
};

using PanelRow = std::variant<PanelSectionHeader, ConversationListItem, PinnedThreadListItem, VoiceChannelListItem,
    DirectConversationListItem>;

// The side panel's rows as one flat list. A rebuild that keeps every row's
// kind and id in place only repaints; any other change resets the list.
class ConversationsPanelModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, IdRole };
    enum class Kind { header, conversation, pinnedThread, voiceChannel, directChat };

    explicit ConversationsPanelModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setRows(std::vector<PanelRow> rows);
    const PanelRow &rowAt(int row) const { return _rows.at(size_t(row)); }
    static Kind kindOf(const PanelRow &row) { return Kind(row.index()); }
    static QString idOf(const PanelRow &row);
    static QString textOf(const PanelRow &row);
    // The row whose kind and id match, or -1.
    int find(Kind kind, const QString &id) const;

    // Diagnostics: how often the rows were replaced wholesale.
    int resets() const { return _resets; }

private:
    std::vector<PanelRow> _rows;
    int _resets = 0;
};

// Paints the rows of the model; no widget per row.
class ConversationsPanelDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // The tooltip at `pos` (in the row's coordinates, `rect` the row's box): a badge's or an add button's.
    static QString tooltipAt(const PanelRow &row, const QRectF &rect, const QPointF &pos);
    static int heightOf(const PanelRow &row);

    // How far a row's hover-only controls have faded in; without it a hovered row shows them at once.
    std::function<qreal(const PanelRow &row)> hoverFade;
};
