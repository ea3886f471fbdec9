/*
 * Assembles the main screen by filling one large dependency set with the shared holders and with
 * factories for the panels, pages and overlays around it. The screen calls those factories later
 * and passes itself, its search holders or its own callbacks back in, which is how the side panel,
 * the global search and the profile taps get tied to that one screen. Shared holders are borrowed
 * from AppContexts, which must therefore outlive the screen. Callbacks that reach back to widgets
 * go through guarded pointers, so a late call after the widget is destroyed does nothing.
 */
#include "main/routes/main_screen_route_table.h"

#include "core/async/task_launcher.h"
#include "core/events/event_bus.h"
#include "core/network/connection_manager.h"
#include "core/time/clock.h"
#include "data/services/push_notification_handler.h"
#include "domain/services/draft_service.h"
#include "domain/services/push_token_service.h"
#include "main/app_context.h"
#include "main/routes/calls_route_table.h"
#include "main/routes/messaging_route_table.h"
#include "main/routes/spaces_route_table.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/call_overview.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/conversation_info_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/hovered_message_provider.h"
#include "presentation/providers/integration_polls_provider.h"
#include "presentation/providers/interactive_provider.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/message_search_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/screens/conversations/conversation_info_screen.h"
#include "presentation/screens/main/main_screen.h"
#include "presentation/screens/main/main_screen_member_profile.h"
#include "presentation/screens/threads/thread_panel.h"
#include "presentation/screens/threads/thread_views.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/mentions/mention_members_sheet.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/search/global_search_modal.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/users/member_profile_panel.h"
#include "theme/theme_controller.h"

namespace {
// The side panel over the screen's search holder; it opens threads through the screen.
ConversationsPanel *buildConversationsPanel(
    AppContexts &ctx, ConversationsPanel::Inputs inputs, SearchUiProvider *search, MainScreen *screen)
{

    // Nearly all of these are the application's shared holders, but the search holder is the one
    // the screen passed in. It is dereferenced at once, so it must not be null.
    ConversationsPanel::Dependencies panel {
        .spaces = ctx.spaces.spaces,
        .conversations = ctx.messaging.conversations,
        .messages = ctx.messaging.messages,
        .search = *search,
        .presence = ctx.spaces.presence,
        .tags = ctx.spaces.tags,
        .calls = ctx.calls.overview,
        .notifications = ctx.account.notifications,
        .auth = ctx.account.auth,
        .connection = ctx.account.connectionStatus,
        .images = ctx.app.images,
        .selector = { .spaces = ctx.spaces.spaces,
            .activity = ctx.spaces.activity,
            .notifications = ctx.account.notifications,
            .images = ctx.app.images,
            .tags = ctx.spaces.tags },
        .members = ctx.spaces.members,
        .updates = ctx.app.updates,
    };
    // The voice bar is built by the calls routes, and the panel supplies what happens on a tap
    // through openChannel. This keeps the panel free of the call holders that the bar needs.
    panel.connectedBar = [&ctx](std::function<void(const QString &)> openChannel, QWidget *parent) {
        return buildConnectedVoiceBar(ctx, std::move(openChannel), parent);
    };
    // The space selector is nested inside the panel's dependencies and gets its pages the same
    // way. These entries must be set before the whole set is moved into the panel at the end.
    panel.selector.settingsPage = [&ctx](const Space &space) { return buildEditSpacePage(ctx, space); };
    // "Теги и права": the members page with its tags panel open.
    panel.selector.membersPage = [&ctx](const Space &space) { return buildSpaceMembersPage(ctx, space, true); };
    panel.createConversationPage = [&ctx] { return buildCreateConversationPage(ctx); };
    panel.createVoiceChannelPage = [&ctx](const QString &spaceId) { return buildCreateVoiceChannelPage(ctx, spaceId); };
    panel.voiceChannelPage
        = [&ctx](const QString &conversationId) { return buildVoiceChannelPage(ctx, conversationId); };
    // The caller has just an id here, while the members page takes a Space. A Space is made with
    // the id filled in and every other field left at its default, so the page cannot take a name
    // or other details from it.
    panel.spaceMembersPage = [&ctx](const QString &spaceId) {
        Space::Fields fields;
        fields.spaceId = spaceId;
        return buildSpaceMembersPage(ctx, Space(fields));
    };
    panel.editConversationPage
        = [&ctx](const Conversation &conversation) { return buildEditConversationPage(ctx, conversation); };
    // No root message is known when a thread is opened from the side panel, so the page gets an
    // empty optional and has the thread id and the conversation id to work with.
    panel.threadPage = [&ctx](const QString &threadId, const QString &conversationId) {
        return buildThreadPage(ctx, threadId, conversationId, std::nullopt);
    };
    // The panel can hold these callbacks longer than the screen lives, so they share a QPointer,
    // which turns null when the screen is destroyed.
    QPointer<MainScreen> host = screen;
    panel.openThread = [host](const QString &conversationId, const Message &root, const QString &threadId) {
        if (host)
            host->openThreadResponsive(conversationId, root, threadId);
    };
    // The dialog needs a living window to open over, hence the check. The rename itself works on
    // the shared conversations holder, so the screen needs no part in it.
    panel.renameThread = [host, &ctx](const QString &threadId, const QString &title) {
        if (host)
            thread_views::showThreadRenameDialog(host, ctx.messaging.conversations, threadId, title);
    };
    return new ConversationsPanel(std::move(panel), std::move(inputs));
}

// "@all", "@here" and tags list their people in a sheet over `window`.
void showMentionSheets(AppContexts &ctx, MainScreenMemberProfile &taps, QPointer<QWidget> window)
{
    // Addresses of the holders are taken so that the closure can copy plain pointers. They are not
    // guarded as the window is, and rely on the contexts outliving the closure.
    MemberProfileProvider *holder = &ctx.spaces.profiles;
    PresenceProvider *presence = &ctx.spaces.presence;
    SpacesProvider *spaces = &ctx.spaces.spaces;
    AppContexts *contexts = &ctx;
    // This installs the handler on an object that already exists, so it must run after the profile
    // handler is created. The member list arrives as a task that may still be loading, and it is
    // moved on because a task cannot be copied.
    taps.showMentionMembersSheet = [window, holder, presence, spaces, contexts](
                                       const QString &title, QCoro::Task<QList<SpaceMember>> members) {
        if (!window)
            return;
        MentionMembersSheetDependencies sheet;
        sheet.isOnline = [presence](const QString &userId) { return presence->isOnline(userId); };
        sheet.profiles = holder;
        // With no current space the answer is an empty optional, which keeps the sheet from
        // dereferencing a null space. It is asked on demand, so a space switch is seen by the next
        // call.
        sheet.currentSpaceId = [spaces]() -> std::optional<QString> {
            return spaces->currentSpace() ? std::optional<QString>(spaces->currentSpace()->spaceId()) : std::nullopt;
        };
        sheet.tryShowGuest = [contexts](QWidget *context, const QString &displayName, const QString &userId) {
            return showCallGuestSheet(*contexts, context, displayName, userId);
        };
        // The sheet is a coroutine, and this callback is a plain function that cannot await it.
        // Handing it to the launcher lets the tap return at once; the text names the task there.
        launchTask(showMentionMembersSheet(window, std::move(members), title, std::move(sheet), presence),
            "show mention members");
    };
}

// The profile taps of the main screen `host`, owned by it.
MainScreen::ProfileActions memberProfileActions(AppContexts &ctx, QWidget *host)
{

    // The calls entry is the call overview and not the call holder itself. What needs the running
    // call, the guest sheet and guest panel, is added below as callbacks into the calls routes.
    MainScreenMemberProfile::Dependencies people {
        .auth = ctx.account.auth,
        .spaces = ctx.spaces.spaces,
        .members = ctx.spaces.members,
        .conversations = ctx.messaging.conversations,
        .profiles = ctx.spaces.profiles,
        .presence = ctx.spaces.presence,
        .tags = ctx.spaces.tags,
        .images = ctx.app.images,
        .calls = ctx.calls.overview,
        .tagMembers = &ctx.spaces.tagMembers,
    };
    people.showGuestSheet = [&ctx](QWidget *context, const QString &displayName, const QString &userId) {
        return showCallGuestSheet(ctx, context, displayName, userId);
    };
    people.guestPanel = [&ctx](const MemberProfileData &profile, std::function<void()> onClose) {
        return buildCallGuestPanel(ctx, profile, std::move(onClose));
    };
    QPointer<QWidget> window = host;
    // The width is read through a callback at the time of a tap, so a resized window is taken into
    // account. Once the window is gone it reports 0 and does not touch the destroyed widget.
    auto *taps = new MainScreenMemberProfile(
        std::move(people), [window] { return window ? window->width() : 0; }, host);
    showMentionSheets(ctx, *taps, window);
    // The handler is a child of the host, while the actions are copied out to the screen and may
    // be called during or after its teardown. The guarded pointer lets each action notice that the
    // handler has gone.
    QPointer<MainScreenMemberProfile> handler = taps;
    MemberProfileProvider *holder = &ctx.spaces.profiles;
    MainScreen::ProfileActions actions;
    // The screen decides whether the layout is narrow and says so with each tap. With narrow true
    // the mobile variant runs, otherwise the wide one, so a single action serves a window that
    // changes size between taps.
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
    // Null means there is no panel to show: either the handler is gone or no profile is loaded.
    // Both checks must come before the dereference below, since the holder returns a pointer that
    // may be null.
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
    // If the host is not a MainScreen the cast gives null, and both search holders are then passed
    // as null while the conversations and images are still set. With a MainScreen they are the
    // screen's own objects, so the overlay must not outlive it; the host is therefore also passed
    // as its parent.
    GlobalSearchModal::Holders holders { &ctx.messaging.conversations, screen ? screen->searchUi() : nullptr,
        screen ? screen->messageSearch() : nullptr, &ctx.app.images };
    return new GlobalSearchModal(holders, std::move(inputs), std::move(actions), host);
}

// The page's settings button pushes the conversation's settings over it.
QWidget *buildConversationInfoPageWithSettings(AppContexts &ctx, const Conversation &conversation)
{
    // The callback must know the page, but the page exists only after the callback has been handed
    // to its builder. A shared box solves this: it starts empty, the callback captures it, and the
    // finished page is then stored in it. The box holds a guarded pointer and does not own the
    // page, so page and callback do not keep each other alive.
    auto page = std::make_shared<QPointer<QWidget>>();
    *page = buildConversationInfoPage(ctx, conversation, [&ctx, conversation, page]() {
        // The navigator is looked up at the click, because the page has not been placed in one
        // when it is built. If the page is gone or has no navigator, nothing is pushed.
        if (AppNavigator *navigator = *page ? AppNavigator::of(*page) : nullptr)
            navigator->push(buildEditConversationPage(ctx, conversation));
    });
    return page->data();
}
} // namespace

QWidget *buildMainScreen(AppContexts &ctx)
{

    // The drafts service is held by a pointer in the contexts and dereferenced here, so it must be
    // created before the main screen is built. The other entries are plain references to shared
    // holders.
    MainScreen::Dependencies deps {
        .auth = ctx.account.auth,
        .spaces = ctx.spaces.spaces,
        .connectionStatus = ctx.account.connectionStatus,
        .conversations = ctx.messaging.conversations,
        .messages = ctx.messaging.messages,
        .threads = ctx.messaging.threads,
        .info = ctx.messaging.info,
        .profiles = ctx.spaces.profiles,
        .presence = ctx.spaces.presence,
        .tags = ctx.spaces.tags,
        .notifications = ctx.account.notifications,
        .hovered = ctx.messaging.hovered,
        .appearance = ctx.account.appearance,
        .images = ctx.app.images,
        .drafts = *ctx.app.drafts,
        .clock = ctx.app.clock,
        .theme = ctx.app.theme,
        .bus = ctx.app.bus,
        .calls = ctx.calls.overview,
    };
    // These services come from the messaging routes, which also give them to the thread views.
    // Changing them there changes the main pane and the threads together.
    deps.composer = composerFactory(ctx);
    deps.attachmentServices = paneAttachmentServices(ctx);
    deps.attachmentViews = attachmentViewServices(ctx);
    deps.botViews = BotViewServices { &ctx.integrations.interactive, &ctx.integrations.polls, &ctx.app.images };
    // A weak pointer keeps the screen from extending the life of the push handler. Each call locks
    // it for as long as the call lasts, and does nothing once the handler has been released.
    std::weak_ptr<PushNotificationHandler> push = ctx.app.push;
    deps.setOpenConversation = [push](std::optional<QString> id) {
        if (auto handler = push.lock())
            handler->setActiveConversationId(std::move(id));
    };
    ConnectionManager *connection = &ctx.app.connection;
    deps.ensureConnected = [connection] { connection->ensureConnected(); };
    // Filled by position: the push token service first, then the notification holder. The service
    // is borrowed as a raw pointer, so its owner in the contexts must stay alive.
    deps.permissionPrompt = { ctx.app.pushTokens.get(), &ctx.account.notifications };
    // Each call gives the screen a fresh holder that it owns, unlike the shared holders above. The
    // use cases go by position: clear, get, space members, save.
    deps.makeSearchUi = [&ctx] {
        const MessagingContext::UseCases &u = ctx.messaging.useCases;
        return std::make_unique<SearchUiProvider>(ctx.app.clock,
            SearchUiProvider::UseCases {
                u.clearSearchHistory, u.getSearchHistory, ctx.spaces.useCases.getSpaceMembers, u.saveSearchHistory });
    };
    deps.makeMessageSearch = [&ctx] {
        return std::make_unique<MessageSearchProvider>(
            ctx.app.clock, ctx.spaces.useCases.getSpaceMembers, ctx.messaging.useCases.searchMessages);
    };
    // The screen supplies what to do with a chosen message or conversation, and this callback only
    // adds the contexts. The callables and strings are moved along, as they are not needed here
    // again.
    deps.globalSearch = [&ctx](QWidget *host, QString spaceId, std::optional<QString> conversationId, bool narrow,
                            std::function<QCoro::Task<>(SearchMessageResult)> onMessage,
                            std::function<QCoro::Task<>(QString)> onConversation, std::function<void()> onClose) {
        return buildGlobalSearch(ctx, host, std::move(spaceId), std::move(conversationId), narrow, std::move(onMessage),
            std::move(onConversation), std::move(onClose));
    };
    // The screen passes its search holder and itself, so the panel shares the search state and can
    // send thread openings back to the screen.
    deps.conversationsPanel = [&ctx](ConversationsPanel::Inputs inputs, SearchUiProvider *search, MainScreen *screen) {
        return buildConversationsPanel(ctx, std::move(inputs), search, screen);
    };
    deps.threadPanel = [&ctx] { return buildThreadPanel(ctx); };
    deps.threadPage = [&ctx](QString threadId, QString parentId, std::optional<Message> root) {
        return buildThreadPage(ctx, threadId, parentId, root);
    };
    // In the side panel the settings button runs the screen's own callback. The page variant below
    // brings its own, which pushes the settings page through the navigator.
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
    deps.pendingCallBanner = [&ctx](QWidget *parent) { return buildPendingCallBanner(ctx, parent); };
    deps.callBanner = callBannerFactory(ctx);
    // The check for whether the screen is shown comes from the screen, while the call screen
    // builder is added in the calls routes. Neither side has to know the other's types.
    deps.callHandling = [&ctx](QWidget *screen, std::function<bool()> isShown) {
        return buildMainScreenCallHandling(ctx, screen, std::move(isShown));
    };
    return new MainScreen(std::move(deps));
}
