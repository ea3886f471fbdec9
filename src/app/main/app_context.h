#pragma once

#include "presentation/providers/meme_provider.h"

#include <functional>
#include <memory>

class AccountDeletionProvider;
class AppearanceProvider;
class AppUpdateProvider;
class AuthProvider;
class BadgeCoordinator;
class ChatSettingsProvider;
class Clock;
class ConnectionManager;
class ConnectionStatusProvider;
class ConversationRepository;
class ConversationInfoProvider;
class ConversationsProvider;
class CrossSpaceActivityProvider;
class DeleteConversationUseCase;
class DraftService;
class EmailVerificationProvider;
class EventBus;
class GetCurrentUserProfileUseCase;
class FileRepository;
class FileRevealServiceInterface;
class FileUploadService;
class ForgotPasswordUseCase;
class GetConversationMembersUseCase;
class GetSpaceMembersUseCase;
class GetSpaceTagAssignmentsUseCase;
class HoveredMessageProvider;
class IntegrationBotsProvider;
class IntegrationPollsProvider;
class InteractiveProvider;
class IntegrationOutgoingWebhooksProvider;
class IntegrationWebhooksProvider;
class InviteMemberUseCase;
class ListSessionsUseCase;
class ManageConversationAccessUseCase;
class MediaPlaybackService;
class MemberProfileProvider;
class MessagesProvider;
class NetworkImageCache;
class NotificationProvider;
class PresenceProvider;
class PushNotificationHandler;
class ResetPasswordUseCase;
class RevokeAllSessionsUseCase;
class RevokeSessionUseCase;
class UpdateProfileUseCase;
class UploadAvatarUseCase;
class RtcProvider;
class ScreenSaverInhibitor;
class SearchMessagesUseCase;
class GetSearchHistoryUseCase;
class SaveSearchHistoryItemUseCase;
class ClearSearchHistoryUseCase;
class ServiceLocator;
class ServerEventStream;
class SoundboardProvider;
class GuestInviteProvider;
class GuestLobbyProvider;
class VideoEffectsProvider;
class DeleteSoundboardSoundUseCase;
class LoadSoundboardCatalogUseCase;
class PrepareSoundboardAudioUseCase;
class ProbeSoundboardAudioUseCase;
class UpdateSoundboardSoundUseCase;
class UploadSoundboardSoundUseCase;
class SpaceInviteJoinProvider;
class SpaceInvitesProvider;
class SpaceMembersProvider;
class SpacesProvider;
class SpaceTagsProvider;
class PushTokenService;
class StorageRepository;
class ThemeController;
class ThreadProvider;
class UpdateConversationUseCase;
class UpdateSpaceUseCase;
class UploadSpaceAvatarUseCase;
class WaitForInvitationActivationUseCase;

// What the process holds from start to end: the bus, time, the theme, storage
// and the services behind files, images and media.
struct AppContext
{
    EventBus &bus;
    Clock &clock;
    ThemeController &theme;
    std::shared_ptr<StorageRepository> storage;
    NetworkImageCache &images;
    ConnectionManager &connection;
    std::shared_ptr<PushNotificationHandler> push;
    BadgeCoordinator &badge;
    AppUpdateProvider &updates;
    std::shared_ptr<DraftService> drafts;
    FileUploadService &uploads;
    std::shared_ptr<FileRepository> files;
    std::shared_ptr<FileRevealServiceInterface> reveal;
    MediaPlaybackService &playback;
    std::shared_ptr<ScreenSaverInhibitor> screenSaver;
    // The GIF and sticker catalogue is a separate service that may not be wired in.
    MemeCatalogue memes;
    // The desktop's notification permission and its settings pane.
    std::shared_ptr<PushTokenService> pushTokens {};
};

// The state holders of the signed-in user and the use cases the pages are
// built with. The holders are built at start-up and cleared on sign-out, so
// one set serves every sign-in.
struct SessionContext
{
    AuthProvider &auth;
    EmailVerificationProvider &emailVerification;
    AccountDeletionProvider &accountDeletion;
    ConnectionStatusProvider &connectionStatus;
    SpacesProvider &spaces;
    CrossSpaceActivityProvider &activity;
    SpaceMembersProvider &members;
    SpaceTagsProvider &tags;
    SpaceInvitesProvider &invites;
    ConversationsProvider &conversations;
    MessagesProvider &messages;
    ThreadProvider &threads;
    ConversationInfoProvider &info;
    MemberProfileProvider &profiles;
    PresenceProvider &presence;
    RtcProvider &rtc;
    NotificationProvider &notifications;
    HoveredMessageProvider &hovered;
    AppearanceProvider &appearance;
    ChatSettingsProvider &chatSettings;
    IntegrationBotsProvider &bots;
    InteractiveProvider &interactive;
    IntegrationPollsProvider &polls;
    IntegrationWebhooksProvider &webhooks;
    IntegrationOutgoingWebhooksProvider &outgoingWebhooks;
    // The joiner's invite flow, laid over every page by the root view.
    SpaceInviteJoinProvider &inviteJoin;

    struct UseCases
    {
        std::shared_ptr<WaitForInvitationActivationUseCase> waitForActivation;
        std::shared_ptr<ForgotPasswordUseCase> forgotPassword;
        std::shared_ptr<ResetPasswordUseCase> resetPassword;
        std::shared_ptr<ListSessionsUseCase> listSessions;
        std::shared_ptr<RevokeSessionUseCase> revokeSession;
        std::shared_ptr<RevokeAllSessionsUseCase> revokeAllSessions;
        std::shared_ptr<GetSpaceMembersUseCase> getSpaceMembers;
        std::shared_ptr<GetSpaceTagAssignmentsUseCase> getSpaceTagAssignments;
        std::shared_ptr<InviteMemberUseCase> inviteMember;
        std::shared_ptr<UpdateSpaceUseCase> updateSpace;
        std::shared_ptr<UploadSpaceAvatarUseCase> uploadSpaceAvatar;
        std::shared_ptr<SearchMessagesUseCase> searchMessages;
        std::shared_ptr<GetSearchHistoryUseCase> getSearchHistory;
        std::shared_ptr<SaveSearchHistoryItemUseCase> saveSearchHistory;
        std::shared_ptr<ClearSearchHistoryUseCase> clearSearchHistory;
        std::shared_ptr<GetConversationMembersUseCase> getConversationMembers;
        std::shared_ptr<UpdateConversationUseCase> updateConversation;
        std::shared_ptr<DeleteConversationUseCase> deleteConversation;
        std::shared_ptr<ManageConversationAccessUseCase> manageConversationAccess;
        std::shared_ptr<ConversationRepository> conversationRepository;
        std::shared_ptr<GetCurrentUserProfileUseCase> currentUserProfile;
        std::shared_ptr<UpdateProfileUseCase> updateProfile;
        std::shared_ptr<UploadAvatarUseCase> uploadAvatar;
        // The space's own call sounds.
        std::shared_ptr<LoadSoundboardCatalogUseCase> loadSoundboard;
        std::shared_ptr<UploadSoundboardSoundUseCase> uploadSoundboardSound;
        std::shared_ptr<UpdateSoundboardSoundUseCase> updateSoundboardSound;
        std::shared_ptr<DeleteSoundboardSoundUseCase> deleteSoundboardSound;
        std::shared_ptr<ProbeSoundboardAudioUseCase> probeSoundboardAudio;
        std::shared_ptr<PrepareSoundboardAudioUseCase> prepareSoundboardAudio;
    } useCases;
    // The call screen's holders and the server's events.
    SoundboardProvider &soundboard;
    VideoEffectsProvider &videoEffects;
    ServerEventStream &serverEvents;
    // A new message store of a page's own (a voice channel's side chat), on every call.
    std::function<std::unique_ptr<MessagesProvider>()> newMessageStore {};
    // The guest links and the lobby of the voice channel page.
    GuestInviteProvider &guestInvites;
    GuestLobbyProvider &guestLobby;
};

// Both contexts, built once after the registry is filled and handed to the
// route table; every page takes what it uses from here.
struct AppContexts
{
    AppContext app;
    SessionContext session;

    // Built from the filled registry.
    static std::shared_ptr<AppContexts> build(ServiceLocator &locator);
    // The contexts the start-up left in the registry.
    static AppContexts &of(ServiceLocator &locator);
};
