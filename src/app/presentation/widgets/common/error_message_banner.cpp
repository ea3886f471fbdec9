/*
 * Shows an icon and a wrapping, selectable message inside a rounded, tinted box that paintEvent()
 * draws itself. The theme's error colour is used in two ways: refreshColors() writes it into the
 * icon and label, while the fill and border read it afresh on each paint.
 */
#include "presentation/widgets/common/error_message_banner.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
constexpr int kErrorBannerPadding = 12;
constexpr int kErrorBannerIconSize = 20;
constexpr double kTint = 0.10;
constexpr int kErrorBannerIconGap = 16;
constexpr int kErrorBannerTextPoints = 14;
} // namespace

ErrorMessageBanner::ErrorMessageBanner(const QString &message, QWidget *parent)
    : QWidget(parent)
    , _icon(new QLabel(this))
    , _message(new QLabel(message, this))
{
    _icon->setFixedSize(kErrorBannerIconSize, kErrorBannerIconSize);
    // Errors may quote what the server sent: never read as markup.
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *layout = new QHBoxLayout(this);
    // The bottom margin is 12 + 16 = 28, because the gap belongs to this widget; without the extra
    // 16 the text would run below the painted box.
    layout->setContentsMargins(
        kErrorBannerPadding, kErrorBannerPadding, kErrorBannerPadding, kErrorBannerPadding + kGapBelow);
    layout->setSpacing(kErrorBannerIconGap);
    layout->addWidget(_icon, 0, Qt::AlignTop);
    layout->addWidget(_message, 1);

    // The direct call gives the first colours, so the banner does not depend on the callback
    // having run already.
    ThemeController::follow(this, [this] { refreshColors(); });
    refreshColors();
}

void ErrorMessageBanner::setMessage(const QString &message)
{
    _message->setText(message);
}

QString ErrorMessageBanner::message() const
{
    return _message->text();
}

// Takes the gap off the bottom: a widget 76 px high has a box of 60.
QRect ErrorMessageBanner::boxRect() const
{
    return rect().adjusted(0, 0, 0, -kGapBelow);
}

QColor ErrorMessageBanner::fillColor() const
{
    return withAlpha(appTheme(this).colorScheme.error, kTint);
}

QColor ErrorMessageBanner::borderColor() const
{
    return appTheme(this).colorScheme.error;
}

// The icon pixmap and the style sheet hold a fixed copy of the colour and must be made again when
// it changes; for the box, update() is enough.
void ErrorMessageBanner::refreshColors()
{
    const QColor error = appTheme(this).colorScheme.error;
    _icon->setPixmap(appIconPixmap(QStringLiteral("error"), kErrorBannerIconSize, error, devicePixelRatioF()));
    // The message keeps the error colour and its own size over the label style.
    _message->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4); font-size: %5pt; font-weight: 400;")
                                .arg(error.red())
                                .arg(error.green())
                                .arg(error.blue())
                                .arg(error.alpha())
                                .arg(kErrorBannerTextPoints));
    update();
}

void ErrorMessageBanner::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(fillColor());
    const qreal radius = theme.components.cornerRadius;
    // A 1 px pen is centred on its path, so the half-pixel inset puts the border on whole pixels.
    // A box 200 px wide is outlined from 0.5 to 199.5; without the inset half of the line would
    // fall outside and the rest would blur.
    p.drawRoundedRect(QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

#include "moc_error_message_banner.cpp"
