#pragma once

#include "data/services/local_notification_plugin.h"

#include <QVariantMap>

#include <optional>

class EventBus;
class PushDeepLinkHandler;
class PushNotificationHandler;

// Start-up's routes for notifications from outside the application. A native
// push is a map with "event_type", "data" (a map; anything else counts as
// empty), "title" and "body". Invite-join decisions always go to the handler
// as foreground pushes, so they become bus events.

// A local notification that launched the application: its JSON payload opens
// a conversation once the spaces are loaded.
void routeLaunchNotification(const std::optional<LocalNotificationLaunchDetails> &details,
    PushNotificationHandler &handler, PushDeepLinkHandler &deepLinks);

// A push that arrived while the application runs: a call, a message or an
// invite-join decision.
void routeReceivedPush(const QVariantMap &push, PushNotificationHandler &handler);

// A tap on a native push: opens its conversation.
void routeTappedPush(const QVariantMap &push, PushNotificationHandler &handler, EventBus &bus);

// The native push that launched the application.
void routeLaunchPush(const QVariantMap &push, PushNotificationHandler &handler, PushDeepLinkHandler &deepLinks);
