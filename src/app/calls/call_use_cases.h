/*
 * Bundles the voice requests so that the parts of a call can share one object. setupCall holds it
 * through a shared_ptr, which lets a request such as the final leave go on without the core.
 */
#pragma once

#include "domain/use_cases/calls/rtc_use_cases.h"

#include <memory>

// The voice requests of a call, made once with the session.
struct CallUseCases
{
    // Every use case gets the same repository. Members are built in the order they are declared,
    // so a new one belongs at the same place in both lists.
    explicit CallUseCases(const std::shared_ptr<RtcRepository> &repository)
        : create(repository)
        , join(repository)
        , joinVoiceChannel(repository)
        , leave(repository)
        , roomState(repository)
        , listParticipants(repository)
        , connectTransport(repository)
        , produce(repository)
        , resumeProducer(repository)
        , toggleProducer(repository)
        , consume(repository)
        , resumeConsumer(repository)
        , moderate(repository)
    {
    }

    CreateRtcRoomUseCase create;
    JoinRtcRoomUseCase join;
    JoinVoiceChannelUseCase joinVoiceChannel;
    LeaveRtcRoomUseCase leave;
    GetRtcRoomStateUseCase roomState;
    ListVoiceParticipantsUseCase listParticipants;
    ConnectRtcTransportUseCase connectTransport;
    ProduceRtcMediaUseCase produce;
    ResumeRtcProducerUseCase resumeProducer;
    ToggleRtcProducerUseCase toggleProducer;
    ConsumeRtcMediaUseCase consume;
    ResumeRtcConsumerUseCase resumeConsumer;
    ApplyModerationUseCase moderate;
};
