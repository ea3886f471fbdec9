/*
 * Paints grouped permission switches in a single widget and keeps the set of selected codes. The
 * constructor flattens the catalogue into _rows, each heading followed by its entries, and no row
 * is added or removed later. ensureLayout() turns _rows into _placed, index for index, for one
 * width; painting, hit testing and scrolling to the focused row call it before they read _placed.
 * Mouse and keyboard both end in toggleRow(), which stores the new set and then reports it whole.
 * Without assignable entries a label takes the place of the rows.
 */
#include "presentation/widgets/tags/permission_toggle_list.h"

#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QMouseEvent>
#include <QScrollArea>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr qreal kToggleHeadingSpacing = 110; // percent
constexpr int kToggleListMinWidth = 160;
constexpr int kToggleListHintWidth = 360;
constexpr qsizetype kToggleListKnownWidths = 64;

// Shared by measuring and drawing. If the two differed, wrapped text could outgrow the height
// reserved for it.
constexpr int textFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

// One line when the text fits, else as many as wrapping takes.
int textHeight(const QFontMetrics &metrics, int width, const QString &text, int &advance)
{
    // `advance` is the row's own cache, passed by reference: -1 means not measured yet. Later
    // widths then cost one comparison for text that fits on a line.
    if (advance < 0)
        advance = metrics.horizontalAdvance(text);
    if (advance <= width)
        return metrics.height();
    // At least 1 wide, as the text column can come out at zero or less beside a wide switch. The
    // bound of 1 << 20, that is 1048576, leaves the wrapped lines all the height they need.
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), textFlags, text).height();
}
} // namespace

QString PermissionToggleList::groupHeading(const QString &group)
{
    static const QHash<QString, QString> names { { QStringLiteral("chats"), QStringLiteral("Чаты") },
        { QStringLiteral("space"), QStringLiteral("Пространство") },
        { QStringLiteral("voice"), QStringLiteral("Голосовые каналы") },
        { QStringLiteral("messages"), QStringLiteral("Сообщения") },
        { QStringLiteral("members"), QStringLiteral("Участники") },
        { QStringLiteral("invites"), QStringLiteral("Приглашения") },
        { QStringLiteral("tags"), QStringLiteral("Теги") }, { QStringLiteral("calls"), QStringLiteral("Звонки") },
        { QStringLiteral("soundboard"), QStringLiteral("Звуки") },
        { QStringLiteral("integrations"), QStringLiteral("Интеграции") } };
    // " Chats " is looked up as "chats" and gives "ЧАТЫ"; an unknown "Billing" falls back to its
    // own text and gives "BILLING".
    return names.value(group.trimmed().toLower(), group).toUpper();
}

PermissionToggleList::PermissionToggleList(
    QList<SpacePermissionItem> items, QSet<QString> selected, ChangeAction onChange, bool readOnly, QWidget *parent)
    : QWidget(parent)
    , _selected(std::move(selected))
    , _onChange(std::move(onChange))
    , _readOnly(readOnly)
{
    setObjectName(QStringLiteral("permissionToggleList"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    repaintOnThemeChange(this);

    // Groups in code-unit order of their text, entries in catalogue order.
    QMap<QString, QList<SpacePermissionItem>> groups;
    for (const SpacePermissionItem &item : std::as_const(items)) {
        if (item.assignableToTag)
            groups[item.group].append(item);
    }
    // A set _empty is what the size methods and paintEvent() test to leave the work to the label's
    // layout. The early return also leaves the widget without focus policy and mouse tracking.
    if (groups.isEmpty()) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        _empty = new QLabel(this);
        _empty->setTextFormat(Qt::PlainText);
        _empty->setText(QStringLiteral("Нет доступных прав"));
        _empty->setWordWrap(true);
        _empty->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
        _empty->setAlignment(Qt::AlignCenter);
        column->addWidget(_empty);
        return;
    }
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        // Headings have an empty code, so lookups by code check `heading` first; otherwise an
        // empty code would match one.
        _rows.append(Row { true, QString(), groupHeading(group.key()), QString(), false });
        for (const SpacePermissionItem &item : group.value())
            _rows.append(Row { false, item.code, item.label, item.description, item.granted });
    }
    if (!_readOnly) {
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
    }
}

QStringList PermissionToggleList::listedCodes() const
{
    QStringList codes;
    for (const Row &row : _rows) {
        if (!row.heading)
            codes << row.code;
    }
    return codes;
}

QStringList PermissionToggleList::headings() const
{
    QStringList texts;
    for (const Row &row : _rows) {
        if (row.heading)
            texts << row.title;
    }
    return texts;
}

bool PermissionToggleList::isOn(const QString &code) const
{
    for (const Row &row : _rows) {
        // A code that is granted but not selected is on in a read-only list and off in an editable
        // one. paintEvent() applies the same rule, and the two must stay alike.
        if (!row.heading && row.code == code)
            return _selected.contains(code) || (_readOnly && row.granted);
    }
    return false;
}

QRect PermissionToggleList::switchRect(const QString &code) const
{
    for (int i = 0; i < _rows.size(); ++i) {
        if (!_rows.at(i).heading && _rows.at(i).code == code)
            return switchRectOf(i);
    }
    return {};
}

QStringList PermissionToggleList::textsOf(const QString &code) const
{
    for (const Row &row : _rows) {
        if (!row.heading && row.code == code)
            return row.description.isEmpty() ? QStringList { row.title } : QStringList { row.title, row.description };
    }
    return {};
}

QFont PermissionToggleList::titleFont() const
{
    return appTheme(this).textTheme.bodyMedium.font();
}

QFont PermissionToggleList::descriptionFont() const
{
    return appTheme(this).textTheme.bodySmall.font();
}

QFont PermissionToggleList::headingFont() const
{
    QFont font = appTheme(this).textTheme.labelSmall.font();
    font.setBold(true);
    font.setLetterSpacing(QFont::PercentageSpacing, kToggleHeadingSpacing);
    return font;
}

void PermissionToggleList::ensureLayout(int width) const
{
    // Narrower widths are laid out as 160, so the switches then sit at the edge of that width and
    // not at the widget's own.
    width = std::max(width, kToggleListMinWidth);
    // The -1 set at the start and by changeEvent() can't equal a width of 160 or more, so it
    // forces a new layout.
    if (width == _laidOutWidth)
        return;
    _laidOutWidth = width;
    _placed.clear();
    _placed.reserve(_rows.size());
    const QFontMetrics title(titleFont());
    const QFontMetrics description(descriptionFont());
    const QFontMetrics heading(headingFont());
    const QSize toggle = AppSwitch::switchSize();
    // paintEvent() computes the same text width again; both must change together, or text would
    // wrap differently from how it was measured.
    const int textWidth = width - toggle.width() - Spacing::small;
    int y = 0;
    for (const Row &row : _rows) {
        Placed placed;
        if (row.heading) {
            y += Spacing::small;
            placed.top = y;
            placed.height = heading.height();
        } else {
            placed.top = y;
            placed.titleHeight = textHeight(title, textWidth, row.title, row.titleAdvance);
            if (!row.description.isEmpty())
                placed.descriptionHeight = textHeight(description, textWidth, row.description, row.descriptionAdvance);
            // The taller of text and switch decides, plus a hairline above and below: texts of 18
            // and 32 beside a switch of 24 give 50 and two hairlines.
            placed.height
                = std::max(placed.titleHeight + placed.descriptionHeight, toggle.height()) + 2 * Spacing::hairline;
        }
        _placed.append(placed);
        y += placed.height + Spacing::tiny;
    }
    // Takes back the gap added after the last row, so the list ends at that row's lower edge.
    _totalHeight = _placed.isEmpty() ? 0 : y - Spacing::tiny;
    // A window dragged wider and narrower asks for many widths: keep the recent ones.
    if (_heightByWidth.size() >= kToggleListKnownWidths)
        _heightByWidth.clear();
    // Once 64 widths are stored the map is emptied, and it fills again starting with this one.
    _heightByWidth.insert(width, _totalHeight);
}

int PermissionToggleList::heightForWidth(int width) const
{
    if (_empty)
        return QWidget::heightForWidth(width);
    // The key is clamped as in ensureLayout(). A hit returns without laying out, so _placed may
    // still belong to another width; that is why its readers ask for width() first.
    const auto known = _heightByWidth.constFind(std::max(width, kToggleListMinWidth));
    if (known != _heightByWidth.cend())
        return *known;
    ensureLayout(width);
    return _totalHeight;
}

QSize PermissionToggleList::sizeHint() const
{
    if (_empty)
        return QWidget::sizeHint();
    // Before the widget has a width, the height is worked out for 360. The hinted width stays 360
    // even when the height is for the current width.
    return QSize(kToggleListHintWidth, heightForWidth(width() > 0 ? width() : kToggleListHintWidth));
}

QSize PermissionToggleList::minimumSizeHint() const
{
    if (_empty)
        return QWidget::minimumSizeHint();
    return QSize(kToggleListMinWidth, 0);
}

QRect PermissionToggleList::switchRectOf(int row) const
{
    ensureLayout(width());
    if (row < 0 || row >= _rows.size() || _rows.at(row).heading)
        return {};
    const Placed &placed = _placed.at(row);
    const QSize toggle = AppSwitch::switchSize();
    // Right-aligned and centred in the row: a row at 100, 50 high, with a switch of 24 puts the
    // switch's top at 100 + 26 / 2 = 113.
    return QRect(QPoint(_laidOutWidth - toggle.width(), placed.top + (placed.height - toggle.height()) / 2), toggle);
}

int PermissionToggleList::rowAt(const QPoint &pos) const
{
    ensureLayout(width());
    // Rows are in order of their tops.
    const auto after = std::upper_bound(
        _placed.cbegin(), _placed.cend(), pos.y(), [](int y, const Placed &placed) { return y < placed.top; });
    // The search finds the first row starting below the point, and the row before it is the
    // candidate. With tops 8, 30 and 70, y = 50 stops at index 2 and so means row 1; y = 5 lies
    // above the first heading and gives -1.
    if (after == _placed.cbegin())
        return -1;
    const int row = int(std::distance(_placed.cbegin(), after)) - 1;
    const Placed &placed = _placed.at(row);
    // The gap between two rows belongs to neither: if row 1 runs from 30 for 36 pixels, y = 67
    // gives -1.
    return pos.y() < placed.top + placed.height && !_rows.at(row).heading ? row : -1;
}

void PermissionToggleList::paintEvent(QPaintEvent *event)
{
    if (_empty)
        return;
    ensureLayout(width());
    const AppThemeData &theme = appTheme(this);
    const QColor textColor = theme.textTheme.bodyMedium.color.value_or(
        theme.textTheme.bodyLarge.color.value_or(theme.colorScheme.onSurface));
    const QColor secondary = theme.appColors.textSecondary;
    const QFont title = titleFont();
    const QFont description = descriptionFont();
    const QFont heading = headingFont();
    const int textWidth = _laidOutWidth - AppSwitch::switchSize().width() - Spacing::small;
    const QRect exposed = event->rect();

    QPainter p(this);
    // Skips to the first row whose lower edge is beneath the top of the exposed area; the loop
    // ends at the first row starting past its bottom. Both rely on rows being in order and not
    // overlapping.
    const auto first = std::upper_bound(_placed.cbegin(), _placed.cend(), exposed.top(),
        [](int y, const Placed &placed) { return y < placed.top + placed.height; });
    for (auto it = first; it != _placed.cend() && it->top <= exposed.bottom(); ++it) {
        const int i = int(std::distance(_placed.cbegin(), it));
        const Row &row = _rows.at(i);
        if (row.heading) {
            p.setFont(heading);
            // The label style's own colour is for filled badges; headings sit on the surface.
            p.setPen(textColor);
            p.drawText(QRect(0, it->top, _laidOutWidth, it->height), Qt::AlignLeft | Qt::AlignVCenter, row.title);
            continue;
        }
        const int texts = it->titleHeight + it->descriptionHeight;
        // Centres the texts when the switch is the taller part; otherwise they start one hairline
        // below the row's top.
        int y = it->top + std::max(Spacing::hairline, (it->height - texts) / 2);
        p.setFont(title);
        p.setPen(textColor);
        p.drawText(QRect(0, y, textWidth, it->titleHeight), textFlags, row.title);
        if (!row.description.isEmpty()) {
            y += it->titleHeight;
            p.setFont(description);
            p.setPen(secondary);
            p.drawText(QRect(0, y, textWidth, it->descriptionHeight), textFlags, row.description);
        }
        const bool on = _selected.contains(row.code) || (_readOnly && row.granted);
        AppSwitch::Halo halo = AppSwitch::Halo::none;
        // Focus wins over hover, and its halo shows just while the widget has the keyboard focus.
        if (i == _focusRow && hasFocus())
            halo = AppSwitch::Halo::focus;
        else if (i == _hoverRow)
            halo = AppSwitch::Halo::hover;
        // switchRectOf() calls ensureLayout() again, which returns at once for the same width. A
        // new layout here would clear _placed and invalidate `it`.
        AppSwitch::paintSwitch(p, QRectF(switchRectOf(i)), on, !_readOnly, halo, theme);
    }
}

void PermissionToggleList::toggleRow(int row)
{
    if (_readOnly || row < 0 || row >= _rows.size() || _rows.at(row).heading)
        return;
    const QString code = _rows.at(row).code;
    // Starts from the whole selection, so selected codes that have no row here still reach the
    // callback unchanged.
    QSet<QString> next = _selected;
    if (next.contains(code))
        next.remove(code);
    else
        next.insert(code);
    _selected = next;
    // A click also moves the keyboard position, so the arrow keys go on from the row last toggled.
    _focusRow = row;
    update(QRect(0, _placed.at(row).top, width(), _placed.at(row).height));
    // Comes last, so a callback that asks isOn() already gets the new state.
    if (_onChange)
        _onChange(next);
}

void PermissionToggleList::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    // The switch answers, as a switch widget would; the rest of the row does not.
    if (event->button() == Qt::LeftButton && row >= 0 && switchRectOf(row).contains(pos))
        toggleRow(row);
    QWidget::mouseReleaseEvent(event);
}

void PermissionToggleList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    int row = rowAt(pos);
    if (row >= 0 && !switchRectOf(row).contains(pos))
        row = -1;
    // Acts on a change alone, so moving within one switch causes no repaint.
    if (row != _hoverRow) {
        _hoverRow = row;
        setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void PermissionToggleList::leaveEvent(QEvent *event)
{
    if (_hoverRow >= 0) {
        _hoverRow = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

void PermissionToggleList::moveFocusRow(int step)
{
    // With no row focused yet, Up starts one past the end: with 5 rows it steps from 5 to 4. Down
    // starts at -1, passes the heading at 0 and lands on 1.
    int row = _focusRow < 0 && step < 0 ? int(_rows.size()) : _focusRow;
    do
        row += step;
    while (row >= 0 && row < _rows.size() && _rows.at(row).heading);
    // Running off either end keeps the old focus: Up from row 1 passes heading 0, reaches -1 and
    // changes nothing.
    if (row < 0 || row >= _rows.size())
        return;
    _focusRow = row;
    update();
    // The focused row scrolls into view in the scroll area that holds the list.
    ensureLayout(width());
    const Placed &placed = _placed.at(row);
    for (QWidget *holder = parentWidget(); holder; holder = holder->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(holder);
        // mapTo() below needs an ancestor of the list, so an area counts only if its content
        // widget holds the list.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this))
            continue;
        const QPoint centre = mapTo(area->widget(), QPoint(width() / 2, placed.top + placed.height / 2));
        // The margin is half the row plus a small gap around its centre, which brings the whole
        // row into view and not just its middle.
        area->ensureVisible(centre.x(), centre.y(), 0, placed.height / 2 + Spacing::small);
        break;
    }
}

void PermissionToggleList::keyPressEvent(QKeyEvent *event)
{
    if (_readOnly || _rows.isEmpty())
        return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Down:
        moveFocusRow(1);
        return;
    case Qt::Key_Up:
        moveFocusRow(-1);
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without a focused row the first press both picks the first switch and toggles it.
        if (_focusRow < 0)
            moveFocusRow(1);
        toggleRow(_focusRow);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PermissionToggleList::changeEvent(QEvent *event)
{
    // Text sizes follow the theme and the font: measure again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::PaletteChange) {
        // Placement, heights by width and the rows' advances all come from the old fonts, so they
        // are dropped together; one left behind would mix two text sizes.
        _laidOutWidth = -1;
        _heightByWidth.clear();
        for (const Row &row : std::as_const(_rows)) {
            row.titleAdvance = -1;
            row.descriptionAdvance = -1;
        }
        // Tells the parent layout to ask for the height again, since the cached answers are gone.
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

#include "moc_permission_toggle_list.cpp"
