#include "main/registration/calls_registration.h"

#include "core/di/service_locator.h"

void registerRtcDependencies(ServiceLocator &)
{
    // Nothing yet: the call engine and the soundboard come with their area.
}
