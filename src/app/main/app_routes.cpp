#include "main/app_routes.h"

#include "core/async/task_launcher.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/network/connection_manager.h"
#include "core/services/file_reveal_service.h"
#include "core/services/media_playback_service.h"
#include "core/services/screen_saver_inhibitor.h"
#include "core/storage/storage_repository.h"
#include "data/services/push_notification_handler.h"
#include "domain/outgoing/file_upload_service.h"
#include "domain/repositories/file_repository.h"
#include "domain/services/draft_service.h"
#include "domain/use_cases/auth/password_recovery_use_cases.h"
#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/meme/meme_use_cases.h"
#include "domain/use_cases/search/search_messages_use_case.h"
#include "domain/use_cases/sessions/session_use_cases.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/update_space_use_case.h"
#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"
#include "main/app_initializer.h"
#include "main/app_update_entry.h"
#include "presentation/navigation/account_routes.h"
#include "presentation/navigation/auth_routes.h"
#include "presentation/navigation/space_routes.h"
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
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/message_search_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/providers/sessions_provider.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/screens/account/edit_profile_screen.h"
#include "presentation/screens/account/security_screen.h"
#include "presentation/screens/auth/email_verification_screen.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/password_recovery_flow_screen.h"
#include "presentation/screens/auth/register_screen.h"
#include "presentation/screens/auth/registration_flow_screen.h"
#include "presentation/screens/auth/welcome_screen.h"
#include "presentation/screens/calls/guest_participant_sheet.h"
#include "presentation/screens/connection/connection_failure_screen.h"
#include "presentation/screens/conversations/add_members_screen.h"
#include "presentation/screens/conversations/conversation_info_screen.h"
#include "presentation/screens/conversations/create_conversation_screen.h"
#include "presentation/screens/conversations/edit_conversation_screen.h"
#include "presentation/screens/debug/debug_logs_screen.h"
#include "presentation/screens/integrations/integrations_screen.h"
#include "presentation/screens/main/main_screen.h"
#include "presentation/screens/main/main_screen_member_profile.h"
#include "presentation/screens/media/media_routes.h"
#include "presentation/screens/reactions/reaction_presets_screen.h"
#include "presentation/screens/soundboard/soundboard_management_screen.h"
#include "presentation/screens/spaces/create_space_screen.h"
#include "presentation/screens/spaces/edit_space_screen.h"
#include "presentation/screens/spaces/space_members_screen.h"
#include "presentation/screens/threads/thread_panel.h"
#include "presentation/screens/threads/thread_screen.h"
#include "presentation/screens/threads/thread_views.h"
#include "presentation/services/media/qt_media_player.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/bot_content/ephemeral_command_listener.h"
#include "presentation/widgets/common/app_bar_page.h"
#include "presentation/widgets/composer/message_input.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/mentions/mention_members_sheet.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/search/global_search_modal.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/users/image_picker.h"
#include "presentation/widgets/users/member_profile_panel.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

namespace {
// A holder the page can do without when its area is not registered.
template <typename T> T *registeredOrNull(ServiceLocator &locator)
{
    return locator.isRegistered<T>() ? locator.get<T>() : nullptr;
}

CreateSpaceScreen *buildCreateSpacePage(ServiceLocator &locator, bool closeOnSuccess)
{
    CreateSpaceScreen::Dependencies deps;
    deps.auth = locator.get<AuthProvider>();
    deps.spaces = locator.get<SpacesProvider>();
    deps.uploadAvatar = locator.getShared<UploadSpaceAvatarUseCase>();
    deps.updateSpace = locator.getShared<UpdateSpaceUseCase>();
    deps.picker = std::make_shared<FileDialogImagePicker>();
    deps.images = locator.get<NetworkImageCache>();
    return new CreateSpaceScreen(std::move(deps), closeOnSuccess);
}

// The signed-in user and the current space, read when a form asks.
ConversationFormContext conversationFormContext(ServiceLocator &locator)
{
    QPointer<AuthProvider> auth = registeredOrNull<AuthProvider>(locator);
    QPointer<SpacesProvider> spaces = registeredOrNull<SpacesProvider>(locator);
    ConversationFormContext context;
    context.currentUserId = [auth]() -> std::optional<QString> {
        return auth && auth->user() ? std::optional<QString>(auth->user()->userId()) : std::nullopt;
    };
    context.currentSpaceId = [spaces]() -> std::optional<QString> {
        return spaces && spaces->currentSpace() ? std::optional<QString>(spaces->currentSpace()->spaceId())
                                                : std::nullopt;
    };
    return context;
}

// Each member picker gets a member holder of its own.
ConversationMemberSelector::MembersFactory memberPickerHolders(ServiceLocator &locator)
{
    EventBus *bus = locator.get<EventBus>();
    auto getMembers = locator.getShared<GetSpaceMembersUseCase>();
    auto invite = locator.getShared<InviteMemberUseCase>();
    return [bus, getMembers, invite] { return std::make_unique<SpaceMembersProvider>(*bus, getMembers, invite); };
}

// The GIF and sticker catalogue, when its area is registered.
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

// The composer of a pane: the stores of the registry, the pane's own message
// store where a thread host gives one.
std::function<QWidget *(const QString &, MessagesPanel *)> composerFactory(ServiceLocator &locator)
{
    return [&locator](const QString &, MessagesPanel *pane) -> QWidget * {
        MessageInput::Dependencies deps;
        deps.conversations = registeredOrNull<ConversationsProvider>(locator);
        deps.messages
            = pane->inputs().messages ? pane->inputs().messages.data() : registeredOrNull<MessagesProvider>(locator);
        deps.drafts = registeredOrNull<DraftService>(locator);
        deps.chatSettings = registeredOrNull<ChatSettingsProvider>(locator);
        deps.bots = registeredOrNull<IntegrationBotsProvider>(locator);
        deps.images = registeredOrNull<NetworkImageCache>(locator);
        deps.memes = memeCatalogue(locator);
        deps.spaces = registeredOrNull<SpacesProvider>(locator);
        deps.media = std::make_shared<MediaRoutes>();
        // Answers only this user sees become notices while the pane shows.
        EventBus *bus = registeredOrNull<EventBus>(locator);
        if (bus && !pane->findChild<EphemeralCommandListener *>(QString(), Qt::FindDirectChildrenOnly))
            new EphemeralCommandListener(pane, *bus);
        return new MessageInput(deps, pane->composerInputs(), pane);
    };
}

// What the messages' attachment views use: the registered file repository,
// reveal service, image cache and shared audio player, and the media screens
// they open.
AttachmentViewServices attachmentViewServices(ServiceLocator &locator)
{
    AttachmentViewServices services;
    if (locator.isRegistered<FileRepository>())
        services.files = locator.getShared<FileRepository>();
    if (locator.isRegistered<FileRevealServiceInterface>())
        services.reveal = locator.getShared<FileRevealServiceInterface>();
    services.images = registeredOrNull<NetworkImageCache>(locator);
    services.playback = registeredOrNull<MediaPlaybackService>(locator);
    services.players = QtMediaPlayer::factory();
    if (locator.isRegistered<ScreenSaverInhibitor>())
        services.screenSaver = locator.getShared<ScreenSaverInhibitor>();
    services.folders = SaveFolders::standard();
    services.media = std::make_shared<MediaRoutes>();
    return services;
}

// The pane's tray uploads through the one engine; dropped files meet the space's limits.
PaneAttachmentServices paneAttachmentServices(ServiceLocator &locator)
{
    PaneAttachmentServices services;
    services.uploads = registeredOrNull<FileUploadService>(locator);
    services.bus = registeredOrNull<EventBus>(locator);
    services.spaces = registeredOrNull<SpacesProvider>(locator);
    return services;
}

ThreadViewDependencies threadViewDependencies(ServiceLocator &locator)
{
    ThreadViewDependencies deps;
    deps.threads = registeredOrNull<ThreadProvider>(locator);
    deps.conversations = registeredOrNull<ConversationsProvider>(locator);
    deps.tags = registeredOrNull<SpaceTagsProvider>(locator);
    deps.auth = registeredOrNull<AuthProvider>(locator);
    deps.images = registeredOrNull<NetworkImageCache>(locator);
    deps.hovered = registeredOrNull<HoveredMessageProvider>(locator);
    deps.appearance = registeredOrNull<AppearanceProvider>(locator);
    if (locator.isRegistered<DraftService>())
        deps.drafts = locator.getShared<DraftService>();
    deps.composer = composerFactory(locator);
    deps.attachmentServices = paneAttachmentServices(locator);
    deps.attachmentViews = attachmentViewServices(locator);
    return deps;
}

ConversationInfoPanel::Dependencies conversationInfoDependencies(ServiceLocator &locator)
{
    ConversationInfoPanel::Dependencies deps;
    deps.getMembers = locator.getShared<GetConversationMembersUseCase>();
    deps.tags = registeredOrNull<SpaceTagsProvider>(locator);
    deps.presence = registeredOrNull<PresenceProvider>(locator);
    deps.images = registeredOrNull<NetworkImageCache>(locator);
    return deps;
}

} // namespace

QWidget *buildCreateConversationPage(ServiceLocator &locator)
{
    CreateConversationScreen::Dependencies deps;
    deps.conversations = registeredOrNull<ConversationsProvider>(locator);
    deps.context = conversationFormContext(locator);
    deps.addMembersPage = [&locator](QString name, QString spaceId) {
        AddMembersScreen::Dependencies next;
        next.conversations = registeredOrNull<ConversationsProvider>(locator);
        next.tags = registeredOrNull<SpaceTagsProvider>(locator);
        next.makeMembers = memberPickerHolders(locator);
        next.context = conversationFormContext(locator);
        return new AddMembersScreen(std::move(next), std::move(name), std::move(spaceId), ConversationType::chat);
    };
    return new CreateConversationScreen(std::move(deps));
}

QWidget *buildEditConversationPage(ServiceLocator &locator, const Conversation &conversation)
{
    EditConversationScreen::Dependencies deps;
    deps.update = locator.getShared<UpdateConversationUseCase>();
    deps.remove = locator.getShared<DeleteConversationUseCase>();
    deps.access = locator.getShared<ManageConversationAccessUseCase>();
    deps.repository = locator.getShared<ConversationRepository>();
    deps.conversations = registeredOrNull<ConversationsProvider>(locator);
    deps.tags = registeredOrNull<SpaceTagsProvider>(locator);
    deps.permissions = [tags = deps.tags] { return tags ? tags->permissions() : SpacePermissions(); };
    deps.context = conversationFormContext(locator);
    deps.accessPage = [&locator](ManageConversationAccessScreen::Target target) {
        ManageConversationAccessScreen::Dependencies next;
        next.access = locator.getShared<ManageConversationAccessUseCase>();
        next.tags = registeredOrNull<SpaceTagsProvider>(locator);
        next.makeMembers = memberPickerHolders(locator);
        return new ManageConversationAccessScreen(std::move(next), std::move(target));
    };
    return new EditConversationScreen(std::move(deps), conversation);
}

QWidget *buildThreadPanel(ServiceLocator &locator)
{
    return new ThreadPanel(threadViewDependencies(locator));
}

QWidget *buildThreadPage(
    const QString &threadId, const QString &parentConversationId, const std::optional<Message> &rootMessage)
{
    return new ThreadScreen(
        threadViewDependencies(ServiceLocator::instance()), threadId, parentConversationId, rootMessage);
}

QWidget *buildConversationInfoPanel(ServiceLocator &locator, const Conversation &conversation,
    std::function<void(const ConversationMember &)> onMember, std::function<void()> onSettings)
{
    ConversationInfoPanel::Actions actions;
    QPointer<ConversationInfoProvider> info = registeredOrNull<ConversationInfoProvider>(locator);
    actions.onClose = [info] {
        if (info)
            info->close();
    };
    actions.onMember = std::move(onMember);
    actions.onSettings = std::move(onSettings);
    return new ConversationInfoPanel(conversationInfoDependencies(locator), conversation, std::move(actions), true);
}

QWidget *buildConversationInfoPage(const Conversation &conversation, std::function<void()> onSettings)
{
    ServiceLocator &locator = ServiceLocator::instance();
    ConversationInfoScreen::Dependencies deps;
    deps.panel = conversationInfoDependencies(locator);
    deps.spaceMembers = registeredOrNull<SpaceMembersProvider>(locator);
    deps.onSettings = std::move(onSettings);
    return new ConversationInfoScreen(std::move(deps), conversation);
}

QWidget *buildMainScreen(ServiceLocator &locator)
{
    MainScreen::Dependencies deps;
    deps.auth = registeredOrNull<AuthProvider>(locator);
    deps.spaces = registeredOrNull<SpacesProvider>(locator);
    deps.connectionStatus = registeredOrNull<ConnectionStatusProvider>(locator);
    deps.conversations = registeredOrNull<ConversationsProvider>(locator);
    deps.messages = registeredOrNull<MessagesProvider>(locator);
    deps.threads = registeredOrNull<ThreadProvider>(locator);
    deps.info = registeredOrNull<ConversationInfoProvider>(locator);
    deps.profiles = registeredOrNull<MemberProfileProvider>(locator);
    deps.presence = registeredOrNull<PresenceProvider>(locator);
    deps.tags = registeredOrNull<SpaceTagsProvider>(locator);
    deps.rtc = registeredOrNull<RtcProvider>(locator);
    deps.notifications = registeredOrNull<NotificationProvider>(locator);
    deps.hovered = registeredOrNull<HoveredMessageProvider>(locator);
    deps.appearance = registeredOrNull<AppearanceProvider>(locator);
    deps.images = registeredOrNull<NetworkImageCache>(locator);
    if (locator.isRegistered<DraftService>())
        deps.drafts = locator.getShared<DraftService>();
    deps.composer = composerFactory(locator);
    deps.attachmentServices = paneAttachmentServices(locator);
    deps.attachmentViews = attachmentViewServices(locator);
    if (locator.isRegistered<PushNotificationHandler>()) {
        std::weak_ptr<PushNotificationHandler> push = locator.getShared<PushNotificationHandler>();
        deps.setOpenConversation = [push](std::optional<QString> id) {
            if (auto handler = push.lock())
                handler->setActiveConversationId(std::move(id));
        };
    }
    if (locator.isRegistered<ConnectionManager>()) {
        QPointer<ConnectionManager> connection = locator.get<ConnectionManager>();
        deps.ensureConnected = [connection] {
            if (connection)
                connection->ensureConnected();
        };
    }
    deps.makeSearchUi = [] { return std::make_unique<SearchUiProvider>(); };
    deps.makeMessageSearch = [&locator] {
        return std::make_unique<MessageSearchProvider>(
            locator.getShared<GetSpaceMembersUseCase>(), locator.getShared<SearchMessagesUseCase>());
    };
    deps.globalSearch = [&locator](QWidget *host, QString spaceId, std::optional<QString> conversationId, bool narrow,
                            std::function<QCoro::Task<>(SearchMessageResult)> onMessage,
                            std::function<QCoro::Task<>(QString)> onConversation, std::function<void()> onClose) {
        GlobalSearchModal::Inputs inputs;
        inputs.spaceId = std::move(spaceId);
        inputs.currentConversationId = std::move(conversationId);
        inputs.narrow = narrow;
        GlobalSearchModal::Actions actions;
        actions.openMessage = std::move(onMessage);
        actions.openConversation = std::move(onConversation);
        actions.close = std::move(onClose);
        return new GlobalSearchModal(
            registeredOrNull<ConversationsProvider>(locator), std::move(inputs), std::move(actions), host);
    };
    deps.conversationsPanel = [&locator](
                                  ConversationsPanel::Inputs inputs, SearchUiProvider *search, MainScreen *screen) {
        ConversationsPanel::Dependencies panel;
        panel.spaces = registeredOrNull<SpacesProvider>(locator);
        panel.conversations = registeredOrNull<ConversationsProvider>(locator);
        panel.messages = registeredOrNull<MessagesProvider>(locator);
        panel.search = search;
        panel.presence = registeredOrNull<PresenceProvider>(locator);
        panel.tags = registeredOrNull<SpaceTagsProvider>(locator);
        panel.rtc = registeredOrNull<RtcProvider>(locator);
        panel.notifications = registeredOrNull<NotificationProvider>(locator);
        panel.auth = registeredOrNull<AuthProvider>(locator);
        panel.connection = registeredOrNull<ConnectionStatusProvider>(locator);
        panel.images = registeredOrNull<NetworkImageCache>(locator);
        panel.members = registeredOrNull<SpaceMembersProvider>(locator);
        panel.updates = registeredOrNull<AppUpdateProvider>(locator);
        panel.selector.spaces = registeredOrNull<SpacesProvider>(locator);
        panel.selector.activity = registeredOrNull<CrossSpaceActivityProvider>(locator);
        panel.selector.notifications = registeredOrNull<NotificationProvider>(locator);
        panel.selector.images = registeredOrNull<NetworkImageCache>(locator);
        panel.selector.settingsPage = [](const Space &space) { return buildEditSpacePage(space); };
        // "Теги и права": the members page with its tags panel open.
        panel.selector.membersPage = [](const Space &space) { return buildSpaceMembersPage(space, true); };
        panel.createConversationPage = [&locator] { return buildCreateConversationPage(locator); };
        panel.spaceMembersPage = [](const QString &spaceId) {
            Space::Fields fields;
            fields.spaceId = spaceId;
            return buildSpaceMembersPage(Space(fields));
        };
        panel.editConversationPage
            = [&locator](const Conversation &conversation) { return buildEditConversationPage(locator, conversation); };
        panel.threadPage = [](const QString &threadId, const QString &conversationId) {
            return buildThreadPage(threadId, conversationId, std::nullopt);
        };
        QPointer<MainScreen> host = screen;
        panel.openThread = [host](const QString &conversationId, const Message &root, const QString &threadId) {
            if (host)
                host->openThreadResponsive(conversationId, root, threadId);
        };
        QPointer<ConversationsProvider> store = panel.conversations;
        panel.renameThread = [host, store](const QString &threadId, const QString &title) {
            if (host && store)
                thread_views::showThreadRenameDialog(host, store, threadId, title);
        };
        return new ConversationsPanel(std::move(panel), std::move(inputs));
    };
    deps.threadPanel = [&locator] { return buildThreadPanel(locator); };
    deps.threadPage = [](QString threadId, QString parentId, std::optional<Message> root) {
        return buildThreadPage(threadId, parentId, root);
    };
    deps.infoPanel = [&locator](const Conversation &conversation,
                         std::function<void(const ConversationMember &)> onMember, std::function<void()> onSettings) {
        return buildConversationInfoPanel(locator, conversation, std::move(onMember), std::move(onSettings));
    };
    deps.infoPage = [&locator](const Conversation &conversation) {
        auto page = std::make_shared<QPointer<QWidget>>();
        *page = buildConversationInfoPage(conversation, [&locator, conversation, page]() {
            if (AppNavigator *navigator = *page ? AppNavigator::of(*page) : nullptr)
                navigator->push(buildEditConversationPage(locator, conversation));
        });
        return page->data();
    };
    deps.editConversationPage
        = [&locator](const Conversation &conversation) { return buildEditConversationPage(locator, conversation); };
    deps.createSpacePage = [&locator] { return buildCreateSpacePage(locator, false); };
    deps.memberProfile = [&locator](QWidget *host) {
        MainScreenMemberProfile::Dependencies people;
        people.auth = registeredOrNull<AuthProvider>(locator);
        people.spaces = registeredOrNull<SpacesProvider>(locator);
        people.members = registeredOrNull<SpaceMembersProvider>(locator);
        people.conversations = registeredOrNull<ConversationsProvider>(locator);
        people.profiles = registeredOrNull<MemberProfileProvider>(locator);
        people.presence = registeredOrNull<PresenceProvider>(locator);
        people.tags = registeredOrNull<SpaceTagsProvider>(locator);
        people.rtc = registeredOrNull<RtcProvider>(locator);
        people.images = registeredOrNull<NetworkImageCache>(locator);
        // Owned by the screen: it goes with it.
        QPointer<QWidget> window = host;
        auto *taps = new MainScreenMemberProfile(
            std::move(people), [window] { return window ? window->width() : 0; }, host);
        QPointer<MainScreenMemberProfile> handler = taps;
        QPointer<MemberProfileProvider> holder = registeredOrNull<MemberProfileProvider>(locator);
        MainScreen::ProfileActions actions;
        actions.open
            = [handler](QString userId, QString userName, QString displayName, QString avatarUrl, bool narrow) {
                  if (!handler)
                      return;
                  if (narrow)
                      handler->onUserProfileTapMobile(userId, userName, displayName, avatarUrl);
                  else
                      handler->onUserProfileTap(userId, userName, displayName, avatarUrl);
              };
        actions.author = [handler](const Message &message, bool narrow) {
            if (!handler)
                return;
            if (narrow)
                handler->onAuthorTapMobile(message);
            else
                handler->onAuthorTap(message);
        };
        actions.mention = [handler](const MentionDetail &mention, bool narrow) {
            if (!handler)
                return;
            if (narrow)
                handler->onMentionTapMobile(mention);
            else
                handler->onMentionTap(mention);
        };
        // "@all", "@here" and tags list their people in a sheet.
        QPointer<PresenceProvider> presence = registeredOrNull<PresenceProvider>(locator);
        QPointer<SpacesProvider> spaces = registeredOrNull<SpacesProvider>(locator);
        taps->showMentionMembersSheet = [window, holder, presence, spaces](
                                            const QString &title, const QList<SpaceMember> &members) {
            if (!window)
                return;
            MentionMembersSheetDependencies sheet;
            sheet.isOnline = [presence](const QString &userId) { return presence && presence->isOnline(userId); };
            sheet.profiles = holder;
            sheet.currentSpaceId = [spaces]() -> std::optional<QString> {
                return spaces && spaces->currentSpace() ? std::optional<QString>(spaces->currentSpace()->spaceId())
                                                        : std::nullopt;
            };
            sheet.tryShowGuest = [](QWidget *context, const QString &displayName, const QString &userId) {
                return tryShowGuestParticipantSheet(context, displayName, userId);
            };
            auto listed = [](QList<SpaceMember> list) -> QCoro::Task<QList<SpaceMember>> { co_return list; };
            launchTask(showMentionMembersSheet(window, listed(members), title, std::move(sheet), presence),
                "show mention members");
        };
        actions.panel = [handler, holder]() -> QWidget * {
            if (!handler || !holder || !holder->profile())
                return nullptr;
            return handler->buildMemberProfilePanel(*holder->profile(), holder);
        };
        return actions;
    };
    return new MainScreen(std::move(deps));
}

QWidget *buildEditSpacePage(const Space &space)
{
    ServiceLocator &locator = ServiceLocator::instance();
    EditSpaceScreen::Dependencies deps;
    deps.editor.bus = locator.get<EventBus>();
    deps.editor.getMembers = locator.getShared<GetSpaceMembersUseCase>();
    deps.editor.updateSpace = locator.getShared<UpdateSpaceUseCase>();
    deps.editor.uploadAvatar = locator.getShared<UploadSpaceAvatarUseCase>();
    deps.auth = locator.get<AuthProvider>();
    deps.tags = locator.get<SpaceTagsProvider>();
    deps.picker = std::make_shared<FileDialogImagePicker>();
    deps.images = locator.get<NetworkImageCache>();
    // The space's own tool pages, whichever space is current.
    deps.reactionPresetsPage = [](const QString &spaceId) {
        return new ReactionPresetsScreen(spaceId, registeredOrNull<MessagesProvider>(ServiceLocator::instance()));
    };
    // "Теги и права": the members page of this space with its tags panel open.
    deps.tagsPage = [](const QString &spaceId) {
        Space::Fields fields;
        fields.spaceId = spaceId;
        return buildSpaceMembersPage(Space(fields), true);
    };
    deps.soundboardPage = [](const QString &spaceId) { return new SoundboardManagementScreen(spaceId, true); };
    auto *page = new EditSpaceScreen(std::move(deps), space);
    page->setObjectName(SpaceRoutes::edit);
    return page;
}

QWidget *buildSpaceMembersPage(const Space &space, bool openTagsPanel)
{
    ServiceLocator &locator = ServiceLocator::instance();
    SpaceMembersScreen::Dependencies deps;
    deps.members = registeredOrNull<SpaceMembersProvider>(locator);
    deps.spaces = registeredOrNull<SpacesProvider>(locator);
    deps.tags = registeredOrNull<SpaceTagsProvider>(locator);
    deps.invites = registeredOrNull<SpaceInvitesProvider>(locator);
    deps.presence = registeredOrNull<PresenceProvider>(locator);
    deps.profiles = registeredOrNull<MemberProfileProvider>(locator);
    deps.conversations = registeredOrNull<ConversationsProvider>(locator);
    deps.images = registeredOrNull<NetworkImageCache>(locator);
    QPointer<AuthProvider> auth = registeredOrNull<AuthProvider>(locator);
    deps.currentUserId = [auth] { return auth && auth->user() ? auth->user()->userId() : QString(); };
    return new SpaceMembersScreen(std::move(deps), space.spaceId(), openTagsPanel);
}

void registerAppRoutes(AppNavigator &navigator, ServiceLocator &locator)
{
    auto *auth = locator.get<AuthProvider>();
    navigator.registerRoute(AuthRoutes::welcome, [auth] { return new WelcomeScreen(auth); });
    navigator.registerRoute(AuthRoutes::login, [auth] { return new LoginScreen(auth); });
    navigator.registerRoute(AuthRoutes::registerForm, [auth] { return new RegisterScreen(auth); });
    navigator.registerRoute(AuthRoutes::registration, [auth, &locator] {
        return new RegistrationFlowScreen(auth, locator.get<EmailVerificationProvider>(), locator.get<SpacesProvider>(),
            locator.getShared<WaitForInvitationActivationUseCase>());
    });
    navigator.registerRoute(AuthRoutes::emailVerification, [auth, &locator] {
        return new EmailVerificationScreen({}, true, auth, locator.get<EmailVerificationProvider>());
    });
    navigator.registerRoute(AuthRoutes::passwordRecovery, [&locator] {
        return new PasswordRecoveryFlowScreen(
            locator.getShared<ForgotPasswordUseCase>(), locator.getShared<ResetPasswordUseCase>());
    });
    navigator.registerRoute(AuthRoutes::gate, [] { return new AppInitializer(); });
    // The main screen always sits inside the gate, so that signing out or
    // losing the connection from it leads back through the gate's rules.
    navigator.registerRoute(AuthRoutes::main, [] { return new AppInitializer(); });
    navigator.registerRoute(AuthRoutes::connectionFailure, [auth] { return new ConnectionFailureScreen(auth); });

    // Each security page gets a devices holder of its own, disposed with it.
    navigator.registerRoute(AccountRoutes::security, [&locator] {
        return new SecurityScreen(std::make_unique<SessionsProvider>(locator.getShared<ListSessionsUseCase>(),
            locator.getShared<RevokeSessionUseCase>(), locator.getShared<RevokeAllSessionsUseCase>()));
    });
    // The profile page keeps account deletion within reach.
    navigator.registerRoute(AccountRoutes::profile, [&locator] {
        DeleteAccountFlowDependencies deletion;
        deletion.deletion = registeredOrNull<AccountDeletionProvider>(locator);
        deletion.auth = registeredOrNull<AuthProvider>(locator);
        deletion.spaces = registeredOrNull<SpacesProvider>(locator);
        deletion.members = registeredOrNull<SpaceMembersProvider>(locator);
        deletion.tags = registeredOrNull<SpaceTagsProvider>(locator);
        deletion.invites = registeredOrNull<SpaceInvitesProvider>(locator);
        deletion.conversations = registeredOrNull<ConversationsProvider>(locator);
        deletion.editSpacePage = [](const Space &space) { return buildEditSpacePage(space); };
        return new EditProfileScreen(std::move(deletion));
    });
    navigator.registerRoute(AccountRoutes::debugLogs, [&locator] {
        DebugLogsScreen::Dependencies deps;
        deps.storage = locator.getShared<StorageRepository>();
        deps.folders = DebugLogsScreen::Folders::standard();
        // The file manager opens on the folder that holds the file.
        deps.reveal = [](const QString &path) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        };
        return new DebugLogsScreen(std::move(deps));
    });
    // The pages of a space, for the current space.
    auto *spaces = locator.get<SpacesProvider>();
    navigator.registerRoute(SpaceRoutes::edit, [spaces = QPointer<SpacesProvider>(spaces)] {
        return buildEditSpacePage(spaces && spaces->currentSpace() ? *spaces->currentSpace() : Space());
    });
    navigator.registerRoute(SpaceRoutes::create, [&locator] { return buildCreateSpacePage(locator, true); });

    const auto currentSpaceId = [spaces = QPointer<SpacesProvider>(spaces)] {
        return spaces && spaces->currentSpace() ? spaces->currentSpace()->spaceId() : QString();
    };
    navigator.registerRoute(ReactionPresetsScreen::route, [currentSpaceId, &locator] {
        return new ReactionPresetsScreen(currentSpaceId(), registeredOrNull<MessagesProvider>(locator));
    });
    navigator.registerRoute(
        IntegrationsScreen::route, [currentSpaceId] { return new IntegrationsScreen(currentSpaceId()); });
    navigator.registerRoute(
        QStringLiteral("/conversations/create"), [&locator] { return buildCreateConversationPage(locator); });
    // Managing sounds needs a permission that nothing grants yet.
    navigator.registerRoute(SoundboardManagementScreen::route,
        [currentSpaceId] { return new SoundboardManagementScreen(currentSpaceId(), false); });
}
