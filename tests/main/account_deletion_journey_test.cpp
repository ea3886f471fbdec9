// Deleting the account as the user meets it: the root view over the real
// registration, the real secure store and a scripted server on loopback,
// then a restart of the client, on virtual time.
#include "app_journey.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "data/datasources/auth_token_store.h"
#include "fake_server.h"
#include "main/app_initializer.h"
#include "main/brontave_platform_app.h"
#include "main/service_registry.h"
#include "presentation/screens/account/edit_profile_screen.h"
#include "presentation/screens/account/password_reconfirm_dialog.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/welcome_screen.h"
#include "presentation/screens/main/main_screen.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_form_field.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/users/profile_menu.h"

#include <QAction>
#include <QJsonArray>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace journey;

namespace {

const QString kDeletionEmail = QStringLiteral("irina@example.com");
const QString kDeletionPassword = QStringLiteral("зелёный кит 7");

class AccountDeletionJourneyTest : public JourneyTest
{
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        server.setHeartbeatReply(true);
        server.script(QStringLiteral("auth.login"),
            FakeServer::Reply::response({ { "access_token", "acc-del" }, { "refresh_token", "ref-del" },
                { "expires_in", 900 }, { "session_id", "sess-del" }, { "user_id", "u-9" }, { "username", "irina" },
                { "email", kDeletionEmail }, { "email_verified", true } }));
        scriptSignedInServer(server, QStringLiteral("u-9"), QStringLiteral("irina"),
            QJsonArray { QJsonObject {
                { "space_id", "s-1" }, { "name", "Дизайн" }, { "created_at", "2026-11-02T09:30:00Z" } } });
        launch();
    }

    void TearDown() override
    {
        quit();
        // Whatever a failed run left in the secure store of this run goes.
        setupDependencies(ApiConfig::production(server.url()));
        runTask(ServiceLocator::instance().get<AuthTokenStore>()->clearAll());
        ServiceLocator::instance().reset();
        time.clock.settle();
    }

    // Start-up as the program runs it: the registry, then the root view.
    void launch() { startApp(server.url()); }

    // The window closes and the process ends: nothing gets another turn of the loop.
    void quit()
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ServiceLocator::instance().tearDown();
    }

    // "Удалить аккаунт" on the profile page, opened from the profile menu.
    bool openDeletion()
    {
        MainScreen *screen = mainScreen();
        auto *menu = screen ? qobject_cast<ProfileMenu *>(screen->conversationsPanel()->profileMenu()) : nullptr;
        if (!menu)
            return false;
        auto choose = menu->select(QStringLiteral("profile"));
        Q_UNUSED(choose)
        auto *page = qobject_cast<EditProfileScreen *>(top());
        if (!page)
            return false;
        QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
        return true;
    }

    AppDialog *dialogTitled(const QString &title) const
    {
        auto *dialog = qobject_cast<AppDialog *>(ModalHost::topModal(app.get()));
        return dialog && dialog->title() == title ? dialog : nullptr;
    }

    FakeServer server;
};

} // namespace

TEST_F(AccountDeletionJourneyTest, AfterAnAcceptedDeletionARestartShowsTheWelcomePage)
{
    VirtualClock &clock = time.clock;
    ASSERT_TRUE(settleUntil(clock, [&] { return welcome() != nullptr; }));

    // Signed in, on the main screen.
    ASSERT_NO_FATAL_FAILURE(signInThroughTheForm(kDeletionEmail, kDeletionPassword));
    ASSERT_TRUE(settleUntil(clock, [&] { return mainScreen() != nullptr; }));

    // The account menu's deletion, to the server's yes.
    server.script(QStringLiteral("account.delete"),
        FakeServer::Reply::response({ { "success", true }, { "restore_until", "2027-01-13T06:05:00Z" } }));
    ASSERT_TRUE(openDeletion());
    ASSERT_TRUE(settleUntil(clock, [&] { return dialogTitled(QStringLiteral("Удалить аккаунт?")) != nullptr; }));
    ASSERT_TRUE(click(ModalHost::topModal(app.get()), QStringLiteral("Продолжить")));
    PasswordReconfirmDialog *password = nullptr;
    ASSERT_TRUE(settleUntil(clock, [&] {
        return (password = qobject_cast<PasswordReconfirmDialog *>(ModalHost::topModal(app.get()))) != nullptr;
    }));
    typeText(password->passwordField()->lineEdit(), kDeletionPassword);
    ASSERT_TRUE(click(password, QStringLiteral("Удалить")));
    ASSERT_TRUE(settleUntil(clock, [&] { return dialogTitled(QStringLiteral("Аккаунт удалён")) != nullptr; }));
    saveScreenshot(app.get(), QStringLiteral("journey_account_deleted"));
    const QJsonObject sent = server.requests(QStringLiteral("account.delete")).last().payload();
    EXPECT_EQ(sent, (QJsonObject { { "password", kDeletionPassword }, { "user_agent", "Quorvelin/1.0 (linux)" } }));

    // The user closes the window instead of pressing OK; the next start finds
    // no session to resume and shows the welcome page.
    const int linksBefore = server.connectionCount();
    quit();
    launch();
    ASSERT_TRUE(settleUntil(clock, [&] { return welcome() != nullptr; }));
    EXPECT_TRUE(server.requests(QStringLiteral("auth.refresh_token")).isEmpty());
    EXPECT_EQ(server.connectionCount(), linksBefore) << "nothing to connect without a session";
    const auto refreshToken = runTask(ServiceLocator::instance().get<AuthTokenStore>()->getRefreshToken());
    ASSERT_TRUE(refreshToken.has_value());
    EXPECT_FALSE(refreshToken->has_value());
}
