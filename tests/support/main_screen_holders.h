/*
 * Constructs the providers once and hands them to MainScreen by reference, along with factories
 * that the screen calls when it wants a search, a panel, a page or a banner. Data holders and
 * views meet on the same objects: the conversation stores, the event bus, the image cache and the
 * call holder are shared between the screen and the views built here. Several factories capture
 * this struct, so it must stay at one address and outlive the screen made from dependencies(). A
 * case changes single fields of the returned value before it builds the screen.
 */
#pragma once

// MainScreenHolders: every holder the main screen reads, for a test that
// builds the screen itself. The conversation and message stores run on the
// shared fakes (ConversationStoreStack); tags, presence, profiles and
// notifications speak over the test's link; the rest need nothing. The side
// panel runs on ScreenHolders, and the call views over its call holder; the
// other views are stand-ins a case replaces when it opens them. The screen runs on the process clock and theme, which
// the test installs.

#include "conversation_store_stack.h"
#include "core/time/clock.h"
#include "data/repositories/notification_repository_impl.h"
#include "data/repositories/presence_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/repositories/space_repository.h"
#include "domain/services/draft_service.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/search/search_messages_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/conversation_info_provider.h"
#include "presentation/providers/hovered_message_provider.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/message_search_provider.h"
#include "presentation/providers/new_space_avatar_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/screens/calls/main_screen_call.h"
#include "presentation/screens/main/main_screen.h"
#include "presentation/screens/spaces/create_space_screen.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/calls/call_banner.h"
#include "screen_holders.h"
#include "theme/theme_controller.h"

#include <memory>

struct MainScreenHolders
{
    // The bus, `signedIn` and `link` are borrowed and must outlive this struct. `signedIn` is
    // dereferenced in dependencies(), so it may not be null by then. Members are initialised in
    // the order they are declared, whatever the order of this list, and `threads` and
    // `searchMessages` read `stores`, so `stores` has to stay declared above them.
    MainScreenHolders(EventBus &eventBus, AuthProvider *signedIn, WebSocketClient *link, const ApiConfig &config,
        std::shared_ptr<SpaceRepository> spaceRepository, ServerEventStream &serverEvents)
        : bus(eventBus)
        , auth(signedIn)
        , stores(eventBus, signedIn)
        , threads(eventBus, stores.selection, std::make_shared<MarkAttentionSeenUseCase>(stores.messageRepository),
              [this] {
                  // Each call makes a separate MessagesProvider, so a thread does not share the
                  // one in `stores.messages`. The lambda goes through `this`, which is one reason
                  // the struct must not be moved.
                  return std::make_unique<MessagesProvider>(Clock::instance(), stores.messageDependencies(stores.auth));
              })
        , info(eventBus)
        , profiles(eventBus, serverEvents,
              std::make_shared<GetUserPublicProfileUseCase>(
                  std::make_shared<UserRepositoryImpl>(link, config, config.logger)))
        , presence(Clock::instance(), eventBus,
              std::make_shared<GetMultiplePresencesUseCase>(
                  std::make_shared<PresenceRepositoryImpl>(link, config, config.logger)))
        , tags(std::make_shared<GetSpacePermissionsCatalogUseCase>(spaceRepository),
              std::make_shared<GetSpaceTagAssignmentsUseCase>(spaceRepository),
              std::make_shared<GetSpaceTagsUseCase>(spaceRepository),
              std::make_shared<GetUserSpaceTagsUseCase>(
                  std::make_shared<UserRepositoryImpl>(link, config, config.logger)),
              std::make_shared<ManageSpaceTagUseCase>(spaceRepository), serverEvents)
        , notifications(eventBus, notificationUseCases(link, config))
        , spaceMembers(std::make_shared<GetSpaceMembersUseCase>(spaceRepository))
        , searchMessages(std::make_shared<SearchMessagesUseCase>(stores.messageRepository))
    {
    }

    // The screen's holders; `spaces` and `status` are the test's own.
    MainScreen::Dependencies dependencies(SpacesProvider &spaces, ConnectionStatusProvider &status)
    {
        // Held as a pointer so that the factories below can copy it. They may run long after this
        // call, so the caller's provider must live as long as the screen.
        SpacesProvider *shownSpaces = &spaces;
        // One call holder serves the screen, both banners and the call handling, so they all show
        // the same call. It is dereferenced below and must be set.
        RtcProvider *call = side.rtc;
        // Designated initialisers have to follow the order in which MainScreen::Dependencies
        // declares its fields; a new entry goes in its declared place, not at the end.
        return MainScreen::Dependencies {
            .auth = *auth,
            .spaces = spaces,
            .connectionStatus = status,
            .conversations = *stores.store,
            .messages = *stores.messages,
            .threads = threads,
            .info = info,
            .profiles = profiles,
            .presence = presence,
            .tags = tags,
            .notifications = notifications,
            .hovered = hovered,
            .appearance = appearance,
            .images = images,
            .drafts = drafts,
            .clock = Clock::instance(),
            .theme = ThemeController::instance(),
            .bus = bus,
            .calls = *call,
            // Search without a history.
            .makeSearchUi =
                [members = spaceMembers] {
                    // Only the member lookup is filled in; the other use cases keep their
                    // defaults. The lambda holds its own shared pointer to the lookup, so it does
                    // not depend on this struct, and each call returns a new provider owned by the
                    // caller.
                    SearchUiProvider::UseCases useCases;
                    useCases.getMembers = members;
                    return std::make_unique<SearchUiProvider>(Clock::instance(), std::move(useCases));
                },
            .makeMessageSearch =
                [members = spaceMembers, search = searchMessages] {
                    // Member and message lookups are shared with other searches, but each search
                    // gets a provider of its own, so results of one do not show up in another.
                    return std::make_unique<MessageSearchProvider>(Clock::instance(), members, search);
                },
            .conversationsPanel =
                [this, shownSpaces](ConversationsPanel::Inputs inputs, SearchUiProvider *search, MainScreen *) {
                    // The real panel over the same stores and sign-in as the screen, so a change
                    // in a store reaches both. The main screen passed as the last argument is not
                    // needed here.
                    return new ConversationsPanel(
                        side.panel(*stores.store, *stores.messages, *auth, shownSpaces, search), std::move(inputs));
                },
            .threadPanel = [] { return new QWidget(); },
            .threadPage = [](QString, QString, std::optional<Message>) { return new QWidget(); },
            .infoPanel = [](const Conversation &, auto, auto) -> QWidget * { return new QWidget(); },
            .infoPage = [](const Conversation &) { return new QWidget(); },
            .editConversationPage = [](const Conversation &) { return new QWidget(); },
            // A form that creates nothing.
            .createSpacePage =
                [this, shownSpaces] {
                    // Everything is read through `this` when the form is opened, not when
                    // dependencies() is called. The avatar holder is new for each form, so nothing
                    // chosen in one form carries over to the next, while the image cache is the
                    // shared one.
                    return new CreateSpaceScreen(
                        { .auth = *auth,
                            .spaces = *shownSpaces,
                            .avatar = std::make_unique<NewSpaceAvatarProvider>(nullptr, nullptr),
                            .picker = {},
                            .images = images },
                        false);
                },
            .memberProfile = [](QWidget *) { return MainScreen::ProfileActions {}; },
            .globalSearch = [](QWidget *host, QString, std::optional<QString>, bool, auto, auto, auto) -> QWidget * {
                return new QWidget(host);
            },
            .pendingCallBanner = [call](QWidget *parent) { return new PendingInteractionBanner(*call, parent); },
            .callBanner =
                [this, call](const QString &conversationId, QWidget *parent) {
                    // Made for one conversation, with the stores, bus and image cache looked up
                    // through `this` at the time of the call.
                    return new CallBanner(
                        CallBanner::Sources { *call, *stores.store, bus, &images }, conversationId, parent);
                },
            // No call screen to lay over it.
            .callHandling =
                [call, &eventBus = bus](QWidget *screen, std::function<bool()> isShown) {
                    // `bus` is itself a reference, so the capture refers to the test's EventBus
                    // and not to this struct. The screen is passed both as the host's screen and
                    // as the last argument.
                    return new MainScreenCallMixin(
                        MainScreenCallMixin::Host { screen, *call, eventBus, {}, std::move(isShown) }, screen);
                },
        };
    }

    // Static because the constructor calls it from the initialiser list, before the object is
    // complete; it works from its arguments alone. The three use cases share one repository, and
    // the braces fill UseCases by position, so their order must match its fields.
    static NotificationProvider::UseCases notificationUseCases(WebSocketClient *link, const ApiConfig &config)
    {
        auto repository = std::make_shared<NotificationRepositoryImpl>(link, config, config.logger);
        return { std::make_shared<MuteUseCase>(repository), std::make_shared<UnmuteUseCase>(repository),
            std::make_shared<DeactivatePushEndpointUseCase>(repository) };
    }

    // The bus and the sign-in come first because nearly all the members below are built from them.
    EventBus &bus;
    AuthProvider *auth;
    ConversationStoreStack stores;
    ThreadProvider threads;
    ConversationInfoProvider info;
    MemberProfileProvider profiles;
    PresenceProvider presence;
    SpaceTagsProvider tags;
    NotificationProvider notifications;
    HoveredMessageProvider hovered;
    AppearanceProvider appearance;
    NetworkImageCache images { Clock::instance(), NetworkImageCache::Options {} };
    DraftService drafts;
    // Shared pointers, because the search factories keep copies of them.
    std::shared_ptr<GetSpaceMembersUseCase> spaceMembers;
    std::shared_ptr<SearchMessagesUseCase> searchMessages;
    // The side panel's other holders.
    ScreenHolders side { bus };
};
