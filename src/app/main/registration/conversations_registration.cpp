#include "main/registration/conversations_registration.h"

#include "core/di/service_locator.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations_provider.h"

void registerConversationsDependencies(ServiceLocator &locator)
{
    // The conversation store, which needs the authentication state holder,
    // comes with its area; the holder is built here all the same, so the
    // saved-session check starts at the same point of start-up.
    locator.get<AuthProvider>();
    locator.registerSingleton<ConversationsProvider>(std::make_shared<ConversationsProvider>());
}
