/*
 * Runs setupDependencies() against a scripted server on loopback and checks what it leaves in the
 * process-wide service locator. The tests look at the identity and concrete type of the registered
 * objects, at what is built during setup and what waits for its first use, and at the path from a
 * sign-in to the loaded spaces. They share one locator, so the fixture empties it before and after
 * each test. Server replies are scripted before setup runs, and results that arrive through the
 * event loop are awaited with waitUntil.
 */
#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/connection_events.h"
#include "core/events/event_bus.h"
#include "core/network/seq_tracker.h"
#include "data/datasources/auth_token_store.h"
#include "data/datasources/web_socket_client.h"
#include "data/repositories/conversation_repository_impl.h"
#include "data/services/apns_push_token_service.h"
#include "presentation/services/badge_coordinator.h"
#include "data/services/local_notification_plugin.h"
#include "data/services/push_notification_handler.h"
#include "domain/outgoing/file_upload_service.h"
#include "domain/outgoing/outgoing_queue.h"
#include "domain/repositories/session_repository.h"
#include "domain/repositories/user_repository.h"
#include "domain/services/app_update_service.h"
#include "domain/services/draft_service.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/calls/sync_voice_state_use_case.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/conversations/thread_use_cases.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"
#include "domain/use_cases/invitations/get_pending_invitations_use_case.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/search/search_history_use_cases.h"
#include "domain/use_cases/search/search_messages_use_case.h"
#include "domain/use_cases/sessions/session_use_cases.h"
#include "domain/use_cases/sync/sync_app_state_use_case.h"
#include "domain/use_cases/updates/check_update_use_case.h"
#include "domain/use_cases/users/get_current_user_profile_use_case.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"
#include "fake_server.h"
#include "main/app_context.h"
#include "main/service_registry.h"
#include "media/deferred_rtc_media_client.h"
#include "media/engine/media_devices.h"
#include "media/media_module.h"
#include "media/sfu_rtc_media_client.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/chat_settings_provider.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/video_effects_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/services/push_deep_link_handler.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

// The null check comes first because two null results would also compare equal. A registration
// that built a new object for each lookup would fail the second comparison, as the addresses would
// differ.
template <typename T> bool sameOnEveryLookup(ServiceLocator &locator)
{
    return locator.get<T>() != nullptr && locator.get<T>() == locator.get<T>();
}

// The whole registration as start-up runs it, over the real secure store and
// a server on loopback.
class SetupDependenciesTest : public ::testing::Test
{
protected:
    // The locator outlives each test, so anything left by an earlier one has to go before
    // setupDependencies() registers again.
    void SetUp() override { locator.reset(); }
    void TearDown() override
    {
        // A sign-in leaves its session in the secure store of this run.
        if (locator.isRegistered<AuthTokenStore>())
            runTask(locator.get<AuthTokenStore>()->clearAll());
        // Comes after clearAll(), since the token store is itself held by the registry and could
        // not be looked up once it is emptied. The registration check above covers a test that
        // ends before setup has registered the store.
        locator.reset();
    }

    // A reference to the singleton, not a registry of the test's own: code that asks
    // ServiceLocator::instance() sees the same objects.
    ServiceLocator &locator = ServiceLocator::instance();
    // A member, so it is destroyed only after TearDown() has emptied the registry; the registered
    // clients never outlive the server they were pointed at.
    FakeServer server;
};

// Uses EXPECT throughout, so a failed check in one area does not keep the later ones from being
// reported in the same run.
TEST_F(SetupDependenciesTest, EveryAreaLeavesItsObjectsInTheRegistry)
{
    // The production configuration with only the address replaced, so the registration takes its
    // usual path but talks to the fake server.
    setupDependencies(ApiConfig::production(server.url()));

    EXPECT_TRUE(sameOnEveryLookup<EventBus>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SeqTracker>(locator));
    EXPECT_TRUE(sameOnEveryLookup<WebSocketClient>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SyncStateManager>(locator));
    EXPECT_TRUE(sameOnEveryLookup<DraftService>(locator));
    EXPECT_TRUE(sameOnEveryLookup<AuthProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<UserRepository>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetCurrentUserProfileUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<FileUploadService>(locator));
    // The upload engine works on the process's one queue of outgoing work.
    EXPECT_TRUE(sameOnEveryLookup<OutgoingQueue>(locator));
    // Compares addresses, not contents: two separate queues that are both empty must not pass.
    EXPECT_EQ(&locator.get<FileUploadService>()->queue(), locator.get<OutgoingQueue>());
    EXPECT_TRUE(sameOnEveryLookup<SessionRepository>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ListSessionsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<RevokeSessionUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<RevokeAllSessionsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetPendingInvitationsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SpacesProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<LocalNotificationPlugin>(locator));
    EXPECT_TRUE(sameOnEveryLookup<PushNotificationHandler>(locator));
    EXPECT_TRUE(sameOnEveryLookup<BadgeCoordinator>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SyncAppStateUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SyncVoiceStateUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<VideoEffectsProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<PushDeepLinkHandler>(locator));
    // Looks up the interface and checks the class behind it. The cast gives null for another
    // implementation and for a missing one, so both fail here.
    EXPECT_TRUE(dynamic_cast<ApnsPushTokenService *>(locator.get<PushTokenService>()));
    EXPECT_TRUE(sameOnEveryLookup<UpdateConfig>(locator));
    EXPECT_TRUE(sameOnEveryLookup<AppUpdateService>(locator));
    EXPECT_TRUE(sameOnEveryLookup<CheckUpdateUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<AppUpdateProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<NotificationProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<MuteUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<PresenceProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<IntegrationBotsProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<LoadCommandsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetMultiplePresencesUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<MemberProfileProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ChatSettingsProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetUserPublicProfileUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ConversationsProvider>(locator));
    // The lookup goes by the interface the use cases below are named around, while the cast pins
    // the implementation registered for it.
    EXPECT_TRUE(dynamic_cast<ConversationRepositoryImpl *>(locator.get<ConversationRepository>()));
    EXPECT_TRUE(sameOnEveryLookup<LoadConversationsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<LoadDirectChatsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SyncConversationsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetConversationMembersUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<CreateConversationUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<UpdateConversationUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<DeleteConversationUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ManageConversationAccessUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<CreateThreadUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetThreadDataUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetPinnedThreadsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<PinThreadUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<UnpinThreadUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<UpdateThreadTitleUseCase>(locator));
    // One main chat store, creating its placeholder chats in the conversation store.
    EXPECT_TRUE(sameOnEveryLookup<MessagesProvider>(locator));
    // The cast turns the store pointer into one to its DirectChatDirectory part, which can have
    // another address than the whole object. Both sides then have the type that directChats() is
    // compared as.
    EXPECT_EQ(locator.get<MessagesProvider>()->directChats(),
        static_cast<DirectChatDirectory *>(locator.get<ConversationsProvider>()));
    EXPECT_TRUE(sameOnEveryLookup<SearchHistoryRepository>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SearchMessagesUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SyncMessagesUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetSearchHistoryUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SaveSearchHistoryItemUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ClearSearchHistoryUseCase>(locator));
}

// Without an update configuration the self-update is off and says why.
TEST_F(SetupDependenciesTest, SelfUpdateIsOffUnlessConfigured)
{
    setupDependencies(ApiConfig::production(server.url()));
    const AppUpdateService *updates = locator.get<AppUpdateService>();
    EXPECT_FALSE(updates->isEnabled());
    // Pins the exact text, so a change of wording in the service has to be made here too.
    EXPECT_EQ(updates->whyOff(), QStringLiteral("no manifest address is set"));
}

// Once start-up has run, the holders reach each other directly: opening a
// thread (its store, the push handler's open thread), a side chat's store,
// the window check of a push and the connection banner's retry ask the
// registry nothing.
TEST_F(SetupDependenciesTest, AfterStartUpTheHoldersNoLongerAskTheRegistry)
{
    setupDependencies(ApiConfig::production(server.url()));
    ThreadProvider &threads = *locator.get<ThreadProvider>();
    PushNotificationHandler &push = *locator.get<PushNotificationHandler>();
    ConnectionStatusProvider &banner = *locator.get<ConnectionStatusProvider>();
    const MessagingContext &messaging = AppContexts::of(locator).messaging;
    // Taken after the last lookup the test makes for itself. A locator.get() added between here
    // and the final comparison would raise the count and fail the test, so fetch further holders
    // above this line.
    const quint64 lookups = locator.lookupCount();

    // The thread id given here has to reach the push handler with no event loop turn in between:
    // activeThreadId() is read straight after, without a wait.
    threads.openThread(QStringLiteral("t-1"), QStringLiteral("c-1"), Message());
    EXPECT_NE(threads.threadMessagesProvider(), nullptr);
    EXPECT_EQ(push.activeThreadId(), QStringLiteral("t-1"));
    // Names the thread opened above as its conversation, so the push arrives for what is currently
    // open.
    push.handlePushMessage({ { "conversation_id", "t-1" }, { "space_id", "s-1" } });
    // The caller owns this store. As a local it is destroyed before TearDown() empties the
    // registry it was built from.
    const std::unique_ptr<MessagesProvider> sideChat = messaging.newMessageStore();
    EXPECT_NE(sideChat, nullptr);
    EventBus::instance().publish<WebSocketReconnectExhaustedEvent>();
    // The event is not expected to have arrived when publish() returns, hence the wait. It is an
    // ASSERT because retry() below is meant to start from the error state.
    ASSERT_TRUE(waitUntil([&banner] { return banner.info().state() == ConnectionState::error; }));
    banner.retry();
    threads.closeThread();
    // Closing the thread must also clear the id in the push handler, so the optional is empty
    // again after holding "t-1".
    EXPECT_FALSE(push.activeThreadId());

    // Covers everything since the snapshot, including work done by the event loop during the wait,
    // so one lookup by any holder is enough to fail.
    EXPECT_EQ(locator.lookupCount(), lookups);
}

// The media engine and the system's device monitor start GStreamer and its
// audio and camera providers; the welcome page needs none of them, so the
// registration leaves the engine to its first use and the engine leaves the
// monitor to the first device list or call.
TEST_F(SetupDependenciesTest, MediaDevicesAreNotWatchedUntilACallOrListNeedsThem)
{
    setupDependencies(ApiConfig::production(server.url()));
    auto *standIn = dynamic_cast<DeferredRtcMediaClient *>(locator.get<RtcMediaClient>());
    ASSERT_NE(standIn, nullptr);
    EXPECT_FALSE(standIn->isLoaded());
    const std::unique_ptr<RtcMediaClient> engine(media_module::functions().createMediaClient(nullptr, true, nullptr));
    auto *media = dynamic_cast<SfuRtcMediaClient *>(engine.get());
    ASSERT_NE(media, nullptr);
    // The engine is fully constructed here, so this shows that construction alone does not start
    // the watching.
    EXPECT_FALSE(media->deviceMonitor()->isWatching());
}

TEST_F(SetupDependenciesTest, AuthenticationHolderIsBuiltDuringSetupAndChecksTheSavedSession)
{
    setupDependencies(ApiConfig::production(server.url()));

    // Had the lookup built the holder, it would have subscribed to the bus now.
    const int listeners = EventBus::instance().listenerCount();
    // The first lookup of the holder in this test. The listener count is read on both sides of it:
    // equal numbers mean the subscription was already made during setup.
    AuthProvider *auth = locator.get<AuthProvider>();
    EXPECT_EQ(EventBus::instance().listenerCount(), listeners);
    // Read before any wait, because the check of the saved session ends in the wait below and the
    // state then moves on to unauthenticated.
    EXPECT_EQ(auth->state(), AuthState::checking);
    // The secure store of this run holds no session.
    EXPECT_TRUE(waitUntil([auth] { return auth->state() == AuthState::unauthenticated; }));
}

// Signing in opens the first authenticated link; the catch-up built during
// setup then loads the spaces into the store.
TEST_F(SetupDependenciesTest, SpacesLoadOnTheFirstConnectionAndReloadAfterASequenceGap)
{
    server.setHeartbeatReply(true);
    // Not persistent, unlike the replies below, since the test signs in once. The user id "u-1" is
    // the one user.me answers with, so both replies describe the same account.
    server.script(QStringLiteral("auth.login"),
        FakeServer::Reply::response({ { "access_token", "acc-1" }, { "refresh_token", "ref-1" }, { "expires_in", 900 },
            { "session_id", "sess-1" }, { "user_id", "u-1" }, { "username", "alice" }, { "email", "alice@example.com" },
            { "email_verified", true } }));
    server.script(QStringLiteral("space.pending_invitations"),
        FakeServer::Reply::response({ { "invitations", QJsonArray {} } }).persistent());
    server.script(QStringLiteral("user.me"),
        FakeServer::Reply::response({ { "user_id", "u-1" }, { "username", "alice" } }).persistent());
    // Persistent because the list is asked for twice, once after the sign-in and once after the
    // gap. The order matters: "s-1" comes first and is expected as the current space.
    server.script(QStringLiteral("space.list"),
        FakeServer::Reply::response({ { "spaces",
                                        QJsonArray { QJsonObject { { "space_id", "s-1" }, { "name", "Дизайн" } },
                                            QJsonObject { { "space_id", "s-2" }, { "name", "Продажи" } } } } })
            .persistent());
    setupDependencies(ApiConfig::production(server.url()));
    AuthProvider *auth = locator.get<AuthProvider>();
    SpacesProvider *spaces = locator.get<SpacesProvider>();
    // Lets the check of the saved session finish before login() starts, so that its result cannot
    // arrive in the middle of the sign-in. It also makes the next line meaningful: start-up is
    // over and still no spaces were requested.
    ASSERT_TRUE(waitUntil([auth] { return auth->state() == AuthState::unauthenticated; }));
    EXPECT_TRUE(server.requests(QStringLiteral("space.list")).isEmpty());

    ASSERT_TRUE(runTask(auth->login(QStringLiteral("alice@example.com"), QStringLiteral("secret-pass-1")), 10000));
    ASSERT_EQ(auth->state(), AuthState::authenticated) << auth->error().value_or(QString()).toStdString();

    // Waits for both the size and the end of loading, so the request count below is read after the
    // load has completed, not while it is still under way.
    ASSERT_TRUE(waitUntil([spaces] { return spaces->spaces().size() == 2 && !spaces->isLoading(); }));
    // No space was picked, so the store has chosen one itself: the first of the scripted list.
    EXPECT_EQ(spaces->currentSpace()->spaceId(), "s-1");
    // Exactly one request: the sign-in and the opened link together must not load the list twice.
    // This is also the base for the count of 2 after the gap, one from here and one from the
    // catch-up.
    EXPECT_EQ(server.requests(QStringLiteral("space.list")).size(), 1);

    // The server asking for a sync starts a catch-up run, which reloads the
    // spaces at once (no random delay after a gap).
    server.push({ { "type", "sync.status" }, { "payload", QJsonObject { { "needed", true } } } });
    EXPECT_TRUE(waitUntil([this] { return server.requests(QStringLiteral("space.list")).size() == 2; }));
}

} // namespace
