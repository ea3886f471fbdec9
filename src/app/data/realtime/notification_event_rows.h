#pragma once

class ServerEventRouter;

// The rows of the "notify." and "notification.push." frames and of "user.presence_changed".
void addNotificationEventRows(ServerEventRouter &router);
