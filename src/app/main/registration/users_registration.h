#pragma once

class ServiceLocator;

// Registers the users area: the user requests, the own-profile use case (built
// at its first lookup) and the upload service with its stored confirmations.
// Needs the core services.
void registerUserDependencies(ServiceLocator &locator);
