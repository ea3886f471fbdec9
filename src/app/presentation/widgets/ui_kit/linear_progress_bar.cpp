#include "presentation/widgets/ui_kit/linear_progress_bar.h"

#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QPainter>

LinearProgressBar::LinearProgressBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

void LinearProgressBar::setValue(qreal value)
{
    const qreal bounded = qBound<qreal>(0, value, 1);
    if (qFuzzyCompare(bounded + 1, _value + 1))
        return;
    _value = bounded;
    update();
}

QColor LinearProgressBar::trackColor() const
{
    return appColors(this).controlBackground;
}

QColor LinearProgressBar::fillColor() const
{
    return appTheme(this).colorScheme.primary;
}

void LinearProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    p.setBrush(trackColor());
    p.drawRoundedRect(track, radius, radius);
    if (_value > 0) {
        p.setBrush(fillColor());
        p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * _value, track.height()), radius, radius);
    }
}
