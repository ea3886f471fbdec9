/*
 * Draws a small bell icon for a mute and words its tooltip from the mute's end; the static text
 * helpers need no widget, so other code can format the same time.
 */
#include "presentation/widgets/notifications/mute_indicator.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"

#include <QPainter>

MuteIndicator::MuteIndicator(std::optional<QDateTime> mutedUntil, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kIconSize, kIconSize);
    setMutedUntil(std::move(mutedUntil));
}

void MuteIndicator::setMutedUntil(std::optional<QDateTime> mutedUntil)
{
    // The stored time and the tooltip change together here, also for the constructor.
    _mutedUntil = std::move(mutedUntil);
    setToolTip(tooltipText(_mutedUntil));
}

QString MuteIndicator::tooltipText(const std::optional<QDateTime> &mutedUntil)
{
    const QString text = QStringLiteral("Уведомления отключены");
    if (!mutedUntil || !mutedUntil->isValid())
        return text;
    return text + QStringLiteral(" до ") + clockText(*mutedUntil);
}

// Converts first, so 21:30 UTC reads 00:30 in a UTC+3 zone, with no sign that the day changed.
QString MuteIndicator::clockText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("HH:mm"));
}

void MuteIndicator::paintEvent(QPaintEvent *)
{
    // The colour is read on every paint, so a theme switch needs nothing more.
    QPainter painter(this);
    painter.drawPixmap(0, 0,
        appIconPixmap(
            QStringLiteral("notifications_off"), kIconSize, appColors(this).textSecondary, devicePixelRatioF()));
}

#include "moc_mute_indicator.cpp"
