/*
 * Assembles a SessionService and three presentation providers on top of fake repositories, so a
 * test can drive sign-in and account flows without a server. create() builds the service first and
 * hands it to each provider; signedOut() and signedInAs() go through create() and then let the
 * virtual clock run the pending work. The fakes, bus, scope and storage belong to the stack and
 * survive a rebuild, so they carry over from one create() to the next.
 */
#pragma once

// SessionStack: the real session service and account holders over the
// shared fakes of the session repository (which yields to the event loop on
// every call here, like the real key-value store, so a test can look at the
// state between steps), the supervisor, and the invitation and profile
// sources.

#include "core/time/clock.h"
#include "domain/entities/auth_result.h"

#include "core/network/seq_tracker.h"
#include "core/services/device_info_service.h"
#include "core/session/session_scope.h"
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
#include "fake_auth_repository.h"
#include "fake_connection_manager.h"
#include "fake_invitations_repository.h"
#include "fake_user_repository.h"
#include "in_memory_storage.h"
#include "presentation/providers/account_deletion_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/email_verification_provider.h"
#include "qstring_printer.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QStringList>

#include <exception>
#include <optional>
#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup, so a failed comparison of states
// prints their toString() text.
inline void PrintTo(AuthState state, std::ostream *os)
{
    *os << toString(state).toStdString();
}

// The real session service and the account holders over the shared fakes, on
// virtual time, with the session-scoped state sign-out forgets enrolled.
class SessionStack
{
public:
    SessionStack()
    {
        repository->yieldEachCall = true;
        // Enrolled here and not in create(), because the scope lives as long as the stack and a
        // rebuild must not enrol the same objects twice.
        syncState->enrolIn(scope);
        drafts->enrolIn(scope);
        uploads->enrolIn(scope);
        seq->enrolIn(scope);
    }

    ~SessionStack() { destroy(); }

    // Builds the service (which starts the stored session's check) and the holders.
    AuthProvider &create()
    {
        // The old providers were built on the old service, so they have to go before `session` is
        // assigned below. References returned by earlier calls end here too.
        destroy();
        SessionService::Dependencies deps;
        deps.login = std::make_shared<LoginUseCase>(repository);
        deps.registration
            = std::make_shared<HandleRegistrationFlowUseCase>(std::make_shared<RegisterUseCase>(repository));
        deps.logout = std::make_shared<LogoutUseCase>(repository);
        deps.refreshToken = std::make_shared<RefreshTokenUseCase>(repository);
        deps.restoreAccount = std::make_shared<RestoreAccountUseCase>(repository);
        deps.pendingInvitations = std::make_shared<GetPendingInvitationsUseCase>(invitations);
        deps.currentUserProfile = std::make_shared<GetCurrentUserProfileUseCase>(profiles);
        deps.repository = repository;
        // Plain pointers into this stack, so their targets must outlive the service. The addresses
        // stay fixed: the unique_ptr members rule out copying and the declared destructor
        // suppresses the implicit move.
        deps.eventBus = &bus;
        deps.deviceInfo = &deviceInfo;
        deps.connectionManager = &manager;
        deps.scope = &scope;
        deps.serverUrl = QStringLiteral("ws://server.test/ws");
        session = std::make_unique<SessionService>(std::move(deps));
        provider = std::make_unique<AuthProvider>(*session);
        verification = std::make_unique<EmailVerificationProvider>(*session,
            std::make_shared<VerifyEmailUseCase>(repository), std::make_shared<ResendVerificationUseCase>(repository),
            std::make_shared<UpdateEmailUseCase>(repository), bus);
        deletion = std::make_unique<AccountDeletionProvider>(
            *session, std::make_shared<DeleteAccountUseCase>(repository), deviceInfo);
        return *provider;
    }

    void destroy()
    {
        // Reverse of the order in create(): the service goes last because the three providers were
        // given a reference to it. Resetting an empty pointer does nothing, so this may run before
        // create() or twice.
        deletion.reset();
        verification.reset();
        provider.reset();
        session.reset();
    }

    // A holder whose start-up check ended signed out.
    AuthProvider &signedOut()
    {
        create();
        clock.settle();
        return *provider;
    }

    // A holder signed in as `user`.
    AuthProvider &signedInAs(const User &user)
    {
        signedOut();
        repository->signInResult = AuthResult::signInSuccess(
            user, QStringLiteral("access-1"), QStringLiteral("refresh-1"), 900, QStringLiteral("session-1"));
        // The login waits on the yielding repository, so settle() has to run before its result is
        // checked.
        auto login = startTask(provider->login(QStringLiteral("alice@example.com"), QStringLiteral("correct-horse")));
        clock.settle();
        // EXPECT and not ASSERT: GoogleTest's fatal assertions need a function returning void, so
        // a failed sign-in is reported and the test goes on.
        EXPECT_TRUE(login.succeeded());
        EXPECT_EQ(provider->state(), AuthState::authenticated);
        // Drops the calls made by start-up and sign-in, so a test sees those of its own steps.
        repository->calls.clear();
        return *provider;
    }

    // Declared first, so it is built before the other members and destroyed after them; `clock` is
    // a reference into it.
    ScopedVirtualClock time;
    VirtualClock &clock = time.clock;
    EventBus bus;
    DeviceInfoService deviceInfo;
    SessionScope scope;
    // Must stay above `uploads` and `seq`, whose initialisers take its raw pointer; members are
    // initialised in declaration order.
    std::unique_ptr<InMemoryStorage> storage = std::make_unique<InMemoryStorage>();
    std::shared_ptr<DraftService> drafts = std::make_shared<DraftService>();
    std::shared_ptr<FileUploadService> uploads = std::make_shared<FileUploadService>(storage.get());
    std::shared_ptr<SeqTracker> seq = std::make_shared<SeqTracker>(storage.get());
    std::shared_ptr<SyncStateManager> syncState = std::make_shared<SyncStateManager>();
    std::shared_ptr<FakeAuthRepository> repository = std::make_shared<FakeAuthRepository>();
    std::shared_ptr<FakeInvitationsRepository> invitations = std::make_shared<FakeInvitationsRepository>();
    std::shared_ptr<FakeUserRepository> profiles = std::make_shared<FakeUserRepository>();
    FakeConnectionManager manager;
    std::unique_ptr<SessionService> session;
    std::unique_ptr<AuthProvider> provider;
    std::unique_ptr<EmailVerificationProvider> verification;
    std::unique_ptr<AccountDeletionProvider> deletion;
};
