#pragma once

class ServiceLocator;

// Registers the calls area and the soundboard.
void registerRtcDependencies(ServiceLocator &locator);
// The call state alone; the first step of the above.
void registerRtcProvider(ServiceLocator &locator);
