#pragma once

class ServiceLocator;

// Registers the messaging area.
void registerMessagesDependencies(ServiceLocator &locator);
