#pragma once

class ServiceLocator;

// Registers the appearance and chat preferences and the member profile panel.
void registerAppearanceDependencies(ServiceLocator &locator);
