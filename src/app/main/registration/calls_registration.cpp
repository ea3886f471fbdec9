#include "main/registration/calls_registration.h"

#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "presentation/providers/rtc_provider.h"

void registerRtcDependencies(ServiceLocator &locator)
{
    // The call state the views read; until the call engine arrives it stays
    // idle and only takes note of call pushes. The soundboard comes with its area.
    auto rtc = std::make_shared<RtcProvider>();
    rtc->listenTo(*locator.get<EventBus>());
    locator.registerSingleton<RtcProvider>(rtc);
}
