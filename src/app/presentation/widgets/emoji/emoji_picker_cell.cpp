/*
 * Draws an emoji centred in a cell and reports left clicks on it. The static paint does the
 * drawing both for this widget and for callers that have only a painter and a rectangle. It takes
 * the glyph from a pixmap cache shared through QPixmapCache, so a repaint usually costs one pixmap
 * copy, while the hover background is drawn fresh each time.
 */
#include "presentation/widgets/emoji/emoji_picker_cell.h"

#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>

namespace {

// Colour emoji come from large bitmaps the font engine scales on every draw;
// a grid repaints hundreds per scroll step, so each is drawn once per size.
QPixmap emojiCellPixmap(const QString &emoji, int side, qreal dpr)
{
    // Size and pixel ratio are part of the key, so a screen with another ratio gets its own sharp
    // pixmap.
    const QString key = QStringLiteral("emoji-cell:%1:%2:%3").arg(emoji).arg(side).arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(QSize(side, side) * dpr);
    // Set before painting so that the painter works in logical units: side 42 at ratio 2 is 84
    // device pixels but is still drawn as 42.
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::TextAntialiasing);
        // A sequence the system font cannot join shows as its parts side by
        // side: shrink it into the cell rather than spill into the next one.
        QFont font = EmojiPickerCell::emojiFont();
        const qreal advance = QFontMetricsF(font).horizontalAdvance(emoji);
        // An advance of 60 in a side of 40 gives 24 * 40 / 60 = 16 pixels. The floor of 8 wins
        // over the fit for very long sequences.
        if (advance > side)
            font.setPixelSize(qMax(8, int(EmojiPickerCell::kEmojiPixelSize * side / advance)));
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, emoji);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

EmojiPickerCell::EmojiPickerCell(const QString &emoji, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , _emoji(emoji)
    , _onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    repaintOnThemeChange(this);
}

QSize EmojiPickerCell::sizeHint() const
{
    return QSize(40, 40);
}

QFont EmojiPickerCell::emojiFont(int pixelSize)
{
    // The leading :: picks the free function; without it this method would call itself.
    return ::emojiFont(pixelSize);
}

void EmojiPickerCell::paint(
    QPainter &painter, const QRectF &rect, const QString &emoji, bool hovered, const QWidget *themed)
{
    if (hovered) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(appTheme(themed).components.inputFill);
        painter.drawRoundedRect(rect, kHoverRadius, kHoverRadius);
        painter.restore();
    }
    // The longer side makes the pixmap square, and the minimum of 1 keeps it from being empty.
    const int side = qMax(1, qRound(qMax(rect.width(), rect.height())));
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = emojiCellPixmap(emoji, side, dpr);
    const QPointF topLeft(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0);
    painter.drawPixmap(topLeft, pixmap);
}

void EmojiPickerCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), _emoji, _hovered, this);
}

void EmojiPickerCell::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void EmojiPickerCell::leaveEvent(QEvent *event)
{
    _hovered = false;
    // A press ends when the pointer leaves, so coming back and releasing is not a tap.
    _pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void EmojiPickerCell::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void EmojiPickerCell::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs both press and release of the left button, with the release still inside the
    // cell.
    const bool tapped = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (tapped && _onTap)
        _onTap();
}

#include "moc_emoji_picker_cell.cpp"
