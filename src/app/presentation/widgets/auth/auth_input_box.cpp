/*
 * Draws one rounded box around an icon, a frameless line edit and an optional trailing widget, so
 * that they read as a single input. Its look rests on two flags: _focused, kept by an event filter
 * on the edit, and _error, set by the owner. A change of either asks for a repaint, and painting
 * works out the outline and fill afresh from the flags and the current theme.
 */
#include "presentation/widgets/auth/auth_input_box.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace {
constexpr int kInputIconSize = 20;
constexpr int kInputPaddingX = 14;
constexpr int kTrailingPadding = 6;
constexpr double kErrorWidth = 1.5;
constexpr double kInputDisabledFill = 0.6;
} // namespace

AuthInputBox::AuthInputBox(QWidget *parent)
    : QWidget(parent)
    , _layout(new QHBoxLayout(this))
    , _icon(new QLabel(this))
    , _edit(new QLineEdit(this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    _layout->setContentsMargins(kInputPaddingX, 0, kInputPaddingX, 0);
    _layout->setSpacing(Spacing::snug);
    _icon->setFixedSize(kInputIconSize, kInputIconSize);
    _icon->hide();
    _edit->setProperty("frameless", true);
    _edit->setFont(appTheme(this).components.inputHint.font());
    // Focus and enabled changes reach the edit, not this box; the filter is how the box learns of
    // them.
    _edit->installEventFilter(this);
    _layout->addWidget(_icon);
    _layout->addWidget(_edit, 1);
    // Focus given to the box as a whole goes on to the edit.
    setFocusProxy(_edit);
    ThemeController::follow(this, [this] {
        refreshIcon();
        update();
    });
}

void AuthInputBox::setLeadingIcon(const QString &iconName)
{
    _iconName = iconName;
    _icon->setVisible(!iconName.isEmpty());
    refreshIcon();
}

void AuthInputBox::setTrailingWidget(QWidget *widget)
{
    widget->setParent(this);
    _layout->addWidget(widget);
    // The right margin drops from 14 to 6 px once a trailing control sits there. A second call
    // adds another widget after the first and does not replace it.
    _layout->setContentsMargins(kInputPaddingX, 0, kTrailingPadding, 0);
}

void AuthInputBox::setError(bool error)
{
    if (_error == error)
        return;
    _error = error;
    update();
}

QColor AuthInputBox::borderColor() const
{
    const ComponentTheme &k = appTheme(this).components;
    // The error is tested first, so a focused field with an error keeps the error outline.
    if (_error)
        return k.inputErrorBorder;
    if (_focused)
        return k.inputFocusedBorder;
    return Qt::transparent;
}

QColor AuthInputBox::fillColor() const
{
    const AppThemeData &theme = appTheme(this);
    if (!_edit->isEnabled())
        return withAlpha(theme.components.inputFill, kInputDisabledFill);
    return theme.components.inputFill;
}

void AuthInputBox::refreshIcon()
{
    if (_iconName.isEmpty())
        return;
    const AppThemeData &theme = appTheme(this);
    const QColor color = _focused && !_error ? theme.colorScheme.primary : theme.components.iconColor;
    _icon->setPixmap(appIconPixmap(_iconName, kInputIconSize, color, devicePixelRatioF()));
}

bool AuthInputBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _edit) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            _focused = event->type() == QEvent::FocusIn;
            refreshIcon();
            update();
            break;
        // fillColor() depends on the edit's enabled state, so the box has to repaint along with
        // the edit.
        case QEvent::EnabledChange:
            update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AuthInputBox::mousePressEvent(QMouseEvent *event)
{
    // Presses on the padding around the edit land on the box; handing focus over makes the whole
    // box act as the input.
    if (_edit->isEnabled())
        _edit->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void AuthInputBox::paintEvent(QPaintEvent *)
{
    const ComponentTheme &k = appTheme(this).components;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor border = borderColor();
    const qreal width = _error ? kErrorWidth : (_focused ? k.inputFocusedBorderWidth : 0);
    // The pen is centred on its path, so half its width would fall outside the widget. An error
    // width of 1.5 gives an inset of 0.75; at rest both are 0 and the fill reaches the edges.
    const qreal inset = width / 2;
    if (border.alpha() > 0 && width > 0)
        p.setPen(QPen(border, width));
    else
        p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), k.cornerRadius, k.cornerRadius);
}

#include "moc_auth_input_box.cpp"
