#pragma once

// ScreenHolders: the session's holders a screen or widget reads beside the
// ones a test drives (the side panel, its space switcher and user menu, the
// members page). They talk over a link of their own with no server behind it,
// so whatever they ask for fails quietly and they stay empty unless the test
// fills them. The call state holder is an idle one unless the test sets `rtc`
// to its own before building; the call views the builders hand out (the
// connected bar, the guest sheet and panel) are made over it.

#include "../presentation/widgets/calls/voice_hub_fixture.h"
#include "conversation_store_stack.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/integration_bot_repository_impl.h"
#include "data/repositories/notification_repository_impl.h"
#include "data/repositories/presence_repository_impl.h"
#include "data/repositories/space_activity_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_space_activity_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "domain/use_cases/updates/check_update_use_case.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"
#include "fake_app_update_service.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "invites_use_cases.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/providers/chat_settings_provider.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/calls/guest_participant_sheet.h"
#include "presentation/screens/main/main_screen_member_profile.h"
#include "presentation/screens/spaces/space_members_screen.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/calls/voice_channel_connected_bar.h"
#include "presentation/widgets/composer/message_input.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/users/profile_menu.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

struct ScreenHolders
{
    explicit ScreenHolders(EventBus &eventBus)
        : bus(eventBus)
        , spaceRepository(std::make_shared<SpaceRepositoryImpl>(&link, ApiConfig(), ApiLogger(LogLevel::error)))
        , userRepository(std::make_shared<UserRepositoryImpl>(&link, ApiConfig(), ApiLogger(LogLevel::error)))
        , spaces(nullptr, std::make_shared<CreateSpaceUseCase>(spaceRepository), eventBus,
              std::make_shared<LoadSpacesUseCase>(spaceRepository), std::make_shared<InMemoryStorage>(), router)
        , activity(eventBus,
              std::make_shared<LoadSpaceActivityUseCase>(
                  std::make_shared<SpaceActivityRepositoryImpl>(&link, ApiConfig(), ApiLogger(LogLevel::error))),
              [] { return false; })
        , tags(std::make_shared<GetSpacePermissionsCatalogUseCase>(spaceRepository),
              std::make_shared<GetSpaceTagAssignmentsUseCase>(spaceRepository),
              std::make_shared<GetSpaceTagsUseCase>(spaceRepository),
              std::make_shared<GetUserSpaceTagsUseCase>(userRepository),
              std::make_shared<ManageSpaceTagUseCase>(spaceRepository), router)
        , members(eventBus, router, std::make_shared<GetSpaceMembersUseCase>(spaceRepository),
              std::make_shared<InviteMemberUseCase>(spaceRepository))
        , notifications(eventBus, notificationUseCases(link))
        , connection(Clock::instance(), eventBus, [] {})
        , updates(Clock::instance(), std::make_shared<CheckUpdateUseCase>(updateService), updateService)
        , presence(Clock::instance(), eventBus,
              std::make_shared<GetMultiplePresencesUseCase>(
                  std::make_shared<PresenceRepositoryImpl>(&link, ApiConfig(), ApiLogger(LogLevel::error))))
        , invites(Clock::instance(), eventBus, router, invitesUseCases(spaceRepository))
        , profiles(eventBus, router, std::make_shared<GetUserPublicProfileUseCase>(userRepository))
        , stores(eventBus)
        , bots(std::make_shared<LoadCommandsUseCase>(
              std::make_shared<IntegrationBotRepositoryImpl>(&link, ApiConfig(), ApiLogger(LogLevel::error))))
        , chatSettings([this] {
            return std::make_unique<QSettings>(settingsDir.filePath(QStringLiteral("chat.ini")), QSettings::IniFormat);
        })
    {
    }

    // The panel over the test's stores and these holders, with no pages; a
    // test sets the pages it opens. Its rows read `ownCalls` when given, else
    // the call holder.
    ConversationsPanel::Dependencies panel(ConversationsProvider &conversations, MessagesProvider &messages,
        AuthProvider &auth, SpacesProvider *ownSpaces = nullptr, SearchUiProvider *ownSearch = nullptr,
        PresenceProvider *ownPresence = nullptr, CallOverview *ownCalls = nullptr)
    {
        SpacesProvider &shownSpaces = ownSpaces ? *ownSpaces : spaces;
        return ConversationsPanel::Dependencies {
            .spaces = shownSpaces,
            .conversations = conversations,
            .messages = messages,
            .search = ownSearch ? *ownSearch : search,
            .presence = ownPresence ? *ownPresence : presence,
            .tags = tags,
            .calls = ownCalls ? *ownCalls : *rtc,
            .notifications = notifications,
            .auth = auth,
            .connection = connection,
            .images = images,
            .selector = { .spaces = shownSpaces,
                .activity = activity,
                .notifications = notifications,
                .images = images,
                .tags = tags },
            .connectedBar = connectedBar(conversations),
            .members = members,
            .updates = updates,
        };
    }

    // The side panel's connected bar over the call holder, with no device choice.
    std::function<QWidget *(std::function<void(const QString &)>, QWidget *)> connectedBar(
        ConversationsProvider &conversations)
    {
        RtcProvider *call = rtc;
        return [call, &conversations](std::function<void(const QString &)> openChannel, QWidget *parent) -> QWidget * {
            VoiceChannelConnectedBar::Actions actions;
            actions.openChannel = std::move(openChannel);
            return new VoiceChannelConnectedBar(*call, conversations, std::move(actions), parent);
        };
    }

    // The call's guest sheet over the call holder, offering moderation by `shownTags`.
    std::function<bool(QWidget *, const QString &, const QString &)> guestSheet(SpaceTagsProvider &shownTags)
    {
        RtcProvider *call = rtc;
        return [call, &shownTags](QWidget *context, const QString &displayName, const QString &userId) {
            return tryShowGuestParticipantSheet(context, *call, shownTags, displayName, userId);
        };
    }

    // The members page over the test's members, spaces and tags and these holders.
    SpaceMembersScreen::Dependencies membersPage(SpaceMembersProvider &ownMembers, SpacesProvider &ownSpaces,
        SpaceTagsProvider &ownTags, std::function<QString()> currentUserId, PresenceProvider *ownPresence = nullptr)
    {
        return SpaceMembersScreen::Dependencies {
            .members = ownMembers,
            .spaces = ownSpaces,
            .tags = ownTags,
            .invites = invites,
            .presence = ownPresence ? *ownPresence : presence,
            .profiles = profiles,
            .conversations = *stores.store,
            .images = images,
            .currentUserId = std::move(currentUserId),
            .showGuestSheet = guestSheet(ownTags),
        };
    }

    // The profile taps over the test's sign-in and these holders; the call
    // action reads `ownCalls` when given, else the call holder.
    MainScreenMemberProfile::Dependencies memberProfile(AuthProvider &auth,
        MemberProfileProvider *ownProfiles = nullptr, SpaceTagsProvider *ownTags = nullptr,
        CallOverview *ownCalls = nullptr)
    {
        SpaceTagsProvider &shownTags = ownTags ? *ownTags : tags;
        RtcProvider *call = rtc;
        return MainScreenMemberProfile::Dependencies {
            .auth = auth,
            .spaces = spaces,
            .members = members,
            .conversations = *stores.store,
            .profiles = ownProfiles ? *ownProfiles : profiles,
            .presence = presence,
            .tags = shownTags,
            .images = images,
            .calls = ownCalls ? *ownCalls : *call,
            .showGuestSheet = guestSheet(shownTags),
            .guestPanel =
                [call, &shownTags, cache = &images](const MemberProfileData &profile, std::function<void()> onClose) {
                    return buildGuestProfilePanel(*call, shownTags, cache, profile, std::move(onClose));
                },
        };
    }

    // The composer over these holders, or the test's own conversations and spaces.
    MessageInput::Dependencies composer(
        DraftService *drafts, ConversationsProvider *ownConversations = nullptr, SpacesProvider *ownSpaces = nullptr)
    {
        return MessageInput::Dependencies {
            .conversations = ownConversations ? *ownConversations : *stores.store,
            .messages = *stores.messages,
            .chatSettings = chatSettings,
            .bots = bots,
            .images = images,
            .spaces = ownSpaces ? *ownSpaces : spaces,
            .drafts = drafts,
        };
    }

    // The user's menu over the test's stores and these holders.
    ProfileMenu::Dependencies profileMenu(
        AuthProvider &auth, SpacesProvider &ownSpaces, ConversationsProvider &conversations, MessagesProvider &messages)
    {
        return ProfileMenu::Dependencies {
            .auth = auth,
            .connection = connection,
            .spaces = ownSpaces,
            .conversations = conversations,
            .messages = messages,
            .members = members,
            .tags = tags,
            .images = images,
            .updates = updates,
            .notifications = notifications,
        };
    }

    static NotificationProvider::UseCases notificationUseCases(FakeWebSocketClient &socket)
    {
        auto repository
            = std::make_shared<NotificationRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
        return { std::make_shared<MuteUseCase>(repository), std::make_shared<UnmuteUseCase>(repository),
            std::make_shared<DeactivatePushEndpointUseCase>(repository) };
    }

    EventBus &bus;
    FakeWebSocketClient link;
    ServerEventRouter router;
    std::shared_ptr<SpaceRepositoryImpl> spaceRepository;
    std::shared_ptr<UserRepositoryImpl> userRepository;
    std::shared_ptr<FakeAppUpdateService> updateService = std::make_shared<FakeAppUpdateService>();
    SpacesProvider spaces;
    CrossSpaceActivityProvider activity;
    SpaceTagsProvider tags;
    SpaceMembersProvider members;
    NotificationProvider notifications;
    ConnectionStatusProvider connection;
    AppUpdateProvider updates;
    SearchUiProvider search { Clock::instance() };
    PresenceProvider presence;
    SpaceInvitesProvider invites;
    MemberProfileProvider profiles;
    // A conversation store and message store of their own, with nobody signed in.
    ConversationStoreStack stores;
    IntegrationBotsProvider bots;
    // The chat preferences in a file of their own, at their defaults.
    QTemporaryDir settingsDir;
    ChatSettingsProvider chatSettings;
    NetworkImageCache images { Clock::instance(), NetworkImageCache::Options {} };
    // No call, and no requests: its bus and voice link are quiet.
    voice_test::HubServices hubServices;
    RtcProvider idleRtc { Clock::instance(), hubServices.alone() };
    // The call state holder the builders above hand out.
    RtcProvider *rtc = &idleRtc;
};
