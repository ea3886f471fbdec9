#pragma once

class ServiceLocator;

// Registers the conversations area. Looking up the authentication state holder
// here builds it, which starts the check of the saved session. Needs the
// accounts, users and spaces areas.
void registerConversationsDependencies(ServiceLocator &locator);
