#include "main/app_context.h"

#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/network/connection_manager.h"
#include "core/services/file_reveal_service.h"
#include "core/services/media_playback_service.h"
#include "core/services/screen_saver_inhibitor.h"
#include "core/storage/storage_repository.h"
#include "core/time/clock.h"
#include "data/services/push_notification_handler.h"
#include "domain/outgoing/file_upload_service.h"
#include "domain/repositories/conversation_repository.h"
#include "domain/repositories/file_repository.h"
#include "domain/services/draft_service.h"
#include "domain/services/push_token_service.h"
#include "domain/use_cases/auth/password_recovery_use_cases.h"
#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/meme/meme_use_cases.h"
#include "domain/use_cases/search/search_history_use_cases.h"
#include "domain/use_cases/search/search_messages_use_case.h"
#include "domain/use_cases/sessions/session_use_cases.h"
#include "domain/use_cases/soundboard/soundboard_audio_use_cases.h"
#include "domain/use_cases/soundboard/soundboard_use_cases.h"
#include "domain/use_cases/soundboard/upload_soundboard_sound_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/update_space_use_case.h"
#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "domain/use_cases/users/get_current_user_profile_use_case.h"
#include "domain/use_cases/users/update_profile_use_case.h"
#include "domain/use_cases/users/upload_avatar_use_case.h"
#include "main/registration/conversations_registration.h"
#include "presentation/providers/account_deletion_provider.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/chat_settings_provider.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/conversation_info_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/email_verification_provider.h"
#include "presentation/providers/hovered_message_provider.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/integration_outgoing_webhooks_provider.h"
#include "presentation/providers/integration_polls_provider.h"
#include "presentation/providers/integration_webhooks_provider.h"
#include "presentation/providers/interactive_provider.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"
#include "domain/events/server_event_stream.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/providers/guest_invite_provider.h"
#include "presentation/providers/guest_lobby_provider.h"
#include "presentation/providers/video_effects_provider.h"
#include "presentation/providers/space_invite_join_provider.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/services/badge_coordinator.h"
#include "presentation/services/network_image_cache.h"
#include "theme/theme_controller.h"

namespace {

// The catalogue is wired in only when its area registered its use cases.
MemeCatalogue memeCatalogue(ServiceLocator &locator)
{
    MemeCatalogue catalogue;
    if (!locator.isRegistered<SearchMemesUseCase>())
        return catalogue;
    catalogue.categories = locator.getShared<GetMemeCategoriesUseCase>();
    catalogue.recent = locator.getShared<GetRecentMemesUseCase>();
    catalogue.search = locator.getShared<SearchMemesUseCase>();
    catalogue.toggleFavorite = locator.getShared<ToggleMemeFavoriteUseCase>();
    catalogue.trending = locator.getShared<GetTrendingMemesUseCase>();
    if (locator.isRegistered<RecordMemeUsageUseCase>())
        catalogue.recordUsage = locator.getShared<RecordMemeUsageUseCase>();
    return catalogue;
}
} // namespace

std::shared_ptr<AppContexts> AppContexts::build(ServiceLocator &locator)
{
    AppContext app {
        .bus = *locator.get<EventBus>(),
        .clock = Clock::instance(),
        .theme = ThemeController::instance(),
        .storage = locator.getShared<StorageRepository>(),
        .images = *locator.get<NetworkImageCache>(),
        .connection = *locator.get<ConnectionManager>(),
        .push = locator.getShared<PushNotificationHandler>(),
        .badge = *locator.get<BadgeCoordinator>(),
        .updates = *locator.get<AppUpdateProvider>(),
        .drafts = locator.getShared<DraftService>(),
        .uploads = *locator.get<FileUploadService>(),
        .files = locator.getShared<FileRepository>(),
        .reveal = locator.getShared<FileRevealServiceInterface>(),
        .playback = *locator.get<MediaPlaybackService>(),
        .screenSaver = locator.getShared<ScreenSaverInhibitor>(),
        .memes = memeCatalogue(locator),
        .pushTokens = locator.isRegistered<PushTokenService>() ? locator.getShared<PushTokenService>() : nullptr,
    };
    SessionContext session {
        .auth = *locator.get<AuthProvider>(),
        .emailVerification = *locator.get<EmailVerificationProvider>(),
        .accountDeletion = *locator.get<AccountDeletionProvider>(),
        .connectionStatus = *locator.get<ConnectionStatusProvider>(),
        .spaces = *locator.get<SpacesProvider>(),
        .activity = *locator.get<CrossSpaceActivityProvider>(),
        .members = *locator.get<SpaceMembersProvider>(),
        .tags = *locator.get<SpaceTagsProvider>(),
        .invites = *locator.get<SpaceInvitesProvider>(),
        .conversations = *locator.get<ConversationsProvider>(),
        .messages = *locator.get<MessagesProvider>(),
        .threads = *locator.get<ThreadProvider>(),
        .info = *locator.get<ConversationInfoProvider>(),
        .profiles = *locator.get<MemberProfileProvider>(),
        .presence = *locator.get<PresenceProvider>(),
        .rtc = *locator.get<RtcProvider>(),
        .notifications = *locator.get<NotificationProvider>(),
        .hovered = *locator.get<HoveredMessageProvider>(),
        .appearance = *locator.get<AppearanceProvider>(),
        .chatSettings = *locator.get<ChatSettingsProvider>(),
        .bots = *locator.get<IntegrationBotsProvider>(),
        .interactive = *locator.get<InteractiveProvider>(),
        .polls = *locator.get<IntegrationPollsProvider>(),
        .webhooks = *locator.get<IntegrationWebhooksProvider>(),
        .outgoingWebhooks = *locator.get<IntegrationOutgoingWebhooksProvider>(),
        .inviteJoin = *locator.get<SpaceInviteJoinProvider>(),
        .useCases = {
            .waitForActivation = locator.getShared<WaitForInvitationActivationUseCase>(),
            .forgotPassword = locator.getShared<ForgotPasswordUseCase>(),
            .resetPassword = locator.getShared<ResetPasswordUseCase>(),
            .listSessions = locator.getShared<ListSessionsUseCase>(),
            .revokeSession = locator.getShared<RevokeSessionUseCase>(),
            .revokeAllSessions = locator.getShared<RevokeAllSessionsUseCase>(),
            .getSpaceMembers = locator.getShared<GetSpaceMembersUseCase>(),
            .getSpaceTagAssignments = locator.getShared<GetSpaceTagAssignmentsUseCase>(),
            .inviteMember = locator.getShared<InviteMemberUseCase>(),
            .updateSpace = locator.getShared<UpdateSpaceUseCase>(),
            .uploadSpaceAvatar = locator.getShared<UploadSpaceAvatarUseCase>(),
            .searchMessages = locator.getShared<SearchMessagesUseCase>(),
            .getSearchHistory = locator.getShared<GetSearchHistoryUseCase>(),
            .saveSearchHistory = locator.getShared<SaveSearchHistoryItemUseCase>(),
            .clearSearchHistory = locator.getShared<ClearSearchHistoryUseCase>(),
            .getConversationMembers = locator.getShared<GetConversationMembersUseCase>(),
            .updateConversation = locator.getShared<UpdateConversationUseCase>(),
            .deleteConversation = locator.getShared<DeleteConversationUseCase>(),
            .manageConversationAccess = locator.getShared<ManageConversationAccessUseCase>(),
            .conversationRepository = locator.getShared<ConversationRepository>(),
            .currentUserProfile = locator.getShared<GetCurrentUserProfileUseCase>(),
            .updateProfile = locator.getShared<UpdateProfileUseCase>(),
            .uploadAvatar = locator.getShared<UploadAvatarUseCase>(),
            .loadSoundboard = locator.getShared<LoadSoundboardCatalogUseCase>(),
            .uploadSoundboardSound = locator.getShared<UploadSoundboardSoundUseCase>(),
            .updateSoundboardSound = locator.getShared<UpdateSoundboardSoundUseCase>(),
            .deleteSoundboardSound = locator.getShared<DeleteSoundboardSoundUseCase>(),
            .probeSoundboardAudio = locator.getShared<ProbeSoundboardAudioUseCase>(),
            .prepareSoundboardAudio = locator.getShared<PrepareSoundboardAudioUseCase>(),
        },
        .soundboard = *locator.get<SoundboardProvider>(),
        .videoEffects = *locator.get<VideoEffectsProvider>(),
        .serverEvents = *locator.get<ServerEventStream>(),
        .guestInvites = *locator.get<GuestInviteProvider>(),
        .guestLobby = *locator.get<GuestLobbyProvider>(),
    };
    session.newMessageStore = locator.get<ThreadMessageStores>()->build;
    return std::make_shared<AppContexts>(AppContexts { std::move(app), std::move(session) });
}

AppContexts &AppContexts::of(ServiceLocator &locator)
{
    return *locator.get<AppContexts>();
}
