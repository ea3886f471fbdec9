#include "presentation/widgets/notifications/notification_overlay.h"

NotificationOverlay::NotificationOverlay(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("notificationOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}
