/*
 * Paints two round floating buttons, one with a downward arrow and one with a count, through the
 * same two helpers. Each widget is 42 px square, 6 more than the disc, because a widget can't
 * paint outside its own rectangle and the shadow needs that room. The arrow button takes its
 * colours from the theme on every paint; the count button has fixed ones and repaints when
 * setCount() gets a new number.
 */
#include "presentation/widgets/messages/scroll_buttons.h"

#include "presentation/widgets/messages/list/message_row_rules.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/theme_controller.h"

#include <QPainter>

namespace {

// Elevation 3: a soft shadow a little below the circle.
void scrollButtonPaintDisc(QPainter &painter, const QRectF &disc, const QColor &fill, const QColor &border)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The three translucent discs overlap, so the shadow is darkest near the circle and fades
    // outwards. The first is 3 * 0.7 = 2.1 px larger on each side, the last 0.7 px.
    for (int i = 3; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 18));
        painter.drawEllipse(disc.translated(0, 1.5).adjusted(-i * 0.7, -i * 0.7, i * 0.7, i * 0.7));
    }
    painter.setBrush(fill);
    painter.setPen(border.isValid() ? QPen(border, 1) : Qt::NoPen);
    painter.drawEllipse(disc);
}

QRectF scrollButtonDisc(const QWidget *button)
{
    // In the 42 px widget the 36 px square starts at x = 3 and y = 2, one pixel above centre,
    // since the shadow falls downwards. The half-pixel inset then puts the 1 px border on pixel
    // centres, which keeps it sharp.
    const qreal side = ScrollToBottomButton::kDiameter;
    return QRectF((button->width() - side) / 2, (button->height() - side) / 2 - 1, side, side)
        .adjusted(0.5, 0.5, -0.5, -0.5);
}

} // namespace

ScrollToBottomButton::ScrollToBottomButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("scrollToBottomButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

QSize ScrollToBottomButton::sizeHint() const
{
    return QSize(kDiameter + 6, kDiameter + 6);
}

void ScrollToBottomButton::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = ThemeController::of(this).current();
    const ColorScheme &scheme = theme.colorScheme;
    QPainter painter(this);
    const QRectF disc = scrollButtonDisc(this);
    scrollButtonPaintDisc(painter, disc,
        scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest : scheme.surface,
        scheme.outlineVariant);
    const QColor tint = scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
    const QPixmap icon = appIconPixmap(QStringLiteral("arrow_downward"), kIconSize, tint, devicePixelRatioF());
    painter.drawPixmap(QPointF(disc.center().x() - kIconSize / 2.0, disc.center().y() - kIconSize / 2.0), icon);
}

AttentionScrollButton::AttentionScrollButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("attentionScrollButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void AttentionScrollButton::setCount(int count)
{
    // A button starts at 0, so setCount(0) on a new one sets no text.
    if (_count == count)
        return;
    _count = count;
    setText(message_rows::attentionCountLabel(count));
    update();
}

QSize AttentionScrollButton::sizeHint() const
{
    return QSize(ScrollToBottomButton::kDiameter + 6, ScrollToBottomButton::kDiameter + 6);
}

void AttentionScrollButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF disc = scrollButtonDisc(this);
    scrollButtonPaintDisc(painter, disc, QColor::fromRgba(0xFFFAA61A), QColor());
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, message_rows::attentionCountLabel(_count));
}

#include "moc_scroll_buttons.cpp"
