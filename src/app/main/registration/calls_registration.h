#pragma once

class ServiceLocator;

// Registers the calls area and the soundboard.
void registerRtcDependencies(ServiceLocator &locator);
