#pragma once

// The fixture of the whole-client journeys: the root window over the real
// registration and the real secure store, on virtual time, with the pages a
// journey looks for and the steps several journeys take.

#include "journey_support.h"
#include "space_selector_probe.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/storage/storage_repository.h"
#include "data/datasources/auth_token_store.h"
#include "data/repositories/search_history_repository_impl.h"
#include "fake_server.h"
#include "main/app_context.h"
#include "main/app_initializer.h"
#include "main/brontave_platform_app.h"
#include "main/service_registry.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/register_screen.h"
#include "presentation/screens/auth/registration_flow_screen.h"
#include "presentation/screens/auth/welcome_screen.h"
#include "presentation/screens/main/main_screen.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_form_field.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/auth/pin_code_input.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/users/profile_menu.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QMenu>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

namespace journey {

// What the server answers a signed-in session every time: no invitations
// waiting, the profile of `userId`, `spaces` as the list, no activity, and
// the push endpoint dropped at sign-out.
inline void scriptSignedInServer(
    FakeServer &server, const QString &userId, const QString &username, const QJsonArray &spaces)
{
    server.script(QStringLiteral("space.pending_invitations"),
        FakeServer::Reply::response({ { QStringLiteral("invitations"), QJsonArray() } }).persistent());
    server.script(QStringLiteral("user.me"),
        FakeServer::Reply::response({ { QStringLiteral("user_id"), userId }, { QStringLiteral("username"), username } })
            .persistent());
    server.script(QStringLiteral("space.list"),
        FakeServer::Reply::response({ { QStringLiteral("spaces"), spaces } }).persistent());
    server.script(QStringLiteral("space.activity_summary"),
        FakeServer::Reply::response({ { QStringLiteral("spaces"), QJsonArray() } }).persistent());
    server.script(QStringLiteral("notify.push.endpoint.deactivate"),
        FakeServer::Reply::response({ { QStringLiteral("success"), true } }).persistent());
}

class JourneyTest : public ::testing::Test
{
protected:
    // Start-up as the program runs it: the registry against `serverUrl`, then the root view.
    void startApp(const QString &serverUrl, QSize size = QSize(1000, 720))
    {
        // No desktop host answers here, so the notification permission reads
        // undetermined, which the Linux host never reports: keep the one-time
        // prompt from covering the window.
        QSettings().setValue(PushPermissionPromptSheet::kShownKey, true);
        setupDependencies(ApiConfig::production(serverUrl));
        // The secure store outlives each test and each run under one keyring
        // session, and the search history merges an entry it already holds:
        // every journey starts without one.
        EXPECT_TRUE(runTask(ServiceLocator::instance().get<StorageRepository>()->remove(
            SearchHistoryRepositoryImpl::kStorageKey)))
            << "search history left from an earlier run";
        app = std::make_unique<BrontavePlatformApp>(AppContexts::of(ServiceLocator::instance()));
        app->resize(size);
        app->show();
        QApplication::setActiveWindow(app.get());
    }

    // The window goes, and so does what a sign-in left in the secure store of this run.
    void TearDown() override
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (auto *store = ServiceLocator::instance().get<AuthTokenStore>())
            runTask(store->clearAll());
        ServiceLocator::instance().reset();
        time.clock.settle();
    }

    QWidget *top() const { return app->navigator()->currentPage(); }

    // The welcome page with its buttons, not its spinner.
    WelcomeScreen *welcome() const
    {
        auto *page = qobject_cast<WelcomeScreen *>(top());
        return page && page->isVisible() && !page->isShowingSpinner() ? page : nullptr;
    }

    // The main screen inside the gate, showing its content rather than progress.
    MainScreen *mainScreen() const
    {
        auto *gate = qobject_cast<AppInitializer *>(top());
        if (!gate || !gate->isShowingMainScreen())
            return nullptr;
        auto *screen = qobject_cast<MainScreen *>(gate->mainScreen());
        return screen && screen->isVisible() && !screen->isShowingProgress() ? screen : nullptr;
    }

    bool mainScreenLists(const QStringList &spaces) const
    {
        const MainScreen *screen = mainScreen();
        return screen && space_selector_probe::listedSpaces(screen->spaceSelector()) == spaces;
    }

    // Lets the loopback I/O run between steps of virtual time, until
    // `condition` holds or `maxMs` of virtual time have passed. What does not
    // run on the virtual clock (sockets, child programs, decoding threads)
    // still gets five seconds of wall time before the answer is no, however
    // fast the virtual budget went on a loaded machine.
    bool driveUntil(const std::function<bool()> &condition, qint64 maxMs = 5000)
    {
        return driveClock(condition, maxMs, 5000);
    }

    // Runs the loop and the virtual clock for `ms`, whatever happens.
    void driveFor(qint64 ms)
    {
        driveClock([] { return false; }, ms, 0);
    }

    bool driveClock(const std::function<bool()> &condition, qint64 maxMs, qint64 wallMs)
    {
        const qint64 end = time.clock.elapsedMs() + maxMs;
        const QDeadlineTimer wall(wallMs);
        for (;;) {
            if (waitUntil(
                    [&] {
                        time.clock.settle();
                        return condition();
                    },
                    10))
                return true;
            if (time.clock.elapsedMs() < end)
                time.clock.advance(100);
            else if (wall.hasExpired())
                return false;
        }
    }

    static void type(AuthFormField *field, const QString &text) { typeText(field->lineEdit(), text); }

    // "Войти" on the welcome page, then the e-mail and password typed in key
    // by key and sent.
    void signInThroughTheForm(const QString &email, const QString &password)
    {
        ASSERT_TRUE(click(app.get(), QStringLiteral("Войти")));
        auto *login = qobject_cast<LoginScreen *>(top());
        ASSERT_NE(login, nullptr);
        type(login->emailField(), email);
        type(login->passwordField(), password);
        QTest::mouseClick(login->signInButton(), Qt::LeftButton);
    }

    // "Создать аккаунт" on the welcome page, then the form typed in key by
    // key, the password twice; null (the test failing) without the form.
    // Sending it is the caller's.
    RegisterScreen *fillRegistrationForm(const QString &nickname, const QString &email, const QString &password)
    {
        if (!click(app.get(), QStringLiteral("Создать аккаунт")))
            return nullptr;
        auto *flow = qobject_cast<RegistrationFlowScreen *>(top());
        EXPECT_NE(flow, nullptr);
        auto *form = flow ? qobject_cast<RegisterScreen *>(flow->stepPage()) : nullptr;
        EXPECT_NE(form, nullptr);
        if (!form)
            return nullptr;
        type(form->nicknameField(), nickname);
        type(form->emailField(), email);
        type(form->passwordField(), password);
        type(form->confirmationField(), password);
        return form;
    }

    // The code digit by digit: a click in the first box, then the focus
    // moves on by itself.
    static void typeCode(PinCodeInput *pin, const QString &code)
    {
        QTest::mouseClick(pin->box(0), Qt::LeftButton);
        for (int i = 0; i < code.size(); ++i) {
            ASSERT_EQ(QApplication::focusWidget(), pin->box(i)) << "digit " << i;
            QTest::keyClicks(QApplication::focusWidget(), code.mid(i, 1));
        }
    }

    // The entry `text` of the profile menu at the foot of the side panel,
    // with the menu open; null without the menu or the entry.
    static QAction *profileMenuEntry(MainScreen *screen, const QString &text)
    {
        auto *menu = screen ? qobject_cast<ProfileMenu *>(screen->conversationsPanel()->profileMenu()) : nullptr;
        if (!menu)
            return nullptr;
        menu->openMenu();
        for (QAction *action : menu->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // "Выход" in the profile menu at the foot of the side panel, confirmed.
    void signOutFrom(MainScreen *screen)
    {
        ASSERT_NE(screen, nullptr);
        QAction *signOut = profileMenuEntry(screen, QStringLiteral("Выход"));
        ASSERT_NE(signOut, nullptr);
        signOut->trigger();
        ModalPopup *dialog = nullptr;
        ASSERT_TRUE(settleUntil(time.clock, [&] { return (dialog = ModalHost::topModal(app.get())) != nullptr; }));
        EXPECT_NE(visibleButton(dialog, QStringLiteral("Отмена")), nullptr);
        ASSERT_TRUE(click(dialog, QStringLiteral("Выйти")));
    }

    ScopedVirtualClock time;
    std::unique_ptr<BrontavePlatformApp> app;
};

} // namespace journey
