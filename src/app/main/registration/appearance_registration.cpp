#include "main/registration/appearance_registration.h"

#include "core/di/service_locator.h"

void registerAppearanceDependencies(ServiceLocator &)
{
    // Nothing yet: these preferences come with their area.
}
