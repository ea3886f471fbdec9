/*
 * Selects a themed look through the dynamic properties "variant" and "destructive" and keeps the
 * icon's tint in step with them. The setters store their new state before calling refreshIcon,
 * because the tint comes from contentColor, which reads that state. An empty icon name clears the
 * icon.
 */
#include "presentation/widgets/ui_kit/app_button.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

namespace {
const char *variantName(AppButton::Variant variant)
{
    switch (variant) {
    case AppButton::Variant::filled:
        return "filled";
    case AppButton::Variant::text:
        return "text";
    case AppButton::Variant::outlined:
        return "outlined";
    }
    return "filled";
}

constexpr int kIconSize = 18;
} // namespace

AppButton::AppButton(const QString &text, Variant variant, QWidget *parent)
    : QPushButton(text, parent)
    , _variant(variant)
{
    setCursor(Qt::PointingHandCursor);
    setProperty("variant", QString::fromLatin1(variantName(variant)));
    setIconSize(QSize(kIconSize, kIconSize));
    // The icon is a pixmap with its colour already painted in, so a new theme needs a newly
    // rendered one.
    ThemeController::follow(this, [this] { refreshIcon(); });
}

void AppButton::setVariant(Variant variant)
{
    _variant = variant;
    setStyleProperty(this, "variant", QString::fromLatin1(variantName(variant)));
    refreshIcon();
}

void AppButton::setDestructive(bool destructive)
{
    _destructive = destructive;
    setStyleProperty(this, "destructive", destructive);
    refreshIcon();
}

void AppButton::setIconName(const QString &name)
{
    _iconName = name;
    refreshIcon();
}

QColor AppButton::contentColor() const
{
    const AppThemeData &theme = appTheme(this);
    // The filled look needs a colour that reads on its own fill; text and outlined buttons share
    // the other pair.
    if (_variant == Variant::filled)
        return _destructive ? theme.colorScheme.onError : theme.components.filledButtonForeground;
    return _destructive ? theme.colorScheme.error : theme.components.textButtonForeground;
}

void AppButton::refreshIcon()
{
    if (_iconName.isEmpty()) {
        setIcon(QIcon());
        return;
    }
    setIcon(appIcon(_iconName, kIconSize, contentColor(), devicePixelRatioF()));
}

#include "moc_app_button.cpp"
