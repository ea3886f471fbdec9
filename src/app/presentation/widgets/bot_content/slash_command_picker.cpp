/*
 * Shows a list of slash commands that scrolls, paints its own rows and builds widgets only for
 * those near the view. setState is the way in: it rebuilds for the new state, starts a fade when
 * the selection moves within the same commands, then sizes the list and scrolls the selection into
 * sight. rebuild chooses between a status line and rows, setListHeight fits the frame and scroll
 * bar, and placeRows creates, moves and drops row widgets. These steps share _listHeight, _offset
 * and _fadeT, so the height must be set before rows are placed. Hover and clicks leave through the
 * two constructor callbacks.
 */
#include "presentation/widgets/bot_content/slash_command_picker.h"

#include "core/time/clock.h"
#include "core/utils/display_text.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace slash_picker {

// The limit itself counts as wide: a window exactly kNarrowWindowBelow across gets the wide
// height.
int rowHeightForWidth(int windowWidth)
{
    return windowWidth >= kNarrowWindowBelow ? kWideRowHeight : kNarrowRowHeight;
}

// Moves the offset by the least that brings the selected row into view, and leaves it alone if the
// row already fits. A row whose bottom lies 10 px below the view gives current + 10; one above the
// view becomes the top line.
int scrollTarget(int current, int selectedIndex, int commandCount, int windowWidth, int maxOffset)
{
    if (commandCount <= 0)
        return current;
    const int rowHeight = rowHeightForWidth(windowWidth);
    // Must follow the same threshold as the header built in rebuild, or targets are off by the
    // header's height.
    const int headerOffset = commandCount >= kHeaderFrom ? kHeaderHeight : 0;
    const int top = headerOffset + selectedIndex * rowHeight;
    int target = current;
    if (top < current)
        target = top;
    else if (top + rowHeight > current + kMaxHeight)
        target = top + rowHeight - kMaxHeight;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    return std::clamp(target, 0, std::max(0, maxOffset));
}

// Counts the leading characters to draw bold, ignoring case. For "/poll" and the query "po",
// "/poll" starts with "/po", so the result is min(2 + 1, 5) = 3. An empty query or a match
// elsewhere than at the start gives 0.
int highlightedPrefix(const QString &trigger, const QString &query)
{
    if (query.isEmpty())
        return 0;
    const QString lowered = query.toLower();
    if (!trigger.toLower().startsWith(QLatin1Char('/') + lowered))
        return 0;
    // Lower-casing can change a string's length, so the count is capped at the trigger's own.
    return std::min(static_cast<int>(query.size()) + 1, static_cast<int>(trigger.size()));
}

// Uses the same displayText form as the painted row, so what is read aloud matches what is seen.
QString accessibleLabel(const SlashCommand &command)
{
    return displayText(command.trigger()) + QStringLiteral(", ") + displayText(command.description())
        + QStringLiteral(", ")
        + (command.isBuiltin() ? QStringLiteral("встроенная команда") : QStringLiteral("команда бота"));
}

} // namespace slash_picker

namespace {

using namespace slash_picker;

constexpr int kStatusHeight = 40;
constexpr qint64 kFrameMs = 16;
constexpr int kSpinnerPx = 14;
constexpr int kIconPx = 18;
// Wider than the icon, which is centred in it with (24 - 18) / 2 = 3 px on each side.
constexpr int kIconColumn = 24;
// Includes the padding on both sides, so a hint gets at most 220 - 12 = 208 px before it fades.
constexpr int kHintChipMax = 220;
constexpr int kHintChipPadding = 6;
// Rows built beyond the visible ones on each side, so a step of the selection
// or a little wheel finds its row ready.
constexpr int kSpareRows = 4;

// Keeps the base font's family unless `mono` is set; the style hint then lets Qt pick another
// fixed-width font if "monospace" is not found.
QFont pickerFont(const QFont &base, int pixelSize, QFont::Weight weight, bool mono = false)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    if (mono) {
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
    }
    return font;
}

// Draws `text` in one line, fading its last characters out when it is too long.
void drawFadingText(QPainter &painter, const QRect &box, const QString &text, const QColor &color)
{
    const int wanted = painter.fontMetrics().horizontalAdvance(text);
    if (wanted <= box.width()) {
        painter.setPen(color);
        painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        return;
    }
    QLinearGradient fade(box.topLeft(), box.topRight());
    fade.setColorAt(0.0, color);
    // Full colour lasts until 24 px before the right edge: in a 208 px box the stop is 1 - 24 /
    // 208, about 0.88. The guards avoid a division by zero and keep the stop from going negative
    // in boxes under 24 px.
    fade.setColorAt(std::max(0.0, 1.0 - 24.0 / std::max(1, box.width())), color);
    // The same colour at zero alpha, so only the opacity changes along the fade.
    fade.setColorAt(1.0, QColor(color.red(), color.green(), color.blue(), 0));
    painter.setPen(QPen(QBrush(fade), 1));
    // The clip is undone by restore, but the pen was set before save and stays, so a caller must
    // set its own pen before drawing more text.
    painter.save();
    painter.setClipRect(box);
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    painter.restore();
}

// A hint of nothing but spaces counts as none, so it gets neither a chip nor extra height.
bool commandHasHint(const SlashCommand &command)
{
    return command.usageHint() && !command.usageHint()->trimmed().isEmpty();
}

// A row's height: the narrow layout grows the selected row by its hint line.
int rowHeightFor(const SlashCommand &command, bool narrow, qreal emphasis)
{
    // The wide layout shows the hint as a chip within the row, so its height never depends on the
    // selection.
    if (!narrow)
        return kWideRowHeight;
    if (!commandHasHint(command))
        return kNarrowRowHeight;
    // Emphasis 0 gives the plain height, 1 the full hint height and 0.5 half the difference,
    // rounded to whole pixels.
    return kNarrowRowHeight + qRound((kNarrowHintRowHeight - kNarrowRowHeight) * emphasis);
}

// One command, painted; the picker decides which is selected.
class SlashPickerRow : public QWidget
{
public:
    SlashPickerRow(SlashCommand command, QString query, bool selected, bool narrowWindow, std::function<void()> onEnter,
        std::function<void()> onClick, QWidget *parent)
        : QWidget(parent)
        , _command(std::move(command))
        , _trigger(displayText(_command.trigger()))
        , _description(displayText(_command.description()))
        , _hint(_command.usageHint() ? displayText(*_command.usageHint()) : QString())
        , _query(std::move(query))
        , _selected(selected)
        , _narrowWindow(narrowWindow)
        , _emphasis(selected ? 1 : 0)
        , _onEnter(std::move(onEnter))
        , _onClick(std::move(onClick))
    {
        // A click on the row must not take keyboard focus from where the user is typing.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(accessibleLabel(_command));
        setAccessibleDescription(_selected ? QStringLiteral("выбрано") : QString());
    }

    bool hasHint() const { return commandHasHint(_command); }
    // A wide window can still hold a narrow row, so either condition is enough.
    bool narrowAt(int width) const { return _narrowWindow || width < kNarrowRowBelow; }
    bool hovered() const { return _hovered; }
    // How selected the row looks, 0..1: the selection's background and, in
    // the narrow layout, the hint line's height come and go with it.
    qreal emphasis() const { return _emphasis; }
    // placeRows calls this for every built row on each scroll and animation step; the early return
    // spares unchanged rows a repaint.
    void setEmphasis(qreal emphasis)
    {
        if (emphasis == _emphasis)
            return;
        _emphasis = emphasis;
        update();
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QWidget::enterEvent(event);
        _hovered = true;
        update();
        // Called last, when the row's own hover state is settled, because the callback may lead to
        // a rebuild that replaces this row.
        if (_onEnter)
            _onEnter();
    }
    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        _hovered = false;
        update();
    }
    // Acts on release and only while the pointer is still inside, so dragging off the row before
    // letting go cancels the click.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onClick)
            _onClick();
    }
    // Paints backgrounds first, then the icon and the hint chip, and last the texts. The chip
    // comes before the trigger and description because it decides how much width they have left.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppThemeData &theme = appTheme(this);
        // A fully selected row shows no hover tint, so the two overlays overlap only while the
        // selection fades.
        if (_hovered && _emphasis < 1)
            painter.fillRect(rect(), theme.overlays.hoverOverlay);
        if (_emphasis > 0) {
            QColor selected = theme.overlays.selectedOverlay;
            // Scales the theme's own opacity: an overlay of alpha 0.2 at emphasis 0.5 is drawn at
            // 0.1.
            selected.setAlphaF(static_cast<float>(selected.alphaF() * _emphasis));
            painter.fillRect(rect(), selected);
        }

        const bool narrow = narrowAt(width());
        const int inset = narrow ? 16 : 12;
        // Depends on _selected, not on the emphasis: the hint text appears or goes at once while
        // the row's height still moves.
        const bool hintLine = narrow && _selected && hasHint();
        // Fixed at 40 with a hint line, so the icon and trigger stay still while the row grows
        // beneath them.
        const int firstLineHeight = hintLine ? 40 : height();
        const QRect firstLine(inset, 0, width() - 2 * inset, firstLineHeight);

        const QColor iconColor = _command.isBuiltin() ? QColor::fromRgba(kAccent) : theme.colorScheme.primary;
        const QString iconName
            = _command.isBuiltin() ? QStringLiteral("composer_bars_lightning") : QStringLiteral("composer_bars_code");
        // Rendered for the screen's pixel ratio and drawn into a box of logical pixels, which
        // keeps it sharp on scaled displays.
        const QPixmap icon = appIconPixmap(iconName, kIconPx, iconColor, devicePixelRatioF());
        painter.drawPixmap(firstLine.left() + (kIconColumn - kIconPx) / 2,
            firstLine.top() + (firstLineHeight - kIconPx) / 2, kIconPx, kIconPx, icon);

        int x = firstLine.left() + kIconColumn + 8;
        // QRect::right is the last pixel inside the box: a 400 px wide row with inset 12 gives 12
        // + 376 - 1 = 387.
        int right = firstLine.right();
        const QColor textColor = theme.colorScheme.onSurface;
        const QColor secondary = appColors(this).textSecondary;

        // The wide layout's hint chip takes the row's right end.
        if (hasHint() && !narrow) {
            painter.setFont(pickerFont(font(), 12, QFont::Normal, true));
            const int textWidth = painter.fontMetrics().horizontalAdvance(_hint);
            const int chipWidth = std::min(kHintChipMax, textWidth + 2 * kHintChipPadding);
            // The + 1 makes the chip end exactly on `right`. With right = 387 and a 100 px hint,
            // chipWidth is 112 and the chip covers 276 to 387; the texts then stop at 268.
            const QRect chip(right - chipWidth + 1, firstLine.center().y() - 10, chipWidth, 20);
            QPainterPath path;
            path.addRoundedRect(chip, 4, 4);
            painter.fillPath(path, theme.overlays.hoverOverlay);
            drawFadingText(painter, chip.adjusted(kHintChipPadding, 0, -kHintChipPadding, 0), _hint, secondary);
            right = chip.left() - 8;
        }

        // The trigger, with the typed part bold in the accent colour.
        const QString &trigger = _trigger;
        const int prefix = highlightedPrefix(trigger, _query);
        const QFont triggerFont = pickerFont(font(), 14, QFont::Medium);
        const QFont boldFont = pickerFont(font(), 14, QFont::Bold);
        if (prefix > 0) {
            painter.setFont(boldFont);
            const QString head = trigger.left(prefix);
            painter.setPen(QColor::fromRgba(kAccent));
            painter.drawText(QRect(x, firstLine.top(), std::max(0, right - x), firstLineHeight),
                Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, head);
            // Measured while the bold font is still set; after the switch below, the tail would
            // start at the wrong place.
            x += painter.fontMetrics().horizontalAdvance(head);
        }
        painter.setFont(triggerFont);
        const QString tail = trigger.mid(prefix);
        // The trigger takes its width before the description, which gets only what is left over.
        const QString shownTail = painter.fontMetrics().elidedText(tail, Qt::ElideRight, std::max(0, right - x));
        painter.setPen(textColor);
        painter.drawText(QRect(x, firstLine.top(), std::max(0, right - x), firstLineHeight),
            Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownTail);
        x += painter.fontMetrics().horizontalAdvance(shownTail);

        // More than 8 px must remain, since the gap uses 8 of them and the rest becomes the text's
        // width.
        if (!_description.isEmpty() && right - x > 8) {
            x += 8;
            painter.setFont(pickerFont(font(), 12, QFont::Normal));
            painter.setPen(secondary);
            painter.drawText(QRect(x, firstLine.top(), right - x, firstLineHeight),
                Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                painter.fontMetrics().elidedText(_description, Qt::ElideRight, right - x));
        }

        if (hintLine) {
            painter.setFont(pickerFont(font(), 11, QFont::Normal, true));
            // The hint starts under the trigger, past the icon column.
            const int left = firstLine.left() + kIconColumn + 8;
            drawFadingText(painter, QRect(left, 34, firstLine.right() - left, 20), _hint, secondary);
        }
    }

private:
    SlashCommand _command;
    // What is drawn: the server's texts without bidirectional controls.
    QString _trigger;
    QString _description;
    QString _hint;
    QString _query;
    // Fixed for the row's lifetime: setState replaces the rows, so a new selection comes with new
    // widgets.
    bool _selected = false;
    bool _narrowWindow = false;
    qreal _emphasis = 0;
    bool _hovered = false;
    std::function<void()> _onEnter;
    std::function<void()> _onClick;
};

} // namespace

// The final rebuild uses the body, viewport, bar and timer, so all of them must be created before
// it.
SlashCommandPicker::SlashCommandPicker(std::function<void(const SlashCommand &command)> onSelect,
    std::function<void(int row)> onHighlight, QWidget *parent)
    : QFrame(parent)
    , _onSelect(std::move(onSelect))
    , _onHighlight(std::move(onHighlight))
{
    setObjectName(QStringLiteral("slash-command-picker"));
    setFocusPolicy(Qt::NoFocus);
    // If the picker is shown as a window of its own, the active window stays active.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMaximumHeight(kMaxHeight);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);

    _body = new QWidget(this);
    _body->setFocusPolicy(Qt::NoFocus);
    auto *line = new QHBoxLayout(_body);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    _viewport = new QWidget(_body);
    _viewport->setFocusPolicy(Qt::NoFocus);
    _viewport->installEventFilter(this);
    line->addWidget(_viewport, 1);
    _bar = new QScrollBar(Qt::Vertical, _body);
    _bar->setFocusPolicy(Qt::NoFocus);
    _bar->hide();
    line->addWidget(_bar);
    _layout->addWidget(_body);
    // Handles scrolling by the user. Code that stores _offset before calling setValue comes back
    // with an equal value and stops here, so the rows are not placed twice.
    connect(_bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (value == _offset)
            return;
        _offset = value;
        placeRows();
    });
    _fade = new Timer(this);
    _fade->setInterval(kFrameMs);
    // Each tick recomputes the progress from the clock, so late or missed ticks do not lengthen
    // the fade.
    connect(_fade, &Timer::timeout, this, [this] { applyEmphasis(); });
    rebuild();
}

bool SlashCommandPicker::isNarrow() const
{
    return window()->width() < kNarrowWindowBelow || width() < kNarrowRowBelow;
}

// Judges scrolling by _listHeight, so that must be current before the width is used. The result is
// at least 1.
int SlashCommandPicker::listWidth() const
{
    const bool scrolls = _listHeight > kMaxHeight;
    return std::max(1, width() - (scrolls ? _bar->sizeHint().width() : 0));
}

// Returns null for a row that is not built, which includes existing commands scrolled far out of
// view.
QWidget *SlashCommandPicker::row(int index) const
{
    const auto it = _built.find(index);
    return it == _built.end() ? nullptr : it->second;
}

// The old selection, count and commands must be read before the move replaces them. Scrolling
// comes last because it needs the height that applyEmphasis has set.
void SlashCommandPicker::setState(SlashCommandPickerState state)
{
    const int previousSelected = _state.selectedIndex;
    const int previousCount = static_cast<int>(_state.commands.size());
    const bool sameRows = _rowCount > 0 && state.commands == _state.commands;
    _state = std::move(state);
    rebuild();
    // The selection moves within the same rows over 120 ms; the timer runs only meanwhile.
    if (sameRows && _rowCount > 0 && previousSelected != _state.selectedIndex) {
        // Going from row 2 to row 3 records 2 as the row to fade out while 3 fades in.
        _fadeFrom = previousSelected;
        _fadeStartMs = Clock::of(this).elapsedMs();
        _fade->start();
    } else if (!sameRows) {
        // New rows show at rest.
        _fade->stop();
        _fadeFrom = -1;
    }
    applyEmphasis();
    keepSelectionVisible(previousSelected, previousCount);
}

bool SlashCommandPicker::isAnimating() const
{
    return _fade->isActive();
}

// With t = 0.25 during a fade, the row being left has 0.75, the selected one 0.25 and the others
// 0. Without a fade, t is 1 and only the selected row stands out.
qreal SlashCommandPicker::emphasisAt(int index, qreal t) const
{
    if (index == _fadeFrom && _fade->isActive() && index != _state.selectedIndex)
        return 1 - t;
    return index == _state.selectedIndex ? t : 0;
}

qreal SlashCommandPicker::rowEmphasis(int index) const
{
    if (index < 0 || index >= _rowCount)
        return 0;
    return emphasisAt(index, _fadeT);
}

// The index must be a valid command index; callers check it first.
int SlashCommandPicker::rowHeightAt(int index, qreal t) const
{
    return rowHeightFor(_state.commands.at(index), _builtNarrow, emphasisAt(index, t));
}

// Every row has the nominal height but the selected one and the one the
// selection leaves, which may carry a hint line: a top is a product and at
// most two corrections, whatever the number of rows.
int SlashCommandPicker::rowTop(int index) const
{
    const int nominal = _builtNarrow ? kNarrowRowHeight : kWideRowHeight;
    int top = kListMargin + (_header ? kHeaderHeight : 0) + index * nominal;
    const int selected = _state.selectedIndex;
    // Set to -1 when no other row is fading out, so the same row is not corrected for twice.
    const int leaving = _fade->isActive() && _fadeFrom != selected ? _fadeFrom : -1;
    for (const int special : { selected, leaving }) {
        // Only a taller row above `index` pushes it down: with row 2 selected, row 2 keeps its top
        // and row 3 moves.
        if (special >= 0 && special < index && special < _rowCount)
            top += rowHeightAt(special, _fadeT) - nominal;
    }
    return top;
}

// Advances the fade and then lays the list out again. It serves both as the timer's tick and as
// the last layout step after a rebuild.
void SlashCommandPicker::applyEmphasis()
{
    _fadeT = 1;
    if (_fade->isActive()) {
        // The cast to qreal comes before the division, which would otherwise drop the fraction.
        // For a 120 ms fade, 30 ms elapsed gives 0.25.
        _fadeT = std::clamp(qreal(Clock::of(this).elapsedMs() - _fadeStartMs) / kRowAnimationMs, qreal(0), qreal(1));
        // Stops the timer before the layout below, because emphasisAt and rowTop ask whether it is
        // running; this last pass then places the rows at rest.
        if (_fadeT >= 1) {
            _fade->stop();
            _fadeFrom = -1;
        }
    }
    if (_rowCount == 0)
        return;
    const int last = _rowCount - 1;
    const int height = rowTop(last) + rowHeightAt(last, _fadeT) + kListMargin;
    // The height changes only when hint lines grow or shrink, but the rows still need placing for
    // their new emphasis.
    if (height != _listHeight)
        setListHeight(height);
    placeRows();
}

// Fits the frame to the content up to kMaxHeight and lets the bar scroll the rest. With a cap of
// 300, content of 500 gives offsets from 0 to 200.
void SlashCommandPicker::setListHeight(int height)
{
    _listHeight = height;
    // Must come before maxOffset is computed, which reads the frame's new height.
    setFixedHeight(std::min(height, kMaxHeight));
    const int maxOffset = std::max(0, height - this->height());
    _bar->setVisible(maxOffset > 0);
    _bar->setRange(0, maxOffset);
    _bar->setPageStep(this->height());
    _bar->setSingleStep(kWideRowHeight);
    // A list that became shorter pulls the offset back, so it does not end in blank space.
    _offset = std::clamp(_offset, 0, maxOffset);
    _bar->setValue(_offset);
}

void SlashCommandPicker::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Crossing the narrow limit changes row heights and margins, so everything is rebuilt; any
    // other resize only moves the existing rows.
    if (isNarrow() != _builtNarrow) {
        rebuild();
        applyEmphasis();
    } else {
        placeRows();
    }
}

// Rows leave wheel events unhandled, so these reach the viewport; they are passed to the bar,
// whose valueChanged then moves the rows.
bool SlashCommandPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _viewport) {
        if (event->type() == QEvent::Wheel && _bar->isVisible()) {
            QCoreApplication::sendEvent(_bar, event);
            return true;
        }
        if (event->type() == QEvent::Resize)
            placeRows();
    }
    return QFrame::eventFilter(watched, event);
}

// Returns early when neither the selection nor the count changed, so a state update does not undo
// the user's own scrolling.
void SlashCommandPicker::keepSelectionVisible(int previousSelected, int previousCount)
{
    const int count = static_cast<int>(_state.commands.size());
    if (_rowCount == 0 || (previousSelected == _state.selectedIndex && previousCount == count))
        return;
    const int maxOffset = std::max(0, _listHeight - height());
    _offset = scrollTarget(_offset, _state.selectedIndex, count, window()->width(), maxOffset);
    _bar->setRange(0, maxOffset);
    _bar->setPageStep(height());
    _bar->setValue(_offset);
    // Needed here because _offset was stored before setValue, so the bar's handler returned
    // without placing anything.
    placeRows();
}

// The click callback holds its own copy of the command, so it reports the one this row shows even
// if _state has changed since.
QWidget *SlashCommandPicker::buildRow(int index)
{
    const SlashCommand command = _state.commands.at(index);
    const bool narrowWindow = window()->width() < kNarrowWindowBelow;
    auto *row = new SlashPickerRow(
        command, _state.query, index == _state.selectedIndex, narrowWindow,
        [this, index] {
            if (_onHighlight)
                _onHighlight(index);
        },
        [this, command] {
            if (_onSelect)
                _onSelect(command);
        },
        _viewport);
    // A child added to a parent that is already visible stays hidden until it is shown.
    row->show();
    return row;
}

// Keeps widgets only for the rows in view plus the spares, so their number does not grow with the
// list. Expects _listHeight, _offset and _fadeT to be up to date.
void SlashCommandPicker::placeRows()
{
    if (_rowCount == 0)
        return;
    const int width = listWidth();
    const int viewHeight = std::min(_listHeight, kMaxHeight);
    if (_header)
        _header->setGeometry(0, kListMargin - _offset, width, kHeaderHeight);
    // The rows in view: from the nominal height, then widened by the spares
    // (which also cover the one or two taller rows).
    const int nominal = _builtNarrow ? kNarrowRowHeight : kWideRowHeight;
    const int base = kListMargin + (_header ? kHeaderHeight : 0);
    // With 40 px rows, a base of 30 and an offset of 430, row (430 - 30) / 40 = 10 is at the top
    // and building starts at 6. The clamp covers both ends of the list.
    const int first = std::clamp((_offset - base) / nominal - kSpareRows, 0, _rowCount - 1);
    const int last = std::clamp((_offset + viewHeight - base) / nominal + kSpareRows, 0, _rowCount - 1);
    for (auto it = _built.begin(); it != _built.end();) {
        if (it->first < first || it->first > last) {
            // A click may be rebuilding the list from inside the row it hit.
            it->second->hide();
            it->second->deleteLater();
            // erase returns the next entry; advancing an erased iterator would be invalid.
            it = _built.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        // Indexing adds a null entry for a row not built yet, and the reference lets the new
        // widget be stored straight into it.
        QWidget *&row = _built[i];
        if (!row)
            row = buildRow(i);
        // The cast holds because buildRow is what fills these entries; another row type in _built
        // would break it.
        auto *painted = static_cast<SlashPickerRow *>(row);
        painted->setEmphasis(emphasisAt(i, _fadeT));
        // Tops are counted in the whole list, and subtracting _offset turns them into viewport
        // positions.
        row->setGeometry(0, rowTop(i) - _offset, width, rowHeightAt(i, _fadeT));
    }
}

// Discards all row, header and status widgets and builds them again from _state. Old widgets are
// hidden at once, since deleteLater keeps them alive until control returns to the event loop.
void SlashCommandPicker::rebuild()
{
    for (const auto &[index, old] : _built) {
        // A click may be rebuilding the list from inside the row it hit.
        old->hide();
        old->deleteLater();
    }
    _built.clear();
    // Stays 0 in the status view, which makes applyEmphasis, placeRows and keepSelectionVisible do
    // nothing.
    _rowCount = 0;
    if (_header) {
        _header->hide();
        _header->deleteLater();
        _header = nullptr;
    }
    _statusText.clear();
    if (_status) {
        _layout->removeWidget(_status);
        _status->hide();
        _status->deleteLater();
        _status = nullptr;
    }
    // Set before any height changes: fixing the height can trigger resizeEvent, which would start
    // another rebuild if this were still the old value.
    _builtNarrow = isNarrow();
    const AppThemeData &theme = appTheme(this);
    // The object name in the selector keeps the border and background off the child widgets.
    // Colours are read anew on each rebuild.
    setStyleSheet(QStringLiteral("#slash-command-picker { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(theme.colorScheme.surface.name(QColor::HexArgb),
                          theme.colorScheme.outlineVariant.name(QColor::HexArgb)));

    // An error text that is blank does not count as a failure.
    const bool failed = _state.error && !_state.error->trimmed().isEmpty();
    // Loading or a failure hides the list even when the state still carries commands.
    if (_state.loading || failed || _state.commands.isEmpty()) {
        _body->hide();
        _offset = 0;
        _listHeight = 0;
        // Loading first, then a failure, then an empty result.
        QString icon;
        if (_state.loading) {
            _statusText = QStringLiteral("Загружаем команды...");
        } else if (failed) {
            _statusText = QStringLiteral("Не удалось загрузить команды");
            icon = QStringLiteral("error");
        } else {
            _statusText = _state.query.trimmed().isEmpty() ? QStringLiteral("Нет доступных команд")
                                                           : QStringLiteral("Ничего не найдено");
            icon = QStringLiteral("search_off");
        }
        _status = new QWidget(this);
        _status->setFixedHeight(kStatusHeight);
        auto *line = new QHBoxLayout(_status);
        line->setContentsMargins(12, 0, 12, 0);
        line->setSpacing(8);
        if (_state.loading) {
            auto *spinner = new Spinner(_status);
            spinner->setDiameter(kSpinnerPx);
            line->addWidget(spinner);
        } else {
            auto *glyph = new QLabel(_status);
            const QColor color = failed ? theme.colorScheme.error : appColors(this).textSecondary;
            glyph->setPixmap(appIconPixmap(icon, 16, color, devicePixelRatioF()));
            line->addWidget(glyph);
        }
        auto *label = new QLabel(_statusText, _status);
        label->setTextFormat(Qt::PlainText);
        label->setFont(pickerFont(font(), 13, QFont::Normal));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, appColors(this).textSecondary);
        label->setPalette(palette);
        line->addWidget(label, 1);
        _layout->addWidget(_status);
        setFixedHeight(kStatusHeight);
        return;
    }

    _body->show();
    _rowCount = static_cast<int>(_state.commands.size());
    // Short lists go without a header; rowTop and placeRows test _header to know whether to leave
    // room for it.
    if (_rowCount >= kHeaderFrom) {
        _header = new QLabel(QStringLiteral("Команды"), _viewport);
        QFont font = pickerFont(this->font(), 11, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        _header->setFont(font);
        _header->setContentsMargins(_builtNarrow ? 16 : 12, 0, 12, 0);
        QPalette palette = _header->palette();
        palette.setColor(QPalette::WindowText, appColors(this).textSecondary);
        _header->setPalette(palette);
        _header->show();
    }
    // The height at rest; applyEmphasis follows a moving selection.
    _fadeT = 1;
    const int last = _rowCount - 1;
    const int nominal = _builtNarrow ? kNarrowRowHeight : kWideRowHeight;
    int height = kListMargin + (_header ? kHeaderHeight : 0) + _rowCount * nominal + kListMargin;
    // At rest only the selected row can differ from the nominal height. The range check also keeps
    // rowHeightAt from being called without a valid selection.
    if (_state.selectedIndex >= 0 && _state.selectedIndex <= last)
        height += rowHeightAt(_state.selectedIndex, 1) - nominal;
    // Must run before placeRows, which reads the list height and the clamped offset.
    setListHeight(height);
    placeRows();
}
