#include "main/registration/memes_registration.h"

#include "core/di/service_locator.h"

void registerMemeDependencies(ServiceLocator &)
{
    // Nothing yet: the catalogue comes with its area.
}
