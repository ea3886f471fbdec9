#pragma once

struct CallsContext;
class ServiceLocator;

// Registers the calls area and the soundboard.
void registerRtcDependencies(ServiceLocator &locator);
// The call state alone; the first step of the above.
void registerRtcProvider(ServiceLocator &locator);

// The calls' holders and the soundboard's use cases, once the registry is filled.
CallsContext callsContext(ServiceLocator &locator);
