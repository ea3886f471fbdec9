#include "presentation/widgets/bot_content/slash_command_picker.h"

#include "core/time/clock.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace slash_picker {

int rowHeightForWidth(int windowWidth)
{
    return windowWidth >= kNarrowWindowBelow ? kWideRowHeight : kNarrowRowHeight;
}

int scrollTarget(int current, int selectedIndex, int commandCount, int windowWidth, int maxOffset)
{
    if (commandCount <= 0)
        return current;
    const int rowHeight = rowHeightForWidth(windowWidth);
    const int headerOffset = commandCount >= kHeaderFrom ? kHeaderHeight : 0;
    const int top = headerOffset + selectedIndex * rowHeight;
    int target = current;
    if (top < current)
        target = top;
    else if (top + rowHeight > current + kMaxHeight)
        target = top + rowHeight - kMaxHeight;
    return std::clamp(target, 0, std::max(0, maxOffset));
}

int highlightedPrefix(const QString &trigger, const QString &query)
{
    if (query.isEmpty())
        return 0;
    const QString lowered = query.toLower();
    if (!trigger.toLower().startsWith(QLatin1Char('/') + lowered))
        return 0;
    return std::min(static_cast<int>(query.size()) + 1, static_cast<int>(trigger.size()));
}

QString accessibleLabel(const SlashCommand &command)
{
    return command.trigger() + QStringLiteral(", ") + command.description() + QStringLiteral(", ")
        + (command.isBuiltin() ? QStringLiteral("встроенная команда") : QStringLiteral("команда бота"));
}

} // namespace slash_picker

namespace {

using namespace slash_picker;

constexpr int kStatusHeight = 40;
constexpr qint64 kFrameMs = 16;
constexpr int kSpinnerPx = 14;
constexpr int kIconPx = 18;
constexpr int kIconColumn = 24;
constexpr int kHintChipMax = 220;
constexpr int kHintChipPadding = 6;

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
    fade.setColorAt(std::max(0.0, 1.0 - 24.0 / std::max(1, box.width())), color);
    fade.setColorAt(1.0, QColor(color.red(), color.green(), color.blue(), 0));
    painter.setPen(QPen(QBrush(fade), 1));
    painter.save();
    painter.setClipRect(box);
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    painter.restore();
}

// One command, painted; the picker decides which is selected.
class SlashPickerRow : public QWidget
{
public:
    SlashPickerRow(SlashCommand command, QString query, bool selected, bool narrowWindow, std::function<void()> onEnter,
        std::function<void()> onClick, QWidget *parent)
        : QWidget(parent)
        , _command(std::move(command))
        , _query(std::move(query))
        , _selected(selected)
        , _narrowWindow(narrowWindow)
        , _emphasis(selected ? 1 : 0)
        , _onEnter(std::move(onEnter))
        , _onClick(std::move(onClick))
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(accessibleLabel(_command));
        setAccessibleDescription(_selected ? QStringLiteral("выбрано") : QString());
        setFixedHeight(heightFor(parent ? parent->width() : 0));
    }

    bool hasHint() const { return _command.usageHint() && !_command.usageHint()->trimmed().isEmpty(); }
    bool narrowAt(int width) const { return _narrowWindow || width < kNarrowRowBelow; }
    int heightFor(int width) const
    {
        if (!narrowAt(width))
            return kWideRowHeight;
        if (!hasHint())
            return kNarrowRowHeight;
        return kNarrowRowHeight + qRound((kNarrowHintRowHeight - kNarrowRowHeight) * _emphasis);
    }
    bool hovered() const { return _hovered; }
    // How selected the row looks, 0..1: the selection's background and, in
    // the narrow layout, the hint line's height come and go with it.
    qreal emphasis() const { return _emphasis; }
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
        if (_onEnter)
            _onEnter();
    }
    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        _hovered = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onClick)
            _onClick();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int wanted = heightFor(width());
        if (wanted != height())
            setFixedHeight(wanted);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppThemeData &theme = appTheme(this);
        if (_hovered && _emphasis < 1)
            painter.fillRect(rect(), theme.overlays.hoverOverlay);
        if (_emphasis > 0) {
            QColor selected = theme.overlays.selectedOverlay;
            selected.setAlphaF(static_cast<float>(selected.alphaF() * _emphasis));
            painter.fillRect(rect(), selected);
        }

        const bool narrow = narrowAt(width());
        const int inset = narrow ? 16 : 12;
        const bool hintLine = narrow && _selected && hasHint();
        const int firstLineHeight = hintLine ? 40 : height();
        const QRect firstLine(inset, 0, width() - 2 * inset, firstLineHeight);

        const QColor iconColor = _command.isBuiltin() ? QColor::fromRgba(kAccent) : theme.colorScheme.primary;
        const QString iconName
            = _command.isBuiltin() ? QStringLiteral("composer_bars_lightning") : QStringLiteral("composer_bars_code");
        const QPixmap icon = appIconPixmap(iconName, kIconPx, iconColor, devicePixelRatioF());
        painter.drawPixmap(firstLine.left() + (kIconColumn - kIconPx) / 2,
            firstLine.top() + (firstLineHeight - kIconPx) / 2, kIconPx, kIconPx, icon);

        int x = firstLine.left() + kIconColumn + 8;
        int right = firstLine.right();
        const QColor textColor = theme.colorScheme.onSurface;
        const QColor secondary = appColors(this).textSecondary;

        // The wide layout's hint chip takes the row's right end.
        if (hasHint() && !narrow) {
            painter.setFont(pickerFont(font(), 12, QFont::Normal, true));
            const int textWidth = painter.fontMetrics().horizontalAdvance(*_command.usageHint());
            const int chipWidth = std::min(kHintChipMax, textWidth + 2 * kHintChipPadding);
            const QRect chip(right - chipWidth + 1, firstLine.center().y() - 10, chipWidth, 20);
            QPainterPath path;
            path.addRoundedRect(chip, 4, 4);
            painter.fillPath(path, theme.overlays.hoverOverlay);
            drawFadingText(
                painter, chip.adjusted(kHintChipPadding, 0, -kHintChipPadding, 0), *_command.usageHint(), secondary);
            right = chip.left() - 8;
        }

        // The trigger, with the typed part bold in the accent colour.
        const QString trigger = _command.trigger();
        const int prefix = highlightedPrefix(trigger, _query);
        const QFont triggerFont = pickerFont(font(), 14, QFont::Medium);
        const QFont boldFont = pickerFont(font(), 14, QFont::Bold);
        if (prefix > 0) {
            painter.setFont(boldFont);
            const QString head = trigger.left(prefix);
            painter.setPen(QColor::fromRgba(kAccent));
            painter.drawText(QRect(x, firstLine.top(), std::max(0, right - x), firstLineHeight),
                Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, head);
            x += painter.fontMetrics().horizontalAdvance(head);
        }
        painter.setFont(triggerFont);
        const QString tail = trigger.mid(prefix);
        const QString shownTail = painter.fontMetrics().elidedText(tail, Qt::ElideRight, std::max(0, right - x));
        painter.setPen(textColor);
        painter.drawText(QRect(x, firstLine.top(), std::max(0, right - x), firstLineHeight),
            Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownTail);
        x += painter.fontMetrics().horizontalAdvance(shownTail);

        if (!_command.description().isEmpty() && right - x > 8) {
            x += 8;
            painter.setFont(pickerFont(font(), 12, QFont::Normal));
            painter.setPen(secondary);
            painter.drawText(QRect(x, firstLine.top(), right - x, firstLineHeight),
                Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                painter.fontMetrics().elidedText(_command.description(), Qt::ElideRight, right - x));
        }

        if (hintLine) {
            painter.setFont(pickerFont(font(), 11, QFont::Normal, true));
            const int left = firstLine.left() + kIconColumn + 8;
            drawFadingText(painter, QRect(left, 34, firstLine.right() - left, 20), *_command.usageHint(), secondary);
        }
    }

private:
    SlashCommand _command;
    QString _query;
    bool _selected = false;
    bool _narrowWindow = false;
    qreal _emphasis = 0;
    bool _hovered = false;
    std::function<void()> _onEnter;
    std::function<void()> _onClick;
};

} // namespace

SlashCommandPicker::SlashCommandPicker(std::function<void(const SlashCommand &command)> onSelect,
    std::function<void(int row)> onHighlight, QWidget *parent)
    : QFrame(parent)
    , _onSelect(std::move(onSelect))
    , _onHighlight(std::move(onHighlight))
{
    setObjectName(QStringLiteral("slash-command-picker"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMaximumHeight(kMaxHeight);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);

    _scroll = new QScrollArea(this);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(false);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    _list = new QWidget;
    _list->setFocusPolicy(Qt::NoFocus);
    auto *rows = new QVBoxLayout(_list);
    rows->setContentsMargins(0, kListMargin, 0, kListMargin);
    rows->setSpacing(0);
    _scroll->setWidget(_list);
    _layout->addWidget(_scroll);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { _offset = value; });
    _fade = new Timer(this);
    _fade->setInterval(kFrameMs);
    connect(_fade, &Timer::timeout, this, [this] { applyEmphasis(); });
    rebuild();
}

bool SlashCommandPicker::isNarrow() const
{
    return window()->width() < kNarrowWindowBelow || width() < kNarrowRowBelow;
}

// The viewport is laid out later than the picker; reckon from the picker.
int SlashCommandPicker::listWidth() const
{
    const bool scrolls = _listHeight > kMaxHeight;
    return std::max(1, width() - (scrolls ? _scroll->verticalScrollBar()->sizeHint().width() : 0));
}

void SlashCommandPicker::setState(SlashCommandPickerState state)
{
    const int previousSelected = _state.selectedIndex;
    const int previousCount = static_cast<int>(_state.commands.size());
    const bool sameRows = !_rows.isEmpty() && state.commands == _state.commands;
    _state = std::move(state);
    rebuild();
    // The selection moves within the same rows over 120 ms; the timer runs only meanwhile.
    if (sameRows && !_rows.isEmpty() && previousSelected != _state.selectedIndex) {
        _fadeFrom = previousSelected;
        _fadeStartMs = Clock::of(this).elapsedMs();
        _fade->start();
    }
    applyEmphasis();
    keepSelectionVisible(previousSelected, previousCount);
}

bool SlashCommandPicker::isAnimating() const
{
    return _fade->isActive();
}

qreal SlashCommandPicker::rowEmphasis(int index) const
{
    const auto *row = static_cast<SlashPickerRow *>(_rows.value(index));
    return row ? row->emphasis() : 0;
}

void SlashCommandPicker::applyEmphasis()
{
    qreal t = 1;
    if (_fade->isActive()) {
        t = std::clamp(qreal(Clock::of(this).elapsedMs() - _fadeStartMs) / kRowAnimationMs, qreal(0), qreal(1));
        if (t >= 1)
            _fade->stop();
    }
    int height = 2 * kListMargin + (_header ? kHeaderHeight : 0);
    for (int i = 0; i < _rows.size(); ++i) {
        auto *row = static_cast<SlashPickerRow *>(_rows.at(i));
        qreal emphasis = i == _state.selectedIndex ? t : 0;
        if (i == _fadeFrom && _fade->isActive())
            emphasis = 1 - t;
        row->setEmphasis(emphasis);
        const int wanted = row->heightFor(width());
        if (wanted != row->height())
            row->setFixedHeight(wanted);
        height += wanted;
    }
    if (!_rows.isEmpty() && height != _listHeight)
        setListHeight(height);
}

void SlashCommandPicker::setListHeight(int height)
{
    _listHeight = height;
    _list->setFixedSize(listWidth(), height);
    setFixedHeight(std::min(height, kMaxHeight));
    QScrollBar *bar = _scroll->verticalScrollBar();
    const int maxOffset = std::max(0, height - this->height());
    bar->setRange(0, maxOffset);
    bar->setPageStep(this->height());
    _offset = std::clamp(_offset, 0, maxOffset);
    bar->setValue(_offset);
}

void SlashCommandPicker::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (isNarrow() != _builtNarrow)
        rebuild();
    else
        _list->setFixedWidth(listWidth());
}

void SlashCommandPicker::keepSelectionVisible(int previousSelected, int previousCount)
{
    const int count = static_cast<int>(_state.commands.size());
    if (_rows.isEmpty() || (previousSelected == _state.selectedIndex && previousCount == count))
        return;
    const int maxOffset = std::max(0, _listHeight - height());
    _offset = scrollTarget(_offset, _state.selectedIndex, count, window()->width(), maxOffset);
    QScrollBar *bar = _scroll->verticalScrollBar();
    bar->setRange(0, maxOffset);
    bar->setPageStep(height());
    bar->setValue(_offset);
}

void SlashCommandPicker::rebuild()
{
    for (QWidget *old : _list->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // A click may be rebuilding the list from inside the row it hit.
        _list->layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    _rows.clear();
    _header = nullptr;
    _statusText.clear();
    if (_status) {
        _layout->removeWidget(_status);
        _status->hide();
        _status->deleteLater();
        _status = nullptr;
    }
    _builtNarrow = isNarrow();
    const AppThemeData &theme = appTheme(this);
    setStyleSheet(QStringLiteral("#slash-command-picker { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(theme.colorScheme.surface.name(QColor::HexArgb),
                          theme.colorScheme.outlineVariant.name(QColor::HexArgb)));

    const bool failed = _state.error && !_state.error->trimmed().isEmpty();
    if (_state.loading || failed || _state.commands.isEmpty()) {
        _scroll->hide();
        _offset = 0;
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

    _scroll->show();
    auto *rows = static_cast<QVBoxLayout *>(_list->layout());
    int height = 2 * kListMargin;
    const int count = static_cast<int>(_state.commands.size());
    if (count >= kHeaderFrom) {
        _header = new QLabel(QStringLiteral("Команды"), _list);
        QFont font = pickerFont(this->font(), 11, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        _header->setFont(font);
        _header->setFixedHeight(kHeaderHeight);
        _header->setContentsMargins(_builtNarrow ? 16 : 12, 0, 12, 0);
        QPalette palette = _header->palette();
        palette.setColor(QPalette::WindowText, appColors(this).textSecondary);
        _header->setPalette(palette);
        rows->addWidget(_header);
        height += kHeaderHeight;
    }
    const bool narrowWindow = window()->width() < kNarrowWindowBelow;
    _list->setFixedWidth(listWidth());
    for (int i = 0; i < count; ++i) {
        const SlashCommand command = _state.commands.at(i);
        auto *row = new SlashPickerRow(
            command, _state.query, i == _state.selectedIndex, narrowWindow,
            [this, i] {
                if (_onHighlight)
                    _onHighlight(i);
            },
            [this, command] {
                if (_onSelect)
                    _onSelect(command);
            },
            _list);
        row->setFixedHeight(row->heightFor(width()));
        rows->addWidget(row);
        _rows.append(row);
        height += row->height();
    }
    setListHeight(height);
}
