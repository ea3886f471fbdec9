#include "main/registration/auth_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/logging/logger_interface.h"
#include "core/services/device_info_service.h"
#include "core/storage/storage_repository.h"
#include "data/datasources/auth_frame_subscription.h"
#include "data/datasources/auth_token_store.h"
#include "data/datasources/web_socket_client.h"
#include "data/network/connection_manager_impl.h"
#include "data/network/connectivity_checker.h"
#include "data/network/network_reachability.h"
#include "data/repositories/auth_repository_impl.h"
#include "data/services/token_refresher.h"
#include "domain/sync/sync_state_manager.h"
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
#include "domain/use_cases/users/get_current_user_profile_use_case.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/connection_status_provider.h"

using registration::keepingAlive;

namespace {
template <typename UseCase> void registerOverRepository(ServiceLocator &locator)
{
    registration::registerBuilderOver<UseCase, AuthRepository>(locator);
}
} // namespace

void registerAuthDependencies(ServiceLocator &locator)
{
    const auto config = locator.getShared<ApiConfig>();
    const auto logger = locator.getShared<ApiLogger>();
    const auto client = locator.getShared<WebSocketClient>();

    auto tokenStore = std::make_shared<AuthTokenStore>(
        locator.getShared<StorageRepository>(), *logger, AuthResult::defaultExpiresInSeconds);
    locator.registerSingleton<AuthTokenStore>(tokenStore);
    auto refresher = std::make_shared<AuthTokenRefresher>(client, tokenStore, *logger, *config);
    locator.registerSingleton<AuthTokenRefresher>(refresher);
    locator.registerSingleton<AuthRepository>(std::static_pointer_cast<AuthRepository>(
        std::make_shared<AuthRepositoryImpl>(client, *logger, *config, tokenStore, refresher)));

    registerOverRepository<LoginUseCase>(locator);
    registerOverRepository<RegisterUseCase>(locator);
    registerOverRepository<LogoutUseCase>(locator);
    registerOverRepository<VerifyEmailUseCase>(locator);
    registerOverRepository<UpdateEmailUseCase>(locator);
    registerOverRepository<ResendVerificationUseCase>(locator);
    registerOverRepository<RefreshTokenUseCase>(locator);
    registerOverRepository<ForgotPasswordUseCase>(locator);
    registerOverRepository<ResetPasswordUseCase>(locator);
    locator.registerFactory<HandleRegistrationFlowUseCase>(
        [&locator] { return std::make_shared<HandleRegistrationFlowUseCase>(locator.getShared<RegisterUseCase>()); });
    registerOverRepository<DeleteAccountUseCase>(locator);
    registerOverRepository<RestoreAccountUseCase>(locator);
    locator.registerFactory<WaitForInvitationActivationUseCase>([&locator] {
        return std::make_shared<WaitForInvitationActivationUseCase>(
            frameSubscriberFor(locator.getShared<WebSocketClient>()), locator.get<EventBus>(),
            locator.getShared<LoggerInterface>());
    });

    // The network watcher belongs to the supervisor and ends with it.
    auto *network = new QtNetworkReachability();
    const auto connectivityChecker = locator.getShared<ConnectivityChecker>();
    const auto refreshTokenUseCase = locator.getShared<RefreshTokenUseCase>();
    const auto repository = locator.getShared<AuthRepository>();
    const auto deviceInfo = locator.getShared<DeviceInfoService>();
    auto connectionManager = keepingAlive(
        new ConnectionManagerImpl(client.get(), locator.get<EventBus>(), *config, connectivityChecker.get(),
            refreshTokenUseCase.get(), repository.get(), deviceInfo.get(), network),
        client, connectivityChecker, refreshTokenUseCase, repository, deviceInfo);
    network->setParent(connectionManager.get());
    locator.registerSingleton<ConnectionManager>(std::static_pointer_cast<ConnectionManager>(connectionManager));

    locator.registerFactory<AuthProvider>([&locator] {
        const auto wsClient = locator.getShared<WebSocketClient>();
        const auto device = locator.getShared<DeviceInfoService>();
        const auto supervisor = locator.getShared<ConnectionManager>();
        const auto syncState = locator.getShared<SyncStateManager>();
        AuthProvider::Dependencies deps;
        deps.login = locator.getShared<LoginUseCase>();
        deps.logout = locator.getShared<LogoutUseCase>();
        deps.verifyEmail = locator.getShared<VerifyEmailUseCase>();
        deps.updateEmail = locator.getShared<UpdateEmailUseCase>();
        deps.resendVerification = locator.getShared<ResendVerificationUseCase>();
        deps.refreshToken = locator.getShared<RefreshTokenUseCase>();
        deps.registration = locator.getShared<HandleRegistrationFlowUseCase>();
        deps.deleteAccount = locator.getShared<DeleteAccountUseCase>();
        deps.restoreAccount = locator.getShared<RestoreAccountUseCase>();
        deps.pendingInvitations = locator.getShared<GetPendingInvitationsUseCase>();
        deps.currentUserProfile = locator.getShared<GetCurrentUserProfileUseCase>();
        deps.repository = locator.getShared<AuthRepository>();
        deps.client = wsClient.get();
        deps.eventBus = locator.get<EventBus>();
        deps.deviceInfo = device.get();
        deps.connectionManager = supervisor.get();
        deps.syncState = syncState.get();
        deps.serverUrl = locator.get<ApiConfig>()->wsUrl;
        return keepingAlive(new AuthProvider(std::move(deps)), wsClient, device, supervisor, syncState);
    });

    locator.registerSingleton<ConnectionStatusProvider>(std::make_shared<ConnectionStatusProvider>(
        *locator.get<EventBus>(), [&locator] { locator.get<ConnectionManager>()->retryConnection(); }));
}
