/*
 * Shows a panel at the bottom edge of the window that slides up when opened. opened() records the
 * start time and starts a timer; each step turns the elapsed time into _offset, from 1 (fully
 * below the edge) to 0 (at rest), and calls relayout. placement() reads _offset, so a relayout
 * caused by a new title or content during the slide keeps the current position.
 */
#include "presentation/widgets/ui_kit/bottom_sheet.h"

#include "core/time/clock.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int kHandleWidth = 32;
constexpr int kHandleHeight = 4;
// Larger than the other paddings to clear the drag handle, which is painted from y 10 to 14.
constexpr int kTopPadding = 28;
constexpr int kPadding = 20;
constexpr qreal kMaxHeightFraction = 0.9;
constexpr qint64 kFrameMs = 16;

qreal easeOutCubic(qreal t)
{
    // Fast at first, then slowing: at half the time the result is 1 - 0.125 = 0.875.
    const qreal u = 1 - t;
    return 1 - u * u * u;
}
} // namespace

BottomSheet::BottomSheet(QWidget *parent)
    : ModalPopup(parent)
    , _layout(new QVBoxLayout(this))
    , _title(new QLabel(this))
    , _slideTimer(new Timer(this))
{
    setObjectName(QStringLiteral("bottomSheet"));
    _layout->setContentsMargins(kPadding, kTopPadding, kPadding, kPadding);
    _layout->setSpacing(Spacing::compact);
    _title->setProperty("textStyle", QString::fromLatin1(TextStyleName::displaySmall));
    _title->hide();
    _layout->addWidget(_title);
    _slideTimer->setInterval(kFrameMs);
    connect(_slideTimer, &Timer::timeout, this, &BottomSheet::step);
    repaintOnThemeChange(this);
}

void BottomSheet::setTitle(const QString &title)
{
    _title->setText(title);
    _title->setVisible(!title.isEmpty());
    relayout();
}

QString BottomSheet::title() const
{
    return _title->text();
}

void BottomSheet::setContent(QWidget *content)
{
    if (_content)
        _content->deleteLater();
    _content = content;
    if (content)
        _layout->addWidget(content, 1);
    relayout();
}

bool BottomSheet::isSliding() const
{
    return _slideTimer->isActive();
}

QRect BottomSheet::placement(const QRect &area) const
{
    const int width = qMin(area.width(), kMaxWidth);
    const int wanted = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    // The cap of 0.9 of the area outranks the wanted height: in an area 600 high, the sheet gets
    // at most 540.
    const int height = qMin(qRound(area.height() * kMaxHeightFraction), qMax(wanted, minimumSizeHint().height()));
    // QRect::bottom() is the last row inside, hence the + 1. For an area from y 0 to 599 and a
    // height of 300, top is 300 at rest and 600 at offset 1.
    const int top = area.bottom() + 1 - height + qRound(_offset * height);
    return QRect(area.x() + (area.width() - width) / 2, top, width, height);
}

void BottomSheet::opened()
{
    // Set before the relayout, so the sheet begins out of sight and does not flash at its final
    // place.
    _offset = 1.0;
    _slideStartMs = Clock::of(this).elapsedMs();
    _slideTimer->start();
    relayout();
}

void BottomSheet::step()
{
    // Progress comes from the clock, not from counting ticks, so late ticks make the slide coarser
    // but not longer. The bound keeps t within 0 to 1.
    const qreal t = qBound<qreal>(0, qreal(Clock::of(this).elapsedMs() - _slideStartMs) / kSlideMs, 1);
    _offset = 1 - easeOutCubic(t);
    if (t >= 1) {
        _offset = 0;
        _slideTimer->stop();
    }
    relayout();
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = theme.components.bottomSheetCornerRadius;
    const QRectF r(rect());
    // Rounded at the top only; the bottom runs off the window edge.
    QPainterPath path;
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + radius);
    path.quadTo(r.left(), r.top(), r.left() + radius, r.top());
    path.lineTo(r.right() - radius, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + radius);
    path.lineTo(r.right(), r.bottom() + 1);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(theme.components.bottomSheetBackground);
    p.drawPath(path);

    const QRectF handle(r.center().x() - kHandleWidth / 2.0, 10, kHandleWidth, kHandleHeight);
    p.setBrush(withAlpha(theme.colorScheme.onSurfaceVariant, 0.4));
    p.drawRoundedRect(handle, kHandleHeight / 2.0, kHandleHeight / 2.0);
}

#include "moc_bottom_sheet.cpp"
