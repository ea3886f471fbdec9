#include "main/registration/presence_registration.h"

#include "core/di/service_locator.h"

void registerPresenceDependencies(ServiceLocator &)
{
    // Nothing yet: presence comes with its area.
}
