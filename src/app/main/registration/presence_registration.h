#pragma once

class ServiceLocator;

// Registers the presence area.
void registerPresenceDependencies(ServiceLocator &locator);
