/*
 * Drives the account state holder through start-up, sign-in, e-mail and deletion requests,
 * sign-out and supervisor phases, checking state, error text, calls and events. A test arranges
 * the fakes, builds the holder with create(), whose saved-session check starts at once, and calls
 * settle() to let pending work finish on virtual time. started() and signedInProvider() go further
 * and clear the records, so that later checks compare complete lists. Tables call fresh() for a
 * new stack per row; the fixture's raw pointers point into that stack and must be set again by
 * create().
 */
#include "core/events/event_bus.h"
#include "core/network/network_exception.h"
#include "domain/errors/auth_exception.h"
#include "domain/events/auth_events.h"
#include "domain/events/profile_events.h"
#include "domain/events/space_events.h"
#include "event_recorder.h"
#include "fake_session.h"
#include "signed_out_auth.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kProviderEmail = QStringLiteral("alice@example.com");
const QString kProviderPassword = QStringLiteral("correct-horse");

// Id, name and address are fixed, so two calls differ in the verified flag alone. The id matters
// where a profile event for another user has to replace the held one.
User aliceUser(bool verified = true)
{
    return User(QStringLiteral("u-1"), QStringLiteral("alice"), kProviderEmail, verified);
}

// The lifetime is in seconds and ends up in the supervisor's refresh schedule: a sign-in with 600
// here is expected to schedule 600.
AuthResult aliceSignedIn(const User &user = aliceUser(), int expiresIn = 900)
{
    return AuthResult::signInSuccess(user, QStringLiteral("access-1"), QStringLiteral("refresh-1"), expiresIn,
                                     QStringLiteral("session-1"));
}

// Wrapped in an exception_ptr so that a fake can hold it and throw it later. Through the holder
// the default text reads "NetworkException: Connection refused" after the prefix of the failed
// step.
std::exception_ptr networkError(const QString &text = QStringLiteral("Connection refused"))
{
    return std::make_exception_ptr(NetworkException(text));
}

// E-mail use cases that throw instead of answering.
struct ThrowingVerifyEmail final : VerifyEmailUseCase
{
    using VerifyEmailUseCase::VerifyEmailUseCase;
    QCoro::Task<Result<bool>> execute(QString, QString) override
    {
        throw std::runtime_error("link lost");
        // Unreachable, but it makes the function a coroutine. The exception is then stored in the
        // task and surfaces where that is awaited; without it, the throw would come straight out
        // of the call to execute().
        co_return Result<bool>::success(true);
    }
};
struct ThrowingResendVerification final : ResendVerificationUseCase
{
    using ResendVerificationUseCase::ResendVerificationUseCase;
    QCoro::Task<Result<bool>> execute(QString) override
    {
        throw std::runtime_error("link lost");
        // Needed for the same reason as in the verify variant: without a coroutine keyword the
        // body would throw before returning a task.
        co_return Result<bool>::success(true);
    }
};
struct ThrowingUpdateEmail final : UpdateEmailUseCase
{
    using UpdateEmailUseCase::UpdateEmailUseCase;
    QCoro::Task<Result<QString>> execute(QString, QString) override
    {
        throw std::runtime_error("link lost");
        // Keeps this body a coroutine as well; the empty address is not handed to anyone.
        co_return Result<QString>::success(QString());
    }
};

// The holder over fakes of the repository, the supervisor and the other
// areas' use cases; the real use cases of the accounts area sit in between.
class AuthProviderTest : public ::testing::Test
{
protected:
    void SetUp() override { fresh(); }

    // The recorder goes first because it was built over the bus that the stack owns.
    void TearDown() override
    {
        recorder.reset();
        stack.reset();
    }

    // Everything anew, for the next row of a table.
    void fresh()
    {
        // Drops the previous row's objects before new ones are built; on the first call both
        // pointers are null and this does nothing. The provider, session, verification and
        // deletion pointers are not set here, so a row has to call create() before using them.
        TearDown();
        stack = std::make_unique<SessionStack>();
        storage = stack->storage.get();
        drafts = stack->drafts;
        uploads = stack->uploads;
        seq = stack->seq;
        syncState = stack->syncState;
        // Both fakes write into this one list, which gives the order of calls across them. Their
        // separate call lists could not tell whether the repository or the supervisor came first.
        journal = std::make_shared<QStringList>();
        repository = stack->repository;
        repository->journal = journal;
        invitations = stack->invitations;
        profiles = stack->profiles;
        manager = &stack->manager;
        manager->journal = journal;
        notified.clear();
        // Made before the holder exists, so events published during its start-up check are
        // recorded too.
        recorder = std::make_unique<EventRecorder>(stack->bus);
    }

    // The fakes must be arranged before this call if the saved-session check is to see them, since
    // the holder is already checking when it returns.
    AuthProvider &create()
    {
        stack->create();
        provider = stack->provider.get();
        session = stack->session.get();
        verification = stack->verification.get();
        deletion = stack->deletion.get();
        // Connected after construction, so the holder's first move to checking is not in the list.
        // What is stored is the state at the time of each signal.
        QObject::connect(provider, &AuthProvider::changed, [this] { notified << provider->state(); });
        return *provider;
    }

    // Clears records, not state: the holder stays signed in, and the supervisor's tokens and
    // scheduledLifetimes keep their entries.
    void forget()
    {
        notified.clear();
        manager->calls.clear();
        repository->calls.clear();
        journal->clear();
        recorder->clear();
    }

    // Creates the holder and lets its saved-session check finish.
    AuthProvider &started()
    {
        create();
        settle();
        // Drops the traces of the start-up check, so that a test sees what its own actions caused.
        forget();
        return *provider;
    }

    // Signs in through the holder; the link is up afterwards.
    void signIn(const User &user = aliceUser())
    {
        // Replaces the repository's prepared sign-in answer, which stays in place for later
        // sign-ins until a test sets another.
        repository->signInResult = aliceSignedIn(user);
        run(provider->login(kProviderEmail, kProviderPassword));
        EXPECT_EQ(provider->state(), AuthState::authenticated);
        // After this the supervisor's connect call is gone from the record, which is why sign-out
        // tests can expect a list holding just "disconnect".
        forget();
    }

    // Runs the saved-session check to its end before signing in, so the two do not overlap. The
    // phase is connected afterwards and the records are empty.
    AuthProvider &signedInProvider(const User &user = aliceUser())
    {
        started();
        signIn(user);
        return *provider;
    }

    // Needed between a published event or a phase change and the checks on its effect.
    void settle() { stack->clock.settle(); }

    // Runs the task on virtual time; it must finish without an error.
    template<typename T>
    T run(QCoro::Task<T> task)
    {
        // Starting the task and settling afterwards are separate steps; tests that must look at
        // the state in between call startTask() themselves.
        auto probe = startTask(std::move(task));
        settle();
        EXPECT_TRUE(probe.succeeded()) << probe.errorMessage().toStdString();
        // A failed task yields a default value, such as false for bool. An EXPECT_FALSE on the
        // result cannot hide that, because the check above has already failed the test.
        if constexpr (!std::is_void_v<T>)
            return probe.value().value_or(T {});
    }

    // The copied shared pointers keep the events alive even if the recorder is cleared afterwards.
    template<typename E>
    QList<std::shared_ptr<const E>> published() const
    {
        const auto all = recorder->all<E>();
        return QList<std::shared_ptr<const E>>(all.begin(), all.end());
    }

    // Owns the fakes and the holders. The raw pointers below are views into it and become invalid
    // when fresh() or TearDown() resets it.
    std::unique_ptr<SessionStack> stack;
    InMemoryStorage *storage = nullptr;
    std::shared_ptr<DraftService> drafts;
    std::shared_ptr<FileUploadService> uploads;
    std::shared_ptr<SeqTracker> seq;
    std::shared_ptr<SyncStateManager> syncState;
    std::shared_ptr<QStringList> journal;
    std::shared_ptr<FakeAuthRepository> repository;
    std::shared_ptr<FakeInvitationsRepository> invitations;
    std::shared_ptr<FakeUserRepository> profiles;
    FakeConnectionManager *manager = nullptr;
    // Null until create() has run, like the three holder pointers after it.
    AuthProvider *provider = nullptr;
    SessionService *session = nullptr;
    EmailVerificationProvider *verification = nullptr;
    AccountDeletionProvider *deletion = nullptr;
    // One entry per changed signal. The same state may appear twice in a row, since a change of
    // the user or the error also notifies.
    QList<AuthState> notified;
    std::unique_ptr<EventRecorder> recorder;
    // Keeps the subscription made inside a table row's arrange function beyond the end of that
    // function.
    EventSubscription failing;
};

// ---------------------------------------------------------------------------
// Saved-session check

struct SavedSessionCase
{
    const char *name;
    // Runs on the fakes before the holder is created, so the start-up check meets the arranged
    // situation from its first step.
    std::function<void(FakeAuthRepository &, FakeConnectionManager &)> arrange;
    AuthState state;
    // Empty means that no error text may be shown, which the connection failure rows rely on.
    std::optional<QString> error;
    // Whether keys remain stored afterwards; also false when there were none to begin with.
    bool sessionKept;
    // The complete list in order, so an extra supervisor call fails the row as well.
    QStringList supervisorCalls;
};

// The rows follow one rule. A refusal by the server wipes the stored session and asks for a new
// sign-in, while a network failure keeps it and leaves the retrying to the supervisor.
TEST_F(AuthProviderTest, SavedSessionCheckEndsInTheStateItsOutcomeCallsFor)
{
    // The rows capture this user by reference, so it has to outlive the table.
    const User stored = aliceUser();
    const std::vector<SavedSessionCase> cases = {
        {"first start, nothing stored", [](auto &, auto &) {}, AuthState::unauthenticated, std::nullopt, false, {}},
        {"restart, refresh and connect succeed",
         [&](FakeAuthRepository &r, FakeConnectionManager &) {
             r.storeRestartedSession(stored);
             r.refreshResult = AuthResult::refreshSuccess(QStringLiteral("access-2"), 600, QStringLiteral("refresh-2"));
         },
         AuthState::authenticated, std::nullopt, true, {"connect"}},
        {"refresh refused: session revoked",
         [&](FakeAuthRepository &r, FakeConnectionManager &) {
             r.storeRestartedSession(stored);
             // A refused refresh is final: the keys go, and the supervisor is not called at all.
             r.refreshResult = AuthResult::failure(QStringLiteral("session revoked"), QStringLiteral("SESSION_REVOKED"));
         },
         AuthState::unauthenticated, QStringLiteral("Session expired. Please login again."), false, {}},
        {"refresh fails for a network reason",
         [&](FakeAuthRepository &r, FakeConnectionManager &) {
             r.storeRestartedSession(stored);
             // The refresh did not get through, so no connect is tried; the supervisor is asked to
             // retry straight away.
             r.refreshResult = AuthResult::failure(QStringLiteral("network error: connection refused"));
         },
         AuthState::connectionFailure, std::nullopt, true, {"retryConnection"}},
        {"connect returns without a link",
         [&](FakeAuthRepository &r, FakeConnectionManager &m) {
             r.storeRestartedSession(stored);
             r.refreshResult = AuthResult::refreshSuccess(QStringLiteral("access-2"), 600, QStringLiteral("refresh-2"));
             // connect ends without an error and yet there is no link, so the holder cannot take a
             // normal return as success. It asks for a retry, which gives "connect" followed by
             // "retryConnection".
             m.outcome = FakeConnectionManager::ConnectOutcome::notConnected;
         },
         AuthState::connectionFailure, std::nullopt, true, {"connect", "retryConnection"}},
        {"stored user without a refresh token",
         [&](FakeAuthRepository &r, FakeConnectionManager &) {
             r.storeRestartedSession(stored);
             // Nothing can be refreshed here, yet this is no refusal: the user has to sign in,
             // sees no error, and what is stored stays.
             r.refreshToken.reset();
         },
         AuthState::unauthenticated, std::nullopt, true, {}},
        {"access token still valid, connect succeeds",
         [&](FakeAuthRepository &r, FakeConnectionManager &) { r.storeSession(stored, QStringLiteral("live"), 300); },
         AuthState::authenticated, std::nullopt, true, {"connect"}},
        {"access token still valid, connect refused",
         [&](FakeAuthRepository &r, FakeConnectionManager &m) {
             r.storeSession(stored, QStringLiteral("live"), 300);
             m.outcome = FakeConnectionManager::ConnectOutcome::throws;
             // The token has 300 seconds left, but the server refuses it all the same. The session
             // is wiped, and "disconnect" stops the supervisor that the failed connect had set
             // going.
             m.connectError = std::make_exception_ptr(AuthException::unauthorized());
         },
         AuthState::unauthenticated, QStringLiteral("Session expired. Please login again."), false,
         {"connect", "disconnect"}},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.arrange(*repository, *manager);

        create();
        // Checked before settle(), because the checking state must be visible from the start and
        // not after the first answer.
        EXPECT_EQ(provider->state(), AuthState::checking);
        settle();

        EXPECT_EQ(provider->state(), c.state);
        EXPECT_EQ(provider->error(), c.error);
        EXPECT_EQ(repository->hasStoredSession(), c.sessionKept);
        EXPECT_EQ(manager->calls, c.supervisorCalls);
        // Exactly one final notification after the check's first one.
        EXPECT_EQ(notified, QList<AuthState>{c.state});
        if (c.state == AuthState::authenticated) {
            // Tests the user for presence first, since comparing fields through an empty optional
            // would be undefined.
            EXPECT_TRUE(provider->user() && provider->user()->sameFields(stored));
        }
    }
}

// The lifetime from the refresh reply is used when there is one. A reply without expires_in falls
// back to 900 seconds.
TEST_F(AuthProviderTest, ResumedSessionSchedulesTheRefreshFromTheReplyOrTheDefaultLifetime)
{
    struct Case
    {
        const char *name;
        AuthResult refreshed;
        int lifetime;
    };
    const std::vector<Case> cases = {
        {"lifetime given", AuthResult::refreshSuccess(QStringLiteral("access-2"), 600, QStringLiteral("r")), 600},
        {"lifetime absent",
         AuthResult::fromRefreshJson({{QStringLiteral("access_token"), QStringLiteral("access-2")},
                                      {QStringLiteral("refresh_token"), QStringLiteral("r")}}),
         900},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        repository->storeRestartedSession(aliceUser());
        repository->refreshResult = c.refreshed;

        create();
        settle();

        EXPECT_EQ(provider->state(), AuthState::authenticated);
        // The link must be opened with the token from the refresh, not with the one stored before.
        EXPECT_EQ(manager->tokens, QStringList{QStringLiteral("access-2")});
        EXPECT_EQ(manager->scheduledLifetimes, QList<int>{c.lifetime});
    }
}

TEST_F(AuthProviderTest, ValidTokenSchedulesTheRefreshFromTheStoredExpiryInWholeSeconds)
{
    // The lifetime of 0 is a placeholder, as the next line sets the expiry itself in order to get
    // a fraction of a second.
    repository->storeSession(aliceUser(), QStringLiteral("live"), 0);
    repository->expiry = stack->clock.now().addMSecs(300900);

    create();
    settle();

    EXPECT_EQ(provider->state(), AuthState::authenticated);
    // 300,900 ms are 300.9 s and the schedule gets 300. Rounding up to 301 would place it after
    // the token's expiry.
    EXPECT_EQ(manager->scheduledLifetimes, QList<int>{300});
}

// The thrown error is a plain runtime_error, so its text is what tells a refusal from a lost
// network. The rows cover status codes, words in different letter case and an exception name.
TEST_F(AuthProviderTest, ConnectErrorAfterRefreshSignsOutOnlyWhenItNamesAnAuthenticationRefusal)
{
    struct Case
    {
        QString text;
        // True if the text must end the session, false if it must leave it for a retry.
        bool refusal;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("HTTP 401"), true},
        {QStringLiteral("status 403"), true},
        {QStringLiteral("UNAUTHORIZED by upstream"), true},
        {QStringLiteral("Forbidden"), true},
        {QStringLiteral("AuthException: bad token"), true},
        {QStringLiteral("Connection refused"), false},
        {QStringLiteral("handshake timed out"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        fresh();
        repository->storeRestartedSession(aliceUser());
        repository->refreshResult = AuthResult::refreshSuccess(QStringLiteral("access-2"), 600, QStringLiteral("r"));
        manager->outcome = FakeConnectionManager::ConnectOutcome::throws;
        manager->connectError = std::make_exception_ptr(std::runtime_error(c.text.toStdString()));

        create();
        settle();

        if (c.refusal) {
            EXPECT_EQ(provider->state(), AuthState::unauthenticated);
            // Differs from the "Session expired" text because here the refresh had succeeded and
            // the connect after it was refused.
            EXPECT_EQ(provider->error(), QStringLiteral("Failed to reconnect. Please login again."));
            EXPECT_FALSE(repository->hasStoredSession());
            // The reconnect the failed connect left behind is stopped too.
            EXPECT_EQ(manager->calls, (QStringList{"connect", "disconnect"}));
        } else {
            EXPECT_EQ(provider->state(), AuthState::connectionFailure);
            EXPECT_FALSE(provider->error());
            EXPECT_TRUE(repository->hasStoredSession());
            EXPECT_EQ(manager->calls, (QStringList{"connect", "retryConnection"}));
        }
    }
}

// An exception outside the expected outcomes leaves the stored session alone in each row. With the
// supervisor at work the holder waits in connectionFailure without an error; with it idle nobody
// would try again, so the user gets the sign-in screen and the reason.
TEST_F(AuthProviderTest, UnexpectedCheckErrorDependsOnWhetherTheSupervisorIsRetrying)
{
    struct Case
    {
        const char *name;
        ConnectionPhase phase;
        AuthState state;
        bool error;
    };
    const std::vector<Case> cases = {
        {"supervisor idle", ConnectionPhase::idle, AuthState::unauthenticated, true},
        {"supervisor retrying", ConnectionPhase::retrying, AuthState::connectionFailure, false},
        {"supervisor reconnecting", ConnectionPhase::reconnecting, AuthState::connectionFailure, false},
        {"circuit open", ConnectionPhase::circuitBreakerOpen, AuthState::connectionFailure, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        repository->storeRestartedSession(aliceUser());
        repository->migrateThrows = std::make_exception_ptr(std::runtime_error("keychain locked"));
        // Set and settled before the holder exists. The holder therefore has to read the phase
        // itself, as no change signal will reach it.
        manager->setPhase(c.phase);
        settle();

        create();
        settle();

        EXPECT_EQ(provider->state(), c.state);
        if (c.error) {
            EXPECT_EQ(provider->error(), QStringLiteral("Failed to check saved session: keychain locked"));
        } else {
            EXPECT_FALSE(provider->error());
        }
        // A storage hiccup never costs the session.
        EXPECT_TRUE(repository->hasStoredSession());
    }
}

TEST_F(AuthProviderTest, RetryConnectionRunsTheWholeCheckAgain)
{
    repository->storeRestartedSession(aliceUser());
    repository->refreshResult = AuthResult::failure(QStringLiteral("network error: connection refused"));
    create();
    settle();
    ASSERT_EQ(provider->state(), AuthState::connectionFailure);

    repository->refreshResult = AuthResult::refreshSuccess(QStringLiteral("access-2"), 600, QStringLiteral("r"));
    notified.clear();
    // Started without settling, so that the next line can see the checking state before the retry
    // has finished.
    auto retry = startTask(provider->retryConnection());
    EXPECT_EQ(provider->state(), AuthState::checking);
    settle();

    EXPECT_TRUE(retry.succeeded());
    EXPECT_EQ(provider->state(), AuthState::authenticated);
    // Two of each, one from start-up and one from the retry: the migration step is repeated and
    // not just the refresh.
    EXPECT_EQ(repository->count(QStringLiteral("refreshTokens")), 2);
    EXPECT_EQ(repository->count(QStringLiteral("migrate")), 2);
    EXPECT_EQ(notified.first(), AuthState::checking);
    EXPECT_EQ(notified.last(), AuthState::authenticated);
}

// A check that was overtaken has to notice this when it resumes and stop. If it went on, it would
// use the refresh token a second time and could overwrite the newer result.
TEST_F(AuthProviderTest, AnOlderCheckThatResumesLateLeavesTheNewerOutcomeAlone)
{
    repository->storeRestartedSession(aliceUser());
    repository->refreshResult = AuthResult::failure(QStringLiteral("network error"));
    // Deliberately not followed by settle(), so the first check is still unfinished when the retry
    // begins.
    create();
    // The first check is parked in the repository; a retry starts a second one.
    auto retry = startTask(provider->retryConnection());
    settle();

    EXPECT_TRUE(retry.succeeded());
    EXPECT_EQ(provider->state(), AuthState::connectionFailure);
    // Only the newer check refreshed and asked the supervisor to retry.
    EXPECT_EQ(repository->count(QStringLiteral("refreshTokens")), 1);
    EXPECT_EQ(manager->count(QStringLiteral("retryConnection")), 1);
}

// ---------------------------------------------------------------------------
// Sign-in

TEST_F(AuthProviderTest, LoginConnectsSchedulesRefreshAndAnnouncesInvitations)
{
    started();
    // 600 instead of the default 900, so the scheduled lifetime below can only have come from this
    // reply.
    repository->signInResult = aliceSignedIn(aliceUser(), 600);
    invitations->invitations = {PendingInvitation(QStringLiteral("i-1"), QStringLiteral("s-1"), QStringLiteral("Team"))};
    User::Changes fullProfile;
    fullProfile.firstName = std::optional<QString>(QStringLiteral("Alice"));
    fullProfile.timezone = std::optional<QString>(QStringLiteral("Europe/Moscow"));
    // First name and time zone are absent from the sign-in user, so finding them later proves that
    // the separate profile request was made and merged.
    profiles->profile = aliceUser().copyWith(fullProfile);

    run(provider->login(kProviderEmail, kProviderPassword));

    EXPECT_EQ(provider->state(), AuthState::authenticated);
    EXPECT_FALSE(provider->error());
    EXPECT_EQ(manager->tokens.last(), QStringLiteral("access-1"));
    EXPECT_EQ(manager->scheduledLifetimes, QList<int>{600});
    EXPECT_TRUE(provider->hasPendingInvitations());
    const auto checked = published<InvitationsCheckedEvent>();
    ASSERT_EQ(checked.size(), 1);
    EXPECT_EQ(checked.first()->invitations.size(), 1);
    // The text form gives the number of invitations and not their content.
    EXPECT_EQ(textForm(*checked.first()), QStringLiteral("InvitationsCheckedEvent(invitations: 1)"));
    // The full profile arrives in the background.
    EXPECT_EQ(profiles->calls, 1);
    EXPECT_EQ(provider->user()->firstName(), QStringLiteral("Alice"));
    EXPECT_EQ(provider->user()->timezone(), QStringLiteral("Europe/Moscow"));
    // The list was empty before login(), so its first entry is the move to authenticating, ahead
    // of any answer from the repository.
    EXPECT_EQ(notified.first(), AuthState::authenticating);
    EXPECT_EQ(notified.last(), AuthState::authenticated);
}

// This refusal comes before there is a session, so the supervisor is not touched, not even to
// disconnect. The typed address is kept next to the error until clearPendingDeletion() drops it.
TEST_F(AuthProviderTest, LoginRefusedForAnAccountPendingDeletionKeepsTheEnteredEmail)
{
    started();
    repository->signInResult =
        AuthResult::failure(QStringLiteral("Аккаунт ожидает удаления"), QStringLiteral("ACCOUNT_PENDING_DELETION"));

    run(provider->login(kProviderEmail, kProviderPassword));

    EXPECT_EQ(provider->state(), AuthState::unauthenticated);
    EXPECT_EQ(provider->error(), QStringLiteral("Аккаунт ожидает удаления"));
    EXPECT_EQ(provider->pendingDeletionEmail(), kProviderEmail);
    EXPECT_TRUE(manager->calls.isEmpty());

    provider->clearPendingDeletion();
    EXPECT_FALSE(provider->pendingDeletionEmail());
}

// The invitation check is not a condition for signing in. Its event is still published, with an
// empty list, so a listener waiting for the outcome is not left hanging.
TEST_F(AuthProviderTest, FailedInvitationCheckStillSignsInWithAnEmptyAnnouncement)
{
    started();
    repository->signInResult = aliceSignedIn();
    invitations->throws = std::make_exception_ptr(std::runtime_error("boom"));

    run(provider->login(kProviderEmail, kProviderPassword));

    EXPECT_EQ(provider->state(), AuthState::authenticated);
    EXPECT_FALSE(provider->hasPendingInvitations());
    const auto checked = published<InvitationsCheckedEvent>();
    ASSERT_EQ(checked.size(), 1);
    EXPECT_FALSE(checked.first()->hasInvitations());
}

// A sign-in the server accepted but that could not be completed must not
// leave a session behind the signed-out screen: no stored keys, no running
// supervisor.
struct AcceptedButFailedCase
{
    const char *name;
    std::function<void(FakeAuthRepository &, FakeConnectionManager &)> arrange;
    // Compared for equality, so it has to hold the complete error text.
    QString errorPrefix;
};

// The rows break login at three points after the server's yes: the stored token is missing,
// reading it throws, or the connect fails. Each must end with the keys gone and the supervisor
// stopped, and with an error text that names the step.
TEST_F(AuthProviderTest, SignInThatFailsAfterTheServerAcceptedItWipesTheSession)
{
    const std::vector<AcceptedButFailedCase> cases = {
        {"connect fails", [](FakeAuthRepository &, FakeConnectionManager &m) {
             m.outcome = FakeConnectionManager::ConnectOutcome::throws;
             m.connectError = networkError();
         }, QStringLiteral("Failed to connect: NetworkException: Connection refused")},
        {"token missing", [](FakeAuthRepository &r, FakeConnectionManager &) { r.dropAccessTokenOnSignIn = true; },
         QStringLiteral("Token not found after login")},
        {"token read fails", [](FakeAuthRepository &r, FakeConnectionManager &) {
             r.getAccessTokenThrows = std::make_exception_ptr(std::runtime_error("keychain locked"));
         }, QStringLiteral("Login error: keychain locked")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Comes before arrange(), since a fake that throws when the token is read could upset the
        // start-up check instead of the login.
        started();
        repository->signInResult = aliceSignedIn();
        c.arrange(*repository, *manager);

        run(provider->login(kProviderEmail, kProviderPassword));

        EXPECT_EQ(provider->state(), AuthState::unauthenticated);
        EXPECT_EQ(provider->error(), c.errorPrefix);
        EXPECT_FALSE(provider->user());
        EXPECT_FALSE(repository->hasStoredSession());
        // Once and no more, so the failure path does not run its clean-up twice.
        EXPECT_EQ(repository->count(QStringLiteral("clearSession")), 1);
        EXPECT_TRUE(manager->calls.contains(QStringLiteral("disconnect")));
        EXPECT_EQ(manager->phase(), ConnectionPhase::disconnected);
        EXPECT_EQ(notified.last(), AuthState::unauthenticated);
    }
}

// The two other ways into a session follow the same rule as login. Restore reports its failure
// with a text of its own and returns false.
TEST_F(AuthProviderTest, RegistrationAndRestoreThatFailToConnectWipeTheSessionToo)
{
    started();
    manager->outcome = FakeConnectionManager::ConnectOutcome::throws;
    manager->connectError = networkError();
    repository->signInResult = aliceSignedIn(aliceUser(false));

    run(provider->registerUser(QStringLiteral("alice"), kProviderEmail, kProviderPassword));
    EXPECT_EQ(provider->state(), AuthState::unauthenticated);
    EXPECT_EQ(provider->error(), QStringLiteral("Failed to connect: NetworkException: Connection refused"));
    EXPECT_FALSE(provider->justRegistered());
    EXPECT_FALSE(repository->hasStoredSession());

    EXPECT_FALSE(run(provider->restoreAccount(kProviderEmail, kProviderPassword)));
    EXPECT_EQ(provider->error(), QStringLiteral("Failed to connect after restore: NetworkException: Connection refused"));
    EXPECT_FALSE(repository->hasStoredSession());
    // One wipe for the registration and one for the restore, as both run on the same stack.
    EXPECT_EQ(repository->count(QStringLiteral("clearSession")), 2);
}

TEST_F(AuthProviderTest, RegistrationShowsVerificationAndChecksInvitationsWithoutLoadingTheProfile)
{
    started();
    repository->signInResult = aliceSignedIn(aliceUser(false));
    QList<bool> checkingWhileNotified;
    // The flag is back to false by the end, so it is sampled at each notification; a single true
    // shows that listeners could see the check in progress.
    QObject::connect(provider, &AuthProvider::changed,
        [this, &checkingWhileNotified] { checkingWhileNotified << provider->isCheckingInvitations(); });

    run(provider->registerUser(QStringLiteral("alice"), kProviderEmail, kProviderPassword));

    EXPECT_EQ(provider->state(), AuthState::authenticated);
    EXPECT_TRUE(provider->justRegistered());
    EXPECT_TRUE(provider->showEmailVerification());
    EXPECT_FALSE(provider->isCheckingInvitations());
    EXPECT_TRUE(checkingWhileNotified.contains(true));
    // Login loads the full profile with one request at this point; registration makes none.
    EXPECT_EQ(profiles->calls, 0);
    const auto completed = published<RegistrationCompletedEvent>();
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(textForm(*completed.first()),
              QStringLiteral("RegistrationCompletedEvent(userId: u-1, hasPendingInvitations: false)"));
    EXPECT_EQ(published<InvitationsCheckedEvent>().size(), 1);
}

// With invitations waiting, the just-registered mark has to survive the verification. Without them
// it goes together with the verification screen.
TEST_F(AuthProviderTest, VerifyEmailClearsJustRegisteredOnlyWithoutPendingInvitations)
{
    for (const bool withInvitations : {false, true}) {
        SCOPED_TRACE(withInvitations ? "invitations found" : "no invitations");
        fresh();
        if (withInvitations)
            invitations->invitations = {PendingInvitation(QStringLiteral("i-1"), QStringLiteral("s"), QStringLiteral("T"))};
        started();
        repository->signInResult = aliceSignedIn(aliceUser(false));
        run(provider->registerUser(QStringLiteral("alice"), kProviderEmail, kProviderPassword));
        // Makes sure that the screen was up, or its disappearance below would prove nothing.
        ASSERT_TRUE(provider->showEmailVerification());

        EXPECT_TRUE(run(verification->verifyEmail(QStringLiteral("1234"))));

        EXPECT_TRUE(provider->user()->emailVerified());
        EXPECT_FALSE(provider->showEmailVerification());
        EXPECT_EQ(provider->justRegistered(), withInvitations);
        const auto verified = published<EmailVerifiedEvent>();
        ASSERT_EQ(verified.size(), 1);
        // The event must carry the user as changed by the verification, not the one held before
        // it.
        EXPECT_TRUE(verified.first()->user.emailVerified());
    }
}

// The missing user is noticed before a request is made. The repository's call list is empty after
// started(), so any call by these four operations would show.
TEST_F(AuthProviderTest, AccountOperationsWithoutAUserFailWithoutARequest)
{
    started();
    const QString expected = QStringLiteral("User not authenticated");

    EXPECT_FALSE(run(verification->verifyEmail(QStringLiteral("1234"))));
    EXPECT_EQ(verification->error(), expected);
    EXPECT_FALSE(run(verification->resendVerification()));
    EXPECT_FALSE(run(verification->updateEmail(QStringLiteral("new@example.com"))));
    EXPECT_FALSE(run(deletion->deleteAccount(kProviderPassword)));
    EXPECT_EQ(deletion->error(), expected);
    EXPECT_TRUE(repository->calls.isEmpty());
}

// The reply and the typed text differ on purpose: the holder has to take the address the server
// confirmed. The user starts out verified, so the false at the end shows that the new address
// resets the flag.
TEST_F(AuthProviderTest, UpdateEmailTakesTheConfirmedAddressAsUnverified)
{
    signedInProvider();
    repository->confirmedEmail = QStringLiteral("confirmed@example.com");

    EXPECT_TRUE(run(verification->updateEmail(QStringLiteral("typed@example.com"))));

    EXPECT_EQ(provider->user()->email(), QStringLiteral("confirmed@example.com"));
    EXPECT_FALSE(provider->user()->emailVerified());
}

// A refusal is an ordinary negative answer and no exception, so the text of the use case is shown
// as it is, without the holder's own prefix.
TEST_F(AuthProviderTest, FailedVerificationKeepsTheUseCaseText)
{
    signedInProvider(aliceUser(false));
    repository->boolResult = false;

    EXPECT_FALSE(run(verification->verifyEmail(QStringLiteral("9999"))));

    EXPECT_EQ(verification->error(), QStringLiteral("Invalid PIN code or email already verified"));
    EXPECT_FALSE(provider->user()->emailVerified());
}

TEST_F(AuthProviderTest, EmailRequestsKeepTheRefusalOrTheThrownErrorAndLeaveTheUserAsItWas)
{
    struct Case
    {
        const char *name;
        // Selects the holder built over the throwing use cases; otherwise the fixture's own holder
        // is used.
        bool throws;
        // Takes the holder as an argument so that one function serves both the refusing and the
        // throwing row.
        std::function<QCoro::Task<bool>(EmailVerificationProvider &)> send;
        QString error;
    };
    const auto verify = [](EmailVerificationProvider &p) { return p.verifyEmail(QStringLiteral("9999")); };
    const auto resend = [](EmailVerificationProvider &p) { return p.resendVerification(); };
    // Refused for its form, as the expected text says; verify and resend are refused because the
    // repository answers false.
    const auto update = [](EmailVerificationProvider &p) { return p.updateEmail(QStringLiteral("not-an-address")); };
    const std::vector<Case> cases = {
        { "verify refused", false, verify, QStringLiteral("Invalid PIN code or email already verified") },
        { "resend refused", false, resend, QStringLiteral("Failed to resend verification email") },
        { "update refused", false, update, QStringLiteral("Invalid email format") },
        { "verify throws", true, verify, QStringLiteral("Email verification error: link lost") },
        { "resend throws", true, resend, QStringLiteral("Resend verification error: link lost") },
        { "update throws", true, update, QStringLiteral("Email update error: link lost") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        signedInProvider(aliceUser(false));
        repository->boolResult = false;
        // Shares the session and the bus with the fixture's holders, so a user changed or an event
        // published by mistake would show up in the checks below.
        EmailVerificationProvider throwing(*session, std::make_shared<ThrowingVerifyEmail>(repository),
            std::make_shared<ThrowingResendVerification>(repository), std::make_shared<ThrowingUpdateEmail>(repository),
            stack->bus);
        EmailVerificationProvider &holder = c.throws ? throwing : *verification;

        EXPECT_FALSE(run(c.send(holder)));

        EXPECT_EQ(holder.error(), c.error);
        EXPECT_EQ(provider->user()->email(), kProviderEmail);
        EXPECT_FALSE(provider->user()->emailVerified());
        EXPECT_TRUE(published<EmailVerifiedEvent>().isEmpty());
    }
}

// The owner of a request may go away while it is under way. The task must still finish, answer
// false and not touch the user, even though the request itself was sent.
TEST_F(AuthProviderTest, AnEmailRequestWhoseHolderIsGoneAnswersNoAndChangesNothing)
{
    signedInProvider(aliceUser(false));
    // Makes the repository suspend in its calls, so the request is still open when its holder is
    // destroyed below. Without this it could be over before that.
    repository->yieldEachCall = true;
    auto holder = std::make_unique<EmailVerificationProvider>(*session,
        std::make_shared<VerifyEmailUseCase>(repository), std::make_shared<ResendVerificationUseCase>(repository),
        std::make_shared<UpdateEmailUseCase>(repository), stack->bus);
    auto verifying = startTask(holder->verifyEmail(QStringLiteral("1234")));
    holder.reset();
    settle();

    ASSERT_TRUE(verifying.succeeded()) << verifying.errorMessage().toStdString();
    EXPECT_EQ(verifying.value(), false);
    EXPECT_EQ(repository->count(QStringLiteral("verifyEmail")), 1);
    EXPECT_FALSE(provider->user()->emailVerified());
    EXPECT_TRUE(published<EmailVerifiedEvent>().isEmpty());
}

// The holder stays authenticated on purpose: whoever started the deletion performs the sign-out.
// Link and stored keys go at once, so a restart in between does not sign in to the deleted
// account.
TEST_F(AuthProviderTest, SuccessfulDeletionDropsTheLinkAndTheStoredSessionAndLeavesSignOutToTheFlow)
{
    signedInProvider();
    repository->deleteResult = AccountDeleteResult(true, std::nullopt, std::nullopt, {}, std::nullopt);

    const auto result = run(deletion->deleteAccount(kProviderPassword));

    ASSERT_TRUE(result);
    EXPECT_TRUE(result->success());
    EXPECT_EQ(manager->calls, QStringList{QStringLiteral("disconnect")});
    EXPECT_EQ(provider->state(), AuthState::authenticated);
    // Nothing is left for a restart to sign back in with.
    EXPECT_FALSE(repository->hasStoredSession());
    EXPECT_TRUE(repository->calls.contains(QStringLiteral("clearSession")));
}

TEST_F(AuthProviderTest, RefusedDeletionKeepsTheLinkAndTheStoredSession)
{
    signedInProvider();
    // The three codes share one sign-in. This works because a refusal changes nothing, and a
    // supervisor call in an early round would still be in the list later.
    for (const char *code : { "INVALID_PASSWORD", "OWNED_SPACES_BLOCK", "ACCOUNT_PENDING_DELETION" }) {
        SCOPED_TRACE(code);
        repository->deleteResult
            = AccountDeleteResult(false, std::nullopt, std::nullopt, {}, QString::fromLatin1(code));

        const auto result = run(deletion->deleteAccount(kProviderPassword));

        // A refusal is an answer with an error code; an empty result would mean that there was no
        // answer.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->errorCode(), QString::fromLatin1(code));
        EXPECT_TRUE(manager->calls.isEmpty());
        EXPECT_TRUE(repository->hasStoredSession());
    }
}

// ---------------------------------------------------------------------------
// Sign-out

TEST_F(AuthProviderTest, SignOutClearsEverySessionTraceInOrderAndAnnouncesIt)
{
    signedInProvider();
    // Moves the navigation state away from its initial value; otherwise the reset below could not
    // be told from doing nothing.
    provider->updateNavigationState(AppNavigationState::initial().copyWith(true, true));
    syncState->setLastSyncedAt(QStringLiteral("s-1"), stack->clock.now());
    drafts->saveDraft(QStringLiteral("c-1"), MessageDraft { QStringLiteral("half a thought") });
    // This and the next line plant stored upload and sequence entries, so that their absence
    // afterwards is the work of the sign-out.
    storage->values.insert(FileUploadService::storageKey, QStringLiteral("[]"));
    storage->values.insert(QString::fromLatin1(SeqTracker::storageKey), QStringLiteral("42"));
    notified.clear();

    run(provider->logout());

    EXPECT_EQ(provider->state(), AuthState::unauthenticated);
    EXPECT_FALSE(provider->user());
    EXPECT_FALSE(provider->error());
    EXPECT_EQ(provider->navigationState(), AppNavigationState::initial());
    EXPECT_TRUE(syncState->isEmpty());
    EXPECT_FALSE(storage->values.contains(FileUploadService::storageKey));
    EXPECT_FALSE(storage->values.contains(QString::fromLatin1(SeqTracker::storageKey)));
    EXPECT_FALSE(repository->hasStoredSession());
    // With the link up the server is told first, then the supervisor stops.
    EXPECT_EQ(repository->calls, QStringList{QStringLiteral("logout")});
    EXPECT_EQ(manager->calls, QStringList{QStringLiteral("disconnect")});
    EXPECT_EQ(published<AuthSessionClearedEvent>().size(), 1);
    // One notification for the whole clean-up, so listeners do not see half-cleared states in
    // between.
    EXPECT_EQ(notified, QList<AuthState>{AuthState::unauthenticated});
}

TEST_F(AuthProviderTest, DraftsSavedWhileSigningOutAreForgottenOnTheNextTurn)
{
    signedInProvider();
    // Only started here, so the handler below is connected before the state changes.
    auto logout = startTask(provider->logout());
    // A closing view saves its draft right after the state changed.
    QObject::connect(provider, &AuthProvider::changed, [this] {
        if (provider->state() == AuthState::unauthenticated)
            drafts->saveDraft(QStringLiteral("c-1"), MessageDraft { QStringLiteral("late") });
    });
    settle();

    EXPECT_TRUE(logout.succeeded());
    // The late draft was written during the change signal. That it is gone shows that drafts are
    // cleared after that signal; clearing them solely before it would leave this one stored.
    EXPECT_EQ(drafts->count(), 0);
}

// Over a live link the server is told before the supervisor stops. Without
// one there is nobody to tell, and the supervisor must stop before the keys
// are wiped, or a reconnect falling due meanwhile opens a signed-in link just
// to close it again.
TEST_F(AuthProviderTest, SignOutStopsTheSupervisorFirstWhenTheLinkIsNotUp)
{
    struct Case
    {
        const char *name;
        // Empty leaves the supervisor as the sign-in left it, with the link up.
        std::optional<ConnectionPhase> phase;
        QStringList order;
    };
    // The entries exactly as the two fakes write them into the shared journal.
    const QString wipe = QStringLiteral("repository.logout");
    const QString stop = QStringLiteral("supervisor.disconnect");
    const std::vector<Case> cases = {
        {"link up", std::nullopt, {wipe, stop}},
        {"reconnecting", ConnectionPhase::reconnecting, {stop, wipe}},
        {"reconnect attempt running", ConnectionPhase::connecting, {stop, wipe}},
        {"pausing between cycles", ConnectionPhase::retrying, {stop, wipe}},
        {"circuit open", ConnectionPhase::circuitBreakerOpen, {stop, wipe}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        signedInProvider();
        if (c.phase) {
            manager->setPhase(*c.phase);
            // Lets the holder take in the new phase before sign-out chooses its order.
            settle();
        }

        run(provider->logout());

        // Compares the whole journal, so a second disconnect or wipe would fail the row too.
        EXPECT_EQ(*journal, c.order);
        EXPECT_EQ(provider->state(), AuthState::unauthenticated);
        EXPECT_FALSE(repository->hasStoredSession());
    }
}

// One failing step must not stop the others. In each row the user is gone, the supervisor gets one
// disconnect and the cleared event is published once; what differs is the error text and whether
// the keys could be removed.
TEST_F(AuthProviderTest, SignOutAlwaysEndsSignedOut)
{
    struct Case
    {
        const char *name;
        // Captures the fixture and reads its pointers when called, after fresh() has replaced
        // them, so the table can be built once for several stacks.
        std::function<void()> arrange;
        std::optional<QString> error;
        bool sessionWiped;
    };
    const std::vector<Case> cases = {
        { "pending uploads cannot be cleared", [this] { storage->failOnRemove.insert(FileUploadService::storageKey); },
            QStringLiteral("Logout error: storage delete failed"), true },
        { "a session participant fails",
            [this] {
                // Enrolled as one more participant in the drafts stage. Its message comes back
                // behind the "Logout error: " prefix.
                failing = stack->scope.enrol(SessionScope::Stage::drafts, QStringLiteral("broken"),
                    [] { throw std::runtime_error("participant broke"); });
            },
            QStringLiteral("Logout error: participant broke"), true },
        { "stored session survives the wipe",
            [this] {
                repository->logoutThrows = std::make_exception_ptr(std::runtime_error("delete failed"));
                // Both ways of removing the keys have to fail, since a working clearSession would
                // still wipe them after a failed logout.
                repository->clearSessionThrows = repository->logoutThrows;
            },
            QStringLiteral("Sign-out could not remove the stored session"), false },
        { "supervisor fails to stop",
            [this] { manager->disconnectThrows = std::make_exception_ptr(std::runtime_error("socket stuck")); },
            std::nullopt, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        signedInProvider();
        // Runs after the sign-in, so the arranged failure hits the sign-out and not the way there.
        c.arrange();

        run(provider->logout());

        EXPECT_EQ(provider->state(), AuthState::unauthenticated);
        EXPECT_FALSE(provider->user());
        EXPECT_EQ(provider->error(), c.error);
        EXPECT_EQ(!repository->hasStoredSession(), c.sessionWiped);
        EXPECT_EQ(manager->count(QStringLiteral("disconnect")), 1);
        EXPECT_EQ(published<AuthSessionClearedEvent>().size(), 1);
        EXPECT_EQ(notified.last(), AuthState::unauthenticated);
    }
}

TEST_F(AuthProviderTest, ServerEndedSessionSignsOutWithoutGoodbyeAndShowsItsBannerOnce)
{
    signedInProvider();
    // Calling an empty handler would throw, so the test stops here if the holder did not register
    // one.
    ASSERT_TRUE(manager->handler);

    run(manager->handler(QStringLiteral("Сессия завершена")));

    EXPECT_EQ(provider->state(), AuthState::unauthenticated);
    EXPECT_FALSE(repository->hasStoredSession());
    // Even over a live link: the supervisor stops before the sign-out use
    // case, so the repository has no link to send a pointless goodbye over.
    EXPECT_EQ(*journal, (QStringList{QStringLiteral("supervisor.disconnect"), QStringLiteral("repository.logout")}));
    EXPECT_EQ(published<AuthSessionClearedEvent>().size(), 1);

    // An empty banner text keeps the earlier one.
    signIn();
    // A second ending without a text of its own. The banner from the first one was not consumed
    // and has survived a new sign-in, so it is still there to be read.
    run(manager->handler(QString()));
    EXPECT_EQ(provider->consumeSessionEndedBanner(), QStringLiteral("Сессия завершена"));
    // Reading the banner takes it away, which is why a second read finds nothing.
    EXPECT_FALSE(provider->consumeSessionEndedBanner());
}

// ---------------------------------------------------------------------------
// Following the supervisor, the bus and the client

TEST_F(AuthProviderTest, SupervisorPhasesMoveTheStateAsTheTableSays)
{
    struct Case
    {
        const char *name;
        bool signedInFirst;
        AuthState before;
        ConnectionPhase phase;
        AuthState after;
    };
    // A short reconnect is not shown to the user; the state moves to connectionFailure when the
    // supervisor is pausing between cycles or its circuit is open. A signed-out holder has no link
    // to lose and ignores both.
    const std::vector<Case> cases = {
        {"reconnecting alone", true, AuthState::authenticated, ConnectionPhase::reconnecting, AuthState::authenticated},
        {"retrying", true, AuthState::authenticated, ConnectionPhase::retrying, AuthState::connectionFailure},
        {"circuit open", true, AuthState::authenticated, ConnectionPhase::circuitBreakerOpen,
         AuthState::connectionFailure},
        {"signed out ignores failures", false, AuthState::unauthenticated, ConnectionPhase::retrying,
         AuthState::unauthenticated},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Both helpers clear the records, so the count of notifications below starts from zero.
        c.signedInFirst ? signedInProvider() : started();
        ASSERT_EQ(provider->state(), c.before);

        manager->setPhase(c.phase);
        settle();

        EXPECT_EQ(provider->state(), c.after);
        // The list may grow by one entry if the state moves and must stay empty if it does not.
        EXPECT_EQ(notified.size(), c.before == c.after ? 0 : 1);
    }

    // Back from the failure state once the link returns, while a user is held.
    fresh();
    signedInProvider();
    manager->setPhase(ConnectionPhase::retrying);
    settle();
    // Confirms the failure state first, or the return to authenticated could not be told from
    // never having left it.
    ASSERT_EQ(provider->state(), AuthState::connectionFailure);
    manager->setPhase(ConnectionPhase::connected);
    settle();
    EXPECT_EQ(provider->state(), AuthState::authenticated);
}

TEST_F(AuthProviderTest, FailureInformationIsReadThroughFromTheSupervisor)
{
    started();
    EXPECT_FALSE(provider->connectionFailureReason());
    EXPECT_FALSE(provider->nextRetryAt());

    const QDateTime next = stack->clock.now().addSecs(300);
    // No settle() and no signal follow: the getters ask the supervisor at the time of the call and
    // keep no copy that could go stale.
    manager->failure = ConnectionFailureInfo{ConnectionFailureReason::circuitBreakerOpen, next};
    EXPECT_EQ(provider->connectionFailureReason(), ConnectionFailureReason::circuitBreakerOpen);
    EXPECT_EQ(provider->nextRetryAt(), next);
}

TEST_F(AuthProviderTest, ProfileUpdateChangesOnlyTheProfileFieldsOfTheSignedInUser)
{
    // Ignored while signed out.
    started();
    // There is no user to merge into, and a profile event must not create one and so make a
    // signed-out holder look signed in.
    stack->bus.publish<ProfileUpdatedEvent>(aliceUser());
    settle();
    EXPECT_FALSE(provider->user());

    // Last name and avatar are set in advance because the saved profile has neither; an empty
    // field has to clear the old value and not be skipped.
    User::Changes oldProfile;
    oldProfile.lastName = std::optional<QString>(QStringLiteral("Old"));
    oldProfile.avatarUrl = std::optional<QString>(QStringLiteral("https://cdn.test/old.png"));
    signedInProvider(aliceUser().copyWith(oldProfile));
    profiles->profile.reset();

    // Name, address and verified flag differ from the held user although the id is the same. These
    // three belong to the account and must stay, while first name, time zone and avatars are taken
    // over.
    User saved(QStringLiteral("u-1"), QStringLiteral("renamed"), QStringLiteral("other@example.com"), false,
               QStringLiteral("Alice"), std::nullopt, QStringLiteral("Europe/Paris"), std::nullopt,
               AvatarUrls(QStringLiteral("l"), QStringLiteral("m"), QStringLiteral("s")));
    stack->bus.publish<ProfileUpdatedEvent>(saved);
    settle();

    const User &now = *provider->user();
    EXPECT_EQ(now.username(), QStringLiteral("alice"));
    EXPECT_EQ(now.email(), kProviderEmail);
    EXPECT_TRUE(now.emailVerified());
    EXPECT_EQ(now.firstName(), QStringLiteral("Alice"));
    EXPECT_FALSE(now.lastName());
    EXPECT_EQ(now.timezone(), QStringLiteral("Europe/Paris"));
    EXPECT_FALSE(now.avatarUrl());
    EXPECT_EQ(now.avatarUrls(), AvatarUrls(QStringLiteral("l"), QStringLiteral("m"), QStringLiteral("s")));
    // Several fields changed, but listeners are told once.
    EXPECT_EQ(notified.size(), 1);

    // Another user's profile replaces the held one.
    const User other(QStringLiteral("u-2"), QStringLiteral("bob"), QStringLiteral("bob@example.com"), true);
    // The id u-2 does not match the held u-1, so there is nothing to merge and the user is taken
    // over whole, name and address included.
    stack->bus.publish<ProfileUpdatedEvent>(other);
    settle();
    EXPECT_TRUE(provider->user()->sameFields(other));
}

TEST_F(AuthProviderTest, InvitationEventsDriveThePendingFlag)
{
    invitations->invitations = {PendingInvitation(QStringLiteral("i-1"), QStringLiteral("s"), QStringLiteral("T"))};
    signedInProvider();
    ASSERT_TRUE(provider->hasPendingInvitations());

    // The pending flag drops and listeners are notified once. A repeat finds the flag already
    // down.
    stack->bus.publish<InvitationsActivatedEvent>(1, QStringList { QStringLiteral("s") });
    settle();
    EXPECT_FALSE(provider->hasPendingInvitations());
    EXPECT_EQ(notified.size(), 1);

    // A second activation changes nothing and stays silent.
    stack->bus.publish<InvitationsActivatedEvent>(1, QStringList { QStringLiteral("s") });
    settle();
    EXPECT_EQ(notified.size(), 1);

    // Registration's own announcement sets the flag without a notification.
    stack->bus.publish<RegistrationCompletedEvent>(aliceUser(), true);
    settle();
    EXPECT_TRUE(provider->hasPendingInvitations());
    EXPECT_EQ(notified.size(), 1);
}

TEST_F(AuthProviderTest, SkipVerificationClearsTheRegistrationFlags)
{
    started();
    invitations->invitations = {PendingInvitation(QStringLiteral("i-1"), QStringLiteral("s"), QStringLiteral("T"))};
    repository->signInResult = aliceSignedIn(aliceUser(false));
    run(provider->registerUser(QStringLiteral("alice"), kProviderEmail, kProviderPassword));
    // Both flags must be up beforehand, so that the checks below show them being cleared.
    ASSERT_TRUE(provider->justRegistered() && provider->hasPendingInvitations());

    // Skipping drops the pending-invitations flag as well, even though the invitation itself was
    // neither accepted nor refused.
    provider->skipEmailVerification();

    EXPECT_FALSE(provider->justRegistered());
    EXPECT_FALSE(provider->hasPendingInvitations());
    EXPECT_FALSE(provider->showEmailVerification());
}

TEST_F(AuthProviderTest, ErrorOnTheServerStreamBecomesTheErrorText)
{
    started();
    // Goes in through the session service, since the holder learns of stream errors from there;
    // the text is passed on unchanged.
    session->reportLinkError(QStringLiteral("socket error: connection reset"));
    settle();
    EXPECT_EQ(provider->error(), QStringLiteral("socket error: connection reset"));
    EXPECT_EQ(notified.size(), 1);
}

// Holders built over the stand-in account of the tests without the accounts
// area act on its changes (a call resets on sign-out): it reads signed out
// from the start and never reports a change.
TEST(SignedOutAuthTest, ReadsSignedOutFromTheStartAndStaysQuiet)
{
    SignedOutAuth signedOut;
    // Used through the base type, which is how the holders built over it see the account.
    AuthProvider &auth = signedOut;
    int changes = 0;
    QObject::connect(&auth, &AuthProvider::changed, [&changes] { ++changes; });
    EXPECT_EQ(auth.state(), AuthState::unauthenticated);
    EXPECT_FALSE(auth.user());
    // Some turns of the event loop give a change queued during construction the chance to arrive;
    // without them the count would be zero too early to mean anything.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(auth.state(), AuthState::unauthenticated);
}

} // namespace
