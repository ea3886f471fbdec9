/*
 * Keeps one conversation's bell button in step with the notification provider and acts on its
 * clicks. refresh() sets the icon and tooltip; it runs at construction, on a theme change and
 * whenever the provider signals a change. A click either starts an unmute or opens a new popup,
 * and leaves the icon alone: that follows from the provider's next signal.
 */
#include "presentation/widgets/notifications/notification_bell_button.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/widgets/notifications/channel_notification_popup.h"
#include "presentation/widgets/notifications/mute_indicator.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

NotificationBellButton::NotificationBellButton(QString conversationId, QString spaceId, QString conversationName,
    NotificationProvider &notifications, QWidget *parent)
    : QToolButton(parent)
    , _conversationId(std::move(conversationId))
    , _spaceId(std::move(spaceId))
    , _conversationName(std::move(conversationName))
    , _notifications(notifications)
{
    setObjectName(QStringLiteral("notificationBellButton"));
    setAutoRaise(true);
    setFixedSize(kButtonSize, kButtonSize);
    setIconSize(QSize(kIconSize, kIconSize));
    ThemeController::follow(this, [this] { refresh(); });
    connect(&_notifications, &NotificationProvider::changed, this, &NotificationBellButton::refresh);
    connect(this, &QToolButton::clicked, this, &NotificationBellButton::onClicked);
    refresh();
}

ChannelNotificationPopup *NotificationBellButton::popup() const
{
    // The QPointer turns null when the popup is deleted; the isOpen() check covers one that has
    // closed but still exists.
    return _popup && _popup->isOpen() ? _popup.data() : nullptr;
}

QString NotificationBellButton::mutedToolTip(const std::optional<QDateTime> &mutedUntil)
{
    const QString text = QStringLiteral("Включить уведомления");
    // A missing end and an invalid date both give the text without a time; an end at 18:30 adds "
    // (до 18:30)".
    if (!mutedUntil || !mutedUntil->isValid())
        return text;
    return text + QStringLiteral(" (до ") + MuteIndicator::clockText(*mutedUntil) + QStringLiteral(")");
}

void NotificationBellButton::refresh()
{
    _muted = _notifications.isMuted(_conversationId);
    const AppThemeData &theme = ThemeController::of(this).current();
    if (_muted) {
        const std::optional<MuteState> mute = _notifications.getMuteState(_conversationId);
        setIcon(appIcon(
            QStringLiteral("notifications_off"), kIconSize, theme.appColors.textSecondary, devicePixelRatioF()));
        // The state is optional even when the conversation counts as muted; without it the tooltip
        // names no end.
        setToolTip(mutedToolTip(mute ? mute->mutedUntil() : std::nullopt));
    } else {
        setIcon(appIcon(QStringLiteral("notifications"), kIconSize, theme.colorScheme.onSurface, devicePixelRatioF()));
        setToolTip(QStringLiteral("Настройки уведомлений"));
    }
}

void NotificationBellButton::onClicked()
{
    // Asks the provider and not _muted, which is as old as the last refresh. The unmute is
    // launched on the provider, so it isn't tied to the life of this button.
    if (_notifications.isMuted(_conversationId)) {
        // The result is not shown: the holder puts a refused unmute back.
        launchTask(&_notifications, _notifications.unmuteConversation(_conversationId), "unmute from bell");
        return;
    }
    auto *popup = new ChannelNotificationPopup(_notifications, _conversationId, _spaceId, _conversationName);
    // _popup watches the popup without owning it. A later click replaces the pointer, so popup()
    // knows the newest one.
    _popup = popup;
    popup->open(this);
}

#include "moc_notification_bell_button.cpp"
