/*
 * Paints a button as an underlined link and runs a stored action when it is clicked. Whether an
 * action is set decides if the button is enabled, while loading is a separate flag that swaps the
 * label for a spinner and holds back the action without disabling the button.
 */
#include "presentation/widgets/auth/auth_text_button.h"

#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QPainter>

namespace {
constexpr int kPaddingX = 4;
constexpr int kPaddingY = 6;
constexpr int kAuthTextButtonSpinnerSize = 16;
constexpr double kDisabledContent = 0.38;
} // namespace

AuthTextButton::AuthTextButton(const QString &text, std::function<void()> onPressed, QWidget *parent)
    : QAbstractButton(parent)
    , _spinner(new Spinner(this))
{
    setText(text);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont f = appTheme(this).textTheme.labelLarge.font();
    f.setUnderline(true);
    setFont(f);
    _spinner->setDiameter(kAuthTextButtonSpinnerSize);
    _spinner->setStrokeWidth(2);
    _spinner->hide();
    // A busy button stays enabled and still emits clicked(), so the loading check here is what
    // stops the action from running twice.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed && !_loading)
            _onPressed();
    });
    repaintOnThemeChange(this);
    setOnPressed(std::move(onPressed));
}

void AuthTextButton::setOnPressed(std::function<void()> onPressed)
{
    _onPressed = std::move(onPressed);
    // An empty function disables the button, which also greys the label through labelColor().
    setEnabled(static_cast<bool>(_onPressed));
}

void AuthTextButton::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    _spinner->setVisible(loading);
    update();
}

QColor AuthTextButton::labelColor() const
{
    const AppThemeData &theme = appTheme(this);
    if (!isEnabled())
        return withAlpha(theme.colorScheme.onSurface, kDisabledContent);
    return theme.colorScheme.primary;
}

QSize AuthTextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Does not depend on the loading state, so the layout stays still when the spinner appears. A
    // 100 by 20 px label gives 108 by 32.
    return QSize(metrics.horizontalAdvance(text()) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY);
}

void AuthTextButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(event);
}

void AuthTextButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // The spinner is in no layout, so it is centred by hand: 16 px wide in a 100 px button, it
    // goes to x = 42.
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

void AuthTextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn before the loading check, so the focus ring remains visible while the spinner replaces
    // the label.
    if (hasFocus()) {
        const AppThemeData &theme = appTheme(this);
        p.setPen(QPen(theme.components.inputFocusedBorder, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    if (_loading)
        return;
    p.setPen(labelColor());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

#include "moc_auth_text_button.cpp"
