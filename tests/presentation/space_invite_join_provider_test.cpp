// The joiner's invite flow: preview, sign-in gate, join or request with the
// approval-mode fallback, the pending request across restarts and the
// administrator's decision.

#include "core/platform/method_channel.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/space_repository_impl.h"
#include "data/services/desktop_deep_link_handler.h"
#include "domain/events/auth_events.h"
#include "domain/events/space_invite_events.h"
#include "domain/use_cases/invitations/invite_join_use_cases.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "fake_connection_manager.h"
#include "fake_invite_join_repository.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "presentation/providers/space_invite_join_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using State = SpaceInviteJoinState;

// Builds an invite as the provider keeps it in storage. created_at is written to the millisecond
// without a time zone, and request_id is left out when empty, as a preview has no request yet.
QJsonObject storedJson(const QString &token, const QDateTime &createdAt, const QString &stage = "preview",
    const QString &requestId = QString())
{
    QJsonObject json { { "token", token }, { "created_at", createdAt.toString("yyyy-MM-ddTHH:mm:ss.zzz") },
        { "stage", stage } };
    if (!requestId.isEmpty())
        json.insert("request_id", requestId);
    return json;
}

// The tests fill the fake repository and the storage, call start(), then drive the provider with
// sign-in changes, tokens and bus events and read back its state and what it stored. Invite calls
// get scripted answers, while the spaces side runs its real repository over a fake socket, so a
// join is followed by a real reload of the list.
class SpaceInviteJoinProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        socket.connected = true;
        connection.setPhase(ConnectionPhase::connected);
        addSpaceEventRows(router);
        router.attach(&socket);
        // Built once here and not by start(), so the list of spaces stays the same object through
        // the restarts a test plays out.
        spaces = std::make_unique<SpacesProvider>(&connection, std::make_shared<CreateSpaceUseCase>(spaceRepository),
            bus, std::make_shared<LoadSpacesUseCase>(spaceRepository), storage, router);
        // The reload after a join finds the new space.
        socket.reply("space.list",
            FakeWebSocketClient::frame("space.list.response",
                { { "spaces",
                    QJsonArray { QJsonObject { { "space_id", "s1" }, { "name", "Old" } },
                        QJsonObject { { "space_id", "s9" }, { "name", "New" } } } } }));
    }

    // Stands for a launch of the application. The use cases take the repository and storage the
    // members hold at this moment, so a test that swaps them has to do so before the call. Passing
    // false leaves initialize() to the test, for cases where the sign-in state must be known
    // first.
    void start(bool initialize = true)
    {
        SpaceInviteJoinProvider::UseCases useCases { std::make_shared<PreviewSpaceInviteLinkUseCase>(repository),
            std::make_shared<JoinSpaceInviteLinkUseCase>(repository),
            std::make_shared<RequestSpaceInviteJoinUseCase>(repository),
            std::make_shared<CancelSpaceInviteJoinRequestUseCase>(repository) };
        provider = std::make_unique<SpaceInviteJoinProvider>(
            Clock::instance(), useCases, storage, bus, router, links, *spaces);
        if (initialize) {
            auto init = startTask(provider->initialize());
            time.clock.settle();
            ASSERT_TRUE(init.done());
        }
    }

    void signIn(bool verified = true)
    {
        provider->updateAuthState(true, verified);
        time.clock.settle();
    }

    void open(const QString &token)
    {
        auto probe = startTask(provider->openToken(token));
        time.clock.settle();
    }

    // A whole second leaves room for a chain of calls, such as join, request and join again, and
    // for the reload of the spaces behind a successful join.
    void submit()
    {
        auto probe = startTask(provider->submit());
        time.clock.advance(1000);
    }

    // A missing key or unreadable text gives an empty object, so a field read from it is an empty
    // string and a comparison with a real token fails instead of crashing.
    QJsonObject stored() const
    {
        return QJsonDocument::fromJson(storage->values.value(SpaceInviteJoinProvider::storageKey).toUtf8()).object();
    }

    // First member, so it is in place before those below are built and is destroyed after them.
    ScopedVirtualClock time;
    EventBus bus;
    PlatformMessenger messenger;
    DesktopDeepLinkHandler links { bus, messenger };
    FakeWebSocketClient socket;
    ServerEventRouter router;
    FakeConnectionManager connection;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::shared_ptr<SpaceRepositoryImpl> spaceRepository
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::unique_ptr<SpacesProvider> spaces;
    std::shared_ptr<FakeInviteJoinRepository> repository = std::make_shared<FakeInviteJoinRepository>();
    // Last member, so it is destroyed first, while the bus, router, links and spaces it was given
    // still exist.
    std::unique_ptr<SpaceInviteJoinProvider> provider;
};

// The server's approval mode decides, not the preview's: the flow switches at
// most once each way.
TEST_F(SpaceInviteJoinProviderTest, JoinAndRequestFallBackToEachOtherOnce)
{
    using Repo = FakeInviteJoinRepository;
    // previewApproval picks the first call: false starts with a join, true with a request. The two
    // queues hold the answers in order; with an empty queue the fake grants the call, which is how
    // the first row ends in a pending request and the second in a join.
    struct Case
    {
        const char *name;
        bool previewApproval;
        std::deque<Repo::Answer> joins;
        std::deque<Repo::Answer> requests;
        QStringList calls;
        State state;
        QString error;
    };
    // The third row walks the longest path: the join is refused with approval_required, the
    // request with approval_not_required, and the second join with approval_required again. Both
    // switches are spent by then, so the flow stops after four calls, preview included. In the
    // last two rows the exception's own text does not reach the user.
    const std::vector<Case> cases {
        { "approval_required: asks instead", false, { Repo::failing(ValidationException("approval_required")) }, {},
            { "preview:T1", "join:T1", "request:T1" }, State::pendingApproval, {} },
        { "approval_not_required: joins instead", true, {},
            { Repo::failing(ValidationException("approval_not_required")) }, { "preview:T1", "request:T1", "join:T1" },
            State::joined, {} },
        { "a second switch is an error", false,
            { Repo::failing(ValidationException("approval_required")),
                Repo::failing(ValidationException("approval_required")) },
            { Repo::failing(ValidationException("approval_not_required")) },
            { "preview:T1", "join:T1", "request:T1", "join:T1" }, State::error,
            "Режим приглашения изменился. Повторите попытку." },
        { "a revoked link", false, { Repo::failing(ValidationException("link_revoked")) }, {},
            { "preview:T1", "join:T1" }, State::invalidLink, {} },
        { "a rate limit by kind", false, { Repo::failing(RateLimitException("Too many requests. Retry after 30s.")) },
            {}, { "preview:T1", "join:T1" }, State::error, "Слишком много попыток. Попробуйте позже." },
        { "refused rights by kind", false,
            { Repo::failing(PermissionException::insufficientPermissions("join invite link", "space")) }, {},
            { "preview:T1", "join:T1" }, State::error, "Нужно войти в аккаунт." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake and an empty storage for each row, or the calls and the stored invite of one
        // row would carry over into the next.
        repository = std::make_shared<FakeInviteJoinRepository>();
        storage = std::make_shared<InMemoryStorage>();
        repository->previews.insert("T1", { Repo::active(c.previewApproval) });
        repository->joins = c.joins;
        repository->requests = c.requests;
        start();
        signIn();
        open("T1");
        ASSERT_EQ(provider->state(), State::previewReady);
        submit();
        EXPECT_EQ(repository->calls, c.calls);
        EXPECT_EQ(provider->state(), c.state);
        EXPECT_EQ(provider->errorMessage().value_or(QString()), c.error);
        // What stays in storage follows the end of the flow: a pending request keeps its stage and
        // id, needed to find it again after a restart, while a join or a revoked link removes the
        // entry.
        if (c.state == State::pendingApproval) {
            EXPECT_EQ(stored().value("stage").toString(), "pending");
            EXPECT_EQ(stored().value("request_id").toString(), "r1");
        } else if (c.state == State::joined) {
            EXPECT_FALSE(storage->values.contains(SpaceInviteJoinProvider::storageKey));
            EXPECT_EQ(provider->joinStatus(), QString("JOINED"));
            ASSERT_TRUE(spaces->currentSpace());
            EXPECT_EQ(spaces->currentSpace()->spaceId(), "s9") << "the new space is current";
        } else if (c.state == State::invalidLink) {
            EXPECT_EQ(provider->invalidStatus(), QString("revoked"));
            EXPECT_FALSE(storage->values.contains(SpaceInviteJoinProvider::storageKey));
        }
    }
}

TEST_F(SpaceInviteJoinProviderTest, OfTwoQuickLinksTheSecondIsShownWhateverAnswersFirst)
{
    // Each order can fail in its own way. With the first link slower, its answer comes at 300 ms,
    // after the second's at 100 ms, and must not replace it. With the first faster, its preview
    // arrives while the second is still being fetched.
    for (const bool firstIsSlower : { true, false }) {
        SCOPED_TRACE(firstIsSlower ? "first slower" : "first faster");
        repository = std::make_shared<FakeInviteJoinRepository>();
        storage = std::make_shared<InMemoryStorage>();
        FakeInviteJoinRepository::Answer first { FakeInviteJoinRepository::active(false, "sA") };
        FakeInviteJoinRepository::Answer second { FakeInviteJoinRepository::active(true, "sB") };
        first.delayMs = firstIsSlower ? 300 : 100;
        second.delayMs = firstIsSlower ? 100 : 300;
        repository->previews.insert("First", first);
        repository->previews.insert("Second", second);
        start();
        signIn();
        auto a = startTask(provider->openToken("First"));
        auto b = startTask(provider->openToken("Second"));
        time.clock.advance(1000);
        EXPECT_EQ(provider->token(), QString("Second"));
        EXPECT_EQ(provider->preview()->spaceId(), "sB");
        EXPECT_EQ(provider->state(), State::previewReady);
        EXPECT_EQ(stored().value("token").toString(), "Second");
    }
}

// A reply that arrives after the flow ended must not bring it back or store a
// "pending" invite for whoever signs in next.
TEST_F(SpaceInviteJoinProviderTest, AJoinReplyAfterSignOutChangesNothing)
{
    for (const bool approval : { false, true }) {
        SCOPED_TRACE(approval ? "request" : "join");
        repository = std::make_shared<FakeInviteJoinRepository>();
        storage = std::make_shared<InMemoryStorage>();
        repository->previews.insert("T1", { FakeInviteJoinRepository::active(approval) });
        FakeInviteJoinRepository::Answer slow;
        slow.result = approval ? FakeInviteJoinRepository::pending("r1") : FakeInviteJoinRepository::joined();
        slow.delayMs = 500;
        (approval ? repository->requests : repository->joins).push_back(slow);
        start();
        signIn();
        open("T1");
        auto probe = startTask(provider->submit());
        // 100 of the 500 ms: the call is sent and unanswered, so the session ends in mid-flight.
        // The 1000 ms after the event carry the clock past the reply.
        time.clock.advance(100);
        ASSERT_EQ(provider->state(), State::redeeming);
        bus.publish<AuthSessionClearedEvent>();
        time.clock.advance(1000);
        EXPECT_TRUE(probe.done());
        EXPECT_EQ(provider->state(), State::idle);
        EXPECT_FALSE(provider->token());
        EXPECT_FALSE(storage->values.contains(SpaceInviteJoinProvider::storageKey));
        EXPECT_FALSE(spaces->currentSpace() && spaces->currentSpace()->spaceId() == "s9");
    }
}

TEST_F(SpaceInviteJoinProviderTest, StartUpRestoresWhatIsStoredWithinADay)
{
    const QDateTime now = Clock::instance().now();
    struct Case
    {
        const char *name;
        std::optional<QString> stored;
        std::optional<QString> launchLink;
        std::optional<QString> token;
        State state;
        // Whether an entry remains after start-up, which also holds when a launch link has
        // replaced the old one.
        bool keptStored;
    };
    auto json = [](const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); };
    // The limit is 24 hours, or 86400 s, so 86401 is one second over. Text that begins like JSON
    // but does not parse is thrown away, whereas a plain word is taken as a token. The launch link
    // beats a stored invite just a minute old, so age is not what decides there.
    const std::vector<Case> cases {
        { "nothing", std::nullopt, std::nullopt, std::nullopt, State::idle, false },
        { "a preview from an hour ago", json(storedJson("Old", now.addSecs(-3600))), std::nullopt, QString("Old"),
            State::previewReady, true },
        { "24 h and 1 s old: deleted", json(storedJson("Old", now.addSecs(-86401))), std::nullopt, std::nullopt,
            State::idle, false },
        { "unreadable: deleted", QString("{\"token\":"), std::nullopt, std::nullopt, State::idle, false },
        { "a bare token of an earlier version", QString("Bare1"), std::nullopt, QString("Bare1"), State::previewReady,
            true },
        { "a launch link wins", json(storedJson("Old", now.addSecs(-60))), QString("quorvelin://invite/New"),
            QString("New"), State::previewReady, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storage = std::make_shared<InMemoryStorage>();
        repository = std::make_shared<FakeInviteJoinRepository>();
        if (c.stored)
            storage->values.insert(SpaceInviteJoinProvider::storageKey, *c.stored);
        // The link is handed over before the provider exists, as at a cold start, and waits in the
        // handler until initialize() collects it.
        if (c.launchLink)
            links.handleRawUri(*c.launchLink, true);
        start(false);
        provider->updateAuthState(true, true);
        auto init = startTask(provider->initialize());
        time.clock.settle();
        EXPECT_EQ(provider->token(), c.token);
        EXPECT_EQ(provider->state(), c.state);
        EXPECT_EQ(storage->values.contains(SpaceInviteJoinProvider::storageKey), c.keptStored);
        if (c.token) {
            // stored() parses JSON, so for the bare token this also shows that the entry was
            // rewritten in the current form.
            EXPECT_EQ(stored().value("token").toString(), *c.token);
        }
        // The waiting link was taken, not just read; left in the handler it could be opened a
        // second time.
        EXPECT_FALSE(links.pendingInvite());
    }
}

TEST_F(SpaceInviteJoinProviderTest, APendingRequestSurvivesARestartAndItsLinkShowsItAgain)
{
    // r7 differs from r1, the id in the fake's own answer, so finding r7 below means that it came
    // from storage.
    storage->values.insert(SpaceInviteJoinProvider::storageKey,
        QString::fromUtf8(
            QJsonDocument(storedJson("T1", Clock::instance().now().addSecs(-600), "pending", "r7")).toJson()));
    start();
    EXPECT_EQ(provider->state(), State::idle) << "held back until the sign-in state is known";
    signIn();
    EXPECT_EQ(provider->state(), State::pendingApproval);
    EXPECT_EQ(provider->requestId(), QString("r7"));
    provider->hidePendingApproval();
    time.clock.settle();
    ASSERT_TRUE(provider->isFlowHidden());

    // Opening the same link again shows the waiting request; nothing is sent.
    repository->calls.clear();
    // The provider is already running, so the link reaches it at once instead of waiting for a
    // start-up. The token equals the pending one, which is why neither a preview nor a new request
    // goes out.
    ASSERT_TRUE(links.handleRawUri("quorvelin://invite/T1"));
    time.clock.settle();
    EXPECT_EQ(provider->state(), State::pendingApproval);
    EXPECT_EQ(provider->requestId(), QString("r7"));
    EXPECT_FALSE(provider->isFlowHidden());
    EXPECT_TRUE(repository->calls.isEmpty());

    // An approval for another request does not end it; one for this request does.
    bus.publish<SpaceJoinApprovedEvent>(QString("s9"), QString("r8"));
    time.clock.advance(100);
    EXPECT_EQ(provider->state(), State::pendingApproval);
    // Both events name s9, so the request id alone tells them apart. The one for r7 leads to the
    // joined state and removes the stored entry.
    bus.publish<SpaceJoinApprovedEvent>(QString("s9"), QString("r7"));
    time.clock.advance(1000);
    EXPECT_EQ(provider->state(), State::joined);
    EXPECT_FALSE(storage->values.contains(SpaceInviteJoinProvider::storageKey));
}

TEST_F(SpaceInviteJoinProviderTest, AStoredPendingInviteMeetingASignedOutUserIsDeleted)
{
    // Created at this very moment, so age cannot be what deletes the entry; the signed-out state
    // is. The empty call list below shows that the request is not withdrawn on the server either.
    storage->values.insert(SpaceInviteJoinProvider::storageKey,
        QString::fromUtf8(QJsonDocument(storedJson("T1", Clock::instance().now(), "pending", "r7")).toJson()));
    start();
    provider->updateAuthState(false, false);
    time.clock.settle();
    EXPECT_EQ(provider->state(), State::idle);
    EXPECT_FALSE(storage->values.contains(SpaceInviteJoinProvider::storageKey));
    EXPECT_TRUE(repository->calls.isEmpty());
}

TEST_F(SpaceInviteJoinProviderTest, HostileTokensSendNothing)
{
    start();
    signIn();
    // The first token is a single character over the limit of 512; the others hold a control
    // character, a plain space and a zero-width space, which is invisible on screen. All four must
    // be turned away before the repository is asked.
    const std::vector<QString> tokens { QString(513, 'a'), "ab\u0001cd", "ab cd", "ab\u200Bcd" };
    for (const QString &token : tokens) {
        open(token);
        EXPECT_EQ(provider->state(), State::invalidLink);
        EXPECT_EQ(provider->invalidStatus(), QString("not_found"));
    }
    EXPECT_TRUE(repository->calls.isEmpty());
    EXPECT_FALSE(storage->values.contains(SpaceInviteJoinProvider::storageKey));
    // Exactly 512 characters are accepted, and the one call is the preview. The fake was given no
    // preview for this token, so the count is checked and not the state.
    open(QString(512, 'a'));
    EXPECT_EQ(repository->calls.size(), 1);
}

TEST_F(SpaceInviteJoinProviderTest, TheSignInGateAndTheDecisionEvents)
{
    repository->previews.insert("T1", { FakeInviteJoinRepository::active(true) });
    start();
    // Called directly because signIn() can only sign in. The token opened next is kept at the
    // gate, and each change of the sign-in state moves it one step on, from authRequired through
    // emailVerificationRequired to previewReady, with no second openToken().
    provider->updateAuthState(false, false);
    open("T1");
    EXPECT_EQ(provider->state(), State::authRequired);
    signIn(false);
    EXPECT_EQ(provider->state(), State::emailVerificationRequired);
    signIn(true);
    EXPECT_EQ(provider->state(), State::previewReady);
    submit();
    ASSERT_EQ(provider->state(), State::pendingApproval);

    // The withdrawal fails: still pending, with the server's text.
    repository->cancels.push_back(FakeInviteJoinRepository::failing(UnknownApiException("request_not_found")));
    auto cancel = startTask(provider->cancelPendingRequest());
    time.clock.advance(100);
    EXPECT_EQ(provider->state(), State::pendingApproval);
    EXPECT_EQ(provider->errorMessage(), QString("request_not_found"));

    // Rejected: the reason, the card, the stored invite gone.
    bus.publish<SpaceJoinRejectedEvent>(QString("s9"), QString("r1"), QString(" Нет мест "), QString("manual"));
    time.clock.advance(100);
    EXPECT_EQ(provider->state(), State::rejected);
    EXPECT_EQ(provider->rejectionReason(), QString(" Нет мест "));
    EXPECT_FALSE(storage->values.contains(SpaceInviteJoinProvider::storageKey));
}

// A signed-in member of another space joins by a direct link. The secure
// store answers over D-Bus, so the reload's second look at the stored choice
// (the spaces-loaded event) is still out when the joined space is selected:
// it must not take the user back to the old space.
TEST_F(SpaceInviteJoinProviderTest, ADirectJoinLandsInTheJoinedSpaceWhileTheStoredChoiceIsRead)
{
    storage->values.insert(SpacesProvider::selectedSpaceKey, "s1");
    runNow(spaces->loadSpaces());
    time.clock.settle();
    ASSERT_TRUE(spaces->currentSpace());
    ASSERT_EQ(spaces->currentSpace()->spaceId(), "s1");
    socket.reply("space.list",
        FakeWebSocketClient::frame("space.list.response",
            { { "spaces",
                QJsonArray { QJsonObject { { "space_id", "s1" }, { "name", "Old" } },
                    QJsonObject { { "space_id", "s9" }, { "name", "New" } } } } }));
    repository->previews.insert("T1", { FakeInviteJoinRepository::active(false) });
    start();
    signIn();
    open("T1");
    ASSERT_EQ(provider->state(), State::previewReady);

    // From here on, reads of the storage stay unanswered until releaseReads() is called, which
    // imitates the slow store.
    storage->holdReads = true;
    auto joining = startTask(provider->submit());
    // Each turn moves 10 ms and then answers the reads held so far, so their results arrive after
    // the work around them has gone on. The loop ends at the joined state or after 50 turns, 500
    // ms in all, which keeps a stuck flow from hanging the test.
    for (int turn = 0; turn < 50 && provider->state() != State::joined; ++turn) {
        time.clock.advance(10);
        storage->releaseReads();
    }
    // Time for the work that follows the join. Any read still held is then answered, and such a
    // late answer is the one that could bring s1 back.
    time.clock.advance(10);
    storage->holdReads = false;
    storage->releaseReads();
    time.clock.settle();
    ASSERT_EQ(provider->state(), State::joined);
    ASSERT_TRUE(spaces->currentSpace());
    EXPECT_EQ(spaces->currentSpace()->spaceId(), "s9") << "the joined space is current";
    EXPECT_EQ(storage->values.value(SpacesProvider::selectedSpaceKey), "s9");
}

// Registering from the flow's card: the registration page asks for the
// e-mail code itself, so the flow stays aside while the new account is
// unverified, and comes back to offer the join once the code is in. Were the
// registration page left without the code, the flow's own card asks for it.
TEST_F(SpaceInviteJoinProviderTest, RegisteringFromTheFlowAsksForTheCodeOnce)
{
    repository->previews.insert("T1", { FakeInviteJoinRepository::active(false) });
    start();
    provider->updateAuthState(false, false);
    open("T1");
    ASSERT_EQ(provider->state(), State::authRequired);
    ASSERT_FALSE(provider->isFlowHidden());

    // "Создать аккаунт": the registration page goes over the flow.
    provider->hideCurrentFlow();
    // The hiding outlasts the change of state: signing in unverified moves the flow on to the
    // e-mail step but leaves it out of sight. Verification, or showCurrentFlow() in the second
    // half, is what brings it back.
    signIn(false);
    EXPECT_EQ(provider->state(), State::emailVerificationRequired);
    EXPECT_TRUE(provider->isFlowHidden()) << "no second code card over the registration page";
    signIn(true);
    EXPECT_EQ(provider->state(), State::previewReady);
    EXPECT_FALSE(provider->isFlowHidden()) << "verified: the join is offered";

    // Left unverified, the page closes and the flow asks for the code.
    provider->updateAuthState(false, false);
    open("T1");
    provider->hideCurrentFlow();
    signIn(false);
    ASSERT_TRUE(provider->isFlowHidden());
    provider->showCurrentFlow();
    EXPECT_EQ(provider->state(), State::emailVerificationRequired);
    EXPECT_FALSE(provider->isFlowHidden());
}

TEST(SpaceInviteJoinHumanErrorTest, MessagesBecomeUserTexts)
{
    // Known messages, codes and whole sentences alike, are replaced by a text for the user. An
    // unknown one is passed on unchanged, so what the server said is not lost, and an empty one
    // gets a general text because there is nothing to show.
    const std::vector<std::pair<QString, QString>> cases {
        { "rate limit exceeded", "Слишком много попыток. Попробуйте позже." },
        { "pending_limit_exceeded", "В этом пространстве слишком много заявок. Попробуйте позже." },
        { "unauthorized", "Нужно войти в аккаунт." },
        { "Invite preview timed out", "Сервер не ответил вовремя. Попробуйте ещё раз." },
        { "Server not found. Please verify the server address.", "Сервер не найден. Проверьте адрес сервера." },
        { "something else", "something else" },
        { "", "Не удалось обработать приглашение" },
    };
    for (const auto &[message, text] : cases)
        EXPECT_EQ(SpaceInviteJoinProvider::humanError(message), text) << message.toStdString();
}

} // namespace
