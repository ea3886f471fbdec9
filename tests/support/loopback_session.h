/*
 * Lets a test drive sign-in, verification and account deletion through the real classes while it
 * scripts the far end through `server`, `config`, `storage` and `checker`. Those exist from
 * construction; start() then builds the client, the auth repository, the supervisor, the session
 * service and the providers, each from the ones before it. Auth requests go from the providers and
 * the service through use cases to one shared repository and out over one client, and the client's
 * stream errors come back to the service. stop() takes the upper layers down in reverse.
 */
#pragma once

// The whole real session over the loopback fake server: WebSocket client,
// token store and refresher, repositories, supervisor, use cases, the session
// service and the account holders, wired as start-up wires them.

#include "core/config/api_config.h"
#include "core/events/event_bus.h"
#include "core/network/seq_tracker.h"
#include "core/services/device_info_service.h"
#include "core/session/session_scope.h"
#include "data/datasources/auth_token_store.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/network/connection_manager_impl.h"
#include "data/repositories/auth_repository_impl.h"
#include "data/repositories/pending_invitations_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "data/services/token_refresher.h"
#include "domain/outgoing/file_upload_service.h"
#include "domain/services/draft_service.h"
#include "domain/services/session_service.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/auth/delete_account_use_case.h"
#include "domain/use_cases/auth/email_verification_use_cases.h"
#include "domain/use_cases/auth/login_use_case.h"
#include "domain/use_cases/auth/logout_use_case.h"
#include "domain/use_cases/auth/refresh_token_use_case.h"
#include "domain/use_cases/auth/register_use_case.h"
#include "domain/use_cases/auth/restore_account_use_case.h"
#include "domain/use_cases/invitations/get_pending_invitations_use_case.h"
#include "domain/use_cases/users/get_current_user_profile_use_case.h"
#include "fake_connectivity_checker.h"
#include "fake_server.h"
#include "in_memory_storage.h"
#include "presentation/providers/account_deletion_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/email_verification_provider.h"

#include <memory>

class LoopbackSession
{
public:
    // Call once the server is scripted and `config` is adjusted; building the
    // session service starts the stored session's check.
    void start()
    {
        // Comes first because everything below is given this config, and the service's serverUrl
        // is read from it.
        config.wsUrl = server.url();
        // The holders enrol before the service receives the scope, so they are already in it when
        // the stored session's check begins.
        syncState.enrolIn(scope);
        drafts.enrolIn(scope);
        uploads->enrolIn(scope);
        seq->enrolIn(scope);
        client = std::make_shared<WebSocketClientImpl>(config, &bus, seq.get());
        store = std::make_shared<AuthTokenStore>(storage, config.logger);
        refresher = std::make_shared<AuthTokenRefresher>(client, store, config.logger, config);
        repository = std::make_shared<AuthRepositoryImpl>(client, config.logger, config, store, refresher);
        refreshUseCase = std::make_shared<RefreshTokenUseCase>(repository);
        // The supervisor gets raw pointers to the client, the use case and the repository, so all
        // three must outlive it; the shared pointers kept here see to that. The last argument
        // answers 0.5 on every call, which keeps runs repeatable.
        manager = std::make_unique<ConnectionManagerImpl>(client.get(), &bus, config, &checker, refreshUseCase.get(),
            repository.get(), &deviceInfo, nullptr, [] { return 0.5; });
        // Repository and supervisor need each other: the supervisor is built with the repository,
        // and the repository learns of the supervisor only here. The captured pointer is not
        // owning, so the waiter must not be called once stop() has destroyed the manager.
        repository->setLinkWaiter([supervisor = manager.get()]() -> QCoro::Task<bool> {
            const bool up = co_await supervisor->waitUntilConnected(std::chrono::milliseconds(5000));
            co_return up;
        });

        SessionService::Dependencies deps;
        deps.login = std::make_shared<LoginUseCase>(repository);
        deps.registration
            = std::make_shared<HandleRegistrationFlowUseCase>(std::make_shared<RegisterUseCase>(repository));
        deps.logout = std::make_shared<LogoutUseCase>(repository);
        deps.refreshToken = refreshUseCase;
        deps.restoreAccount = std::make_shared<RestoreAccountUseCase>(repository);
        // This repository and the user repository below borrow the client as a raw pointer, while
        // the auth repository shares its ownership.
        deps.pendingInvitations = std::make_shared<GetPendingInvitationsUseCase>(
            std::make_shared<PendingInvitationsRepositoryImpl>(client.get(), config, config.logger));
        deps.currentUserProfile = std::make_shared<GetCurrentUserProfileUseCase>(
            std::make_shared<UserRepositoryImpl>(client.get(), config, config.logger));
        deps.repository = repository;
        deps.eventBus = &bus;
        deps.deviceInfo = &deviceInfo;
        deps.connectionManager = manager.get();
        deps.scope = &scope;
        deps.serverUrl = config.wsUrl;
        session = std::make_unique<SessionService>(std::move(deps));
        // The service is the receiver, so Qt drops the connection when stop() destroys it, even
        // though the client lives on until the members go.
        QObject::connect(client.get(), &WebSocketClient::streamError, session.get(), &SessionService::reportLinkError);
        // This provider and the two below refer to *session, so they are made after it and must go
        // before it.
        provider = std::make_unique<AuthProvider>(*session);
        verification = std::make_unique<EmailVerificationProvider>(*session,
            std::make_shared<VerifyEmailUseCase>(repository), std::make_shared<ResendVerificationUseCase>(repository),
            std::make_shared<UpdateEmailUseCase>(repository), bus);
        deletion = std::make_unique<AccountDeletionProvider>(
            *session, std::make_shared<DeleteAccountUseCase>(repository), deviceInfo);
    }

    // Holders first, then the supervisor, then the link: the order start-up's teardown keeps.
    void stop()
    {
        // Resetting an empty pointer does nothing, so stop() may be called before start() or
        // twice, as happens when a test calls it and the destructor follows. The client is left to
        // member destruction.
        deletion.reset();
        verification.reset();
        provider.reset();
        session.reset();
        manager.reset();
    }

    ~LoopbackSession() { stop(); }

    // Declaration order matters. Members are destroyed from the bottom up, so the client, store
    // and repository are released before the server, bus and storage they work on, and `storage`
    // stands above `seq` and `uploads` because their initialisers read it.
    FakeServer server;
    ApiConfig config;
    EventBus bus;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::shared_ptr<SeqTracker> seq = std::make_shared<SeqTracker>(storage.get());
    SessionScope scope;
    SyncStateManager syncState;
    DraftService drafts;
    std::shared_ptr<FileUploadService> uploads = std::make_shared<FileUploadService>(storage.get());
    FakeConnectivityChecker checker;
    DeviceInfoService deviceInfo;
    std::shared_ptr<WebSocketClientImpl> client;
    std::shared_ptr<AuthTokenStore> store;
    std::shared_ptr<AuthTokenRefresher> refresher;
    std::shared_ptr<AuthRepositoryImpl> repository;
    std::shared_ptr<RefreshTokenUseCase> refreshUseCase;
    std::unique_ptr<ConnectionManagerImpl> manager;
    std::unique_ptr<SessionService> session;
    std::unique_ptr<AuthProvider> provider;
    std::unique_ptr<EmailVerificationProvider> verification;
    std::unique_ptr<AccountDeletionProvider> deletion;
};
