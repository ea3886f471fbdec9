#pragma once

struct AccountContext;
class ServiceLocator;

// Registers the session store, the authentication requests and use cases, the
// connection supervisor, the authentication state holder (built at its first
// lookup) and the connection banner state. Needs the core services; the state
// holder's builder also needs GetPendingInvitationsUseCase,
// GetCurrentUserProfileUseCase and SyncStateManager, registered by then.
void registerAuthDependencies(ServiceLocator &locator);

// The account's holders and use cases, once the registry is filled.
AccountContext accountContext(ServiceLocator &locator);
