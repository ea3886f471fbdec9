/*
 * Draws one selectable icon tab and turns a left click on it into a callback. A click does not
 * change the selection here: the owner does that through setSelected, which schedules the repaint.
 */
#include "presentation/widgets/emoji/emoji_picker_category_tab.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QMouseEvent>
#include <QPainter>

EmojiPickerCategoryTab::EmojiPickerCategoryTab(
    const QString &symbol, bool selected, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , _symbol(symbol)
    , _selected(selected)
    , _onTap(std::move(onTap))
{
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
}

void EmojiPickerCategoryTab::setSelected(bool selected)
{
    if (_selected == selected)
        return;
    _selected = selected;
    update();
}

void EmojiPickerCategoryTab::paintEvent(QPaintEvent *)
{
    // Looked up on each paint, so a repaint after a theme change is enough to pick up the new
    // colour.
    const QColor color = _selected ? QColor::fromRgba(kSelectedColor) : appColors(this).textSecondary;
    QPainter p(this);
    const QPixmap symbol = appIconPixmap(_symbol, kSymbolSize, color, devicePixelRatioF());
    // Centred: in the fixed 36 by 32 tab the 20 pixel symbol starts at (8, 6).
    p.drawPixmap(QPoint((width() - kSymbolSize) / 2, (height() - kSymbolSize) / 2), symbol);
    if (_selected)
        p.fillRect(QRect(0, height() - kLineWidth, width(), kLineWidth), color);
}

void EmojiPickerCategoryTab::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void EmojiPickerCategoryTab::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tapped = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the callback, which comes last so that no member is touched after it.
    _pressed = false;
    event->accept();
    if (tapped && _onTap)
        _onTap();
}

#include "moc_emoji_picker_category_tab.cpp"
