#pragma once

#include "core/events/event_bus.h"

#include <QWidget>

// The layer above the main screen's working layout where in-app notices of
// the notifications area would appear. Message pushes that pass the filter
// reach it, but on the desktop the system's own notification is the notice,
// so it shows nothing for them. It lets every click through to what lies below.
class NotificationOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationOverlay(EventBus &bus, QWidget *parent = nullptr);

private:
    EventSubscription _pushMessages;
};
