// The whole client as the user meets it: the root view over the real
// registration, the real secure store and a scripted server on loopback,
// driven through the widgets, on virtual time.
#include "app_journey.h"
#include "space_selector_probe.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/network/connection_manager.h"
#include "data/datasources/auth_token_store.h"
#include "fake_server.h"
#include "main/app_initializer.h"
#include "main/brontave_platform_app.h"
#include "main/service_registry.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/screens/auth/email_verification_screen.h"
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
#include "presentation/widgets/common/app_bar_title_with_subtitle.h"
#include "presentation/widgets/common/connection_status_banner.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/users/profile_menu.h"

#include <QJsonArray>
#include <QLabel>

#include <gtest/gtest.h>

using namespace journey;

namespace {

using Variant = ConnectionStatusBanner::Variant;

const QString kSignInEmail = QStringLiteral("marta@example.com");
// Typed key by key, Cyrillic included, and sent exactly as typed.
const QString kSignInPassword = QStringLiteral("синий кит 42");

QJsonObject sessionPayload(const QString &suffix, bool verified)
{
    return {
        { QStringLiteral("access_token"), QStringLiteral("acc-") + suffix },
        { QStringLiteral("refresh_token"), QStringLiteral("ref-") + suffix },
        { QStringLiteral("expires_in"), 900 },
        { QStringLiteral("session_id"), QStringLiteral("sess-") + suffix },
        { QStringLiteral("user_id"), QStringLiteral("u-7") },
        { QStringLiteral("username"), QStringLiteral("marta") },
        { QStringLiteral("email"), kSignInEmail },
        { QStringLiteral("email_verified"), verified },
    };
}

QJsonObject space(const char *id, const char *name)
{
    return { { QStringLiteral("space_id"), QString::fromUtf8(id) }, { QStringLiteral("name"), QString::fromUtf8(name) },
        { QStringLiteral("created_at"), QStringLiteral("2026-11-02T09:30:00Z") } };
}

FakeServer::Reply spaceList(const QList<QJsonObject> &spaces)
{
    QJsonArray list;
    for (const QJsonObject &entry : spaces)
        list.append(entry);
    return FakeServer::Reply::response({ { QStringLiteral("spaces"), list } });
}

class SignedInJourneyTest : public JourneyTest
{
protected:
    // What the server answers a signed-in session every time, `spaces` as its list.
    void scriptSignedInServer(const QList<QJsonObject> &spaces)
    {
        QJsonArray list;
        for (const QJsonObject &entry : spaces)
            list.append(entry);
        journey::scriptSignedInServer(server, QStringLiteral("u-7"), QStringLiteral("marta"), list);
        server.script(QStringLiteral("auth.logout"),
            FakeServer::Reply::response({ { QStringLiteral("success"), true } }).persistent());
    }

    void SetUp() override
    {
        ServiceLocator::instance().reset();
        server.setHeartbeatReply(true);
        // Each session gets its own list: what the main screen shows after the
        // second sign-in must come from that session, not from the first.
        server.script(QStringLiteral("space.list"), spaceList({ space("s-1", "Дизайн"), space("s-2", "Продажи") }));
        scriptSignedInServer({ space("s-3", "Поддержка"), space("s-2", "Продажи") });

        startApp(server.url());
    }

    QStringList stack() const
    {
        QStringList names;
        for (QWidget *page : app->navigator()->pages())
            names << QString::fromLatin1(page->metaObject()->className());
        return names;
    }

    static QStringList listedSpaces(const MainScreen *screen)
    {
        return space_selector_probe::listedSpaces(screen->spaceSelector());
    }

    QJsonObject lastPayload(const QString &type) const
    {
        const QList<FakeServer::Frame> frames = server.requests(type);
        return frames.isEmpty() ? QJsonObject() : frames.last().payload();
    }

    ConnectionManager *supervisor() const { return ServiceLocator::instance().get<ConnectionManager>(); }

    // A reconnect attempt is on the wire, or its success has not reached the
    // status holder yet: the link comes up on the socket's own thread and the
    // news of it crosses over as a queued call, which takes no virtual time.
    std::function<bool()> linkOpening() const
    {
        return [this] {
            const ConnectionPhase phase = supervisor()->phase();
            if (phase == ConnectionPhase::connecting)
                return true;
            const auto *status = ServiceLocator::instance().get<ConnectionStatusProvider>();
            return phase == ConnectionPhase::connected && status
                && status->info().state() != ConnectionState::connected;
        };
    }

    FakeServer server;
};

TEST_F(SignedInJourneyTest, RegisterSignOutSignInRideOutALostLinkAndSignOut)
{
    VirtualClock &clock = time.clock;

    // 1. A first start: no saved session, the welcome page.
    ASSERT_TRUE(settleUntil(clock, [&] { return welcome() != nullptr; }));
    EXPECT_EQ(stack(), QStringList { "WelcomeScreen" });
    EXPECT_EQ(server.connectionCount(), 0) << "nothing to connect without a session";
    saveScreenshot(app.get(), QStringLiteral("journey_welcome"));

    // Registration: the form, then the server's answer.
    server.script(QStringLiteral("auth.register"), FakeServer::Reply::response(sessionPayload("reg", false)));
    RegisterScreen *form = fillRegistrationForm(QStringLiteral("marta"), kSignInEmail, kSignInPassword);
    ASSERT_NE(form, nullptr);
    auto *flow = qobject_cast<RegistrationFlowScreen *>(top());
    saveScreenshot(app.get(), QStringLiteral("journey_registration_form"));
    QTest::mouseClick(form->createButton(), Qt::LeftButton);

    EmailVerificationScreen *verification = nullptr;
    ASSERT_TRUE(settleUntil(clock, [&] {
        verification = qobject_cast<EmailVerificationScreen *>(flow->stepPage());
        return verification && verification->isVisible() && !verification->isShowingProgressOnly();
    }));
    const QJsonObject registration = lastPayload(QStringLiteral("auth.register"));
    EXPECT_EQ(registration.value(QStringLiteral("username")).toString(), QStringLiteral("marta"));
    EXPECT_EQ(registration.value(QStringLiteral("email")).toString(), kSignInEmail);
    EXPECT_EQ(registration.value(QStringLiteral("password")).toString(), kSignInPassword);
    // The signed-in link carries the token the registration handed out.
    ASSERT_GE(server.connectionCount(), 1);
    EXPECT_EQ(
        server.connection(server.lastConnection()).queryValue(QStringLiteral("token")), QStringLiteral("acc-reg"));
    EXPECT_TRUE(verification->sentToLabel()->text().contains(kSignInEmail))
        << verification->sentToLabel()->text().toStdString();
    saveScreenshot(app.get(), QStringLiteral("journey_verification"));

    // The code, digit by digit: a click in the first box, then the focus
    // moves on by itself and the fourth digit sends the code.
    server.script(
        QStringLiteral("auth.verify_email"), FakeServer::Reply::response({ { QStringLiteral("success"), true } }));
    const QString code = QStringLiteral("2580");
    ASSERT_NO_FATAL_FAILURE(typeCode(verification->pinInput(), code));
    const QStringList firstSpaces { QStringLiteral("Дизайн"), QStringLiteral("Продажи") };
    ASSERT_TRUE(settleUntil(clock, [&] { return mainScreenLists(firstSpaces); }))
        << "stack: " << stack().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(lastPayload(QStringLiteral("auth.verify_email")).value(QStringLiteral("pin_code")).toString(), code);
    EXPECT_EQ(stack(), QStringList { "AppInitializer" });
    MainScreen *main = mainScreen();
    EXPECT_EQ(space_selector_probe::markedSpace(main->spaceSelector()), QStringLiteral("Дизайн"));
    EXPECT_EQ(main->spaceSelector()->shownName(), QStringLiteral("Дизайн"));
    EXPECT_EQ(main->connectionBanner()->variant(), Variant::hidden);
    EXPECT_EQ(main->connectionBanner()->height(), 0);
    EXPECT_EQ(server.requests(QStringLiteral("space.list")).size(), 1);
    saveScreenshot(app.get(), QStringLiteral("journey_main_spaces"));

    // Another space, picked in the switcher's menu.
    ASSERT_TRUE(space_selector_probe::pickSpace(main->spaceSelector(), QStringLiteral("Продажи")));
    clock.settle();
    EXPECT_EQ(main->spaceSelector()->shownName(), QStringLiteral("Продажи"));
    EXPECT_EQ(space_selector_probe::markedSpace(main->spaceSelector()), QStringLiteral("Продажи"));

    // 2. Signing out leads back to the welcome page and tells the server.
    ASSERT_NO_FATAL_FAILURE(signOutFrom(main));
    ASSERT_TRUE(settleUntil(clock, [&] { return welcome() != nullptr; }));
    EXPECT_EQ(stack(), QStringList { "WelcomeScreen" });
    ASSERT_EQ(server.requests(QStringLiteral("auth.logout")).size(), 1);
    EXPECT_EQ(lastPayload(QStringLiteral("auth.logout")).value(QStringLiteral("session_id")).toString(),
        QStringLiteral("sess-reg"));
    EXPECT_TRUE(settleUntil(clock, [&] { return server.openConnectionCount() == 0; }));

    // 3. Signing in with the same account.
    server.script(QStringLiteral("auth.login"), FakeServer::Reply::response(sessionPayload("login", true)));
    ASSERT_NO_FATAL_FAILURE(signInThroughTheForm(kSignInEmail, kSignInPassword));
    const QStringList secondSpaces { QStringLiteral("Поддержка"), QStringLiteral("Продажи") };
    ASSERT_TRUE(settleUntil(clock, [&] { return mainScreen() != nullptr; }))
        << "stack: " << stack().join(QStringLiteral(", ")).toStdString();
    // Nothing of the first session shows: the list is this session's from
    // the start, and the space picked then was forgotten at sign-out.
    EXPECT_EQ(listedSpaces(mainScreen()), secondSpaces);
    EXPECT_EQ(stack(), QStringList { "AppInitializer" });
    const QJsonObject signIn = lastPayload(QStringLiteral("auth.login"));
    EXPECT_EQ(signIn.value(QStringLiteral("email")).toString(), kSignInEmail);
    EXPECT_EQ(signIn.value(QStringLiteral("password")).toString(), kSignInPassword);
    EXPECT_EQ(server.requests(QStringLiteral("space.list")).size(), 2) << "the new session loads its spaces";
    main = mainScreen();
    EXPECT_EQ(main->spaceSelector()->shownName(), QStringLiteral("Поддержка"));
    EXPECT_EQ(space_selector_probe::markedSpace(main->spaceSelector()), QStringLiteral("Поддержка"));
    const int linkBeforeDrop = server.lastConnection();
    EXPECT_EQ(server.connection(linkBeforeDrop).queryValue(QStringLiteral("token")), QStringLiteral("acc-login"));

    // 4. The link drops and the server turns new links away for a while.
    ConnectionStatusBanner *banner = main->connectionBanner();
    server.refuseConnections();
    server.drop();
    ASSERT_TRUE(settleUntil(clock, [&] { return supervisor()->phase() == ConnectionPhase::reconnecting; }));
    const qint64 lost = clock.elapsedMs();

    // Nothing shows for the first 1.5 s of reconnecting; the amber strip after.
    ASSERT_TRUE(advanceUntil(
        clock, [&] { return banner->variant() != Variant::hidden; }, 20000, linkOpening()));
    const qint64 amberAt = clock.elapsedMs();
    EXPECT_GE(amberAt - lost, ConnectionStatusProvider::reconnectingVisibleDelayMs);
    ASSERT_EQ(banner->variant(), Variant::progress);
    EXPECT_EQ(banner->text(), QStringLiteral("Подключение..."));
    advanceTo(clock, amberAt, ConnectionStatusBanner::kAnimationMs, linkOpening());
    ASSERT_EQ(banner->variant(), Variant::progress) << "still turned away";
    EXPECT_EQ(banner->height(), banner->stripHeight());
    EXPECT_EQ(banner->width(), main->width());
    EXPECT_TRUE(banner->spinner()->isVisible());
    EXPECT_EQ(banner->backgroundColor().rgb(), QColor::fromRgba(ConnectionStatusBanner::kProgressColor).rgb());
    // The user stays where they were; the strip lies over the main screen.
    EXPECT_EQ(mainScreen(), main);
    EXPECT_TRUE(mainScreenLists(secondSpaces));
    EXPECT_EQ(server.connectionCount(), linkBeforeDrop + 1) << "no link got through while refused";
    saveScreenshot(app.get(), QStringLiteral("journey_banner_amber"));

    // The break outlasts 3 s, and the server adds a space meanwhile.
    advanceTo(clock, lost, 3000, linkOpening());
    server.clearScripts();
    scriptSignedInServer({ space("s-3", "Поддержка"), space("s-2", "Продажи"), space("s-4", "Новое") });

    // The server takes links again: the next attempt gets through.
    server.acceptConnections();
    ASSERT_TRUE(advanceUntil(
        clock, [&] { return banner->variant() != Variant::progress; }, 60000, linkOpening()));
    const qint64 backAt = clock.elapsedMs();
    ASSERT_EQ(banner->variant(), Variant::reconnected);
    EXPECT_EQ(banner->text(), QStringLiteral("Подключено"));
    EXPECT_EQ(supervisor()->phase(), ConnectionPhase::connected);
    ASSERT_EQ(server.connectionCount(), linkBeforeDrop + 2);
    EXPECT_EQ(
        server.connection(server.lastConnection()).queryValue(QStringLiteral("token")), QStringLiteral("acc-login"));
    advanceTo(clock, backAt, ConnectionStatusBanner::kAnimationMs);
    EXPECT_EQ(banner->height(), banner->stripHeight());
    EXPECT_EQ(banner->iconName(), QStringLiteral("check"));
    EXPECT_EQ(banner->backgroundColor().rgb(), QColor::fromRgba(ConnectionStatusBanner::kReconnectedColor).rgb());
    saveScreenshot(app.get(), QStringLiteral("journey_banner_green"));

    // Green for one second, then the strip slides away.
    advanceTo(clock, backAt, ConnectionStatusProvider::justReconnectedMs - 1);
    EXPECT_EQ(banner->variant(), Variant::reconnected);
    advanceTo(clock, backAt, ConnectionStatusProvider::justReconnectedMs);
    EXPECT_EQ(banner->variant(), Variant::hidden);
    advanceTo(clock, backAt, ConnectionStatusProvider::justReconnectedMs + ConnectionStatusBanner::kAnimationMs);
    EXPECT_EQ(banner->height(), 0);
    EXPECT_EQ(mainScreen(), main);

    // After its random delay (under 5 s) the catch-up reloads the spaces, and
    // the one added during the break appears on the same main screen.
    const QStringList afterBreak = secondSpaces + QStringList { QStringLiteral("Новое") };
    ASSERT_TRUE(advanceUntil(
        clock, [&] { return mainScreenLists(afterBreak); }, 10000));
    EXPECT_EQ(server.requests(QStringLiteral("space.list")).size(), 3);
    EXPECT_EQ(mainScreen(), main);

    // 5. Signing out over the regained link.
    ASSERT_NO_FATAL_FAILURE(signOutFrom(main));
    ASSERT_TRUE(settleUntil(clock, [&] { return welcome() != nullptr; }));
    EXPECT_EQ(stack(), QStringList { "WelcomeScreen" });
    ASSERT_EQ(server.requests(QStringLiteral("auth.logout")).size(), 2);
    bool onRegainedLink = false;
    for (const FakeServer::Frame &frame : server.connection(server.lastConnection()).received)
        onRegainedLink = onRegainedLink || frame.type() == QLatin1String("auth.logout");
    EXPECT_TRUE(onRegainedLink);
    EXPECT_EQ(lastPayload(QStringLiteral("auth.logout")).value(QStringLiteral("session_id")).toString(),
        QStringLiteral("sess-login"));
    EXPECT_TRUE(settleUntil(clock, [&] { return server.openConnectionCount() == 0; }));
    saveScreenshot(app.get(), QStringLiteral("journey_welcome_again"));
}

} // namespace
