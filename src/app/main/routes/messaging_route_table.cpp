/*
 * Builds the conversation, member and thread pages along with the composer and attachment services
 * that the panes share. The thread panel, thread page and message pane draw on one common
 * dependency set, so they behave alike, and the main screen uses the same composer and attachment
 * factories. Long-lived holders are borrowed from AppContexts, which must outlive what is built
 * here, while holders for a single page are created on the spot. The composer factory also
 * attaches the listener that decides which pane shows an answer meant for this user alone.
 */
#include "main/routes/messaging_route_table.h"

#include "core/events/event_bus.h"
#include "core/services/file_reveal_service.h"
#include "core/services/media_playback_service.h"
#include "core/services/screen_saver_inhibitor.h"
#include "domain/outgoing/file_upload_service.h"
#include "domain/repositories/file_repository.h"
#include "domain/services/draft_service.h"
#include "main/app_context.h"
#include "main/routes/calls_route_table.h"
#include "main/routes/spaces_route_table.h"
#include "media/media_module.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/call_overview.h"
#include "presentation/providers/chat_settings_provider.h"
#include "presentation/providers/conversation_info_provider.h"
#include "presentation/providers/conversation_members_provider.h"
#include "presentation/providers/conversation_settings_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/hovered_message_provider.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/integration_polls_provider.h"
#include "presentation/providers/interactive_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/screens/conversations/add_members_screen.h"
#include "presentation/screens/conversations/conversation_info_screen.h"
#include "presentation/screens/conversations/create_conversation_screen.h"
#include "presentation/screens/conversations/edit_conversation_screen.h"
#include "presentation/screens/media/media_routes.h"
#include "presentation/screens/reactions/reaction_presets_screen.h"
#include "presentation/screens/threads/thread_panel.h"
#include "presentation/screens/threads/thread_screen.h"
#include "presentation/screens/threads/thread_views.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/bot_content/ephemeral_command_listener.h"
#include "presentation/widgets/composer/message_input.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/ui_kit/app_navigator.h"

namespace {
// Each member picker gets a member holder of its own.
ConversationMemberSelector::MembersFactory memberPickerHolders(AppContexts &ctx)
{
    // The closure takes two addresses and copies of two use cases, so it does not depend on the
    // contexts reference itself. The bus and the event stream still have to outlive every picker
    // made from it.
    EventBus *bus = &ctx.app.bus;
    ServerEventStream *serverEvents = &ctx.app.serverEvents;
    auto getMembers = ctx.spaces.useCases.getSpaceMembers;
    auto invite = ctx.spaces.useCases.inviteMember;
    return [bus, serverEvents, getMembers, invite] {
        return std::make_unique<SpaceMembersProvider>(*bus, *serverEvents, getMembers, invite);
    };
}

ThreadViewDependencies threadViewDependencies(AppContexts &ctx)
{
    // References have to be bound in the braces, while the pointer and service entries can be set
    // afterwards. The set is built anew for each view, but the holders it names are shared, so two
    // thread views see the same thread state.
    ThreadViewDependencies deps {
        .threads = ctx.messaging.threads,
        .conversations = ctx.messaging.conversations,
        .tags = ctx.spaces.tags,
        .auth = ctx.account.auth,
        .calls = ctx.calls.overview,
        .bus = ctx.app.bus,
        .notifications = ctx.account.notifications,
    };
    deps.images = &ctx.app.images;
    deps.hovered = &ctx.messaging.hovered;
    deps.appearance = &ctx.account.appearance;
    deps.drafts = ctx.app.drafts;
    deps.composer = composerFactory(ctx);
    deps.attachmentServices = paneAttachmentServices(ctx);
    deps.attachmentViews = attachmentViewServices(ctx);
    deps.botViews = BotViewServices { &ctx.integrations.interactive, &ctx.integrations.polls, &ctx.app.images };
    deps.callBanner = callBannerFactory(ctx);
    return deps;
}

ConversationInfoPanel::Dependencies conversationInfoDependencies(AppContexts &ctx)
{
    // The conversation members holder is new on each call, so a panel and a page for different
    // conversations do not overwrite each other's list. Tags, presence and images are the shared
    // ones.
    return ConversationInfoPanel::Dependencies {
        .members = std::make_shared<ConversationMembersProvider>(ctx.messaging.useCases.getConversationMembers),
        .tags = ctx.spaces.tags,
        .presence = ctx.spaces.presence,
        .images = ctx.app.images,
    };
}
} // namespace

// The composer of a pane: the stores of the registry, the pane's own message
// store where a thread host gives one.
PaneComposerFactory composerFactory(AppContexts &ctx)
{
    // The pane is dereferenced straight away, so it must not be null. If its inputs name a message
    // store, that store is used, otherwise the shared one; this choice also settles below which
    // answers the pane may claim. The conversation id argument is unused.
    return [&ctx](const QString &, AttachmentProvider &tray, MessagesPanel *pane) -> QWidget * {
        MessageInput::Dependencies deps {
            .conversations = ctx.messaging.conversations,
            .messages = pane->inputs().messages ? *pane->inputs().messages : ctx.messaging.messages,
            .chatSettings = ctx.account.chatSettings,
            .bots = ctx.integrations.bots,
            .images = ctx.app.images,
            .spaces = ctx.spaces.spaces,
            .drafts = ctx.app.drafts.get(),
            .memes = ctx.app.memes,
            .media = std::make_shared<MediaRoutes>(),
        };
        // Answers only this user sees become notices while the pane shows,
        // each in the pane of the conversation (and thread) it was sent from.
        if (!pane->findChild<EphemeralCommandListener *>(QString(), Qt::FindDirectChildrenOnly)) {
            // The composer can be built more than once for a pane, and the check above stops a
            // second listener from showing the same answer twice. The messages entry refers to the
            // store itself, so its address stays valid after the local dependencies are gone.
            QPointer<MessagesProvider> store = &deps.messages;
            QPointer<MessagesProvider> mainStore = &ctx.messaging.messages;
            QPointer<ThreadProvider> threads = &ctx.messaging.threads;
            const bool main = store == mainStore;
            EphemeralCommandListener::Scope scope;
            // Several panes can be open together, so poll failures are left to the one on the
            // shared store; otherwise each pane would report the same failure.
            scope.showsPollFailures = main;
            // Decides whether this pane owns an answer. A main pane showing c1 takes (c1, no
            // thread) and refuses (c1, t1). A thread pane whose root message is t1 takes (c1, t1)
            // and refuses (c1, t2).
            scope.ownsAnswer = [store, mainStore, threads, main](
                                   const QString &conversationId, const std::optional<QString> &threadId) {
                // Either store may be destroyed before the listener is. Without both, ownership
                // cannot be worked out, so the answer is declined.
                if (!store || !mainStore)
                    return false;
                const QString shown = store->currentConversationId();
                if (main)
                    return !threadId && conversationId == shown;
                // The thread id is compared with the id of the root message, so the root must be
                // loaded. Until then a thread answer is not claimed by this pane.
                if (threadId)
                    return threads && threads->rootMessage() && *threadId == threads->rootMessage()->id();
                // An answer without a thread id can still belong to a pane with its own store, but
                // not if the main store shows the same conversation. With both on c1 the main pane
                // takes it; with the main store on c2 this pane does, so the answer is not shown
                // twice.
                return conversationId == shown && shown != mainStore->currentConversationId();
            };
            // The pane has to become the listener's direct parent, because the check above
            // searches direct children only.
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
    // Images and playback are passed as plain addresses of shared objects, so audio started in one
    // pane goes through the same player service as in the others. The media routes object is
    // created per call.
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
    // Both entries are borrowed pointers. Every pane gets the same upload service, so uploads
    // started in different panes meet in one place.
    PaneAttachmentServices services;
    services.uploads = &ctx.app.uploads;
    services.spaces = &ctx.spaces.spaces;
    return services;
}

// The signed-in user and the current space, read when a form asks.
ConversationFormContext conversationFormContext(AppContexts &ctx)
{
    AuthProvider *auth = &ctx.account.auth;
    SpacesProvider *spaces = &ctx.spaces.spaces;
    ConversationFormContext context;
    // An empty optional means that nobody is signed in, and forms have to handle it. Reading the
    // user at each call means a form does not keep an id from the time it was built.
    context.currentUserId = [auth]() -> std::optional<QString> {
        return auth->user() ? std::optional<QString>(auth->user()->userId()) : std::nullopt;
    };
    context.currentSpaceId = [spaces]() -> std::optional<QString> {
        return spaces->currentSpace() ? std::optional<QString>(spaces->currentSpace()->spaceId()) : std::nullopt;
    };
    return context;
}

AddMembersScreen *buildAddMembersPage(AppContexts &ctx, QString name, QString spaceId, ConversationType type)
{
    // The members entry is a factory and not a holder, so the page can create one for each picker
    // it needs. The type comes from the caller: chat from the conversation form, voice from the
    // voice channel form.
    AddMembersScreen::Dependencies next {
        .conversations = ctx.messaging.conversations,
        .tags = ctx.spaces.tags,
        .makeMembers = memberPickerHolders(ctx),
        .context = conversationFormContext(ctx),
    };
    return new AddMembersScreen(std::move(next), std::move(name), std::move(spaceId), type);
}

QWidget *buildCreateConversationPage(AppContexts &ctx)
{
    CreateConversationScreen::Dependencies deps {
        .conversations = ctx.messaging.conversations,
        .context = conversationFormContext(ctx),
    };
    // Name and space are known only once the form is filled in, so they arrive as arguments when
    // the user moves on to the members step.
    deps.addMembersPage = [&ctx](QString name, QString spaceId) {
        return buildAddMembersPage(ctx, std::move(name), std::move(spaceId), ConversationType::chat);
    };
    return new CreateConversationScreen(std::move(deps));
}

QWidget *buildEditConversationPage(AppContexts &ctx, const Conversation &conversation)
{
    // The settings page and the access pages it opens share one holder.
    auto settings = std::make_shared<ConversationSettingsProvider>(ctx.messaging.useCases.updateConversation,
        ctx.messaging.useCases.deleteConversation, ctx.messaging.useCases.manageConversationAccess);
    // Permissions are read through a callback on the tags holder, so a change made while the page
    // is open is seen the next time it asks.
    EditConversationScreen::Dependencies deps {
        .settings = settings,
        .repository = ctx.messaging.useCases.conversationRepository,
        .conversations = ctx.messaging.conversations,
        .tags = ctx.spaces.tags,
        .permissions = [tags = &ctx.spaces.tags] { return tags->permissions(); },
        .context = conversationFormContext(ctx),
    };
    // The closure holds its own share of the settings holder and gives another to the access page.
    // The holder therefore lives until the last of these pages is gone, whichever closes first.
    deps.accessPage = [&ctx, settings](ManageConversationAccessScreen::Target target) {
        ManageConversationAccessScreen::Dependencies next {
            .settings = settings, .tags = ctx.spaces.tags, .makeMembers = memberPickerHolders(ctx)
        };
        return new ManageConversationAccessScreen(std::move(next), std::move(target));
    };
    return new EditConversationScreen(std::move(deps), conversation);
}

QWidget *buildThreadPanel(AppContexts &ctx)
{
    // The panel is given no thread id, unlike the page below, so what it shows has to come from
    // the shared holders in its dependencies.
    return new ThreadPanel(threadViewDependencies(ctx));
}

QWidget *buildThreadPage(AppContexts &ctx, const QString &threadId, const QString &parentConversationId,
    const std::optional<Message> &rootMessage)
{
    return new ThreadScreen(threadViewDependencies(ctx), threadId, parentConversationId, rootMessage);
}

ThreadViewDependencies messagePaneDependencies(AppContexts &ctx)
{
    // Gives callers elsewhere the same set that the thread views use, so a message pane built from
    // it has the same composer, attachments and call banner.
    return threadViewDependencies(ctx);
}

QWidget *buildConversationInfoPanel(AppContexts &ctx, const Conversation &conversation,
    std::function<void(const ConversationMember &)> onMember, std::function<void()> onSettings)
{
    ConversationInfoPanel::Actions actions;
    // Closing goes through the shared info holder and not through the widget, so the state that
    // the main screen also works with changes along with the panel. The pointer is copied into the
    // closure because the local variable is gone by then.
    ConversationInfoProvider *info = &ctx.messaging.info;
    actions.onClose = [info] { info->close(); };
    actions.onMember = std::move(onMember);
    actions.onSettings = std::move(onSettings);
    return new ConversationInfoPanel(conversationInfoDependencies(ctx), conversation, std::move(actions), true);
}

QWidget *buildConversationInfoPage(AppContexts &ctx, const Conversation &conversation, std::function<void()> onSettings)
{
    // The page wraps the same panel dependencies and adds the space members. It takes no member or
    // close callback, as the caller supplies just the settings action.
    ConversationInfoScreen::Dependencies deps {
        .panel = conversationInfoDependencies(ctx),
        .spaceMembers = ctx.spaces.members,
        .onSettings = std::move(onSettings),
    };
    return new ConversationInfoScreen(std::move(deps), conversation);
}

void registerMessagingRoutes(AppNavigator &navigator, AppContexts &ctx)
{
    // The space id is looked up inside the route's lambda, so presets open for the space that is
    // current at that moment and not the one at registration.
    SpacesProvider *spaces = &ctx.spaces.spaces;
    navigator.registerRoute(ReactionPresetsScreen::route,
        [spaces, &ctx] { return new ReactionPresetsScreen(currentSpaceId(*spaces), ctx.messaging.messages); });
    // The named route leads to the same builder that the side panel calls directly, so both ways
    // in give an identical form.
    navigator.registerRoute(
        QStringLiteral("/conversations/create"), [&ctx] { return buildCreateConversationPage(ctx); });
}
