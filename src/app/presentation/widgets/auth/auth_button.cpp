/*
 * Paints and drives a button by hand on top of QAbstractButton. The action and the busy flag meet
 * in one refresh step, which derives the enabled state, the spinner's visibility and the cursor
 * from them. Painting reads the enabled, down, hovered and primary states afresh, so changing one
 * of them needs no more than a repaint. A click ends in the stored callback.
 */
#include "presentation/widgets/auth/auth_button.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QEnterEvent>
#include <QPainter>

namespace {
constexpr int kAuthButtonIconSize = 20;
constexpr int kIconGap = 8;
constexpr int kAuthButtonSpinnerSize = 22;
constexpr qreal kAuthButtonSpinnerStroke = 2.5;
constexpr int kAuthButtonMinWidth = 120;
constexpr double kHoverLayer = 0.08;
constexpr double kPressedLayer = 0.14;
constexpr double kAuthButtonDisabledFill = 0.12;
constexpr double kAuthButtonDisabledContent = 0.38;
} // namespace

AuthButton::AuthButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
    , _spinner(new Spinner(this))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(appTheme(this).components.buttonText.font());
    _spinner->setDiameter(kAuthButtonSpinnerSize);
    _spinner->setStrokeWidth(kAuthButtonSpinnerStroke);
    _spinner->hide();
    // The callback is looked up at click time, so replacing it needs no new connection. The check
    // also covers a setEnabled(true) from outside, where calling an empty std::function would
    // throw.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed && !_loading)
            _onPressed();
    });
    repaintOnThemeChange(this);
    // No action is set yet, so this leaves the new button disabled and replaces the hand cursor
    // with the arrow.
    refreshState();
}

void AuthButton::setOnPressed(std::function<void()> onPressed)
{
    _onPressed = std::move(onPressed);
    refreshState();
}

void AuthButton::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    refreshState();
}

void AuthButton::setPrimary(bool primary)
{
    _primary = primary;
    update();
}

void AuthButton::setIconName(const QString &name)
{
    _iconName = name;
    // An icon widens sizeHint() by 28 pixels, so the layout has to ask again.
    updateGeometry();
    update();
}

void AuthButton::refreshState()
{
    // Must come before the cursor line, which reads isEnabled().
    setEnabled(_onPressed && !_loading);
    _spinner->setVisible(_loading);
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QColor AuthButton::backgroundColor() const
{
    const AppThemeData &theme = appTheme(this);
    const ColorScheme &c = theme.colorScheme;
    // Tested first, so a disabled button looks the same whether primary or not, and ignores hover.
    if (!isEnabled())
        return blendColor(c.surface, c.onSurface, kAuthButtonDisabledFill);
    const QColor base = _primary ? theme.components.filledButtonBackground : c.surface;
    const QColor content = _primary ? theme.components.filledButtonForeground : c.onSurface;
    // Goes before hover, because the pointer is normally still over the button while it is held
    // down.
    if (isDown())
        return blendColor(base, content, kPressedLayer);
    if (_hovered)
        return blendColor(base, content, kHoverLayer);
    return base;
}

QColor AuthButton::contentColor() const
{
    const AppThemeData &theme = appTheme(this);
    if (!isEnabled())
        return withAlpha(theme.colorScheme.onSurface, kAuthButtonDisabledContent);
    return _primary ? theme.components.filledButtonForeground : theme.colorScheme.onSurface;
}

QSize AuthButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A 100 pixel label with an icon gives 100 + 48 + 28 = 176; a 50 pixel label without one gives
    // 98 and is raised to 120.
    int width = metrics.horizontalAdvance(text()) + 48;
    if (!_iconName.isEmpty())
        width += kAuthButtonIconSize + kIconGap;
    return QSize(qMax(kAuthButtonMinWidth, width), kHeight);
}

QSize AuthButton::minimumSizeHint() const
{
    return QSize(kAuthButtonMinWidth, kHeight);
}

void AuthButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // The spinner is in no layout, so it is centred again on each resize.
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

void AuthButton::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AuthButton::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void AuthButton::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    const qreal radius = theme.components.cornerRadius;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // A pen is centred on its path, so the half pixel inset keeps a 1 pixel border inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPen border = Qt::NoPen;
    // Focus wins over the outline; an unfocused primary button has no border.
    if (hasFocus())
        border = QPen(theme.components.inputFocusedBorder, theme.components.inputFocusedBorderWidth);
    else if (!_primary && isEnabled())
        border = QPen(theme.colorScheme.outline, theme.components.inputBorderWidth);
    p.setPen(border);
    p.setBrush(backgroundColor());
    p.drawRoundedRect(box, radius, radius);

    if (_loading)
        return;

    const QColor content = contentColor();
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const bool withIcon = !_iconName.isEmpty();
    // Icon, gap and label are centred as one block: in a width of 200, a 72 pixel label with an
    // icon totals 100, so the icon starts at 50 and the label at 78.
    const int total = textWidth + (withIcon ? kAuthButtonIconSize + kIconGap : 0);
    int x = (width() - total) / 2;
    if (withIcon) {
        const QPixmap icon = appIconPixmap(_iconName, kAuthButtonIconSize, content, devicePixelRatioF());
        p.drawPixmap(x, (height() - kAuthButtonIconSize) / 2, icon);
        x += kAuthButtonIconSize + kIconGap;
    }
    p.setPen(content);
    p.setFont(font());
    p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

#include "moc_auth_button.cpp"
