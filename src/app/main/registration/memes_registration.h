#pragma once

class ServiceLocator;

// Registers the GIF and sticker catalogue.
void registerMemeDependencies(ServiceLocator &locator);
