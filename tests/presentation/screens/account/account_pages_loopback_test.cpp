// The account pages reached from the main screen's account menu, over the
// whole real stack talking to a scripted server on loopback: what the client
// sends is read back from the server's record.
#include "../auth/auth_screen_harness.h"
#include "core/time/clock.h"

#include "data/realtime/server_event_router.h"
#include "data/repositories/session_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "domain/use_cases/sessions/session_use_cases.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "loopback_session.h"
#include "presentation/navigation/account_routes.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/sessions_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/account/delete_account_flow.h"
#include "presentation/screens/account/owned_spaces_dialog.h"
#include "presentation/screens/account/password_reconfirm_dialog.h"
#include "presentation/screens/account/security_content.h"
#include "presentation/screens/account/security_screen.h"
#include "presentation/screens/account/session_tile.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "wait.h"

#include <QAction>
#include <QJsonArray>

using namespace auth_screens_test;

namespace {

// Blanks at both ends, a blank inside and non-ASCII letters: trimming or a wrong encoding on the
// way to the server would change it, and the deletion test compares it whole.
const QString kLoopbackPassword = QStringLiteral(" синий кит 42 ");

// One body serves both "auth.login" and "user.me", so the profile read after sign-in names the
// same user.
QJsonObject loopbackSignIn()
{
    return { { "access_token", "acc-1" }, { "refresh_token", "ref-1" }, { "expires_in", 900 },
        { "session_id", "sess-1" }, { "user_id", "u-1" }, { "username", "alice" }, { "email", "alice@example.com" },
        { "email_verified", true } };
}

QJsonObject loopbackDevice(const char *id, const char *type, bool current)
{
    return { { "session_id", id }, { "device_name", QStringLiteral("Устройство ") + QLatin1String(id) },
        { "device_type", type }, { "ip_address", "10.0.0.1" }, { "location", "Москва" },
        { "last_used_at", "2026-12-14T08:30:00Z" }, { "created_at", "2026-11-01T10:00:00Z" },
        { "is_current", current } };
}

FakeServer::Reply loopbackDevices(const QJsonArray &devices)
{
    return FakeServer::Reply::response({ { "sessions", devices } });
}

// The loopback base brings the server, the client and the auth provider, but its start() and
// stop() are not tied to GoogleTest; SetUp and TearDown have to call them.
class AccountPagesLoopbackTest : public ::testing::Test, public LoopbackSession
{
protected:
    void SetUp() override
    {
        server.setHeartbeatReply(true);
        // Replies are scripted before start(), so they are in place whenever the client asks. A
        // plain reply serves one request and the next in line follows; a persistent one goes on
        // answering.
        server.script(QStringLiteral("auth.login"), FakeServer::Reply::response(loopbackSignIn()));
        server.script(QStringLiteral("space.pending_invitations"),
            FakeServer::Reply::response({ { "invitations", QJsonArray() } }).persistent());
        server.script(QStringLiteral("user.me"), FakeServer::Reply::response(loopbackSignIn()).persistent());
        server.script(QStringLiteral("space.list"),
            FakeServer::Reply::response({ { "spaces",
                QJsonArray { QJsonObject { { "space_id", "s-1" }, { "name", "Дизайн" } },
                    QJsonObject { { "space_id", "s-2" }, { "name", "Инженерия" } } } } }));
        config.logger = ApiLogger(LogLevel::error);
        start();
        // The start-up check for a stored session has to end first, or the sign-in below would
        // race with it.
        ASSERT_TRUE(waitUntil([this] { return provider->state() == AuthState::unauthenticated; }));
        ASSERT_TRUE(runTask(provider->login(QStringLiteral("alice@example.com"), kLoopbackPassword), 10000));
        ASSERT_EQ(provider->state(), AuthState::authenticated);

        // Both space providers listen to server events through this router, so it is attached to
        // the client before they are built.
        router.attach(client.get());
        spaceRepository = std::make_shared<SpaceRepositoryImpl>(client.get(), config, config.logger);
        spaces = std::make_unique<SpacesProvider>(manager.get(), std::make_shared<CreateSpaceUseCase>(spaceRepository),
            spaceBus, std::make_shared<LoadSpacesUseCase>(spaceRepository), storage, router);
        // Shares the bus, the router and the repository with the spaces provider, as both describe
        // the same spaces.
        members = std::make_unique<SpaceMembersProvider>(spaceBus, router,
            std::make_shared<GetSpaceMembersUseCase>(spaceRepository),
            std::make_shared<InviteMemberUseCase>(spaceRepository));
        ASSERT_TRUE(runTask(spaces->loadSpaces(), 10000));
        // Deletion later depends on this list: a blocking space can be opened when it is found
        // here.
        ASSERT_EQ(spaces->spaces().size(), 2);

        // Runs when the route is pushed. The page owns its sessions provider, so each visit starts
        // with a list read from the server.
        ui.navigator->registerRoute(AccountRoutes::security, [this] {
            auto devices = std::make_shared<SessionRepositoryImpl>(client.get(), config, config.logger);
            return new SecurityScreen(std::make_unique<SessionsProvider>(std::make_shared<ListSessionsUseCase>(devices),
                std::make_shared<RevokeSessionUseCase>(devices), std::make_shared<RevokeAllSessionsUseCase>(devices)));
        });
        // The flow gets bare pointers and owns none of these. The fixture keeps them alive until
        // the pages using them are gone.
        flow.deletion = deletion.get();
        flow.auth = provider.get();
        flow.spaces = spaces.get();
        flow.members = members.get();
        // Stands in for the settings page: it records which space was asked for, and the object
        // name is what ui.top() reports.
        flow.editSpacePage = [this](const Space &space) {
            opened << space.spaceId();
            auto *page = new QLabel(QStringLiteral("Настройки пространства"));
            page->setObjectName(QStringLiteral("/space-settings"));
            return page;
        };
        // The page the account pages are opened from.
        main = new QLabel(QStringLiteral("Главная"));
        ui.navigator->push(main);
        ui.show();
    }

    void TearDown() override
    {
        // Pages go first, because they use the providers, and flushDeletes() carries out their
        // deferred deletion now rather than after the providers are gone. The providers follow,
        // and stop() comes last, since they and the repository hold bare pointers into the
        // session.
        ui.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
        members.reset();
        spaces.reset();
        stop();
    }

    // Body of the latest request of this type. When none was sent it is an empty object, so a
    // comparison with an expected body fails instead of reading past an empty list.
    QJsonObject lastPayload(const QString &type) const
    {
        const QList<FakeServer::Frame> frames = server.requests(type);
        return frames.isEmpty() ? QJsonObject() : frames.last().payload();
    }

    // "Удалить аккаунт" from the menu, through the confirmation, with the password typed and sent.
    PasswordReconfirmDialog *deleteWithPassword()
    {
        // The flow is not awaited here; it goes on after this function returns, and the tests
        // follow it through the dialogs it opens.
        auto run = showDeleteAccountFlow(main, flow);
        Q_UNUSED(run)
        EXPECT_TRUE(waitUntil([this] { return ui.openDialog() != nullptr; }));
        QTest::mouseClick(buttonWithText(ui.openDialog(), QStringLiteral("Продолжить")), Qt::LeftButton);
        PasswordReconfirmDialog *password = nullptr;
        // The predicate both waits and stores: the cast stays null while the confirmation is still
        // the open dialog. EXPECT is used because ASSERT needs a function returning void, hence
        // the explicit null check after it.
        EXPECT_TRUE(waitUntil(
            [&] { return (password = qobject_cast<PasswordReconfirmDialog *>(ui.openDialog())) != nullptr; }));
        if (!password)
            return nullptr;
        typeText(password->passwordField()->lineEdit(), kLoopbackPassword);
        QTest::mouseClick(buttonWithText(password, QStringLiteral("Удалить")), Qt::LeftButton);
        // Meant as a sign of success. The dialog may close as soon as the server answers, so
        // callers compare the pointer with null and do not use it further.
        return password;
    }

    EventBus spaceBus;
    ServerEventRouter router;
    std::shared_ptr<SpaceRepositoryImpl> spaceRepository;
    std::unique_ptr<SpacesProvider> spaces;
    std::unique_ptr<SpaceMembersProvider> members;
    ConnectionStatusProvider connectionStatus { Clock::instance(), spaceBus, [] {} };
    NavigatorWindow ui { QSize(1000, 700) };
    DeleteAccountFlowDependencies flow;
    QWidget *main = nullptr;
    // Ids of the spaces whose settings page was asked for, in order.
    QStringList opened;
};

} // namespace

TEST_F(AccountPagesLoopbackTest, SignInNamesThisLinuxDevice)
{
    // SetUp has already signed in, so the request to examine is on the server's record before the
    // test body starts.
    const QJsonObject login = lastPayload(QStringLiteral("auth.login"));
    EXPECT_TRUE(login.value("device_name").toString().startsWith(QStringLiteral("linux ")))
        << login.value("device_name").toString().toStdString();
    EXPECT_EQ(login.value("device_name").toString(), QStringLiteral("linux ") + QSysInfo::prettyProductName());
    EXPECT_EQ(login.value("user_agent").toString(), QStringLiteral("Quorvelin/1.0 (linux)"));
}

TEST_F(AccountPagesLoopbackTest, AnotherDeviceIsSignedOutFromTheSecurityPage)
{
    // Two lists queued for two reads: the first, with both devices, is for opening the page; the
    // second, without s-2, is for the read after the sign-out. Its persistent() covers any further
    // read.
    server.script(QStringLiteral("auth.sessions.list"),
        loopbackDevices({ loopbackDevice("s-1", "desktop", true), loopbackDevice("s-2", "mobile", false) }));
    server.script(QStringLiteral("auth.sessions.revoke"), FakeServer::Reply::response({ { "success", true } }));
    server.script(
        QStringLiteral("auth.sessions.list"), loopbackDevices({ loopbackDevice("s-1", "desktop", true) }).persistent());

    ui.navigator->pushNamed(AccountRoutes::security);
    auto *page = ui.topAs<SecurityScreen>();
    ASSERT_NE(page, nullptr);
    // The server sent two devices and one of them is marked current, which leaves a single tile
    // among the others.
    ASSERT_TRUE(waitUntil([&] { return page->content()->otherTiles().size() == 1; }));
    EXPECT_FALSE(lastPayload(QStringLiteral("auth.sessions.list")).contains(QStringLiteral("session_id")));

    QTest::mouseClick(page->content()->otherTiles().first(), Qt::LeftButton);
    // The question comes in a bottom sheet, so it is looked up as the window's top modal and not
    // through openDialog().
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<BottomSheet *>(ModalHost::topModal(&ui.window)) != nullptr; }));
    QTest::mouseClick(
        buttonWithText(ModalHost::topModal(&ui.window), QStringLiteral("Завершить сессию")), Qt::LeftButton);
    // The emptied list alone could also be seen while the page is between views, so the wait asks
    // for the list view and its "no other sessions" label as well.
    ASSERT_TRUE(waitUntil([&] {
        return page->content()->view() == SecurityContent::View::list && page->content()->otherTiles().isEmpty()
            && page->content()->noOtherSessionsLabel();
    }));

    ASSERT_EQ(server.requests(QStringLiteral("auth.sessions.revoke")).size(), 1);
    // The whole body is compared: the request names the tapped device, s-2, and carries nothing
    // else.
    EXPECT_EQ(lastPayload(QStringLiteral("auth.sessions.revoke")), (QJsonObject { { "session_id", "s-2" } }));
    // One read for opening the page and one after the sign-out; the tile goes because the server
    // no longer lists it.
    EXPECT_EQ(server.requests(QStringLiteral("auth.sessions.list")).size(), 2);
    EXPECT_EQ(SnackBarHost::of(&ui.window)->current()->text(), QStringLiteral("Сессия завершена"));
}

TEST_F(AccountPagesLoopbackTest, DeletionBlockedByOwnedSpacesOpensTheOneTheUserHas)
{
    // The refusal comes as an ordinary response with success false, not as a request error. s-2 is
    // also in the user's space list and s-9 is not. One count is written as 12 and the other as
    // 3.0; both must be read as whole numbers.
    server.script(QStringLiteral("account.delete"),
        FakeServer::Reply::response({ { "success", false }, { "error_code", "OWNED_SPACES_BLOCK" },
            { "blocking_spaces",
                QJsonArray { QJsonObject { { "space_id", "s-2" }, { "name", "Инженерия" }, { "member_count", 12 } },
                    QJsonObject { { "space_id", "s-9" }, { "name", "Архив" }, { "member_count", 3.0 } } } } }));
    ASSERT_NE(deleteWithPassword(), nullptr);
    OwnedSpacesDialog *owned = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (owned = qobject_cast<OwnedSpacesDialog *>(ui.openDialog())) != nullptr; }));

    // Sent: the password exactly as typed and this client's user agent, nothing else.
    EXPECT_EQ(lastPayload(QStringLiteral("account.delete")),
        (QJsonObject { { "password", kLoopbackPassword }, { "user_agent", "Quorvelin/1.0 (linux)" } }));
    ASSERT_EQ(owned->rows().size(), 2);
    EXPECT_EQ(owned->rows()[0]->countLabel()->text(), QStringLiteral("Участников: 12"));
    EXPECT_EQ(owned->rows()[1]->countLabel()->text(), QStringLiteral("Участников: 3"));
    // Clickable depends on the client's own list, not on the refusal: s-2 was loaded in SetUp,
    // while s-9 has no space to open.
    EXPECT_TRUE(owned->rows()[0]->isClickable());
    EXPECT_FALSE(owned->rows()[1]->isClickable());

    QTest::mouseClick(owned->rows()[0], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ui.top() == QStringLiteral("/space-settings"); }));
    EXPECT_EQ(opened, QStringList { "s-2" });
    // A refused deletion leaves the session as it was, and the connection too.
    EXPECT_EQ(provider->state(), AuthState::authenticated);
    EXPECT_TRUE(client->isConnected());
}

TEST_F(AccountPagesLoopbackTest, AcceptedDeletionSignsOutAndLeavesNoStoredSession)
{
    server.script(QStringLiteral("account.delete"),
        FakeServer::Reply::response({ { "success", true }, { "restore_until", "2027-01-13T06:05:00Z" } }));
    ASSERT_NE(deleteWithPassword(), nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return ui.openDialog() && ui.openDialog()->title() == QStringLiteral("Аккаунт удалён"); }));
    // 06:05 UTC is expected as 09:05, so the text holds where local time is three hours ahead of
    // UTC.
    EXPECT_EQ(
        ui.openDialog()->message(), QStringLiteral("Восстановить аккаунт можно до 13.01.2027 09:05 на экране входа."));
    EXPECT_FALSE(runTask(store->getRefreshToken()).value_or(std::nullopt)) << "wiped before the user says OK";

    // OK is what signs the user out. Until then the provider still counts as authenticated, which
    // is why the stored token is examined before this click.
    QTest::mouseClick(buttonWithText(ui.openDialog(), QStringLiteral("OK")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return provider->state() == AuthState::unauthenticated; }));
    EXPECT_TRUE(spaces->spaces().isEmpty());
    EXPECT_FALSE(client->isConnected());
    // Signing out does not send the deletion a second time.
    EXPECT_EQ(server.requests(QStringLiteral("account.delete")).size(), 1);
}
