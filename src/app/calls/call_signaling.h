#pragma once

#include "domain/events/voice_server_events.h"

#include <QCoro/QCoroTask>

class CallCore;
class CallEventHandler;

// Sends each decoded voice event to the event handler or onto the bus, and
// holds the events that come while a call is being set up.
class CallSignaling
{
public:
    CallSignaling(CallCore &core, CallEventHandler &handler)
        : _core(core)
        , _handler(handler)
    {
    }

    // An event from the server: held while the call initializes, else handled.
    void onVoiceEvent(const server::VoiceEvent &event);
    [[nodiscard]] QCoro::Task<> handleEvent(server::VoiceEvent event);
    // The events held during set-up, in their order.
    [[nodiscard]] QCoro::Task<> processPendingEvents();

private:
    CallCore &_core;
    CallEventHandler &_handler;
};
