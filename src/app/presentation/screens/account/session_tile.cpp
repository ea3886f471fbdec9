/*
 * Shows one account session as a rounded card and reports when the user picks it. The constructor
 * copies the session and fills the labels from it once, while refreshColors() redraws whatever
 * depends on the theme. paintEvent() draws the frame and fill from the current theme together with
 * the hover and focus state. Mouse and key handlers both end in clicked(), but only while
 * isClickable() holds, so the current session stays passive.
 */
#include "presentation/screens/account/session_tile.h"

#include "core/time/clock.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kTileRadius = 12;
constexpr int kTilePadding = 14;
constexpr int kTileIconCircle = 40;
constexpr int kTileChevronSize = 20;
// Durations are in milliseconds, matching QDateTime::msecsTo(); one day comes to 86,400,000.
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;
} // namespace

SessionTile::SessionTile(const Session &session, QWidget *parent)
    : QWidget(parent)
    , _session(session)
    , _icon(new QLabel(this))
    , _name(new ElidedLabel(this))
    , _badge(new QLabel(QStringLiteral("Текущая"), this))
    , _place(new ElidedLabel(this))
    , _lastUsed(new QLabel(this))
    , _chevron(new QLabel(this))
{
    setObjectName(QStringLiteral("sessionTile"));
    setAttribute(Qt::WA_Hover);
    const bool current = session.isCurrent();
    // The current session keeps the default focus policy, so Tab skips it and the key handler has
    // nothing to do for it.
    if (!current) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kTilePadding, kTilePadding, kTilePadding, kTilePadding);
    row->setSpacing(Spacing::compact);
    _icon->setFixedSize(kTileIconCircle, kTileIconCircle);
    _icon->setAlignment(Qt::AlignCenter);
    row->addWidget(_icon, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout();
    column->setSpacing(Spacing::hairline);
    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(Spacing::small);
    _name->setText(session.deviceName());
    _name->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelLarge));
    // As wide as the name, narrower with an ellipsis when the tile is; the badge follows it.
    _name->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    titleRow->addWidget(_name);
    _badge->setObjectName(QStringLiteral("currentSessionBadge"));
    _badge->setVisible(current);
    titleRow->addWidget(_badge, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    // Empty parts are dropped before joining, so the bullet appears only between two known values.
    // A known location with no IP address shows the location alone, and with neither the label is
    // empty.
    QStringList place;
    for (const QString &part : { session.location(), session.ipAddress() }) {
        if (!part.isEmpty())
            place << part;
    }
    _place->setText(place.join(QStringLiteral(" • ")));
    _place->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    column->addWidget(_place);
    // The age is worked out once, at construction; nothing here updates it as time passes, so a
    // fresh value needs a new tile.
    _lastUsed->setText(formatLastUsed(session.lastUsedAt(), Clock::of(this).now()));
    _lastUsed->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    column->addWidget(_lastUsed);
    row->addLayout(column, 1);

    _chevron->setFixedSize(kTileChevronSize, kTileChevronSize);
    // A hidden widget takes no room in the layout, so the text column of the current session gets
    // the chevron's width.
    _chevron->setVisible(!current);
    row->addWidget(_chevron, 0, Qt::AlignVCenter);

    setAccessibleName(session.deviceName());
    ThemeController::follow(this, [this] { refreshColors(); });
    refreshColors();
}

// The comparison is exact and case-sensitive: "Mobile" or an empty string falls through to the
// generic icon.
QString SessionTile::iconNameFor(const QString &deviceType)
{
    if (deviceType == QLatin1String("mobile"))
        return QStringLiteral("smartphone");
    if (deviceType == QLatin1String("tablet"))
        return QStringLiteral("tablet");
    if (deviceType == QLatin1String("desktop"))
        return QStringLiteral("computer");
    return QStringLiteral("devices");
}

// Integer division rounds down, so 59 minutes 59 seconds reads as 59 minutes. A time later than
// `now` gives a negative difference and lands in the first branch, as does an invalid date, for
// which msecsTo() returns 0.
QString SessionTile::formatLastUsed(const QDateTime &lastUsedAt, const QDateTime &now)
{
    const qint64 elapsed = lastUsedAt.msecsTo(now);
    if (elapsed < kMinuteMs)
        return QStringLiteral("Только что");
    if (elapsed < kHourMs)
        return QString::number(elapsed / kMinuteMs) + QStringLiteral(" мин. назад");
    if (elapsed < kDayMs)
        return QString::number(elapsed / kHourMs) + QStringLiteral(" ч. назад");
    // Days are full 24-hour spans, not calendar dates: 47 hours ago gives 1 and reads "Вчера", 48
    // hours gives 2. Counts from 2 to 6 are spelled out, and from 7 on the date is shown.
    const qint64 days = elapsed / kDayMs;
    if (days < 2)
        return QStringLiteral("Вчера");
    if (days < 7)
        return QString::number(days) + QStringLiteral(" дн. назад");
    // The date as the server sent it, in its own zone.
    return lastUsedAt.date().toString(QStringLiteral("dd.MM.yyyy"));
}

QColor SessionTile::frameColor() const
{
    const AppThemeData &theme = appTheme(this);
    return _session.isCurrent() ? theme.colorScheme.primary : theme.colorScheme.outlineVariant;
}

// The icon colours are baked into pixmaps and the badge colours into a style sheet, so both have
// to be rebuilt when the theme changes.
void SessionTile::refreshColors()
{
    const AppThemeData &theme = appTheme(this);
    const QColor accent = theme.colorScheme.primary;
    const qreal ratio = devicePixelRatioF();
    // The bitmap is allocated in physical pixels, 80 by 80 at a ratio of 2. Setting the ratio on
    // it lets the painting below keep using logical coordinates from 0 to 40.
    QPixmap circle(QSize(kTileIconCircle, kTileIconCircle) * ratio);
    circle.setDevicePixelRatio(ratio);
    circle.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(&circle);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(accent, 0.12));
        p.drawEllipse(QRectF(0, 0, kTileIconCircle, kTileIconCircle));
        // Centres the icon in the circle: (40 - 24) / 2 leaves 8 on each side.
        const int offset = (kTileIconCircle - kIconSize) / 2;
        p.drawPixmap(offset, offset, appIconPixmap(iconName(), kIconSize, accent, ratio));
    }
    _icon->setPixmap(circle);
    _chevron->setPixmap(
        appIconPixmap(QStringLiteral("chevron_right"), kTileChevronSize, theme.appColors.textSecondary, ratio));
    // The first four values colour the text, the last four the background at 14% of the accent's
    // alpha; an opaque accent gives 255 * 0.14, rounded to 36.
    _badge->setStyleSheet(QStringLiteral("QLabel#currentSessionBadge { color: rgba(%1, %2, %3, %4);"
                                         " background: rgba(%5, %6, %7, %8); border-radius: 8px;"
                                         " padding: 2px 8px; font-size: 12px; font-weight: 600; }")
                              .arg(accent.red())
                              .arg(accent.green())
                              .arg(accent.blue())
                              .arg(accent.alpha())
                              .arg(accent.red())
                              .arg(accent.green())
                              .arg(accent.blue())
                              .arg(qRound(accent.alpha() * 0.14)));
    // The frame and fill are not cached; paintEvent() reads them from the theme again.
    update();
}

void SessionTile::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool current = _session.isCurrent();
    const qreal border = current ? 2 : 1;
    // A pen is centred on its path, so the rectangle shrinks by half the border, 1 for the current
    // session and 0.5 for others. Without this the outer half of the stroke would be clipped.
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QColor fill = theme.components.cardBackground;
    // Focus gets the same highlight as hover, so keyboard users see where they are. QWidget
    // repaints itself on focus changes, so only hover needs handlers here.
    if (isClickable() && (_hovered || hasFocus()))
        fill = blendColor(fill, theme.colorScheme.onSurface, 0.06);
    p.setPen(QPen(frameColor(), border));
    p.setBrush(fill);
    p.drawRoundedRect(frame, kTileRadius, kTileRadius);
}

// The click counts on release and only inside the tile, so dragging off before letting go cancels
// it.
void SessionTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (isClickable() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SessionTile::keyPressEvent(QKeyEvent *event)
{
    const bool activate
        = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (isClickable() && activate) {
        emit clicked();
        return;
    }
    // The base handler ignores the event, which lets other keys travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

void SessionTile::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SessionTile::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

#include "moc_session_tile.cpp"
