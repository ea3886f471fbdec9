#include "presentation/widgets/notifications/notification_bell_button.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/theme_controller.h"

NotificationBellButton::NotificationBellButton(
    QString conversationId, QString spaceId, QString conversationName, QWidget *parent)
    : QToolButton(parent)
    , _conversationId(std::move(conversationId))
    , _spaceId(std::move(spaceId))
    , _conversationName(std::move(conversationName))
{
    setObjectName(QStringLiteral("notificationBellButton"));
    setAutoRaise(true);
    setFixedSize(kButtonSize, kButtonSize);
    setIconSize(QSize(kIconSize, kIconSize));
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, &NotificationBellButton::refreshIcon);
    refreshIcon();
}

void NotificationBellButton::refreshIcon()
{
    setIcon(appIcon(QStringLiteral("notifications"), kIconSize,
        ThemeController::instance().current().colorScheme.onSurface, devicePixelRatioF()));
}
