#pragma once

#include "core/config/update_config.h"

struct ApiConfig;
class ServiceLocator;

// Fills the registry in its fixed order: the core services, the sync state and
// drafts, one registration per area, then the objects that span areas. Later
// steps look up what earlier steps registered, and some objects are built at
// once and start listening to the bus, so the order matters.
// Without an update configuration the self-update is off.
void setupDependencies(const ApiConfig &config, const UpdateConfig &updateConfig = UpdateConfig {});
void registerCoreDependencies(ServiceLocator &locator, const ApiConfig &config);
// The self-update: its configuration, service, check use case and state holder.
void registerPlatformDependencies(ServiceLocator &locator, const UpdateConfig &config = UpdateConfig {});
