/*
 * Assembles sign-in and the connection in dependency order: token store, refresher, repository,
 * use cases, connection supervisor, then the session and the holders on top of it. The first group
 * and the supervisor are built immediately, while the session and its holders are factories that
 * look up their parts when they run. The repository and the supervisor need each other, so the
 * supervisor takes the repository in its constructor and the repository later receives a waiter
 * that reaches back to the supervisor. accountContext() then collects the results for the pages.
 */
#include "main/registration/auth_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/logging/logger_interface.h"
#include "core/services/device_info_service.h"
#include "core/session/session_scope.h"
#include "core/storage/storage_repository.h"
#include "core/time/clock.h"
#include "data/datasources/auth_token_store.h"
#include "data/datasources/web_socket_client.h"
#include "data/network/connection_manager_impl.h"
#include "data/network/connectivity_checker.h"
#include "data/network/network_reachability.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/auth_repository_impl.h"
#include "data/services/token_refresher.h"
#include "domain/services/session_service.h"
#include "domain/use_cases/auth/delete_account_use_case.h"
#include "domain/use_cases/auth/email_verification_use_cases.h"
#include "domain/use_cases/auth/login_use_case.h"
#include "domain/use_cases/auth/logout_use_case.h"
#include "domain/use_cases/auth/password_recovery_use_cases.h"
#include "domain/use_cases/auth/refresh_token_use_case.h"
#include "domain/use_cases/auth/register_use_case.h"
#include "domain/use_cases/auth/restore_account_use_case.h"
#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"
#include "domain/use_cases/invitations/get_pending_invitations_use_case.h"
#include "domain/use_cases/sessions/session_use_cases.h"
#include "domain/use_cases/users/get_current_user_profile_use_case.h"
#include "domain/use_cases/users/update_profile_use_case.h"
#include "domain/use_cases/users/upload_avatar_use_case.h"
#include "main/contexts/account_context.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/account_deletion_provider.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/chat_settings_provider.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/email_verification_provider.h"
#include "presentation/providers/notification_provider.h"

using registration::keepingAlive;

namespace {
// Fixes the repository type, so that a use case whose one dependency is AuthRepository can be
// registered by naming just its own type.
template <typename UseCase> void registerOverRepository(ServiceLocator &locator)
{
    registration::registerBuilderOver<UseCase, AuthRepository>(locator);
}
} // namespace

void registerAuthDependencies(ServiceLocator &locator)
{
    // These lookups run now, so the configuration, the logger and the client must already be
    // registered.
    const auto config = locator.getShared<ApiConfig>();
    const auto logger = locator.getShared<ApiLogger>();
    const auto client = locator.getShared<WebSocketClient>();

    // The refresher and the repository below receive this same store, so a token that one of them
    // saves is the token the other reads.
    auto tokenStore = std::make_shared<AuthTokenStore>(
        locator.getShared<StorageRepository>(), *logger, AuthResult::defaultExpiresInSeconds);
    locator.registerSingleton<AuthTokenStore>(tokenStore);
    auto refresher = std::make_shared<AuthTokenRefresher>(client, tokenStore, *logger, *config);
    locator.registerSingleton<AuthTokenRefresher>(refresher);
    // The local variable keeps the concrete type because setLinkWaiter is called on it further
    // down, once the supervisor exists.
    auto authRepository = std::make_shared<AuthRepositoryImpl>(client, *logger, *config, tokenStore, refresher);
    locator.registerSingleton<AuthRepository>(std::static_pointer_cast<AuthRepository>(authRepository));

    registerOverRepository<LoginUseCase>(locator);
    registerOverRepository<RegisterUseCase>(locator);
    registerOverRepository<LogoutUseCase>(locator);
    registerOverRepository<VerifyEmailUseCase>(locator);
    registerOverRepository<UpdateEmailUseCase>(locator);
    registerOverRepository<ResendVerificationUseCase>(locator);
    registerOverRepository<RefreshTokenUseCase>(locator);
    registerOverRepository<ForgotPasswordUseCase>(locator);
    registerOverRepository<ResetPasswordUseCase>(locator);
    // This use case wraps another use case rather than the repository, so it needs a builder of
    // its own. The lambda holds the locator by reference, as do the factories below, so the
    // locator must outlive them.
    locator.registerFactory<HandleRegistrationFlowUseCase>(
        [&locator] { return std::make_shared<HandleRegistrationFlowUseCase>(locator.getShared<RegisterUseCase>()); });
    registerOverRepository<DeleteAccountUseCase>(locator);
    registerOverRepository<RestoreAccountUseCase>(locator);
    locator.registerFactory<WaitForInvitationActivationUseCase>([&locator] {
        return std::make_shared<WaitForInvitationActivationUseCase>(
            *locator.get<ServerEventStream>(), locator.get<EventBus>(), locator.getShared<LoggerInterface>());
    });

    // The network watcher belongs to the supervisor and ends with it.
    auto *network = new QtNetworkReachability();
    const auto connectivityChecker = locator.getShared<ConnectivityChecker>();
    // Resolves the builder registered above, so this line has to stay below the use case
    // registrations.
    const auto refreshTokenUseCase = locator.getShared<RefreshTokenUseCase>();
    const auto repository = locator.getShared<AuthRepository>();
    const auto deviceInfo = locator.getShared<DeviceInfoService>();
    // The constructor takes raw pointers, which own nothing. The shared pointers passed after it
    // to keepingAlive tie those objects' lifetimes to the supervisor, so a dependency added as a
    // raw pointer needs an entry there too.
    auto connectionManager = keepingAlive(
        new ConnectionManagerImpl(client.get(), locator.get<EventBus>(), *config, connectivityChecker.get(),
            refreshTokenUseCase.get(), repository.get(), deviceInfo.get(), network),
        client, connectivityChecker, refreshTokenUseCase, repository, deviceInfo);
    // The watcher cannot be given its parent at creation, because the supervisor is constructed
    // with it. Until this line nothing owns it.
    network->setParent(connectionManager.get());
    // Requests that need the signed-in link wait for the supervisor's.
    authRepository->setLinkWaiter([manager = QPointer<ConnectionManager>(connectionManager.get()),
                                      limit = config->connectTimeout]() -> QCoro::Task<bool> {
        // The QPointer turns null when the supervisor is destroyed, and a request then learns that
        // there is no link. A strong pointer here would close a cycle, since the supervisor
        // already keeps the repository alive.
        if (!manager)
            co_return false;
        // Waits no longer than the configured connect timeout. The captures live in the lambda and
        // not in the coroutine's frame; after the wait, this body uses just the local result.
        const bool up = co_await manager->waitUntilConnected(limit);
        co_return up;
    });
    // The session and banner factories below ask for the interface type, so the supervisor is
    // registered under that and not under its implementation.
    locator.registerSingleton<ConnectionManager>(std::static_pointer_cast<ConnectionManager>(connectionManager));

    // The session runs from here; building it starts the stored session's check.
    locator.registerFactory<SessionService>([&locator] {
        // Held as shared pointers for the whole builder, because the session receives raw pointers
        // to the first three and keepingAlive needs the owners at the end.
        const auto device = locator.getShared<DeviceInfoService>();
        const auto supervisor = locator.getShared<ConnectionManager>();
        const auto scope = locator.getShared<SessionScope>();
        const auto wsClient = locator.getShared<WebSocketClient>();
        SessionService::Dependencies deps;
        deps.login = locator.getShared<LoginUseCase>();
        deps.logout = locator.getShared<LogoutUseCase>();
        deps.refreshToken = locator.getShared<RefreshTokenUseCase>();
        deps.registration = locator.getShared<HandleRegistrationFlowUseCase>();
        deps.restoreAccount = locator.getShared<RestoreAccountUseCase>();
        // This use case and the profile one below are not registered in this function. They have
        // to be in the locator by the time the builder runs, not when it is registered.
        deps.pendingInvitations = locator.getShared<GetPendingInvitationsUseCase>();
        deps.currentUserProfile = locator.getShared<GetCurrentUserProfileUseCase>();
        deps.repository = locator.getShared<AuthRepository>();
        deps.eventBus = locator.get<EventBus>();
        deps.deviceInfo = device.get();
        deps.connectionManager = supervisor.get();
        deps.scope = scope.get();
        deps.serverUrl = locator.get<ApiConfig>()->wsUrl;
        // The client is not among the session's dependencies, but it is kept alive as well because
        // its error signal is connected to the session below.
        auto session = keepingAlive(new SessionService(std::move(deps)), device, supervisor, scope, wsClient);
        // Errors the link reports on its stream reach the screens as the session's error.
        QObject::connect(
            wsClient.get(), &WebSocketClient::streamError, session.get(), &SessionService::reportLinkError);
        // The connection is made before the session is handed out, and Qt drops it by itself when
        // either end is destroyed.
        return session;
    });
    // Looking up this holder resolves the session, so the first lookup is also what sets the
    // stored session's check going.
    locator.registerFactory<AuthProvider>([&locator] {
        const auto session = locator.getShared<SessionService>();
        return keepingAlive(new AuthProvider(*session), session);
    });
    locator.registerFactory<EmailVerificationProvider>([&locator] {
        const auto session = locator.getShared<SessionService>();
        // The use cases are passed as shared pointers and need no further care. The session is
        // passed by reference, so it is the one object listed for keepingAlive.
        return keepingAlive(new EmailVerificationProvider(*session, locator.getShared<VerifyEmailUseCase>(),
                                locator.getShared<ResendVerificationUseCase>(), locator.getShared<UpdateEmailUseCase>(),
                                *locator.get<EventBus>()),
            session);
    });
    locator.registerFactory<AccountDeletionProvider>([&locator] {
        const auto session = locator.getShared<SessionService>();
        const auto device = locator.getShared<DeviceInfoService>();
        // Both the session and the device service are passed by reference here, so both are
        // listed.
        return keepingAlive(
            new AccountDeletionProvider(*session, locator.getShared<DeleteAccountUseCase>(), *device), session, device);
    });

    // The banner's retry goes to the supervisor registered when the banner is built.
    locator.registerFactory<ConnectionStatusProvider>([&locator] {
        const auto supervisor = locator.getShared<ConnectionManager>();
        // The retry lambda holds a raw pointer to the supervisor, which is valid because the
        // supervisor is kept alive together with the banner's holder.
        return keepingAlive(new ConnectionStatusProvider(Clock::instance(), *locator.get<EventBus>(),
                                [manager = supervisor.get()] { manager->retryConnection(); }),
            supervisor);
    });
}

// Each holder is dereferenced without a test, so every one of them must be registered first. Some
// come from other registrations, such as the appearance and chat settings holders. The call is not
// a passive read: looking up the holders registered here as factories can build them, and with
// them the session.
AccountContext accountContext(ServiceLocator &locator)
{
    return AccountContext {
        .auth = *locator.get<AuthProvider>(),
        .emailVerification = *locator.get<EmailVerificationProvider>(),
        .accountDeletion = *locator.get<AccountDeletionProvider>(),
        .connectionStatus = *locator.get<ConnectionStatusProvider>(),
        .notifications = *locator.get<NotificationProvider>(),
        .appearance = *locator.get<AppearanceProvider>(),
        .chatSettings = *locator.get<ChatSettingsProvider>(),
        .useCases = {
            .waitForActivation = locator.getShared<WaitForInvitationActivationUseCase>(),
            .forgotPassword = locator.getShared<ForgotPasswordUseCase>(),
            .resetPassword = locator.getShared<ResetPasswordUseCase>(),
            .listSessions = locator.getShared<ListSessionsUseCase>(),
            .revokeSession = locator.getShared<RevokeSessionUseCase>(),
            .revokeAllSessions = locator.getShared<RevokeAllSessionsUseCase>(),
            .currentUserProfile = locator.getShared<GetCurrentUserProfileUseCase>(),
            .updateProfile = locator.getShared<UpdateProfileUseCase>(),
            .uploadAvatar = locator.getShared<UploadAvatarUseCase>(),
        },
    };
}
