#pragma once

class ServiceLocator;

// Registers the notifications area: the native push service, the local
// notifications, the push handler, the mutes held by the notification state
// holder, the icon badge and its preference. Needs
// the core services (the host's channels among them).
void registerNotificationsDependencies(ServiceLocator &locator);
