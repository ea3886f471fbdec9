/*
 * Draws a warning strip with an icon, wrapped text and a chevron, and pushes the e-mail
 * verification route when the user activates it. Mouse and keyboard handlers both end in open(),
 * which looks up the navigator at that moment.
 */
#include "presentation/widgets/auth/verification_banner.h"

#include "presentation/navigation/auth_routes.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kVerificationIconSize = 18;
constexpr int kBottomLine = 1;
constexpr double kLineDarken = 0.18;
} // namespace

VerificationBanner::VerificationBanner(QWidget *parent)
    : QWidget(parent)
    , _icon(new QLabel(this))
    , _text(new QLabel(kText, this))
    , _chevron(new QLabel(this))
{
    setCursor(Qt::PointingHandCursor);
    // Tab can reach the strip, which keyPressEvent needs to receive keys, while a mouse click does
    // not take the focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QColor white(Qt::white);
    const qreal dpr = devicePixelRatioF();
    _icon->setPixmap(appIconPixmap(QStringLiteral("warning"), kVerificationIconSize, white, dpr));
    _chevron->setPixmap(appIconPixmap(QStringLiteral("chevron_right"), kVerificationIconSize, white, dpr));
    _icon->setFixedSize(kVerificationIconSize, kVerificationIconSize);
    _chevron->setFixedSize(kVerificationIconSize, kVerificationIconSize);
    _text->setFont(appTheme(this).textTheme.bodySmall.font());
    _text->setStyleSheet(QStringLiteral("color: white;"));
    _text->setWordWrap(true);

    auto *layout = new QHBoxLayout(this);
    // The bottom margin is 8 + 1 = 9, so the content stays clear of the line that paintEvent draws
    // in the last pixel row.
    layout->setContentsMargins(16, 8, 12, 8 + kBottomLine);
    layout->setSpacing(Spacing::snug);
    layout->addWidget(_icon);
    layout->addWidget(_text, 1);
    layout->addWidget(_chevron);
}

QColor VerificationBanner::backgroundColor() const
{
    return QColor::fromRgba(kWarningColor);
}

void VerificationBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), backgroundColor());
    // In a strip 40 pixels high the line fills row 39, painted over the background in a darker mix
    // of the same colour.
    p.fillRect(
        QRect(0, height() - kBottomLine, width(), kBottomLine), blendColor(backgroundColor(), Qt::black, kLineDarken));
}

void VerificationBanner::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the strip before the release opens nothing, as with an ordinary
    // button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void VerificationBanner::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VerificationBanner::open()
{
    AppNavigator *navigator = AppNavigator::of(this);
    // Without a navigator around the banner, activating it does nothing.
    if (!navigator)
        return;
    navigator->pushNamed(AuthRoutes::emailVerification);
}

#include "moc_verification_banner.cpp"
