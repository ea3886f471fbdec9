#include "main/app_routes.h"

#include "core/async/task_launcher.h"
#include "core/events/event_bus.h"
#include "core/network/connection_manager.h"
#include "core/services/file_reveal_service.h"
#include "core/services/media_playback_service.h"
#include "core/services/screen_saver_inhibitor.h"
#include "core/storage/storage_repository.h"
#include "core/time/clock.h"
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
#include "main/app_context.h"
#include "main/app_initializer.h"
#include "main/voice_channel_routes.h"
#include "media/media_module.h"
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
#include "presentation/providers/integration_polls_provider.h"
#include "presentation/providers/interactive_provider.h"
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
#include "presentation/screens/account/appearance_settings_screen.h"
#include "presentation/screens/account/edit_profile_screen.h"
#include "presentation/screens/account/security_screen.h"
#include "presentation/screens/auth/email_verification_screen.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/password_recovery_flow_screen.h"
#include "presentation/screens/auth/register_screen.h"
#include "presentation/screens/auth/registration_flow_screen.h"
#include "presentation/screens/auth/welcome_screen.h"
#include "presentation/screens/calls/create_voice_channel_screen.h"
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
#include "presentation/screens/notifications/notification_settings_screen.h"
#include "presentation/screens/reactions/reaction_presets_screen.h"
#include "presentation/screens/soundboard_management/editor/sound_file_picker.h"
#include "presentation/screens/soundboard_management/soundboard_management_screen.h"
#include "presentation/screens/spaces/create_space_screen.h"
#include "presentation/screens/spaces/edit_space_screen.h"
#include "presentation/screens/spaces/space_members_screen.h"
#include "presentation/screens/tags/tag_editor_screen.h"
#include "presentation/screens/threads/thread_panel.h"
#include "presentation/screens/threads/thread_screen.h"
#include "presentation/screens/threads/thread_views.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/services/share_service.h"
#include "presentation/widgets/bot_content/ephemeral_command_listener.h"
#include "presentation/widgets/calls/call_sheets.h"
#include "presentation/widgets/common/app_bar_page.h"
#include "presentation/widgets/composer/message_input.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/mentions/mention_members_sheet.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/search/global_search_modal.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/users/image_picker.h"
#include "presentation/widgets/users/member_profile_panel.h"

#include "presentation/screens/calls/rtc_call_screen.h"
#include "presentation/screens/calls/voice_channel_screen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

namespace {
CreateSpaceScreen *buildCreateSpacePage(AppContexts &ctx, bool closeOnSuccess)
{
    CreateSpaceScreen::Dependencies deps {
        .auth = ctx.session.auth,
        .spaces = ctx.session.spaces,
        .uploadAvatar = ctx.session.useCases.uploadSpaceAvatar,
        .updateSpace = ctx.session.useCases.updateSpace,
        .picker = std::make_shared<FileDialogImagePicker>(),
        .images = ctx.app.images,
    };
    return new CreateSpaceScreen(std::move(deps), closeOnSuccess);
}

// The signed-in user and the current space, read when a form asks.
ConversationFormContext conversationFormContext(AppContexts &ctx)
{
    AuthProvider *auth = &ctx.session.auth;
    SpacesProvider *spaces = &ctx.session.spaces;
    ConversationFormContext context;
    context.currentUserId = [auth]() -> std::optional<QString> {
        return auth->user() ? std::optional<QString>(auth->user()->userId()) : std::nullopt;
    };
    context.currentSpaceId = [spaces]() -> std::optional<QString> {
        return spaces->currentSpace() ? std::optional<QString>(spaces->currentSpace()->spaceId()) : std::nullopt;
    };
    return context;
}

// Each member picker gets a member holder of its own.
ConversationMemberSelector::MembersFactory memberPickerHolders(AppContexts &ctx)
{
    EventBus *bus = &ctx.app.bus;
    ServerEventStream *serverEvents = &ctx.session.serverEvents;
    auto getMembers = ctx.session.useCases.getSpaceMembers;
    auto invite = ctx.session.useCases.inviteMember;
    return [bus, serverEvents, getMembers, invite] {
        return std::make_unique<SpaceMembersProvider>(*bus, *serverEvents, getMembers, invite);
    };
}

// The composer of a pane: the stores of the registry, the pane's own message
// store where a thread host gives one.
PaneComposerFactory composerFactory(AppContexts &ctx)
{
    return [&ctx](const QString &, AttachmentProvider &tray, MessagesPanel *pane) -> QWidget * {
        MessageInput::Dependencies deps {
            .conversations = ctx.session.conversations,
            .messages = pane->inputs().messages ? *pane->inputs().messages : ctx.session.messages,
            .chatSettings = ctx.session.chatSettings,
            .bots = ctx.session.bots,
            .images = ctx.app.images,
            .spaces = ctx.session.spaces,
            .drafts = ctx.app.drafts.get(),
            .memes = ctx.app.memes,
            .media = std::make_shared<MediaRoutes>(),
        };
        // Answers only this user sees become notices while the pane shows,
        // each in the pane of the conversation (and thread) it was sent from.
        if (!pane->findChild<EphemeralCommandListener *>(QString(), Qt::FindDirectChildrenOnly)) {
            QPointer<MessagesProvider> store = &deps.messages;
            QPointer<MessagesProvider> mainStore = &ctx.session.messages;
            QPointer<ThreadProvider> threads = &ctx.session.threads;
            const bool main = store == mainStore;
            EphemeralCommandListener::Scope scope;
            scope.showsPollFailures = main;
            scope.ownsAnswer = [store, mainStore, threads, main](
                                   const QString &conversationId, const std::optional<QString> &threadId) {
                if (!store || !mainStore)
                    return false;
                const QString shown = store->currentConversationId();
                if (main)
                    return !threadId && conversationId == shown;
                if (threadId)
                    return threads && threads->rootMessage() && *threadId == threads->rootMessage()->id();
                return conversationId == shown && shown != mainStore->currentConversationId();
            };
            new EphemeralCommandListener(pane, ctx.app.bus, std::move(scope));
        }
        return new MessageInput(deps, tray, pane->composerInputs(), pane);
    };
}

// What the messages' attachment views use: the registered file repository,
// reveal service, image cache and shared audio player, and the media screens
// they open.
AttachmentViewServices attachmentViewServices(AppContexts &ctx)
{
    AttachmentViewServices services;
    services.files = ctx.app.files;
    services.reveal = ctx.app.reveal;
    services.images = &ctx.app.images;
    services.playback = &ctx.app.playback;
    services.players = media_module::mediaPlayers();
    services.screenSaver = ctx.app.screenSaver;
    services.folders = SaveFolders::standard();
    services.media = std::make_shared<MediaRoutes>();
    return services;
}

// The pane's tray uploads through the one engine; dropped files meet the space's limits.
PaneAttachmentServices paneAttachmentServices(AppContexts &ctx)
{
    PaneAttachmentServices services;
    services.uploads = &ctx.app.uploads;
    services.spaces = &ctx.session.spaces;
    return services;
}

ThreadViewDependencies threadViewDependencies(AppContexts &ctx)
{
    ThreadViewDependencies deps {
        .threads = ctx.session.threads,
        .conversations = ctx.session.conversations,
        .tags = ctx.session.tags,
        .auth = ctx.session.auth,
        .rtc = ctx.session.rtc,
        .bus = ctx.app.bus,
        .notifications = ctx.session.notifications,
    };
    deps.images = &ctx.app.images;
    deps.hovered = &ctx.session.hovered;
    deps.appearance = &ctx.session.appearance;
    deps.drafts = ctx.app.drafts;
    deps.composer = composerFactory(ctx);
    deps.attachmentServices = paneAttachmentServices(ctx);
    deps.attachmentViews = attachmentViewServices(ctx);
    deps.botViews = BotViewServices { &ctx.session.interactive, &ctx.session.polls, &ctx.app.images };
    return deps;
}

ConversationInfoPanel::Dependencies conversationInfoDependencies(AppContexts &ctx)
{
    return ConversationInfoPanel::Dependencies {
        .getMembers = ctx.session.useCases.getConversationMembers,
        .tags = ctx.session.tags,
        .presence = ctx.session.presence,
        .images = ctx.app.images,
    };
}

} // namespace

namespace {

AddMembersScreen *buildAddMembersPage(AppContexts &ctx, QString name, QString spaceId, ConversationType type)
{
    AddMembersScreen::Dependencies next {
        .conversations = ctx.session.conversations,
        .tags = ctx.session.tags,
        .makeMembers = memberPickerHolders(ctx),
        .context = conversationFormContext(ctx),
    };
    return new AddMembersScreen(std::move(next), std::move(name), std::move(spaceId), type);
}

} // namespace

QWidget *buildCreateConversationPage(AppContexts &ctx)
{
    CreateConversationScreen::Dependencies deps {
        .conversations = ctx.session.conversations,
        .context = conversationFormContext(ctx),
    };
    deps.addMembersPage = [&ctx](QString name, QString spaceId) {
        return buildAddMembersPage(ctx, std::move(name), std::move(spaceId), ConversationType::chat);
    };
    return new CreateConversationScreen(std::move(deps));
}

QWidget *buildCreateVoiceChannelPage(AppContexts &ctx, const QString &spaceId)
{
    CreateVoiceChannelScreen::Dependencies deps { .conversations = ctx.session.conversations,
        .context = conversationFormContext(ctx),
        .addMembersPage = [&ctx](QString name, QString space) {
            return buildAddMembersPage(ctx, std::move(name), std::move(space), ConversationType::voice);
        } };
    return new CreateVoiceChannelScreen(std::move(deps), spaceId);
}

QWidget *buildVoiceChannelPage(AppContexts &ctx, const QString &conversationId)
{
    SessionContext &session = ctx.session;
    VoiceChannelScreen::Dependencies deps { .rtc = session.rtc,
        .conversations = session.conversations,
        .soundboard = session.soundboard,
        .members = session.members,
        .spaces = session.spaces,
        .tags = session.tags,
        .lobby = session.guestLobby,
        .invites = session.guestInvites,
        .bus = ctx.app.bus,
        .serverEvents = session.serverEvents,
        .images = ctx.app.images,
        .sideChat = voiceChannelSideChatDependencies(ctx) };
    return new VoiceChannelScreen(conversationId, std::move(deps));
}

QWidget *buildEditConversationPage(AppContexts &ctx, const Conversation &conversation)
{
    EditConversationScreen::Dependencies deps {
        .update = ctx.session.useCases.updateConversation,
        .remove = ctx.session.useCases.deleteConversation,
        .access = ctx.session.useCases.manageConversationAccess,
        .repository = ctx.session.useCases.conversationRepository,
        .conversations = ctx.session.conversations,
        .tags = ctx.session.tags,
        .permissions = [tags = &ctx.session.tags] { return tags->permissions(); },
        .context = conversationFormContext(ctx),
    };
    deps.accessPage = [&ctx](ManageConversationAccessScreen::Target target) {
        ManageConversationAccessScreen::Dependencies next { .access = ctx.session.useCases.manageConversationAccess,
            .tags = ctx.session.tags,
            .makeMembers = memberPickerHolders(ctx) };
        return new ManageConversationAccessScreen(std::move(next), std::move(target));
    };
    return new EditConversationScreen(std::move(deps), conversation);
}

QWidget *buildThreadPanel(AppContexts &ctx)
{
    return new ThreadPanel(threadViewDependencies(ctx));
}

QWidget *buildThreadPage(AppContexts &ctx, const QString &threadId, const QString &parentConversationId,
    const std::optional<Message> &rootMessage)
{
    return new ThreadScreen(threadViewDependencies(ctx), threadId, parentConversationId, rootMessage);
}

ThreadViewDependencies messagePaneDependencies(AppContexts &ctx)
{
    return threadViewDependencies(ctx);
}

QWidget *buildConversationInfoPanel(AppContexts &ctx, const Conversation &conversation,
    std::function<void(const ConversationMember &)> onMember, std::function<void()> onSettings)
{
    ConversationInfoPanel::Actions actions;
    ConversationInfoProvider *info = &ctx.session.info;
    actions.onClose = [info] { info->close(); };
    actions.onMember = std::move(onMember);
    actions.onSettings = std::move(onSettings);
    return new ConversationInfoPanel(conversationInfoDependencies(ctx), conversation, std::move(actions), true);
}

QWidget *buildConversationInfoPage(AppContexts &ctx, const Conversation &conversation, std::function<void()> onSettings)
{
    ConversationInfoScreen::Dependencies deps {
        .panel = conversationInfoDependencies(ctx),
        .spaceMembers = ctx.session.members,
        .onSettings = std::move(onSettings),
    };
    return new ConversationInfoScreen(std::move(deps), conversation);
}

namespace {
// The side panel over the screen's search holder; it opens threads through the screen.
ConversationsPanel *buildConversationsPanel(
    AppContexts &ctx, ConversationsPanel::Inputs inputs, SearchUiProvider *search, MainScreen *screen)
{
    SessionContext &session = ctx.session;
    ConversationsPanel::Dependencies panel {
        .spaces = session.spaces,
        .conversations = session.conversations,
        .messages = session.messages,
        .search = *search,
        .presence = session.presence,
        .tags = session.tags,
        .rtc = session.rtc,
        .notifications = session.notifications,
        .auth = session.auth,
        .connection = session.connectionStatus,
        .images = ctx.app.images,
        .selector = { .spaces = session.spaces,
            .activity = session.activity,
            .notifications = session.notifications,
            .images = ctx.app.images,
            .tags = session.tags },
        .members = session.members,
        .updates = ctx.app.updates,
    };
    panel.showDeviceSelection
        = [rtc = &session.rtc](QWidget *anchor, QRect) { showDeviceSelectionPopover(anchor, *rtc); };
    panel.selector.settingsPage = [&ctx](const Space &space) { return buildEditSpacePage(ctx, space); };
    // "Теги и права": the members page with its tags panel open.
    panel.selector.membersPage = [&ctx](const Space &space) { return buildSpaceMembersPage(ctx, space, true); };
    panel.createConversationPage = [&ctx] { return buildCreateConversationPage(ctx); };
    panel.createVoiceChannelPage = [&ctx](const QString &spaceId) { return buildCreateVoiceChannelPage(ctx, spaceId); };
    panel.voiceChannelPage
        = [&ctx](const QString &conversationId) { return buildVoiceChannelPage(ctx, conversationId); };
    panel.spaceMembersPage = [&ctx](const QString &spaceId) {
        Space::Fields fields;
        fields.spaceId = spaceId;
        return buildSpaceMembersPage(ctx, Space(fields));
    };
    panel.editConversationPage
        = [&ctx](const Conversation &conversation) { return buildEditConversationPage(ctx, conversation); };
    panel.threadPage = [&ctx](const QString &threadId, const QString &conversationId) {
        return buildThreadPage(ctx, threadId, conversationId, std::nullopt);
    };
    QPointer<MainScreen> host = screen;
    panel.openThread = [host](const QString &conversationId, const Message &root, const QString &threadId) {
        if (host)
            host->openThreadResponsive(conversationId, root, threadId);
    };
    panel.renameThread = [host, &session](const QString &threadId, const QString &title) {
        if (host)
            thread_views::showThreadRenameDialog(host, session.conversations, threadId, title);
    };
    return new ConversationsPanel(std::move(panel), std::move(inputs));
}

// "@all", "@here" and tags list their people in a sheet over `window`.
void showMentionSheets(AppContexts &ctx, MainScreenMemberProfile &taps, QPointer<QWidget> window)
{
    MemberProfileProvider *holder = &ctx.session.profiles;
    PresenceProvider *presence = &ctx.session.presence;
    SpacesProvider *spaces = &ctx.session.spaces;
    RtcProvider *rtc = &ctx.session.rtc;
    SpaceTagsProvider *tags = &ctx.session.tags;
    taps.showMentionMembersSheet = [window, holder, presence, spaces, rtc, tags](
                                       const QString &title, QCoro::Task<QList<SpaceMember>> members) {
        if (!window)
            return;
        MentionMembersSheetDependencies sheet;
        sheet.isOnline = [presence](const QString &userId) { return presence->isOnline(userId); };
        sheet.profiles = holder;
        sheet.currentSpaceId = [spaces]() -> std::optional<QString> {
            return spaces->currentSpace() ? std::optional<QString>(spaces->currentSpace()->spaceId()) : std::nullopt;
        };
        sheet.tryShowGuest = [rtc, tags](QWidget *context, const QString &displayName, const QString &userId) {
            return tryShowGuestParticipantSheet(context, *rtc, *tags, displayName, userId);
        };
        launchTask(showMentionMembersSheet(window, std::move(members), title, std::move(sheet), presence),
            "show mention members");
    };
}

// The profile taps of the main screen `host`, owned by it.
MainScreen::ProfileActions memberProfileActions(AppContexts &ctx, QWidget *host)
{
    SessionContext &session = ctx.session;
    MainScreenMemberProfile::Dependencies people {
        .auth = session.auth,
        .spaces = session.spaces,
        .members = session.members,
        .conversations = session.conversations,
        .profiles = session.profiles,
        .presence = session.presence,
        .tags = session.tags,
        .images = ctx.app.images,
        .rtc = session.rtc,
        .tagAssignments = session.useCases.getSpaceTagAssignments,
        .spaceMembers = session.useCases.getSpaceMembers,
    };
    QPointer<QWidget> window = host;
    auto *taps = new MainScreenMemberProfile(
        std::move(people), [window] { return window ? window->width() : 0; }, host);
    showMentionSheets(ctx, *taps, window);
    QPointer<MainScreenMemberProfile> handler = taps;
    MemberProfileProvider *holder = &session.profiles;
    MainScreen::ProfileActions actions;
    actions.open = [handler](QString userId, QString userName, QString displayName, QString avatarUrl, bool narrow) {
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
    actions.panel = [handler, holder]() -> QWidget * {
        if (!handler || !holder->profile())
            return nullptr;
        return handler->buildMemberProfilePanel(*holder->profile(), holder);
    };
    return actions;
}

QWidget *buildGlobalSearch(AppContexts &ctx, QWidget *host, QString spaceId, std::optional<QString> conversationId,
    bool narrow, std::function<QCoro::Task<>(SearchMessageResult)> onMessage,
    std::function<QCoro::Task<>(QString)> onConversation, std::function<void()> onClose)
{
    GlobalSearchModal::Inputs inputs;
    inputs.spaceId = std::move(spaceId);
    inputs.currentConversationId = std::move(conversationId);
    inputs.narrow = narrow;
    GlobalSearchModal::Actions actions;
    actions.openMessage = std::move(onMessage);
    actions.openConversation = std::move(onConversation);
    actions.close = std::move(onClose);
    // The overlay drives the main screen's own search holders.
    auto *screen = qobject_cast<MainScreen *>(host);
    GlobalSearchModal::Holders holders { &ctx.session.conversations, screen ? screen->searchUi() : nullptr,
        screen ? screen->messageSearch() : nullptr, &ctx.app.images };
    return new GlobalSearchModal(holders, std::move(inputs), std::move(actions), host);
}

// The page's settings button pushes the conversation's settings over it.
QWidget *buildConversationInfoPageWithSettings(AppContexts &ctx, const Conversation &conversation)
{
    auto page = std::make_shared<QPointer<QWidget>>();
    *page = buildConversationInfoPage(ctx, conversation, [&ctx, conversation, page]() {
        if (AppNavigator *navigator = *page ? AppNavigator::of(*page) : nullptr)
            navigator->push(buildEditConversationPage(ctx, conversation));
    });
    return page->data();
}
} // namespace

QWidget *buildCallScreen(AppContexts &ctx)
{
    SessionContext &session = ctx.session;
    RtcCallScreen::Dependencies deps { .rtc = session.rtc,
        .members = session.members,
        .spaces = session.spaces,
        .tags = session.tags,
        .soundboard = session.soundboard,
        .effects = session.videoEffects,
        .conversations = session.conversations,
        .threads = session.threads,
        .bus = ctx.app.bus,
        .serverEvents = session.serverEvents,
        .images = ctx.app.images };
    deps.threadPage = [&ctx](QString threadId, QString parentId, std::optional<Message> root) {
        return buildThreadPage(ctx, threadId, parentId, root);
    };
    return new RtcCallScreen(std::move(deps));
}

QWidget *buildMainScreen(AppContexts &ctx)
{
    SessionContext &session = ctx.session;
    MainScreen::Dependencies deps {
        .auth = session.auth,
        .spaces = session.spaces,
        .connectionStatus = session.connectionStatus,
        .conversations = session.conversations,
        .messages = session.messages,
        .threads = session.threads,
        .info = session.info,
        .profiles = session.profiles,
        .presence = session.presence,
        .tags = session.tags,
        .notifications = session.notifications,
        .hovered = session.hovered,
        .appearance = session.appearance,
        .images = ctx.app.images,
        .drafts = *ctx.app.drafts,
        .clock = ctx.app.clock,
        .theme = ctx.app.theme,
        .bus = ctx.app.bus,
        .rtc = session.rtc,
    };
    deps.composer = composerFactory(ctx);
    deps.attachmentServices = paneAttachmentServices(ctx);
    deps.attachmentViews = attachmentViewServices(ctx);
    deps.botViews = BotViewServices { &ctx.session.interactive, &ctx.session.polls, &ctx.app.images };
    std::weak_ptr<PushNotificationHandler> push = ctx.app.push;
    deps.setOpenConversation = [push](std::optional<QString> id) {
        if (auto handler = push.lock())
            handler->setActiveConversationId(std::move(id));
    };
    ConnectionManager *connection = &ctx.app.connection;
    deps.ensureConnected = [connection] { connection->ensureConnected(); };
    deps.permissionPrompt = { ctx.app.pushTokens.get(), &session.notifications };
    deps.makeSearchUi = [&ctx] {
        const SessionContext::UseCases &u = ctx.session.useCases;
        return std::make_unique<SearchUiProvider>(ctx.app.clock,
            SearchUiProvider::UseCases {
                u.clearSearchHistory, u.getSearchHistory, u.getSpaceMembers, u.saveSearchHistory });
    };
    deps.makeMessageSearch = [&ctx] {
        return std::make_unique<MessageSearchProvider>(
            ctx.app.clock, ctx.session.useCases.getSpaceMembers, ctx.session.useCases.searchMessages);
    };
    deps.globalSearch = [&ctx](QWidget *host, QString spaceId, std::optional<QString> conversationId, bool narrow,
                            std::function<QCoro::Task<>(SearchMessageResult)> onMessage,
                            std::function<QCoro::Task<>(QString)> onConversation, std::function<void()> onClose) {
        return buildGlobalSearch(ctx, host, std::move(spaceId), std::move(conversationId), narrow, std::move(onMessage),
            std::move(onConversation), std::move(onClose));
    };
    deps.conversationsPanel = [&ctx](ConversationsPanel::Inputs inputs, SearchUiProvider *search, MainScreen *screen) {
        return buildConversationsPanel(ctx, std::move(inputs), search, screen);
    };
    deps.threadPanel = [&ctx] { return buildThreadPanel(ctx); };
    deps.threadPage = [&ctx](QString threadId, QString parentId, std::optional<Message> root) {
        return buildThreadPage(ctx, threadId, parentId, root);
    };
    deps.infoPanel = [&ctx](const Conversation &conversation, std::function<void(const ConversationMember &)> onMember,
                         std::function<void()> onSettings) {
        return buildConversationInfoPanel(ctx, conversation, std::move(onMember), std::move(onSettings));
    };
    deps.infoPage
        = [&ctx](const Conversation &conversation) { return buildConversationInfoPageWithSettings(ctx, conversation); };
    deps.editConversationPage
        = [&ctx](const Conversation &conversation) { return buildEditConversationPage(ctx, conversation); };
    deps.createSpacePage = [&ctx] { return buildCreateSpacePage(ctx, false); };
    deps.memberProfile = [&ctx](QWidget *host) { return memberProfileActions(ctx, host); };
    deps.callScreen = [&ctx]() -> QWidget * { return buildCallScreen(ctx); };
    return new MainScreen(std::move(deps));
}

QWidget *buildEditSpacePage(AppContexts &ctx, const Space &space)
{
    EditSpaceScreen::Dependencies deps {
        .editor = { .bus = ctx.app.bus,
            .getMembers = ctx.session.useCases.getSpaceMembers,
            .updateSpace = ctx.session.useCases.updateSpace,
            .uploadAvatar = ctx.session.useCases.uploadSpaceAvatar },
        .auth = ctx.session.auth,
        .tags = ctx.session.tags,
        .picker = std::make_shared<FileDialogImagePicker>(),
        .images = ctx.app.images,
    };
    // The space's own tool pages, whichever space is current.
    deps.reactionPresetsPage
        = [&ctx](const QString &spaceId) { return new ReactionPresetsScreen(spaceId, ctx.session.messages); };
    // "Теги и права": the members page of this space with its tags panel open.
    deps.tagsPage = [&ctx](const QString &spaceId) {
        Space::Fields fields;
        fields.spaceId = spaceId;
        return buildSpaceMembersPage(ctx, Space(fields), true);
    };
    deps.soundboardPage = [&ctx](const QString &spaceId) { return buildSoundboardManagementPage(ctx, spaceId); };
    auto *page = new EditSpaceScreen(std::move(deps), space);
    page->setObjectName(SpaceRoutes::edit);
    return page;
}

QWidget *buildSoundboardManagementPage(AppContexts &ctx, const QString &spaceId)
{
    const auto &uc = ctx.session.useCases;
    // Only with this space's own permissions.
    const bool canManage = SoundboardManagementScreen::mayManage(ctx.session.tags, spaceId);
    SoundEditorServices editor;
    editor.probe = uc.probeSoundboardAudio;
    editor.prepare = uc.prepareSoundboardAudio;
    editor.players = [] { return media_module::createSoundboardPlayer(); };
    editor.picker = SoundFilePicker::system();
    return new SoundboardManagementScreen(spaceId, canManage,
        SoundboardManagementProvider::UseCases {
            uc.deleteSoundboardSound, uc.loadSoundboard, uc.updateSoundboardSound, uc.uploadSoundboardSound },
        std::move(editor), ctx.app.bus, ctx.app.clock);
}

QWidget *buildSpaceMembersPage(AppContexts &ctx, const Space &space, bool openTagsPanel)
{
    SessionContext &session = ctx.session;
    AuthProvider *auth = &session.auth;
    SpaceMembersScreen::Dependencies deps {
        .members = session.members,
        .spaces = session.spaces,
        .tags = session.tags,
        .invites = session.invites,
        .presence = session.presence,
        .profiles = session.profiles,
        .conversations = session.conversations,
        .images = ctx.app.images,
        .currentUserId = [auth] { return auth->user() ? auth->user()->userId() : QString(); },
        .rtc = session.rtc,
        .share = std::make_shared<DesktopShareService>(),
    };
    deps.tagEditorPage
        = [editor = TagEditorScreen::Dependencies { deps.tags, deps.members, deps.images }](const QString &spaceId,
              std::optional<SpaceTag> tag, std::function<void(std::optional<SpaceTag>)> closed) -> QWidget * {
        return TagEditorScreen::build(editor, spaceId, std::move(tag), std::move(closed));
    };
    return new SpaceMembersScreen(std::move(deps), space.spaceId(), openTagsPanel);
}

void registerAppRoutes(AppNavigator &navigator, AppContexts &ctx)
{
    SessionContext &session = ctx.session;
    navigator.registerRoute(AuthRoutes::welcome, [&session] { return new WelcomeScreen(session.auth); });
    navigator.registerRoute(AuthRoutes::login, [&session] { return new LoginScreen(session.auth); });
    navigator.registerRoute(AuthRoutes::registerForm, [&session] { return new RegisterScreen(session.auth); });
    navigator.registerRoute(AuthRoutes::registration, [&session] {
        return new RegistrationFlowScreen(
            session.auth, session.emailVerification, session.spaces, session.useCases.waitForActivation);
    });
    navigator.registerRoute(AuthRoutes::emailVerification,
        [&session] { return new EmailVerificationScreen({}, true, session.auth, session.emailVerification); });
    navigator.registerRoute(AuthRoutes::passwordRecovery, [&session] {
        return new PasswordRecoveryFlowScreen(session.useCases.forgotPassword, session.useCases.resetPassword);
    });
    navigator.registerRoute(AuthRoutes::gate, [&ctx] { return new AppInitializer(AppInitializer::from(ctx)); });
    // The main screen always sits inside the gate, so that signing out or
    // losing the connection from it leads back through the gate's rules.
    navigator.registerRoute(AuthRoutes::main, [&ctx] { return new AppInitializer(AppInitializer::from(ctx)); });
    navigator.registerRoute(
        AuthRoutes::connectionFailure, [&session] { return new ConnectionFailureScreen(session.auth); });

    // Each security page gets a devices holder of its own, disposed with it.
    navigator.registerRoute(AccountRoutes::security, [&session] {
        return new SecurityScreen(std::make_unique<SessionsProvider>(
            session.useCases.listSessions, session.useCases.revokeSession, session.useCases.revokeAllSessions));
    });
    // The profile page keeps account deletion within reach.
    navigator.registerRoute(AccountRoutes::profile, [&ctx] {
        DeleteAccountFlowDependencies deletion;
        deletion.deletion = &ctx.session.accountDeletion;
        deletion.auth = &ctx.session.auth;
        deletion.spaces = &ctx.session.spaces;
        deletion.members = &ctx.session.members;
        deletion.tags = &ctx.session.tags;
        deletion.invites = &ctx.session.invites;
        deletion.conversations = &ctx.session.conversations;
        deletion.editSpacePage = [&ctx](const Space &space) { return buildEditSpacePage(ctx, space); };
        EditProfileScreen::ProfileDependencies profile { .bus = ctx.app.bus,
            .getProfile = ctx.session.useCases.currentUserProfile,
            .updateProfile = ctx.session.useCases.updateProfile,
            .uploadAvatar = ctx.session.useCases.uploadAvatar,
            .picker = std::make_shared<FileDialogImagePicker>(),
            .images = &ctx.app.images };
        return new EditProfileScreen(std::move(deletion), std::move(profile));
    });
    navigator.registerRoute(AccountRoutes::appearance,
        [&ctx] { return new AppearanceSettingsScreen(ctx.session.appearance, ctx.session.chatSettings); });
    navigator.registerRoute(AccountRoutes::notifications, [&ctx] {
        return new NotificationSettingsScreen({ ctx.session.notifications, ctx.app.badge });
    });
    navigator.registerRoute(AccountRoutes::debugLogs, [&ctx] {
        DebugLogsScreen::Dependencies deps;
        deps.storage = ctx.app.storage;
        deps.folders = DebugLogsScreen::Folders::standard();
        // The file manager opens on the folder that holds the file.
        deps.reveal = [](const QString &path) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        };
        return new DebugLogsScreen(std::move(deps));
    });
    // The pages of a space, for the current space.
    auto *spaces = &session.spaces;
    navigator.registerRoute(SpaceRoutes::edit,
        [&ctx, spaces] { return buildEditSpacePage(ctx, spaces->currentSpace() ? *spaces->currentSpace() : Space()); });
    navigator.registerRoute(SpaceRoutes::create, [&ctx] { return buildCreateSpacePage(ctx, true); });

    const auto currentSpaceId
        = [spaces] { return spaces->currentSpace() ? spaces->currentSpace()->spaceId() : QString(); };
    navigator.registerRoute(ReactionPresetsScreen::route,
        [currentSpaceId, &session] { return new ReactionPresetsScreen(currentSpaceId(), session.messages); });
    navigator.registerRoute(IntegrationsScreen::route, [currentSpaceId, &ctx] {
        IntegrationScreenContext integrations;
        integrations.bots = &ctx.session.bots;
        integrations.webhooks = &ctx.session.webhooks;
        integrations.outgoing = &ctx.session.outgoingWebhooks;
        integrations.images = &ctx.app.images;
        integrations.conversations = [&ctx] { return ctx.session.conversations.conversations(); };
        return new IntegrationsScreen(std::move(integrations), currentSpaceId());
    });
    navigator.registerRoute(
        QStringLiteral("/conversations/create"), [&ctx] { return buildCreateConversationPage(ctx); });
    // Reached by name too: the space's permissions decide, else the screen shows it may not manage.
    navigator.registerRoute(SoundboardManagementScreen::route,
        [&ctx, currentSpaceId] { return buildSoundboardManagementPage(ctx, currentSpaceId()); });
}
