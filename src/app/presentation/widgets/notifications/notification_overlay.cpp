#include "presentation/widgets/notifications/notification_overlay.h"

#include "domain/events/notification_events.h"

NotificationOverlay::NotificationOverlay(EventBus &bus, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("notificationOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The subscription ends with the layer, when the main screen goes.
    _pushMessages = bus.on<IncomingPushMessageEvent>([](const IncomingPushMessageEvent &) {}, this);
}

#include "moc_notification_overlay.cpp"
