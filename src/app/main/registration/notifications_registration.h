#pragma once

class ServiceLocator;

// Registers the notifications area: the native push service, the local
// notifications, the push handler and the badge preference. Needs the core
// services.
void registerNotificationsDependencies(ServiceLocator &locator);
