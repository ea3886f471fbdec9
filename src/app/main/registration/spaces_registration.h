#pragma once

struct SpacesContext;
class ServiceLocator;

// Registers the spaces area: the space and activity requests, their use cases
// and the three state holders (spaces store, member list, activity counters),
// which are built at once and start listening to the bus and the server's
// frames. Needs the core services and the accounts area (the supervisor).
void registerSpacesDependencies(ServiceLocator &locator);

// The spaces' holders and use cases, once the registry is filled.
SpacesContext spacesContext(ServiceLocator &locator);
