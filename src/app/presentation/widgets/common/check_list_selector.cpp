/*
 * Builds a search field with a clear button over a scroll area that shows a spinner, a centred
 * message or a set of rows. Each of these views starts with clearList(), so the row list,
 * placeholder and spinner pointers describe only what is on screen. A click on a row or its tick
 * goes through toggle(), which hands the changed selection to the owner's callback and then
 * redraws the ticks from the stored ids. Those stored ids change only in setSelectedIds(), so an
 * owner that does not call it back sees the tick return to its old state.
 */
#include "presentation/widgets/common/check_list_selector.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kCheckListSearchIconSize = 18;
} // namespace

CheckListSelector::CheckListSelector(Options options, QWidget *parent)
    : QWidget(parent)
    , _options(std::move(options))
{
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(Spacing::small);
    const QColor iconColor = appTheme(this).colorScheme.onSurfaceVariant;
    _search = new QLineEdit(this);
    _search->setPlaceholderText(_options.searchPlaceholder);
    _search->addAction(
        appIcon(QStringLiteral("search"), kCheckListSearchIconSize, iconColor), QLineEdit::LeadingPosition);
    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(0);
    searchRow->addWidget(_search, 1);
    _clear = new QToolButton(this);
    _clear->setIcon(appIcon(QStringLiteral("close"), kCheckListSearchIconSize, iconColor));
    _clear->setToolTip(_options.clearToolTip);
    _clear->setAutoRaise(true);
    // The field starts empty, so there is nothing to clear yet; the text handler below shows the
    // button later.
    _clear->setVisible(false);
    searchRow->addWidget(_clear);
    _column->addLayout(searchRow);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _listBody = new QWidget(scroll);
    _listColumn = new QVBoxLayout(_listBody);
    _listColumn->setContentsMargins(0, 0, 0, 0);
    _listColumn->setSpacing(0);
    scroll->setWidget(_listBody);
    _column->addWidget(scroll, 1);

    // Trimming happens before the signal, so typing a space after "ann" reports "ann" a second
    // time. A field holding only spaces counts as empty: the button stays hidden and an empty text
    // is reported.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString trimmed = text.trimmed();
        _clear->setVisible(!trimmed.isEmpty());
        emit searchChanged(trimmed);
    });
    connect(_clear, &QToolButton::clicked, _search, &QLineEdit::clear);
}

// Only the ticks of the listed rows are redrawn; the rows are not rebuilt and onSelectionChanged
// is not called, so the owner can call this from within that callback without a loop.
void CheckListSelector::setSelectedIds(const QStringList &ids)
{
    _options.selectedIds = ids;
    refreshTicks();
}

// Widgets stack in the order they are added: with search row and list the index is 1, with one
// extra widget it is 2, just after that widget.
void CheckListSelector::addBelowSearch(QWidget *widget)
{
    // Before the list, which is always last.
    _column->insertWidget(_column->count() - 1, widget);
}

// Blocking the field's signals also keeps the text handler from running, so the clear button has
// to be hidden by hand here.
void CheckListSelector::clearSearchQuietly()
{
    const QSignalBlocker quiet(_search);
    _search->clear();
    _clear->setVisible(false);
}

// Deleting a widget takes its item out of the layout, so the loop at the end finds what no widget
// stands for, the stretches. takeAt() hands over ownership, hence the delete. The pointers are
// nulled because the accessors return them and the next call deletes them again.
void CheckListSelector::clearList()
{
    for (const auto &row : std::as_const(_rows))
        delete row.second;
    _rows.clear();
    delete _placeholder;
    _placeholder = nullptr;
    delete _spinner;
    _spinner = nullptr;
    while (QLayoutItem *item = _listColumn->takeAt(0))
        delete item;
}

void CheckListSelector::showLoading()
{
    clearList();
    _spinner = new Spinner(_listBody);
    _listColumn->addStretch(1);
    _listColumn->addWidget(_spinner, 0, Qt::AlignCenter);
    _listColumn->addStretch(1);
}

// The text is shown as plain text, so markup in it appears literally. A given colour loses its
// alpha, since QColor::name() yields #RRGGBB.
void CheckListSelector::showMessage(const QString &text, const std::optional<QColor> &color)
{
    clearList();
    auto *label = new QLabel(_listBody);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    if (color)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color->name()));
    _placeholder = label;
    _listColumn->addStretch(1);
    _listColumn->addWidget(label);
    _listColumn->addStretch(1);
}

// The order given is the order shown and the order listedIds() returns. An empty list leaves a
// blank area, not a message.
void CheckListSelector::showRows(const QList<Row> &rows)
{
    clearList();
    for (const Row &entry : rows) {
        auto *row = new QWidget(_listBody);
        row->setFixedHeight(_options.rowHeight);
        row->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(Spacing::small, 0, Spacing::small, 0);
        if (entry.fill)
            entry.fill(row, line);
        if (entry.checkable) {
            auto *box = new QCheckBox(row);
            box->setChecked(_options.selectedIds.contains(entry.id));
            // clicked fires for user clicks but not for setChecked(), so redrawing the ticks
            // cannot start another toggle.
            connect(box, &QCheckBox::clicked, this, [this, id = entry.id] { toggle(id); });
            // The fill callback has already run, so a leading tick must be inserted at index 0 to
            // come before the row's content.
            if (_options.tickPlace == TickPlace::start)
                line->insertWidget(0, box);
            else
                line->addWidget(box);
            // Rows without a tick get no filter, which is what makes them ignore clicks.
            row->installEventFilter(this);
        }
        _listColumn->addWidget(row);
        _rows.append({ entry.id, row });
    }
    _listColumn->addStretch(1);
}

// Loading wins over an error, so a retry after a failure shows the spinner. When something is
// already held, neither replaces it and the caller goes on to show its rows.
bool CheckListSelector::showLoadingOrError(bool nothingHeld, bool loading, const std::optional<QString> &error)
{
    if (!nothingHeld)
        return false;
    if (loading) {
        showLoading();
        return true;
    }
    if (error) {
        showMessage(*error, appTheme(this).colorScheme.error);
        return true;
    }
    return false;
}

QStringList CheckListSelector::listedIds() const
{
    QStringList ids;
    for (const auto &row : _rows)
        ids << row.first;
    return ids;
}

// Searches in row order, so the first row wins if an id is listed twice.
QWidget *CheckListSelector::rowFor(const QString &id) const
{
    for (const auto &row : _rows) {
        if (row.first == id)
            return row.second;
    }
    return nullptr;
}

QCheckBox *CheckListSelector::checkBoxFor(const QString &id) const
{
    QWidget *row = rowFor(id);
    return row ? row->findChild<QCheckBox *>() : nullptr;
}

// Works on a copy of the stored ids: with [a, b], toggling b reports [a] and toggling c reports
// [a, b, c]. Ids that are selected but not listed, such as those filtered out by a search, stay in
// the list.
void CheckListSelector::toggle(const QString &id)
{
    QStringList next = _options.selectedIds;
    if (next.contains(id))
        next.removeAll(id);
    else
        next.append(id);
    if (_options.onSelectionChanged)
        _options.onSelectionChanged(next);
    // The tick follows the owner's list, not the click.
    refreshTicks();
}

void CheckListSelector::refreshTicks()
{
    for (const auto &row : _rows) {
        // Rows that cannot be toggled have no tick of their own to update, so a missing box is
        // skipped.
        if (QCheckBox *box = row.second->findChild<QCheckBox *>()) {
            const QSignalBlocker quiet(box);
            box->setChecked(_options.selectedIds.contains(row.first));
        }
    }
}

// Makes the whole row act as its tick. Only a left release inside the row counts, so dragging off
// it before letting go cancels the click. A click on the box is delivered to the box, not the row,
// and toggles through its own signal.
bool CheckListSelector::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *row = qobject_cast<QWidget *>(watched);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (row && mouse->button() == Qt::LeftButton && row->rect().contains(mouse->position().toPoint())) {
            for (const auto &entry : std::as_const(_rows)) {
                if (entry.second == row) {
                    toggle(entry.first);
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

#include "moc_check_list_selector.cpp"
