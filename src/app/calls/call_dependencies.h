#pragma once

#include <memory>

class CallSoundService;
class EventBus;
class RtcMediaClient;
class RtcRepository;
class ServerEventStream;
class SessionService;
class WakeLockService;

// What a call session works with. None of the pointers is null.
struct CallDependencies
{
    std::shared_ptr<RtcRepository> repository;
    std::shared_ptr<CallSoundService> sounds;
    std::shared_ptr<WakeLockService> wakeLock;
    ServerEventStream &serverEvents;
    EventBus &bus;
    // The signed-in user.
    SessionService &session;
    RtcMediaClient &media;
};
