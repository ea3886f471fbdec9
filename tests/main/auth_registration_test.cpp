/*
 * Checks how the auth area is wired into the service registry: which lookups yield one shared
 * object, and what has to be registered before an object can be built. The tests call
 * registerAuthDependencies on a locator that the CoreServicesTest base has filled with the core
 * services, then look objects up through it. AuthProvider also needs two use cases of later areas,
 * so the tests that build it first run registerLaterAreas. The locator is the process-wide
 * instance, and the base resets it around each test so that objects do not carry over.
 */
#include "fake_session.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/connection_events.h"
#include "core/events/event_bus.h"
#include "core/network/connection_manager.h"
#include "core/services/device_info_service.h"
#include "core_services_fixture.h"
#include "data/datasources/auth_token_store.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/network/connectivity_checker.h"
#include "data/services/token_refresher.h"
#include "domain/repositories/auth_repository.h"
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
#include "main/registration/auth_registration.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/connection_status_provider.h"
#include "wait.h"

#include <gtest/gtest.h>

namespace {

using namespace registry_test;

class AuthRegistrationTest : public CoreServicesTest
{
protected:
    // What the users and spaces areas register later.
    void registerLaterAreas()
    {
        // Both use cases go in as builders over fake repositories, so registering them constructs
        // nothing. The storage read count below relies on that: it must still be zero after this
        // method has run.
        locator.registerFactory<GetPendingInvitationsUseCase>([] {
            return std::make_shared<GetPendingInvitationsUseCase>(std::make_shared<FakeInvitationsRepository>());
        });
        locator.registerFactory<GetCurrentUserProfileUseCase>(
            [] { return std::make_shared<GetCurrentUserProfileUseCase>(std::make_shared<FakeUserRepository>()); });
    }
};

// The later areas are registered before the lookups because AuthProvider is among the objects
// checked and cannot be built without them.
TEST_F(AuthRegistrationTest, RegistersEveryObjectOnceForTheProcess)
{
    registerAuthDependencies(locator);
    registerLaterAreas();

    EXPECT_TRUE(sameOnEveryLookup<AuthTokenStore>(locator));
    EXPECT_TRUE(sameOnEveryLookup<AuthTokenRefresher>(locator));
    EXPECT_TRUE(sameOnEveryLookup<AuthRepository>(locator));
    EXPECT_TRUE(sameOnEveryLookup<LoginUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<RegisterUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<LogoutUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<VerifyEmailUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<UpdateEmailUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ResendVerificationUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<RefreshTokenUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ForgotPasswordUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ResetPasswordUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<HandleRegistrationFlowUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<DeleteAccountUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<RestoreAccountUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<WaitForInvitationActivationUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ConnectionManager>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ConnectionStatusProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<AuthProvider>(locator));

    // The registration wizard's use case wraps the very same sign-up use case.
    EXPECT_EQ(locator.get<HandleRegistrationFlowUseCase>()->registerUseCase().get(), locator.get<RegisterUseCase>());
}

TEST_F(AuthRegistrationTest, RefreshUseCaseIsBuiltByTheTimeTheCallReturns)
{
    registerAuthDependencies(locator);
    auto *built = locator.get<RefreshTokenUseCase>();

    // A builder registered now is never asked: the supervisor's lookup
    // already made the one instance.
    std::shared_ptr<RefreshTokenUseCase> replacement;
    locator.registerFactory<RefreshTokenUseCase>([&] {
        replacement = std::make_shared<RefreshTokenUseCase>(locator.getShared<AuthRepository>());
        return replacement;
    });
    EXPECT_EQ(locator.get<RefreshTokenUseCase>(), built);
    EXPECT_FALSE(replacement);
}

TEST_F(AuthRegistrationTest, StateHolderNeedsTheLaterAreasAndStartsItsCheckWhenFirstBuilt)
{
    registerAuthDependencies(locator);

    // The failed lookup must leave nothing behind in the registry, since the same lookup has to
    // succeed once the later areas are there.
    EXPECT_THROW(locator.get<AuthProvider>(), ServiceNotRegistered);

    registerLaterAreas();
    // Zero reads up to here means that the reads counted after the next lookup come from building
    // the provider, not from registration.
    EXPECT_EQ(storage->reads, 0);
    AuthProvider *provider = locator.get<AuthProvider>();
    ASSERT_NE(provider, nullptr);
    // Building it started the check of the stored session.
    EXPECT_GT(storage->reads, 0);
    // The check runs asynchronously, so the state is waited for. The in-memory store holds no
    // session, and that must end as signed out without an error rather than as a failure.
    EXPECT_TRUE(waitUntil([provider] { return provider->state() == AuthState::unauthenticated; }));
    EXPECT_FALSE(provider->error());
}

TEST_F(AuthRegistrationTest, BannerRetryAsksTheRegisteredSupervisor)
{
    registerAuthDependencies(locator);
    // The banner takes the supervisor registered when it is first looked up.
    auto supervisor = std::make_shared<FakeConnectionManager>();
    locator.registerSingleton<ConnectionManager>(std::static_pointer_cast<ConnectionManager>(supervisor));
    auto *banner = locator.get<ConnectionStatusProvider>();

    // The event travels over the process-wide bus that the fixture registered. The banner must
    // have been looked up before this, because an object that does not exist yet cannot hear the
    // event.
    EventBus::instance().publish<WebSocketReconnectExhaustedEvent>();
    ASSERT_TRUE(waitUntil([banner] { return banner->info().state() == ConnectionState::error; }));
    banner->retry();

    // The fake notes its calls by name. Exactly one entry shows that the banner passed the retry
    // on once and asked for nothing else.
    EXPECT_EQ(supervisor->calls, QStringList { QStringLiteral("retryConnection") });
    EXPECT_EQ(banner->info().state(), ConnectionState::reconnecting);
}

} // namespace
