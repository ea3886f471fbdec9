#include "main/registration/messages_registration.h"

#include "core/di/service_locator.h"

void registerMessagesDependencies(ServiceLocator &)
{
    // Nothing yet: the message requests and the message store come with their area.
}
