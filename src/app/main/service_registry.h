#pragma once

struct ApiConfig;
class ServiceLocator;

// Fills the registry in its fixed order. Later steps look up what earlier
// steps registered, so the order matters.
void setupDependencies(const ApiConfig &config);
void registerCoreDependencies(ServiceLocator &locator, const ApiConfig &config);
