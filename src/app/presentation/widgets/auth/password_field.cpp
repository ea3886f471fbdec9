/*
 * Adds a lock icon and a visibility button to the common form field. One flag, _obscureText, holds
 * the state; refresh() derives both the echo mode and the button's icon from it, so the two cannot
 * drift apart.
 */
#include "presentation/widgets/auth/password_field.h"

#include "presentation/widgets/auth/auth_input_box.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include <QLineEdit>
#include <QToolButton>

namespace {
constexpr int kToggleIconSize = 20;
constexpr int kToggleSize = 36;
} // namespace

PasswordField::PasswordField(Options options, QWidget *parent)
    : AuthFormField(options.label, options.hint.value_or(kDefaultHint), std::move(options.validator),
        options.keyboardAction, std::move(options.onSubmitted), options.autofocus, std::nullopt, parent)
    , _toggle(new QToolButton())
{
    inputBox()->setLeadingIcon(QStringLiteral("lock"));
    // The 20 px icon leaves 8 px free on each side of the 36 px button. With the box's trailing
    // margin of 6 px that makes 14, the same as the padding on the left.
    _toggle->setFixedSize(kToggleSize, kToggleSize);
    _toggle->setIconSize(QSize(kToggleIconSize, kToggleIconSize));
    _toggle->setAutoRaise(true);
    _toggle->setCursor(Qt::PointingHandCursor);
    _toggle->setFocusPolicy(Qt::TabFocus);
    _toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The button is created without a parent; the box takes it over here.
    inputBox()->setTrailingWidget(_toggle);
    // Asks input methods to treat the text as hidden, and not to predict words or capitalise the
    // first letter.
    lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    connect(_toggle, &QToolButton::clicked, this, &PasswordField::toggleObscureText);
    // The icon is made in a theme colour, so a theme change has to make it again.
    ThemeController::follow(this, [this] { refresh(); });
    refresh();
}

QString PasswordField::toggleIconName() const
{
    return _obscureText ? QStringLiteral("visibility") : QStringLiteral("visibility_off");
}

void PasswordField::toggleObscureText()
{
    _obscureText = !_obscureText;
    refresh();
}

void PasswordField::refresh()
{
    lineEdit()->setEchoMode(_obscureText ? QLineEdit::Password : QLineEdit::Normal);
    const QColor color = appTheme(this).components.iconColor;
    _toggle->setIcon(appIcon(toggleIconName(), kToggleIconSize, color, devicePixelRatioF()));
}

#include "moc_password_field.cpp"
