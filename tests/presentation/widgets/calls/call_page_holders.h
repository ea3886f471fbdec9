/*
 * Builds one idle set of the providers and services a call page takes, for tests that hand it a
 * bus of their own. Three repositories share one fake socket, the use cases share those
 * repositories, and the providers for spaces, members and tags share one event router. Members are
 * initialised from top to bottom and read what is declared above them, so their order is part of
 * the wiring. The side chat's dependencies are drawn from here and from a message stack the caller
 * passes in. They refer to both, so the two must outlive the chat.
 */
#pragma once

// The holders a call page reads besides the hub, all idle: no space chosen,
// no permissions, no call attached to the sounds, no camera effect, no thread
// open, no pictures loaded. Their requests go to a socket that answers nothing.
#include "core/platform/method_channel.h"
#include "core/services/video_effects_service.h"
#include "core/time/clock.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/soundboard_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/soundboard/soundboard_use_cases.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/providers/video_effects_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/calls/voice_channel_side_chat.h"

#include "conversation_store_stack.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "notification_stack.h"

namespace voice_test {

// Not a fixture by itself: a test keeps it beside its hub and passes the members on by reference.
class CallPageHolders
{
public:
    // Keeps only a reference to the bus, which must outlive this object because the providers
    // below are built on it too.
    explicit CallPageHolders(EventBus &eventBus)
        : bus(eventBus)
    {
    }

    // A voice channel's side chat for pages whose cases do not look into it:
    // it lists `channels`, its store reads `messages`, thread pages are bare
    // and the panes have no services.
    VoiceChannelSideChat::Dependencies sideChat(
        RtcProvider &rtc, ConversationsProvider &channels, ConversationStoreStack &messages)
    {
        // The signed-in user comes from `messages`, while threads, bus and bells come from this
        // object. Mixing in another stack's auth would pair the chat with the wrong user's store.
        VoiceChannelSideChat::Dependencies deps {
            .auth = messages.auth,
            .rtc = rtc,
            .conversations = channels,
            .threads = threads,
            .bus = bus,
            .notifications = *notifications,
        };
        // Each call makes a fresh provider, signed in as `messages.auth`. `messages` is captured
        // by reference, so the factory may run only while that stack lives.
        deps.makeStore = [&messages] {
            return std::make_shared<MessagesProvider>(Clock::instance(), messages.messageDependencies(messages.auth));
        };
        // The widget has no parent here; whoever calls the factory has to take it over.
        deps.threadPage = [](QString, QString, std::optional<Message>) { return new QWidget; };
        deps.paneServices = [](MessagesPanel::Inputs &) {};
        return deps;
    }

    // Stands first because the stack and the providers below take it in their initialisers.
    EventBus &bus;
    // Declared above the repositories, which receive its address, so that it is built before them
    // and destroyed after them.
    FakeWebSocketClient socket;
    std::shared_ptr<SpaceRepositoryImpl> spaceRepository
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::shared_ptr<SoundboardRepositoryImpl> soundRepository
        = std::make_shared<SoundboardRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::shared_ptr<UserRepositoryImpl> userRepository
        = std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    ServerEventRouter router;
    PlatformMessenger messenger;
    // Must precede `conversations` and `threads`, whose initialisers read its store, selection and
    // message repository.
    ConversationStoreStack stack { bus };
    SpacesProvider spaces { nullptr, std::make_shared<CreateSpaceUseCase>(spaceRepository), bus,
        std::make_shared<LoadSpacesUseCase>(spaceRepository), std::make_shared<InMemoryStorage>(), router };
    SpaceMembersProvider members { bus, router, std::make_shared<GetSpaceMembersUseCase>(spaceRepository),
        std::make_shared<InviteMemberUseCase>(spaceRepository) };
    SpaceTagsProvider tags { std::make_shared<GetSpacePermissionsCatalogUseCase>(spaceRepository),
        std::make_shared<GetSpaceTagAssignmentsUseCase>(spaceRepository),
        std::make_shared<GetSpaceTagsUseCase>(spaceRepository),
        std::make_shared<GetUserSpaceTagsUseCase>(userRepository),
        std::make_shared<ManageSpaceTagUseCase>(spaceRepository), router };
    // The last callback answers with an empty optional whenever it is asked.
    SoundboardProvider soundboard { Clock::instance(), nullptr, nullptr, nullptr,
        SoundboardProvider::UseCases { std::make_shared<LoadSoundboardCatalogUseCase>(soundRepository),
            std::make_shared<PlaySoundboardSoundUseCase>(soundRepository),
            std::make_shared<StopSoundboardPlaybackUseCase>(soundRepository) },
        bus, [] { return std::optional<QString>(); } };
    VideoEffectsProvider effects { bus, createVideoEffectsService(messenger) };
    // An alias for the stack's own store, not a second one: a change through either is seen in
    // both.
    ConversationsProvider &conversations = *stack.store;
    NetworkImageCache images { Clock::instance(), NetworkImageCache::Options {} };
    // The factory captures `this` and reads the stack when a thread needs a store, so it must not
    // run after this object is gone. Its stores use `stack.signedOut`, unlike those from
    // `sideChat`, which use the auth of the stack passed in.
    ThreadProvider threads { bus, stack.selection, std::make_shared<MarkAttentionSeenUseCase>(stack.messageRepository),
        [this] {
            return std::make_unique<MessagesProvider>(Clock::instance(), stack.messageDependencies(stack.signedOut));
        } };
    // The side chat panes' header bells.
    std::unique_ptr<NotificationProvider> notifications = NotificationStack::makeProvider(bus, socket, {});
};

} // namespace voice_test
