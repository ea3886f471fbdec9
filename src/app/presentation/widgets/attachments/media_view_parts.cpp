/*
 * Small building blocks for media tiles: a broken-picture placeholder, a download badge, a loading
 * box and a long-press timer. The widgets paint their own rounded background and leave the moving
 * part to a child spinner or ring, placed so that the text painted by the parent fits below it.
 * The badge changes through setProgress(), which picks ring or spinner, while the detector expects
 * press() and release() in pairs.
 */
#include "presentation/widgets/attachments/media_view_parts.h"

#include "core/time/clock.h"
#include "core/utils/file_utils.h"
#include "presentation/widgets/attachments/attachment_tile_parts.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kPartsRingSize = 24;
constexpr qreal kPartsRingStroke = 2;
constexpr int kPartsBadgePadding = 10;
constexpr int kPartsBadgeGap = 4;
constexpr int kPartsTextSize = 11;
constexpr int kPartsBadgeWidth = 120;
} // namespace

QColor media_view_parts::frameColor(const QWidget *context)
{
    // Alpha 0x14 is 20 of 255, about 8% white on dark themes; 0x0F is 15, about 6% black on light
    // ones.
    return appTheme(context).colorScheme.isDark() ? QColor(255, 255, 255, 0x14) : QColor(0, 0, 0, 0x0F);
}

BrokenImageView::BrokenImageView(int iconSize, QWidget *parent)
    : QWidget(parent)
    , _iconSize(iconSize)
{
    setObjectName(QStringLiteral("brokenImage"));
    repaintOnThemeChange(this);
}

void BrokenImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(appColors(this).surfaceMuted);
    p.drawRoundedRect(QRectF(rect()), media_view_parts::kCornerRadius, media_view_parts::kCornerRadius);
    const QPixmap icon = appIconPixmap(
        QStringLiteral("broken_image"), _iconSize, appTheme(this).colorScheme.onSurfaceVariant, devicePixelRatioF());
    p.drawPixmap(QPointF((width() - _iconSize) / 2.0, (height() - _iconSize) / 2.0), icon);
}

LoadProgressBadge::LoadProgressBadge(QWidget *parent)
    : QWidget(parent)
    , _ring(new AttachmentProgressRing(kPartsRingSize, kPartsRingStroke, this))
    , _spinner(new Spinner(this))
{
    setObjectName(QStringLiteral("loadProgress"));
    // Clicks on the badge go through to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _spinner->setDiameter(kPartsRingSize);
    _spinner->setStrokeWidth(kPartsRingStroke);
    _spinner->setColor(QColor(Qt::white));
    _spinner->setFixedSize(kPartsRingSize, kPartsRingSize);
    const QFontMetrics metrics(font());
    setFixedSize(kPartsBadgeWidth, 2 * kPartsBadgePadding + kPartsRingSize + kPartsBadgeGap + metrics.height());
    const int ringLeft = (width() - kPartsRingSize) / 2;
    _ring->move(ringLeft, kPartsBadgePadding);
    _spinner->move(ringLeft, kPartsBadgePadding);
    setProgress(0, std::nullopt);
}

bool LoadProgressBadge::isDeterminate() const
{
    // isHidden() reflects the explicit setVisible() call, so the answer holds even while the badge
    // or its parent is not on screen; isVisible() would then be false.
    return !_ring->isHidden();
}

void LoadProgressBadge::setProgress(qint64 received, std::optional<qint64> total)
{
    // The ring needs a usable total: 512 of 1024 shows 0.5, while an unknown or zero total, or
    // 1100 received of 1024, falls back to the spinner. This also rules out a division by zero.
    const bool determinate = total && *total > 0 && received <= *total;
    _ring->setVisible(determinate);
    _spinner->setVisible(!determinate);
    if (determinate)
        _ring->setProgress(static_cast<double>(received) / static_cast<double>(*total));
    _text = FileUtils::formatDownloadProgress(received, total);
    update();
}

void LoadProgressBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 138));
    p.drawRoundedRect(QRectF(rect()), media_view_parts::kCornerRadius, media_view_parts::kCornerRadius);
    QFont small = font();
    small.setPixelSize(kPartsTextSize);
    p.setFont(small);
    p.setPen(Qt::white);
    // The text starts at 38 and may use half of the bottom padding: in a badge 64 tall it gets 64
    // - 43 = 21 pixels.
    const QRect textRect(0, kPartsBadgePadding + kPartsRingSize + kPartsBadgeGap, width(),
        height() - kPartsBadgePadding - kPartsRingSize - kPartsBadgeGap - kPartsBadgePadding / 2);
    p.drawText(
        textRect, Qt::AlignHCenter | Qt::AlignTop, QFontMetrics(small).elidedText(_text, Qt::ElideRight, width() - 8));
}

MediaLoadingBox::MediaLoadingBox(int spinnerSize, const QString &caption, QWidget *parent)
    : QWidget(parent)
    , _spinner(new Spinner(this))
    , _caption(caption)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _spinner->setDiameter(spinnerSize);
    _spinner->setStrokeWidth(kPartsRingStroke);
    _spinner->setColor(appTheme(this).colorScheme.onSurfaceVariant);
    _spinner->setFixedSize(spinnerSize, spinnerSize);
    repaintOnThemeChange(this);
}

void MediaLoadingBox::resizeEvent(QResizeEvent *)
{
    // Spinner and caption are centred as one block. In a box 100 tall, a 24-pixel spinner with a
    // caption, counted as 19, sits at (100 - 24 - 19) / 2 = 28; without one it sits at 38.
    const int captionHeight = _caption.isEmpty() ? 0 : kPartsBadgeGap + kPartsTextSize + 4;
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height() - captionHeight) / 2);
}

void MediaLoadingBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(appColors(this).surfaceMuted);
    p.drawRoundedRect(QRectF(rect()), media_view_parts::kCornerRadius, media_view_parts::kCornerRadius);
    if (_caption.isEmpty())
        return;
    QFont small = font();
    small.setPixelSize(kPartsTextSize);
    p.setFont(small);
    p.setPen(appTheme(this).colorScheme.onSurfaceVariant);
    // Placed from the spinner's current geometry, so the caption follows whatever position
    // resizeEvent() gave it.
    p.drawText(QRect(0, _spinner->geometry().bottom() + kPartsBadgeGap, width(), kPartsTextSize + 6),
        Qt::AlignHCenter | Qt::AlignTop, _caption);
}

LongPressDetector::LongPressDetector(QObject *parent)
    : QObject(parent)
    , _timer(new Timer(this))
{
    _timer->setSingleShot(true);
    _timer->setInterval(kLongPressMs);
    connect(_timer, &Timer::timeout, this, [this] {
        // Set before the signal, so a handler that calls release() already gets true.
        _fired = true;
        emit longPressed(_at);
    });
}

void LongPressDetector::press(QPoint globalPosition)
{
    _at = globalPosition;
    _fired = false;
    _timer->start();
}

// Stops a press that is still being timed and tells whether it had already turned into a long
// press, so the caller can keep that from counting as a click as well. The flag is cleared, so a
// second call without a new press returns false.
bool LongPressDetector::release()
{
    _timer->stop();
    const bool fired = _fired;
    _fired = false;
    return fired;
}

#include "moc_media_view_parts.cpp"
