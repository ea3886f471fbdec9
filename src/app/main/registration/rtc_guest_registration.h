#pragma once

class ServiceLocator;

// The guest use cases over the registered `RtcRepository`, and the guest link
// and lobby state holders built from them.
void registerGuestStateHolders(ServiceLocator &locator);
