#pragma once

struct ApiConfig;
class ServiceLocator;

// Fills the registry in its fixed order: the core services, the sync state and
// drafts, one registration per area, then the objects that span areas. Later
// steps look up what earlier steps registered, and some objects are built at
// once and start listening to the bus, so the order matters.
void setupDependencies(const ApiConfig &config);
void registerCoreDependencies(ServiceLocator &locator, const ApiConfig &config);
void registerPlatformDependencies(ServiceLocator &locator);
