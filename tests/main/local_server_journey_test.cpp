// The whole client against the real quorvelin-local-server program, started
// as a child process: sign-up with the code the server prints, an invitation
// that waited for the new account, sign-out and sign-in again. The client runs
// on virtual time, the server on real time.
#include "app_journey.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/platform/channel_names.h"
#include "core/platform/method_channel.h"
#include "core/storage/storage_repository.h"
#include "data/datasources/auth_token_store.h"
#include "main/app_initializer.h"
#include "main/app_main.h"
#include "main/brontave_platform_app.h"
#include "main/service_registry.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/integration_polls_provider.h"
#include "presentation/providers/interactive_provider.h"
#include "presentation/providers/message_search_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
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
#include "presentation/widgets/common/connection_status_banner.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/messages/list/messages_list.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/search/global_search_modal.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/users/profile_menu.h"

#include "core/events/event_bus.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/realtime/message_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/soundboard_event_rows.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "data/services/desktop_deep_link_handler.h"
#include "data/services/local_notification_plugin.h"
#include "data/services/push_notification_handler.h"
#include "domain/events/message_server_events.h"
#include "domain/events/soundboard_events.h"
#include "domain/events/space_server_events.h"
#include "domain/use_cases/invitations/invite_join_use_cases.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"
#include "fake_http_server.h"
#include "fake_notification_server.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/providers/soundboard_management_provider.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/providers/space_invite_join_provider.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/screens/account/edit_profile_screen.h"
#include "presentation/screens/calls/soundboard_management/editor/sound_editor_fields.h"
#include "presentation/screens/calls/soundboard_management/editor/sound_editor_screen.h"
#include "presentation/screens/calls/soundboard_management/editor/soundboard_trim_editor.h"
#include "presentation/screens/calls/soundboard_management/soundboard_management_screen.h"
#include "presentation/screens/integrations/bot_screens.h"
#include "presentation/screens/integrations/integration_list_views.h"
#include "presentation/screens/integrations/integrations_screen.h"
#include "presentation/screens/integrations/outgoing_webhook_screens.h"
#include "presentation/screens/integrations/secret_reveal_screens.h"
#include "presentation/screens/integrations/webhook_screens.h"
#include "presentation/screens/spaces/edit_space_screen.h"
#include "presentation/screens/spaces/space_members_delegate.h"
#include "presentation/screens/spaces/space_members_screen.h"
#include "presentation/screens/spaces/space_members_table_model.h"
#include "presentation/screens/tags/tag_editor_screen.h"
#include "presentation/services/push_deep_link_handler.h"
#include "presentation/widgets/calls/soundboard_burst_overlay.h"
#include "presentation/widgets/calls/soundboard_panel.h"
#include "presentation/widgets/emoji/emoji_grid_view.h"
#include "presentation/widgets/emoji/emoji_input_panel_body.h"
#include "presentation/widgets/invites/invite_link_flow_host.h"
#include "presentation/widgets/invites/invite_link_flow_screen.h"
#include "presentation/widgets/invites/space_join_requests_tab.h"
#include "presentation/widgets/notifications/notification_bell_button.h"
#include "presentation/widgets/spaces/avatar_crop_area.h"
#include "presentation/widgets/spaces/space_selector_menu.h"
#include "presentation/widgets/spaces/space_settings_form_actions.h"
#include "presentation/widgets/tags/permission_toggle_list.h"
#include "presentation/widgets/tags/tag_management_panel.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/range_slider.h"
#include "presentation/widgets/users/avatar_crop_widget.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "task_probe.h"
#include "tone_wav.h"
#include "widget_input.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace journey;

// Demo accounts the local server starts with.
struct ServerDemoAccount
{
    QString email;
    QString password;
};
const ServerDemoAccount kAliceDemo { QStringLiteral("alice@example.com"), QStringLiteral("quorvelin-demo-1") };
const ServerDemoAccount kBorisDemo { QStringLiteral("boris@example.com"), QStringLiteral("quorvelin-demo-2") };
// The address has no account when the server starts. The tests that use it have to sign up first.
const QString kNewcomerEmail = QStringLiteral("marta@example.com");
// Cyrillic letters and spaces, so the password also has to pass unchanged through the form, the
// JSON frames and the server's check at the second sign-in.
const QString kNewcomerPassword = QStringLiteral("синий кит 42");
// The display name of the space with the id s-north, to which the console command in the first
// test invites the newcomer.
const QString kInvitedTo = QStringLiteral("Северная студия");

// Declared ahead because the fixture has a helper that takes one, while the class itself is
// defined further down, after the first tests.
class SecondClient;

// Owns the server process, the folder with its state file and the lines it has printed. The client
// is started on the address the server prints, so the server has to come up first and go down
// last. The state folder is declared before the process and is therefore removed after it.
class LocalServerJourneyTest : public JourneyTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(stateFolder.isValid());
        server.setProgram(QStringLiteral(QUORVELIN_LOCAL_SERVER));
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Collects whole lines as they arrive; a partly received line stays in the process buffer
        // until its end has come. This runs only while the event loop turns, so code that waits
        // for server output has to wait through waitUntil or drive and must not block.
        QObject::connect(&server, &QProcess::readyReadStandardOutput, &server, [this] {
            while (server.canReadLine())
                serverLines << QString::fromUtf8(server.readLine()).trimmed();
        });
        // Port 0 lets the server pick a free port, so runs do not collide on a fixed one. The
        // first line it prints is its address, which the client and the second clients then use.
        ASSERT_NO_FATAL_FAILURE(startServer(0));
        address = serverLines.first();
        ASSERT_TRUE(address.startsWith(QStringLiteral("ws://127.0.0.1:"))) << address.toStdString();

        // The locator is shared by the whole process. It is emptied so that the client registers
        // its services afresh instead of finding those of an earlier test.
        ServiceLocator::instance().reset();
        startApp(address);
    }

    void TearDown() override
    {
        // The client goes before the server, so it does not spend its last moments reconnecting to
        // an address that has gone. The deep-link handler that relaunchWith may have set is
        // replaced by an empty one, because it belongs to this fixture and the messenger outlives
        // it.
        JourneyTest::TearDown();
        PlatformMessenger::instance().setMethodHandler(channel_names::deepLinks, &hostSide, {});
        if (server.state() != QProcess::NotRunning) {
            // The server is asked to quit and gets ten seconds. It is killed only if it does not,
            // and the second wait lets QProcess see the end before its destructor runs.
            server.write("quit\n");
            if (!waitUntil([this] { return server.state() == QProcess::NotRunning; }, 10000))
                server.kill();
            waitUntil([this] { return server.state() == QProcess::NotRunning; }, 10000);
        }
    }

    // Starts the server program on `port` (0: any) with the test's state file.
    void startServer(int port)
    {
        // Dropping the old lines makes serverLines.first() the address of the new run. It also
        // forgets codes and answers printed earlier, so a test has to read those before a restart.
        // The state file keeps its path, which is how accounts and sessions carry over.
        serverLines.clear();
        server.setArguments({ QStringLiteral("--port"), QString::number(port), QStringLiteral("--state"),
            stateFolder.filePath(QStringLiteral("state.json")) });
        server.start();
        ASSERT_TRUE(waitUntil([this] { return !serverLines.isEmpty(); }, 30000)) << "the server printed nothing";
    }

    void stopServer()
    {
        // Unlike TearDown this does not fall back to killing the process. The restart test needs a
        // server that ended in order, and the port has to be free before startServer asks for it
        // again.
        server.write("quit\n");
        ASSERT_TRUE(waitUntil([this] { return server.state() == QProcess::NotRunning; }, 10000));
    }

    // Runs the event loop and the client's due timers until `condition`
    // holds. The server lives on real time: when nothing has come for half a
    // second the client's clock moves a little, for its own waits.
    bool drive(const std::function<bool()> &condition, int limitMs = 60000)
    {
        QDeadlineTimer deadline(limitMs);
        while (!deadline.hasExpired()) {
            // One round gives the server up to 500 ms of real time and then moves the client's
            // clock by 250 ms. Over the default limit of 60 s that makes about 120 quiet rounds,
            // or some 30 s of client time, which is enough for short timers such as a reconnect
            // delay but keeps long ones from firing early.
            if (settleUntil(time.clock, condition, 500))
                return true;
            time.clock.advance(250);
        }
        return false;
    }

    // Sends a console command and waits for the first line of its answer.
    QString console(const QString &command, const QString &answerStart)
    {
        // Only lines printed after the command are searched. Without this mark an earlier answer
        // with the same start would be returned, for example the "users" line from before a
        // sign-out.
        const qsizetype from = serverLines.size();
        server.write((command + QLatin1Char('\n')).toUtf8());
        QString answer;
        // The server answers over its output, so the event loop has to turn meanwhile. When no
        // matching line comes within ten seconds the result is an empty string, which callers
        // notice because their comparison or contains check fails.
        waitUntil(
            [&] {
                for (qsizetype i = from; i < serverLines.size() && answer.isEmpty(); ++i) {
                    if (serverLines.at(i).startsWith(answerStart))
                        answer = serverLines.at(i);
                }
                return !answer.isEmpty();
            },
            10000);
        return answer;
    }

    // The window started in SetUp goes and the program starts again through
    // its own entry, launched with `link` as the desktop host hands it over:
    // taken off the command line and answered to the library's first
    // "getInitialLink" on the deep-link channel.
    void relaunchWith(const QString &link)
    {
        // The window goes first, then the widgets that were queued with deleteLater, then the
        // services. Resetting the locator earlier could leave widgets alive whose services are
        // already gone.
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ServiceLocator::instance().reset();
        // The link is held in shared state because the handler outlives this call. The exchange
        // hands it out once and leaves an empty string, so a second "getInitialLink" gets an empty
        // value and the invitation is not opened twice.
        auto pending = std::make_shared<QString>(link);
        PlatformMessenger::instance().setMethodHandler(
            channel_names::deepLinks, &hostSide, [pending](const QString &method, const QVariant &, MethodReply reply) {
                if (method == QLatin1String("getInitialLink"))
                    reply.success(pending->isEmpty() ? QVariant() : QVariant(std::exchange(*pending, QString())));
                else
                    reply.notImplemented();
            });
        QWidget *root = nullptr;
        const QStringList arguments { QStringLiteral("quorvelin"), QStringLiteral("--server"), address };
        // The callback writes to a local variable by reference. That holds because the start-up
        // task is driven to its end before this method returns. The log folder lies in the test's
        // temporary folder, so it disappears with it.
        auto starting = startTask(appMain(
            arguments, [&root](QWidget *view) { root = view; }, stateFolder.filePath(QStringLiteral("logs"))));
        ASSERT_TRUE(drive([&] { return starting.done(); }));
        ASSERT_TRUE(starting.succeeded());
        // The fixture takes over the window that the program created. The cast gives null when the
        // program put up something other than the app's root widget, and the assertion below then
        // stops the test.
        app.reset(qobject_cast<BrontavePlatformApp *>(root));
        ASSERT_NE(app, nullptr);
        app->resize(1000, 720);
        app->show();
        QApplication::setActiveWindow(app.get());
    }

    // The one page of this kind that the user sees.
    template <typename T> T *shown() const
    {
        // Pages that are covered or closing can still be children of the window, so the type alone
        // is not enough and visibility decides. The result is null when no such page is visible,
        // which lets callers poll it inside drive.
        for (T *page : app->findChildren<T *>()) {
            if (page->isVisible())
                return page;
        }
        return nullptr;
    }

    // The e-mail code the server printed for `email`, once it has.
    QString codeFor(const QString &email)
    {
        // The address is escaped because its dots would otherwise match any character, and the
        // pattern is anchored so that it has to fill the whole line. Exactly four digits are
        // captured.
        const QRegularExpression line(QStringLiteral("^code for %1: (\\d{4})$").arg(QRegularExpression::escape(email)));
        QString code;
        drive([&] {
            // The loop does not stop at the first hit, so when several codes were printed for one
            // address the newest wins. After drive's time limit the result is empty.
            for (const QString &printed : serverLines) {
                const QRegularExpressionMatch match = line.match(printed);
                if (match.hasMatch())
                    code = match.captured(1);
            }
            return !code.isEmpty();
        });
        return code;
    }

    // Signs `account` in through the form once the welcome page shows.
    void signInFromTheWelcomePage(const ServerDemoAccount &account)
    {
        // Signing in is possible only once the start-up has settled on the welcome page. Callers
        // wrap this helper in ASSERT_NO_FATAL_FAILURE, because a failed assertion here ends just
        // the helper and not the test.
        ASSERT_TRUE(drive([&] { return welcome() != nullptr; }));
        ASSERT_NO_FATAL_FAILURE(signInThroughTheForm(account.email, account.password));
    }

    // Signs `account` in on `client`'s own link.
    void signInOnItsOwnLink(SecondClient &client, const ServerDemoAccount &account);

    QTemporaryDir stateFolder;
    // Answers the deep-link channel as the desktop host would.
    QObject hostSide;
    QProcess server;
    QStringList serverLines;
    QString address;
};

// Follows one account from an invitation that precedes it to a second sign-in. What the window
// shows is checked against what the server prints on its console, so a client that only looks
// signed in or signed out does not pass.
TEST_F(LocalServerJourneyTest, SignUpWithThePrintedCodeJoinTheInvitedSpaceSignOutAndBackIn)
{
    ASSERT_TRUE(drive([&] { return welcome() != nullptr; }));
    // Alice (a demo account) has invited an address that has no account yet.
    EXPECT_EQ(console(QStringLiteral("invite s-north ") + kNewcomerEmail, QStringLiteral("invited")),
        QStringLiteral("invited %1: pending").arg(kNewcomerEmail));

    RegisterScreen *form = fillRegistrationForm(QStringLiteral("marta"), kNewcomerEmail, kNewcomerPassword);
    ASSERT_NE(form, nullptr);
    // Taken before the click, since the flow page stays in place while its steps change. The
    // verification page is then read from it as the current step.
    auto *flow = qobject_cast<RegistrationFlowScreen *>(top());
    QTest::mouseClick(form->createButton(), Qt::LeftButton);

    EmailVerificationScreen *verification = nullptr;
    // The step page exists before it can be used. The code may be typed only when the page is
    // visible and no longer shows just its progress.
    ASSERT_TRUE(drive([&] {
        verification = qobject_cast<EmailVerificationScreen *>(flow->stepPage());
        return verification && verification->isVisible() && !verification->isShowingProgressOnly();
    })) << serverLines.join(QLatin1Char('\n')).toStdString();
    const QString code = codeFor(kNewcomerEmail);
    ASSERT_EQ(code.size(), 4) << serverLines.join(QLatin1Char('\n')).toStdString();
    saveScreenshot(app.get(), QStringLiteral("local_server_verification"));

    ASSERT_NO_FATAL_FAILURE(typeCode(verification->pinInput(), code));
    // Verified, the invitation is accepted and its space is the one listed.
    ASSERT_TRUE(drive([&] { return mainScreenLists({ kInvitedTo }); }))
        << "server said: " << serverLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(space_selector_probe::markedSpace(mainScreen()->spaceSelector()), kInvitedTo);
    EXPECT_TRUE(serverLines.contains(QStringLiteral("verified ") + kNewcomerEmail));
    EXPECT_TRUE(serverLines.contains(QStringLiteral("%1 accepted 1 invitation(s)").arg(kNewcomerEmail)));
    // The "users" command prints a line per account that starts with the address. One session and
    // no "unverified" mark mean that the server saw the code and keeps exactly this sign-in.
    const QString signedUp = console(QStringLiteral("users"), kNewcomerEmail);
    EXPECT_TRUE(signedUp.contains(QStringLiteral("sessions: 1"))) << signedUp.toStdString();
    EXPECT_FALSE(signedUp.contains(QStringLiteral("unverified"))) << signedUp.toStdString();
    saveScreenshot(app.get(), QStringLiteral("local_server_main"));

    // Signing out ends the session on the server too.
    ASSERT_NO_FATAL_FAILURE(signOutFrom(mainScreen()));
    ASSERT_TRUE(drive([&] { return welcome() != nullptr; }));
    // The welcome page can appear before the server has closed the session, so the question is
    // repeated until the count is 0. Each round sends a new command and reads only the lines that
    // follow it.
    ASSERT_TRUE(drive(
        [&] { return console(QStringLiteral("users"), kNewcomerEmail).contains(QStringLiteral("sessions: 0")); }));

    // Back in with the same password: the space is still there.
    ASSERT_NO_FATAL_FAILURE(signInThroughTheForm(kNewcomerEmail, kNewcomerPassword));
    ASSERT_TRUE(drive([&] { return mainScreenLists({ kInvitedTo }); }))
        << "server said: " << serverLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(console(QStringLiteral("users"), kNewcomerEmail).contains(QStringLiteral("sessions: 1")));
}

// Takes the link away in two ways, first by dropping connections and then by stopping the whole
// server. Both times the same main screen has to stay up, with just the banner showing that
// something was wrong.
TEST_F(LocalServerJourneyTest, LinksDroppedOrAServerRestartedAreRiddenOutWithoutSigningOut)
{
    using Variant = ConnectionStatusBanner::Variant;
    ASSERT_NO_FATAL_FAILURE(signInFromTheWelcomePage(kAliceDemo));
    const QStringList both { QStringLiteral("Северная студия"), QStringLiteral("Orbit Labs") };
    ASSERT_TRUE(drive([&] { return mainScreenLists(both); })) << serverLines.join(QLatin1Char('\n')).toStdString();
    MainScreen *main = mainScreen();

    // Every link is dropped and new ones are refused for a moment.
    EXPECT_TRUE(console(QStringLiteral("drop 5"), QStringLiteral("dropped")).startsWith(QStringLiteral("dropped")));
    // The banner has to be seen in progress before it is expected to be hidden. It is hidden at
    // the start too, so waiting for that alone would pass before the client had noticed the drop.
    ASSERT_TRUE(drive([&] { return main->connectionBanner()->variant() == Variant::progress; }));
    ASSERT_TRUE(drive([&] { return main->connectionBanner()->variant() == Variant::hidden; }));
    // The same pointer means that the main screen was not torn down and rebuilt, which a sign-out
    // and a new sign-in would have done.
    EXPECT_EQ(mainScreen(), main);
    EXPECT_TRUE(mainScreenLists(both));

    // The server goes away and comes back on the same address with its state file.
    const int port = QUrl(address).port();
    ASSERT_NO_FATAL_FAILURE(stopServer());
    ASSERT_TRUE(drive([&] { return main->connectionBanner()->variant() != Variant::hidden; }));
    // The client keeps retrying the address it was started with, so the server has to come back on
    // the very same port. The next line confirms that the printed address has not changed.
    ASSERT_NO_FATAL_FAILURE(startServer(port));
    ASSERT_EQ(serverLines.first(), address);
    ASSERT_TRUE(drive([&] { return main->connectionBanner()->variant() == Variant::hidden && mainScreen() == main; }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(mainScreenLists(both));
    // Still one session: the client came back with the one it had, and did not open another beside
    // it.
    EXPECT_TRUE(
        console(QStringLiteral("users"), QStringLiteral("alice@example.com")).contains(QStringLiteral("sessions: 1")));
}

// Walks through the demo content as a user would: the side panel, a conversation, its pinned
// thread and the sign-out. The final checks concern the stores, because what one account had open
// must not be left for the next.
TEST_F(LocalServerJourneyTest, ADemoUserOpensAConversationAndAThreadAndSignsOut)
{
    app->resize(1200, 760);
    ASSERT_NO_FATAL_FAILURE(signInFromTheWelcomePage(kAliceDemo));

    // The side panel lists the space's conversations, its pinned thread and the direct chat.
    ConversationsPanel *panel = nullptr;
    // Finds a row by the text it displays and gives -1 while the panel or the row is missing. It
    // captures the panel variable by reference, so it follows the pointer that the wait below
    // sets.
    const auto rowTitled = [&](const QString &text) {
        ConversationsPanelModel *model = panel ? panel->model() : nullptr;
        for (int row = 0; model && row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(Qt::DisplayRole).toString() == text)
                return row;
        }
        return -1;
    };
    ASSERT_TRUE(drive([&] {
        panel = mainScreen() ? mainScreen()->conversationsPanel() : nullptr;
        return rowTitled(QStringLiteral("дизайн")) >= 0 && rowTitled(QStringLiteral("Макеты главной")) >= 0;
    })) << serverLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(rowTitled(QStringLiteral("общий")), 0);
    EXPECT_GE(rowTitled(QStringLiteral("Планёрка")), 0);
    saveScreenshot(app.get(), QStringLiteral("local_server_main_screen"));

    // A conversation: selected and its messages loaded.
    auto *conversations = ServiceLocator::instance().get<ConversationsProvider>();
    auto *messages = ServiceLocator::instance().get<MessagesProvider>();
    const int design = rowTitled(QStringLiteral("дизайн"));
    // The point is relative to the row: 40 pixels in from the left and half way down, so the click
    // lands on the row whatever its height.
    panel->clickRow(design, QPointF(40, panel->rowRect(design).height() / 2.0));
    ASSERT_TRUE(drive([&] {
        // Selection and loading finish at different moments. The name, the three demo messages and
        // the end of loading are therefore awaited together before the title is compared.
        return conversations->selectedConversation() && conversations->selectedConversation()->name() == "дизайн"
            && messages->messages().size() == 3 && !messages->isLoading();
    }));
    EXPECT_EQ(mainScreen()->pane()->titleLabel()->text(), QStringLiteral("дизайн"));

    // The pinned thread opens beside the pane with its replies.
    const int pinned = rowTitled(QStringLiteral("Макеты главной"));
    panel->clickRow(pinned, QPointF(60, panel->rowRect(pinned).height() / 2.0));
    auto *threads = ServiceLocator::instance().get<ThreadProvider>();
    // The thread's message store exists only once a thread is open, so it is checked for null
    // before its messages are counted.
    ASSERT_TRUE(drive([&] {
        return mainScreen()->rightPanel() == MainScreen::RightPanel::thread && threads->threadMessagesProvider()
            && threads->threadMessagesProvider()->messages().size() == 3;
    })) << serverLines.join(QLatin1Char('\n')).toStdString();
    saveScreenshot(app.get(), QStringLiteral("local_server_thread_panel"));

    // Signing out from the profile menu leads back to the welcome page.
    ASSERT_NO_FATAL_FAILURE(signOutFrom(mainScreen()));
    ASSERT_TRUE(drive([&] { return welcome() != nullptr; }));
    // Both pointers are still those looked up before the sign-out. The stores are the same objects
    // as before, so they have to empty themselves rather than be replaced.
    EXPECT_FALSE(conversations->selectedConversation());
    EXPECT_TRUE(messages->messages().isEmpty());
}

// Searches the space from the keyboard and opens the hit. The message must end up marked in the
// list of its own conversation, which differs from the one that was open.
TEST_F(LocalServerJourneyTest, AliceFindsTheBudgetWithCtrlKAndOpensItAtItsPlace)
{
    app->resize(1200, 760);
    ASSERT_NO_FATAL_FAILURE(signInFromTheWelcomePage(kAliceDemo));
    auto *conversations = ServiceLocator::instance().get<ConversationsProvider>();
    // The overlay chooses its starting scope by whether a conversation is open, so the test waits
    // until one has been selected before it sends the shortcut.
    ASSERT_TRUE(drive([&] {
        return mainScreen() && !conversations->isLoading() && conversations->selectedConversation()
            && conversations->currentSpaceId() == QStringLiteral("s-north");
    })) << serverLines.join(QLatin1Char('\n')).toStdString();
    MainScreen *main = mainScreen();

    QKeyEvent ctrlK(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
    // The key event goes straight to the main screen. The shortcut therefore does not depend on
    // which widget has the focus or on the window being active.
    QCoreApplication::sendEvent(main, &ctrlK);
    ASSERT_TRUE(drive([&] { return main->globalSearchOverlay() != nullptr; }));
    auto *overlay = qobject_cast<GlobalSearchModal *>(main->globalSearchOverlay());
    ASSERT_NE(overlay, nullptr);
    // With a conversation open the overlay starts in it; Tab widens to the space.
    ASSERT_TRUE(drive([&] { return overlay->searchField()->hasFocus(); }));
    if (main->searchUi()->globalScope() == GlobalSearchScope::currentChat)
        QTest::keyClick(overlay->searchField(), Qt::Key_Tab);
    ASSERT_EQ(main->searchUi()->globalScope(), GlobalSearchScope::messages);
    typeText(overlay->searchField(), QStringLiteral("бюджет"));
    ASSERT_TRUE(drive([&] { return !main->messageSearch()->results().isEmpty(); }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    // Copied, because the overlay and its results may be gone by the time the opened list is
    // compared with the hit's message id.
    const SearchMessageResult hit = main->messageSearch()->results().first();
    EXPECT_EQ(main->messageSearch()->results().size(), 1);
    EXPECT_TRUE(hit.text.contains(QStringLiteral("бюджет")));
    saveScreenshot(app.get(), QStringLiteral("local_server_search_results"));

    // Enter opens the hit in "Планёрка" with the message marked in the list.
    QTest::keyClick(overlay->searchField(), Qt::Key_Return);
    const auto list = [&] { return main->pane() ? main->pane()->messagesList() : nullptr; };
    ASSERT_TRUE(drive([&] {
        return main->globalSearchOverlay() == nullptr && conversations->selectedConversation()
            && conversations->selectedConversation()->name() == QStringLiteral("Планёрка") && list()
            && list()->highlightedMessageId() == hit.messageId;
    })) << serverLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(main->pane()->titleLabel()->text(), QStringLiteral("Планёрка"));
    saveScreenshot(app.get(), QStringLiteral("local_server_search_opened"));
}

// Boris's own client in the same process: a WebSocket link of his own, the
// event router and the tags holder, as the program builds them.
class SecondClient
{
public:
    // The client has an event bus of its own, so what happens on Boris's link does not reach the
    // app's services, which use the process-wide bus. The event rows are added before the router
    // is attached to the client, so that no frame arrives while its type is still unknown to the
    // router.
    explicit SecondClient(const QString &url)
        : _config(ApiConfig::production(url))
        , _client(std::make_shared<WebSocketClientImpl>(_config, &_bus, nullptr))
    {
        addSpaceEventRows(_router);
        addMessageEventRows(_router);
        addSoundboardEventRows(_router);
        _router.attach(_client.get());
        _spaces = std::make_shared<SpaceRepositoryImpl>(_client.get(), _config, ApiLogger(LogLevel::error));
        auto users = std::make_shared<UserRepositoryImpl>(_client.get(), _config, ApiLogger(LogLevel::error));
        _publicProfile = std::make_shared<GetUserPublicProfileUseCase>(users);
        _askToJoin = std::make_shared<RequestSpaceInviteJoinUseCase>(_spaces);
        // The handlers capture this object and live as long as the subscriptions kept in the
        // members. Those are declared after the router, so they are dropped before it. The lists
        // they fill only grow, so a test that compares "new" entries has to filter them or note
        // the size first.
        _approvals = _router.on<server::SpaceJoinApproved>(
            [this](const server::SpaceJoinApproved &event) { approvedRequests << event.requestId; });
        _messages = _router.on<server::MessageNew>([this](const server::MessageNew &event) {
            if (event.message)
                messagesSeen << *event.message;
        });
        _sounds = _router.on<SoundboardPlayReceivedEvent>(
            [this](const SoundboardPlayReceivedEvent &event) { soundsHeard << event; });
        // Built last, over the same repositories and router, so that permission changes announced
        // by the server reach it. The tests read this account's rights from here rather than from
        // the app's provider.
        tags = std::make_unique<SpaceTagsProvider>(std::make_shared<GetSpacePermissionsCatalogUseCase>(_spaces),
            std::make_shared<GetSpaceTagAssignmentsUseCase>(_spaces), std::make_shared<GetSpaceTagsUseCase>(_spaces),
            std::make_shared<GetUserSpaceTagsUseCase>(users), std::make_shared<ManageSpaceTagUseCase>(_spaces),
            _router);
    }

    // Signs in on a link of its own, then opens the signed-in link.
    QCoro::Task<bool> signIn(QString email, QString password)
    {
        // Both ways in, login and registration, pass through signedInAs and differ in the message
        // type and its fields. An empty session object stands for any failure on the way.
        const QJsonObject payload { { QStringLiteral("email"), email }, { QStringLiteral("password"), password } };
        QCoro::Task<QJsonObject> signingIn = signedInAs(QStringLiteral("auth.login"), payload);
        const QJsonObject session = co_await std::move(signingIn);
        co_return !session.isEmpty();
    }

    // Registers a new account and opens its signed-in link; its id, or none.
    // The address stays unverified until `verifyEmail`.
    QCoro::Task<QString> registerAccount(QString username, QString email, QString password)
    {
        const QJsonObject payload { { QStringLiteral("username"), username }, { QStringLiteral("email"), email },
            { QStringLiteral("password"), password } };
        QCoro::Task<QJsonObject> registering = signedInAs(QStringLiteral("auth.register"), payload);
        const QJsonObject session = co_await std::move(registering);
        // A failed registration gives an empty session object, whose missing "user_id" reads as an
        // empty string. Callers test for that instead of handling an exception.
        co_return session.value(QStringLiteral("user_id")).toString();
    }

    QCoro::Task<bool> verifyEmail(QString userId, QString code)
    {
        const QJsonObject payload { { QStringLiteral("user_id"), userId }, { QStringLiteral("pin_code"), code } };
        // Sent on the signed-in link, so registerAccount has to have succeeded first. A reply
        // without a payload or without "success" reads as false, because missing JSON values
        // convert to their defaults.
        const QJsonObject reply
            = co_await _client->send(QStringLiteral("auth.verify_email"), payload, _config.requestTimeout);
        co_return reply.value(QStringLiteral("payload")).toObject().value(QStringLiteral("success")).toBool();
    }

    // Asks to join through an invite link, as the joiner's flow does.
    QCoro::Task<Result<SpaceInviteJoinResult>> askToJoin(QString token)
    {
        // The local copy of the shared pointer lives in the coroutine's frame. It keeps the use
        // case alive while the request is suspended, whatever happens to the member. The other
        // requests below hold their repository or use case in the same way.
        auto useCase = _askToJoin;
        QCoro::Task<Result<SpaceInviteJoinResult>> asking = useCase->execute(std::move(token));
        Result<SpaceInviteJoinResult> result = co_await std::move(asking);
        co_return result;
    }

    // The ids of the spaces the account is a member of, as "space.list" answers.
    QCoro::Task<QStringList> spaceIds()
    {
        auto spaces = _spaces;
        const QList<Space> listed = co_await spaces->loadSpaces();
        QStringList ids;
        for (const Space &space : listed)
            ids << space.spaceId();
        co_return ids;
    }

    // Reads the permissions as last loaded. Before loadCurrentUserPermissions has finished a false
    // answer says nothing about the account, so tests wait for permissionsLoaded first.
    bool holds(const QString &code) const { return tags->effectivePermissions().contains(code); }

    // Another member's profile as "user.get" answers it.
    QCoro::Task<Result<User>> publicProfile(QString spaceId, QString userId)
    {
        auto useCase = _publicProfile;
        QCoro::Task<Result<User>> request = useCase->execute(std::move(spaceId), std::move(userId));
        Result<User> result = co_await std::move(request);
        co_return result;
    }

    // Any request on the signed-in link; the reply's payload.
    QCoro::Task<QJsonObject> request(QString type, QJsonObject payload)
    {
        // Gives the payload as it came, without judging it. A reply that lacks one yields an empty
        // object, so the caller has to check for the field it needs.
        const QJsonObject reply = co_await _client->send(type, payload, _config.requestTimeout);
        co_return reply.value(QStringLiteral("payload")).toObject();
    }

    // A link to `spaceId` made as an administrator does; its address, or none.
    QCoro::Task<GenerateSpaceInviteLinkResult> makeLink(QString spaceId, QString label, bool requireApproval)
    {
        auto spaces = _spaces;
        // Only the approval flag and the label are set; the remaining limits of the link keep the
        // defaults of InviteLinkSpec.
        InviteLinkSpec spec;
        spec.requireApproval = requireApproval;
        spec.label = std::move(label);
        const GenerateSpaceInviteLinkResult made = co_await spaces->generateInviteLink(std::move(spaceId), spec);
        co_return made;
    }

    // The requests waiting in `spaceId`, first page.
    QCoro::Task<QList<SpaceJoinRequest>> pendingRequests(QString spaceId)
    {
        auto spaces = _spaces;
        // An empty cursor asks for the first page and 50 is its size. Tests here have one request
        // waiting, so no further page is fetched.
        const SpaceJoinRequestsPage page
            = co_await spaces->listJoinRequests(std::move(spaceId), QString(), 50, QStringLiteral("pending"));
        co_return page.requests;
    }

    QCoro::Task<bool> approve(QString spaceId, QString requestId)
    {
        auto spaces = _spaces;
        const SpaceJoinRequest decided = co_await spaces->approveJoinRequest(std::move(spaceId), std::move(requestId));
        // Judged by the status in the server's answer, so a request that was decided in some other
        // way counts as false.
        co_return decided.status == QLatin1String("approved");
    }

    QCoro::Task<bool> revoke(QString spaceId, QString linkId)
    {
        auto spaces = _spaces;
        const SpaceInviteLink revoked = co_await spaces->revokeInviteLink(std::move(spaceId), std::move(linkId));
        // The answer describes the revoked link. A missing link id means that no link came back,
        // and is taken as failure.
        co_return !revoked.fields().linkId.isEmpty();
    }

    // Requests of this account that an administrator approved, as announced.
    QStringList approvedRequests;
    // New messages announced to this account.
    QList<Message> messagesSeen;
    // Sounds played in the rooms this account is in.
    QList<SoundboardPlayReceivedEvent> soundsHeard;

private:
    // Sends `type` on a sign-in link, then opens the signed-in link with the
    // session's token; the session's payload, or none.
    QCoro::Task<QJsonObject> signedInAs(QString type, QJsonObject payload)
    {
        // Signing in takes two links one after the other. The first carries the credentials and is
        // closed as soon as the reply is in, whether or not it holds a token. The second is opened
        // with that token and carries everything that follows.
        co_await _client->connectForAuth(_config.wsUrl);
        payload.insert(QStringLiteral("device_name"), QStringLiteral("second-box"));
        payload.insert(QStringLiteral("device_type"), QStringLiteral("desktop"));
        payload.insert(QStringLiteral("user_agent"), QStringLiteral("tests/1.0"));
        const QJsonObject reply = co_await _client->send(type, payload, _config.requestTimeout);
        const QJsonObject session = reply.value(QStringLiteral("payload")).toObject();
        const QString token = session.value(QStringLiteral("access_token")).toString();
        co_await _client->disconnectAuth();
        // A refused sign-in leaves no token, and opening the second link without one would be
        // pointless. The empty object tells the callers that it failed.
        if (token.isEmpty())
            co_return QJsonObject();
        co_await _client->connect(_config.wsUrl, token);
        // Having a token is not yet enough. The session is returned only when the second link is
        // really up, so a caller may send on it at once.
        if (!_client->isConnected())
            co_return QJsonObject();
        co_return session;
    }

    // The order of these members matters. The configuration and the bus come before the client
    // because the client is built from both in the initialiser list, and the client comes before
    // the router that is attached to it.
    ApiConfig _config;
    EventBus _bus;
    std::shared_ptr<WebSocketClientImpl> _client;
    ServerEventRouter _router;
    std::shared_ptr<SpaceRepositoryImpl> _spaces;
    std::shared_ptr<GetUserPublicProfileUseCase> _publicProfile;
    std::shared_ptr<RequestSpaceInviteJoinUseCase> _askToJoin;
    EventSubscription _approvals;
    EventSubscription _messages;
    EventSubscription _sounds;

public:
    // Last, so that it goes before the router it listens to.
    std::unique_ptr<SpaceTagsProvider> tags;
};

void LocalServerJourneyTest::signInOnItsOwnLink(SecondClient &client, const ServerDemoAccount &account)
{
    // The task runs while drive turns the loop. Its value is empty when the task failed with an
    // exception, and value_or(false) treats that like a refused sign-in, so the server's printed
    // lines are shown in both cases.
    auto signedIn = startTask(client.signIn(account.email, account.password));
    ASSERT_TRUE(drive([&] { return signedIn.done(); }));
    ASSERT_TRUE(signedIn.value().value_or(false)) << serverLines.join(QLatin1Char('\n')).toStdString();
}

// Alice changes her names, time zone and avatar in the profile editor; Boris,
// on a link of his own, reads them through "user.get" and loads the avatar
// from the server's HTTP side.
TEST_F(LocalServerJourneyTest, AProfileChangedByAliceIsWhatBorisReads)
{
    // Boris uses a link of his own beside the app, so what he reads has gone through the server
    // and cannot come from the state of Alice's client.
    SecondClient boris(address);
    ASSERT_NO_FATAL_FAILURE(signInOnItsOwnLink(boris, kBorisDemo));

    ASSERT_NO_FATAL_FAILURE(signInFromTheWelcomePage(kAliceDemo));
    ASSERT_TRUE(drive([&] {
        return mainScreenLists({ QStringLiteral("Северная студия"), QStringLiteral("Orbit Labs") });
    })) << serverLines.join(QLatin1Char('\n')).toStdString();

    // "Профиль" in the profile menu opens the editor, filled from the server.
    auto *menu = qobject_cast<ProfileMenu *>(mainScreen()->conversationsPanel()->profileMenu());
    ASSERT_NE(menu, nullptr);
    QAction *profile = profileMenuEntry(mainScreen(), QStringLiteral("Профиль"));
    ASSERT_NE(profile, nullptr);
    profile->trigger();
    EditProfileScreen *page = nullptr;
    // The page is searched again in each round and is ready only when loading has ended and the
    // first name reads "Alice". Typing earlier would risk being overwritten when the server's
    // answer fills the form.
    ASSERT_TRUE(drive([&] {
        page = nullptr;
        for (EditProfileScreen *shown : app->findChildren<EditProfileScreen *>()) {
            if (shown->isVisible())
                page = shown;
        }
        return page && page->provider() && !page->provider()->isLoading()
            && page->firstName()->text() == QStringLiteral("Alice");
    }));

    // The fields arrive filled, so each is cleared first. Otherwise the new name would be added to
    // the old one.
    page->firstName()->clear();
    typeText(page->firstName(), QStringLiteral("Алиса"));
    page->lastName()->clear();
    typeText(page->lastName(), QStringLiteral("Новикова"));
    page->chooseTimeZone(QStringLiteral("Asia/Tokyo"));
    // A picture picked in the file dialog, cropped and uploaded.
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(0x2B, 0xA9, 0xB3));
    const QString picked = stateFolder.filePath(QStringLiteral("me.png"));
    ASSERT_TRUE(picture.save(picked, "PNG"));
    QTest::mouseClick(page->avatarButton(), Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    // The assignment inside the condition keeps the dialog that the successful check found, so it
    // can be used right after the wait.
    ASSERT_TRUE(drive([&] { return (dialog = visibleFileDialog()) != nullptr; }));
    // "fileNameEdit" is the object name that Qt's own file dialog gives its name field. The lookup
    // therefore works with Qt's widget dialog and would find nothing in a native one.
    auto *fileName = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(fileName, nullptr);
    fileName->setText(picked);
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Open)->click();
    // The crop view is created after the file has been read, and then needs to load the picture.
    // Its confirm button is pressed only when it says that it is ready.
    ASSERT_TRUE(drive([&] { return page->avatarArea()->cropView() && page->avatarArea()->cropView()->isReady(); }));
    QTest::mouseClick(page->avatarArea()->cropView()->confirmButton(), Qt::LeftButton);
    // The button follows the uploaded file after the page has redrawn, not in the same turn.
    ASSERT_TRUE(drive([&] {
        return page->provider()->pendingAvatarFileId().has_value() && page->saveButton()->isEnabled();
    })) << page->provider()->error().value_or(QString()).toStdString();
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // A finished save has three signs: the provider is idle, the uploaded file id is no longer
    // pending, and the page sees no difference from the stored profile. Waiting for the first
    // alone could pass before the save had even started.
    ASSERT_TRUE(drive([&] {
        return !page->provider()->isSaving() && !page->provider()->pendingAvatarFileId() && !page->hasChanges();
    })) << page->provider()->error().value_or(QString()).toStdString();
    EXPECT_FALSE(page->provider()->error());
    // The name in the profile menu is updated from the saved profile, not by the editor page, so
    // it may follow a little later and is waited for.
    EXPECT_TRUE(drive([&] { return menu->shownName() == QStringLiteral("Алиса Новикова"); }));
    saveScreenshot(app.get(), QStringLiteral("local_server_profile_saved"));

    // Boris's link: the new names, zone and avatar.
    auto seen = startTask(boris.publicProfile(QStringLiteral("s-north"), QStringLiteral("u-alice")));
    ASSERT_TRUE(drive([&] { return seen.done(); }));
    ASSERT_TRUE(seen.value() && seen.value()->isSuccess());
    // Copied out of the task's result so that the checks below read plain values. Both the task's
    // value and the success of the result were tested before it is dereferenced.
    const User alice = *seen.value()->data();
    EXPECT_EQ(alice.firstName(), QStringLiteral("Алиса"));
    EXPECT_EQ(alice.lastName(), QStringLiteral("Новикова"));
    EXPECT_EQ(alice.displayName(), QStringLiteral("Алиса Новикова"));
    EXPECT_EQ(alice.timezone(), QStringLiteral("Asia/Tokyo"));
    ASSERT_TRUE(alice.avatarUrl().has_value());
    ASSERT_TRUE(alice.avatarUrls().has_value());
    // The single avatar address has to be the same one that the list of sizes gives for 96 pixels,
    // so clients reading either field show the same picture.
    EXPECT_EQ(alice.avatarUrls()->forSize(96), *alice.avatarUrl());

    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(*alice.avatarUrl())));
    // The reply comes from the server's process, so the loop has to keep turning until it has
    // finished. Only then are the status and the whole body available.
    ASSERT_TRUE(drive([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // The picked picture was 640 by 480. A square of 512 by 512 shows that the server hands out
    // the cropped and scaled upload, not the original file.
    EXPECT_EQ(QImage::fromData(reply->readAll()).size(), QSize(512, 512));
    reply->deleteLater();
}

// The desktop's notification service stands on the test's session bus.
TEST_F(LocalServerJourneyTest, AliceIsNotifiedSeesBorisComeAndGoAndKeepsHerMuteAcrossARestart)
{
    const QString design = QStringLiteral("c-north-design");
    QDBusConnection bus
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("journey-notifications"));
    // The fake service takes the desktop's notification name on a connection of its own. The app's
    // notifications then arrive at this object, where the test can read them.
    auto desktop = std::make_unique<FakeNotificationServer>(bus);
    ASSERT_TRUE(desktop->registered) << "another notification service owns the name";
    // Runs when the test body ends, including the early return of a failed ASSERT. The fake goes
    // first because it uses the connection, then the name is released so that the next test can
    // claim it, and the connection is closed last.
    const auto cleanup = qScopeGuard([&] {
        desktop.reset();
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("journey-notifications"));
    });

    app->resize(1200, 760);
    ASSERT_NO_FATAL_FAILURE(signInFromTheWelcomePage(kAliceDemo));
    auto *conversations = ServiceLocator::instance().get<ConversationsProvider>();
    // Gives the unread count or -1 when the conversation is not listed, so the wait below can tell
    // "not loaded yet" from "nothing unread". It captures the provider pointer by reference, which
    // is why it still works after the restart gives that pointer a new value.
    const auto unreadOf = [&](const QString &id) {
        for (const Conversation &conversation : conversations->conversations()) {
            if (conversation.id() == id)
                return conversation.unreadCount();
        }
        return -1;
    };
    QString directId;
    // The id of the direct chat is not known beforehand, so it is found through the companion's
    // user id. The wait ends once the main screen, the group conversation and the direct chat are
    // all there.
    ASSERT_TRUE(drive([&] {
        for (const DirectChat &chat : conversations->directChats()) {
            if (chat.companion().id() == QStringLiteral("u-boris"))
                directId = chat.id();
        }
        return mainScreen() && unreadOf(design) >= 0 && !directId.isEmpty();
    })) << serverLines.join(QLatin1Char('\n')).toStdString();

    // Boris writes in a conversation Alice does not have open: a desktop
    // notification, and the conversation counts one more unread message.
    conversations->selectConversation(directId);
    // Opening the direct chat has two uses: the "дизайн" conversation is not the open one when
    // Boris writes, and the header shows his avatar with the online dot.
    ASSERT_TRUE(drive([&] { return mainScreen()->pane() && mainScreen()->pane()->companionAvatar(); }));
    // The demo data may already hold unread messages and earlier notifications, so the checks
    // below compare with the numbers from before the message.
    const int unread = unreadOf(design);
    const std::size_t shownBefore = desktop->shown.size();
    ASSERT_TRUE(console(
        QStringLiteral("say boris@example.com %1 Новая палитра готова").arg(design), QStringLiteral("sent as message"))
                    .startsWith(QStringLiteral("sent")));
    // The notification and the unread count come by different routes and in no fixed order, so
    // both are awaited together. The count must rise by exactly one.
    ASSERT_TRUE(drive([&] { return desktop->shown.size() > shownBefore && unreadOf(design) == unread + 1; }))
        << "notifications " << desktop->shown.size() << ", unread " << unreadOf(design);
    EXPECT_TRUE(desktop->shown.back().body.contains(QStringLiteral("Новая палитра готова")));

    // A second link of Boris: his dot in Alice's direct-chat header turns
    // online, and offline again when the link closes.
    const auto dot = [&]() -> std::optional<bool> {
        // The result is empty while the avatar is not on screen. An empty optional equals neither
        // true nor false, so a missing avatar cannot pass as "offline" in the comparisons below.
        MainScreen *screen = mainScreen();
        UserAvatarWithStatus *avatar = screen && screen->pane() ? screen->pane()->companionAvatar() : nullptr;
        return avatar && avatar->isVisible() ? avatar->spec().online : std::nullopt;
    };
    ASSERT_TRUE(drive([&] { return dot() == false; })) << "dot " << dot().has_value();
    auto boris = std::make_unique<SecondClient>(address);
    ASSERT_NO_FATAL_FAILURE(signInOnItsOwnLink(*boris, kBorisDemo));
    ASSERT_TRUE(drive([&] { return dot() == true; }));
    // Destroying the second client closes its link. Boris has no other one, so the server has to
    // report him offline.
    boris.reset();
    ASSERT_TRUE(drive([&] { return dot() == false; }));

    // Alice mutes "дизайн"; after a restart of her client it is still muted.
    auto *notifications = ServiceLocator::instance().get<NotificationProvider>();
    auto muting = startTask(notifications->muteConversation(design, 0, false));
    ASSERT_TRUE(drive([&] { return muting.done(); }));
    ASSERT_TRUE(muting.value().value_or(false));

    // Restarts the client alone while the server keeps running: the window, the widgets queued for
    // deletion, then the services. Settling the clock lets work that was still queued finish
    // before the new client starts.
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ServiceLocator::instance().reset();
    time.clock.settle();
    startApp(address, QSize(1200, 760));
    // The old providers went with the registry, so both pointers are looked up again before
    // anything uses them. No sign-in follows, which means that the main screen has to come from
    // the stored session.
    conversations = ServiceLocator::instance().get<ConversationsProvider>();
    notifications = ServiceLocator::instance().get<NotificationProvider>();
    ASSERT_TRUE(drive([&] { return mainScreen() && unreadOf(design) >= 0 && notifications->isMuted(design); }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    conversations->selectConversation(design);
    // The pane is replaced when a conversation opens, so it is fetched in each round. The bell
    // must belong to this conversation as well as show the muted state.
    ASSERT_TRUE(drive([&] {
        MessagesPanel *pane = mainScreen() ? mainScreen()->pane() : nullptr;
        return pane && pane->bell() && pane->bell()->conversationId() == design && pane->bell()->showsMuted();
    }));
}

// A click on a notification from another space switches to that space and
// opens the conversation. The space the click selects is stored for the next
// start, so the test puts back what was stored before it.
TEST_F(LocalServerJourneyTest, ANotificationFromAnotherSpaceOpensItsConversationWhenClicked)
{
    const QString north = QStringLiteral("s-north");
    const QString orbit = QStringLiteral("s-orbit");
    const QString orbitGeneral = QStringLiteral("c-orbit-general");
    const QString connectionName = QStringLiteral("journey-deep-link");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    // The fake has to own the notification name before the app first shows a notification, so it
    // is created ahead of the sign-in.
    auto desktop = std::make_unique<FakeNotificationServer>(bus);
    ASSERT_TRUE(desktop->registered) << "another notification service owns the name";
    ServiceLocator &locator = ServiceLocator::instance();
    const std::shared_ptr<StorageRepository> storage = locator.getShared<StorageRepository>();
    // Two levels of optional. The outer one is empty when the read itself did not finish, the
    // inner one when nothing was stored under the key. The clean-up below needs the inner one to
    // choose between writing the old value back and removing the key.
    const std::optional<std::optional<QString>> storedBefore = runTask(storage->read(SpacesProvider::selectedSpaceKey));
    ASSERT_TRUE(storedBefore.has_value());
    const auto cleanup = qScopeGuard([&] {
        desktop.reset();
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(connectionName);
        if (*storedBefore)
            runTask(storage->write(SpacesProvider::selectedSpaceKey, **storedBefore));
        else
            runTask(storage->remove(SpacesProvider::selectedSpaceKey));
    });

    app->resize(1200, 760);
    ASSERT_NO_FATAL_FAILURE(signInFromTheWelcomePage(kAliceDemo));
    auto *spaces = locator.get<SpacesProvider>();
    auto *conversations = locator.get<ConversationsProvider>();
    ASSERT_TRUE(drive([&] { return mainScreen() && spaces->currentSpace(); }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    // Start in the first space, whatever an earlier run stored.
    if (spaces->currentSpace()->spaceId() != north)
        spaces->selectSpace(north);
    // The current space and the list of conversations change separately. Seeing a conversation of
    // the first space in the list shows that the switch has gone all the way through, and not just
    // that the selection has moved.
    const auto showsNorth = [&] {
        if (!mainScreen() || !spaces->currentSpace() || spaces->currentSpace()->spaceId() != north)
            return false;
        for (const Conversation &conversation : conversations->conversations()) {
            if (conversation.id() == QStringLiteral("c-north-design"))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(drive(showsNorth));

    // What the program's start-up does and a journey does not: follow taps.
    locator.get<PushDeepLinkHandler>()->initialize();
    // The tap callback is held by the notification plugin. With a weak pointer it does not keep
    // the handler alive, and a tap that comes after the handler has gone is dropped.
    const std::weak_ptr<PushNotificationHandler> tapTarget = locator.getShared<PushNotificationHandler>();
    ASSERT_TRUE(runTask(initLocalNotifications(
        locator.getShared<LocalNotificationPlugin>(), [tapTarget](const LocalNotificationResponse &response) {
            if (const auto target = tapTarget.lock())
                target->onNotificationTapped(response);
        })));

    const QString text = QStringLiteral("Стенд свободен");
    // Finds the notification by its text, since others may have been shown as well. The id is what
    // the click has to refer to.
    const auto shownId = [&]() -> std::optional<uint> {
        for (const FakeNotificationServer::Shown &shown : desktop->shown) {
            if (shown.body.contains(text))
                return shown.id;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(console(
        QStringLiteral("say boris@example.com %1 %2").arg(orbitGeneral, text), QStringLiteral("sent as message"))
                    .startsWith(QStringLiteral("sent")));
    ASSERT_TRUE(drive([&] { return shownId().has_value(); })) << "notifications " << desktop->shown.size();
    // The notification alone must not move the user to the other space. That is left to the click.
    EXPECT_EQ(spaces->currentSpace()->spaceId(), north);

    desktop->click(*shownId());
    // The click has to do two things in order: switch the space, then select the conversation once
    // that space's conversations are there. The wait ends only when both have happened.
    ASSERT_TRUE(drive([&] {
        return spaces->currentSpace() && spaces->currentSpace()->spaceId() == orbit
            && conversations->selectedConversationId() == orbitGeneral;
    })) << "space "
        << (spaces->currentSpace() ? spaces->currentSpace()->spaceId().toStdString() : "none") << ", conversation "
        << conversations->selectedConversationId().toStdString();
    // The switch is stored before the test puts the old value back, so no
    // late write of it outlives the test.
    std::optional<TaskProbe<std::optional<QString>>> reading;
    // Polls an asynchronous read from within drive. One probe runs at a time, and a new one starts
    // when the last has ended without the wanted value. The expected value is wrapped twice,
    // because the probe's result is itself an optional around the stored one.
    ASSERT_TRUE(drive([&] {
        if (reading && reading->succeeded() && reading->value() == std::optional<std::optional<QString>>(orbit))
            return true;
        if (!reading || reading->done())
            reading.emplace(storage->read(SpacesProvider::selectedSpaceKey));
        return false;
    }));
}

// Adds what the tag test needs on Alice's side. The provider is looked up at each call and not
// kept, so it is the one of the client that is running at that moment.
class LocalServerTagsJourneyTest : public LocalServerJourneyTest
{
protected:
    SpaceTagsProvider *aliceTags() const { return ServiceLocator::instance().get<SpaceTagsProvider>(); }

    // Gives a copy of the first tag with this name, or nothing. The copy stays usable after the
    // provider has reloaded its list.
    std::optional<SpaceTag> aliceTagNamed(const QString &name) const
    {
        for (const SpaceTag &tag : aliceTags()->tags()) {
            if (tag.name == name)
                return tag;
        }
        return std::nullopt;
    }

    // Clicks the "+" among the tags of the member's row where the table paints it.
    bool clickPlusOf(SpaceMembersScreen *page, const QString &userId)
    {
        // The "+" is painted by the delegate and is no widget that could be clicked. So the cell
        // is scanned in steps of two pixels, asking the delegate what lies under each point, until
        // one reports the assign action.
        SpaceMembersTableModel *model = page->model();
        for (int row = 0; row < model->memberCount(); ++row) {
            if (model->memberAt(row)->userId() != userId)
                continue;
            const QModelIndex cell = model->index(row, SpaceMembersTableModel::MemberColumn);
            // The row has to be scrolled into view first. Its visual rectangle is otherwise empty
            // or outside the viewport, and the scan would find nothing.
            page->table()->scrollTo(cell);
            QStyleOptionViewItem option;
            option.initFrom(page->table()->viewport());
            option.rect = page->table()->visualRect(cell);
            for (int y = option.rect.top(); y < option.rect.bottom(); y += 2) {
                for (int x = option.rect.left(); x < option.rect.right(); x += 2) {
                    if (page->delegate()->hitTest(option, cell, QPoint(x, y)).hit
                        == SpaceMembersDelegate::Hit::assignTag) {
                        // The scan meets the "+" at its edge, so the click goes two pixels further
                        // in, where the press is surely inside it.
                        QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, QPoint(x + 2, y + 2));
                        return true;
                    }
                }
            }
        }
        // Reached when the member is not in the table or when no "+" was found in the row, for
        // example because the viewer may not assign tags.
        return false;
    }
};

// Follows one permission from Alice's editor to Boris's client and back. He must gain it when the
// tag is given to him and lose it when the tag is deleted, each time through what the server
// announces, without asking for it himself.
TEST_F(LocalServerTagsJourneyTest, AliceGivesBorisANewTagAndTakesItAwayByDeletingIt)
{
    const QString studio = QStringLiteral("Северная студия");
    const QString invite = QStringLiteral("space:invite_users");
    const QString review = QStringLiteral("Ревью");

    SecondClient boris(address);
    ASSERT_NO_FATAL_FAILURE(signInOnItsOwnLink(boris, kBorisDemo));
    auto loaded
        = startTask(boris.tags->loadCurrentUserPermissions(QStringLiteral("s-north"), QStringLiteral("u-boris")));
    // Boris's rights are loaded before anything changes. The check that follows shows that he
    // starts without the permission, so holding it later is due to the new tag.
    ASSERT_TRUE(drive([&] { return loaded.done() && boris.tags->permissionsLoaded(); }));
    EXPECT_FALSE(boris.holds(invite));

    ASSERT_NO_FATAL_FAILURE(signInFromTheWelcomePage(kAliceDemo));
    ASSERT_TRUE(drive([&] {
        return mainScreenLists({ studio, QStringLiteral("Orbit Labs") });
    })) << serverLines.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(space_selector_probe::markedSpace(mainScreen()->spaceSelector()), studio);

    // The members of the studio with the tags panel beside them.
    QWidget *entry = mainScreen()->conversationsPanel()->membersEntry();
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    SpaceMembersScreen *members = nullptr;
    // The table, the right to manage tags and the button depend on separate answers from the
    // server. The test goes on when all three are there, since the panel can be opened only then.
    ASSERT_TRUE(drive([&] {
        members = shown<SpaceMembersScreen>();
        return members && members->listState() == QStringLiteral("table") && aliceTags()->canManageTags()
            && members->tagsButton()->isVisible();
    }));
    if (!members->isTagsPanelOpen())
        QTest::mouseClick(members->tagsButton(), Qt::LeftButton);
    TagManagementPanel *panel = nullptr;
    ASSERT_TRUE(drive([&] {
        panel = members->findChild<TagManagementPanel *>();
        return panel && panel->isVisible() && panel->addButton()->isVisible();
    }));

    // A new tag granting invitations, made through the editor.
    QTest::mouseClick(panel->addButton(), Qt::LeftButton);
    TagEditorScreen *editor = nullptr;
    ASSERT_TRUE(drive([&] { return (editor = shown<TagEditorScreen>()) != nullptr; }));
    typeText(editor->nameField(), review);
    QTabBar *tabBar = editor->tabs()->tabBar();
    // The editor slides in: its tabs take clicks once it is on screen.
    ASSERT_TRUE(drive([&] { return tabBar->isVisible() && tabBar->count() > 1 && tabBar->tabRect(1).isValid(); }));
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(1).center());
    ASSERT_TRUE(drive([&] { return editor->permissionList() && editor->permissionList()->isVisible(); }))
        << "current tab " << editor->tabs()->currentIndex() << ", catalogue missing "
        << (editor->findChildren<QLabel *>().size());
    PermissionToggleList *rights = editor->permissionList();
    // The list paints its switches itself, so the click is aimed at the rectangle it reports for
    // this permission. The next line makes sure that the switch really turned before the tag is
    // saved.
    QTest::mouseClick(rights, Qt::LeftButton, {}, rights->switchRect(invite).center());
    ASSERT_TRUE(rights->isOn(invite));
    ASSERT_TRUE(editor->saveButton()->isVisible());
    saveScreenshot(app.get(), QStringLiteral("local_server_tag_editor"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // The editor closes and the list reloads independently, so the tag is looked for by name until
    // it is there.
    ASSERT_TRUE(drive([&] { return shown<TagEditorScreen>() == nullptr && aliceTagNamed(review).has_value(); }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    // The copy keeps the id after the tag has been deleted. The last checks need it to show that
    // Boris no longer has the tag.
    const SpaceTag made = *aliceTagNamed(review);
    EXPECT_EQ(made.permissions, QStringList { invite });

    // Given to Boris from his row: "+", then the tag.
    const int reloadsBefore = boris.tags->serverReloads();
    ASSERT_TRUE(clickPlusOf(members, QStringLiteral("u-boris")));
    QWidget *candidate = nullptr;
    ASSERT_TRUE(drive([&] {
        // The choice opens as a modal popup, and there is none until it has appeared. Its rows
        // carry the tag's id as a property, which is safer to match than the text, since two tags
        // may share a name.
        ModalPopup *choice = ModalHost::topModal(app.get());
        for (QWidget *row :
            choice ? choice->findChildren<QWidget *>(QStringLiteral("tagCandidate")) : QList<QWidget *>()) {
            if (row->property("tagId").toString() == made.id && row->isVisible())
                candidate = row;
        }
        return candidate != nullptr;
    }));
    QTest::mouseClick(candidate, Qt::LeftButton, {}, candidate->rect().center());
    // Boris's client hears of it and holds the code.
    ASSERT_TRUE(drive([&] { return boris.tags->serverReloads() > reloadsBefore && boris.holds(invite); }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    // Alice's own reload after the assignment is a separate answer.
    EXPECT_TRUE(drive([&] { return aliceTags()->tagIdsForUser(QStringLiteral("u-boris")).contains(made.id); }));

    // The protected "owner" tag opens without a delete action.
    QWidget *ownerRow = panel->rowFor(QStringLiteral("sys-owner"));
    ASSERT_TRUE(ownerRow);
    QTest::mouseClick(ownerRow, Qt::LeftButton, {}, ownerRow->rect().center());
    ASSERT_TRUE(drive([&] { return (editor = shown<TagEditorScreen>()) != nullptr; }));
    // The page may leave the button out or keep it hidden. Either is accepted, as both give the
    // user no way to delete the tag.
    EXPECT_TRUE(!editor->deleteButton() || !editor->deleteButton()->isVisible());
    QTest::mouseClick(editor->backButton(), Qt::LeftButton);
    ASSERT_TRUE(drive([&] { return shown<TagEditorScreen>() == nullptr; }));

    // Alice deletes the tag: Boris's client loses the code.
    QWidget *reviewRow = nullptr;
    // The panel rebuilds its rows when the tags change, so the row is asked for again by the tag's
    // id instead of reusing an earlier pointer.
    ASSERT_TRUE(drive([&] { return (reviewRow = panel->rowFor(made.id)) != nullptr; }));
    QTest::mouseClick(reviewRow, Qt::LeftButton, {}, reviewRow->rect().center());
    ASSERT_TRUE(drive([&] { return (editor = shown<TagEditorScreen>()) != nullptr; }));
    ASSERT_TRUE(editor->deleteButton() && editor->deleteButton()->isVisible());
    QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
    ModalPopup *question = nullptr;
    ASSERT_TRUE(drive([&] { return (question = ModalHost::topModal(app.get())) != nullptr; }));
    ASSERT_TRUE(click(question, QStringLiteral("Удалить")));
    ASSERT_TRUE(drive([&] { return shown<TagEditorScreen>() == nullptr && !aliceTagNamed(review); }));
    // Boris's client has to hear of the deletion from the server, which can come after Alice's own
    // list has changed. His rights and his list of tags are therefore waited for separately.
    ASSERT_TRUE(drive([&] { return !boris.holds(invite); })) << serverLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(drive([&] { return !boris.tags->tagIdsForUser(QStringLiteral("u-boris")).contains(made.id); }));
}

// The text `text` the invite flow shows over the window, or null.
QLabel *flowLabel(InviteLinkFlowHost *host, const QString &text)
{
    // Asked first, so that the flow's screen is touched only while a flow is up. The label belongs
    // to that screen, so callers test the result at once and do not keep it.
    if (!host->isFlowShown())
        return nullptr;
    for (QLabel *label : host->flowScreen()->findChildren<QLabel *>()) {
        if (label->text() == text && label->isVisible())
            return label;
    }
    return nullptr;
}

// Alice's link asks for approval. A new account asks to join through it on a
// link of its own; Alice approves in the requests tab of the members screen
// and the newcomer is in the space. Revoked, the link's card in Alice's client
// reads "Ссылка отозвана"; a forged token reads "Ссылка недействительна".
TEST_F(LocalServerJourneyTest, ANewcomerAsksThroughAliceLinkAndIsInOnceSheApprovesInTheRequestsTab)
{
    const QString north = QStringLiteral("s-north");
    const QString studio = QStringLiteral("Северная студия");
    app->resize(1200, 760);
    ASSERT_NO_FATAL_FAILURE(signInFromTheWelcomePage(kAliceDemo));
    ASSERT_TRUE(drive([&] {
        return mainScreenLists({ studio, QStringLiteral("Orbit Labs") });
    })) << serverLines.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(space_selector_probe::markedSpace(mainScreen()->spaceSelector()), studio);

    // Alice's approval link.
    auto *invites = ServiceLocator::instance().get<SpaceInvitesProvider>();
    auto making = startTask(invites->generateLink(north, QStringLiteral("Кандидаты"), 0, 0, true, {}));
    ASSERT_TRUE(drive([&] { return making.done(); }));
    // The outer optional is empty when the task failed, the inner one when the provider has no
    // link to give. Both are tested before the double dereference in the next line.
    ASSERT_TRUE(making.value() && *making.value()) << serverLines.join(QLatin1Char('\n')).toStdString();
    const GenerateSpaceInviteLinkResult made = **making.value();
    const QString url = made.url;
    const QString token = url.section(QLatin1Char('/'), -1);
    ASSERT_TRUE(url.startsWith(QStringLiteral("quorvelin://invite/"))) << url.toStdString();
    EXPECT_TRUE(made.link.fields().requireApproval);

    // A newcomer with a verified address asks through it.
    const QString email = QStringLiteral("vera@example.org");
    // Vera's client is separate from the app, so Alice stays signed in on screen while the
    // newcomer registers, verifies and asks.
    SecondClient vera(address);
    auto registering
        = startTask(vera.registerAccount(QStringLiteral("vera"), email, QStringLiteral("долгая дорога 7")));
    ASSERT_TRUE(drive([&] { return registering.done(); }));
    const QString veraId = registering.value().value_or(QString());
    ASSERT_FALSE(veraId.isEmpty()) << serverLines.join(QLatin1Char('\n')).toStdString();
    // The code is fetched before the request starts, and codeFor itself turns the event loop until
    // the server has printed it. If none came, the empty code is refused and the assertion below
    // shows what the server said.
    auto verifying = startTask(vera.verifyEmail(veraId, codeFor(email)));
    ASSERT_TRUE(drive([&] { return verifying.done(); }));
    ASSERT_TRUE(verifying.value().value_or(false)) << serverLines.join(QLatin1Char('\n')).toStdString();
    auto asking = startTask(vera.askToJoin(token));
    ASSERT_TRUE(drive([&] { return asking.done(); }));
    ASSERT_TRUE(asking.value() && asking.value()->isSuccess());
    const SpaceInviteJoinResult asked = *asking.value()->data();
    // The link asks for approval, so the answer must be "pending" and carry a request id. That id
    // ties together the tile in Alice's tab and the approval that Vera hears of.
    ASSERT_TRUE(asked.isPending()) << asked.status.toStdString();
    ASSERT_FALSE(asked.requestId.isEmpty());

    // Alice opens the studio's members, then the requests tab, and approves.
    QWidget *entry = mainScreen()->conversationsPanel()->membersEntry();
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    SpaceMembersScreen *members = nullptr;
    // The third tab is the one with the requests, and it appears only once Alice's rights are
    // known. Clicking at index 2 before that would miss it.
    ASSERT_TRUE(drive([&] {
        members = shown<SpaceMembersScreen>();
        return members && members->tabBar()->isVisible() && members->tabBar()->count() == 3;
    })) << serverLines.join(QLatin1Char('\n')).toStdString();
    QTabBar *tabs = members->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    SpaceJoinRequestsTab *requests = nullptr;
    JoinRequestTile *tile = nullptr;
    // The tile is fetched anew in each round, because the list may be rebuilt as answers arrive.
    // It can be used when it is visible and its button is enabled.
    ASSERT_TRUE(drive([&] {
        requests = shown<SpaceJoinRequestsTab>();
        tile = requests ? requests->tile(asked.requestId) : nullptr;
        return tile && tile->isVisible() && tile->approveButton()->isEnabled();
    })) << serverLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(tile->view().request.userId, veraId);
    saveScreenshot(app.get(), QStringLiteral("local_server_join_requests"));
    QTest::mouseClick(tile->approveButton(), Qt::LeftButton);
    // The tile disappears from the tab and the request from the provider. Checking both shows that
    // the screen follows the data and did not merely hide the tile.
    ASSERT_TRUE(drive([&] { return !requests->tile(asked.requestId) && invites->joinRequests().isEmpty(); }))
        << serverLines.join(QLatin1Char('\n')).toStdString();

    // The newcomer hears of it and is a member.
    ASSERT_TRUE(drive([&] { return vera.approvedRequests.contains(asked.requestId); }));
    auto listing = startTask(vera.spaceIds());
    ASSERT_TRUE(drive([&] { return listing.done(); }));
    // Exactly one space: the approval made her a member of s-north and of nothing else.
    EXPECT_EQ(listing.value().value_or(QStringList()), QStringList { north });

    // Revoked: opened in Alice's client, the link's card says so.
    auto revoking = startTask(invites->revokeLink(north, made.link.fields().linkId));
    ASSERT_TRUE(drive([&] { return revoking.done(); }));
    ASSERT_TRUE(revoking.value().value_or(false)) << serverLines.join(QLatin1Char('\n')).toStdString();

    auto *host = app->findChild<InviteLinkFlowHost *>();
    ASSERT_NE(host, nullptr);
    auto *links = ServiceLocator::instance().get<DesktopDeepLinkHandler>();
    // Wraps flowLabel for the two card titles checked below, so that they can be polled.
    const auto cardTitled = [&](const QString &title) { return flowLabel(host, title); };
    // Presses the card's closing button and says whether one was visible. The test asserts that,
    // because otherwise the wait for the closed flow would run into its time limit without saying
    // why.
    const auto dismiss = [&] {
        for (AppButton *button : host->flowScreen()->findChildren<AppButton *>()) {
            if (button->text() == QStringLiteral("Понятно") && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton);
                return true;
            }
        }
        return false;
    };
    // The link goes in through the same handler that a link opened on the desktop reaches, so the
    // parsing of the address is tested as well as the card.
    ASSERT_TRUE(links->handleRawUri(url));
    ASSERT_TRUE(drive([&] { return cardTitled(QStringLiteral("Ссылка отозвана")) != nullptr; }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    saveScreenshot(app.get(), QStringLiteral("local_server_invite_revoked"));
    ASSERT_TRUE(dismiss());
    ASSERT_TRUE(drive([&] { return !host->isFlowShown(); }));

    // A forged token: unknown to the server.
    ASSERT_TRUE(links->handleRawUri(QStringLiteral("quorvelin://invite/forged-") + token));
    ASSERT_TRUE(drive([&] { return cardTitled(QStringLiteral("Ссылка недействительна")) != nullptr; }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(dismiss());
    ASSERT_TRUE(drive([&] { return !host->isFlowShown(); }));
}

// The other side of the same link: the joiner runs the program, launched
// with Alice's approval link, which the desktop host passes on as the initial
// link. Signed out, the newcomer makes an account from the flow's card, asks,
// and once Alice (on a link of her own) approves, is told so and lands in the
// space. Opened again after Alice revoked it, the link reads "Ссылка отозвана".
TEST_F(LocalServerJourneyTest, ANewcomerLaunchedWithAliceLinkSignsUpAsksAndLandsInTheSpaceOnceApproved)
{
    const QString north = QStringLiteral("s-north");
    // Here Alice is the one on the separate link, because the app itself plays the newcomer. She
    // signs in before the relaunch, since the link has to exist before the program can be launched
    // with it.
    SecondClient alice(address);
    ASSERT_NO_FATAL_FAILURE(signInOnItsOwnLink(alice, kAliceDemo));
    auto making = startTask(alice.makeLink(north, QStringLiteral("Новички"), true));
    ASSERT_TRUE(drive([&] { return making.done(); }));
    ASSERT_TRUE(making.value()) << serverLines.join(QLatin1Char('\n')).toStdString();
    const QString url = making.value()->url;
    ASSERT_TRUE(url.startsWith(QStringLiteral("quorvelin://invite/"))) << url.toStdString();

    // The program started in SetUp is replaced by one that finds the link waiting. The host widget
    // has to be looked up after this, as the earlier one went with the old window.
    ASSERT_NO_FATAL_FAILURE(relaunchWith(url));
    auto *host = app->findChild<InviteLinkFlowHost *>();
    ASSERT_NE(host, nullptr);
    // Gives the flow's visible button with this text, or null while the flow is hidden. Tests wait
    // for the card first and press the button afterwards.
    const auto flowButton = [&](const QString &text) -> AppButton * {
        return host->isFlowShown() ? visibleButton<AppButton>(host->flowScreen(), text) : nullptr;
    };
    const auto flowShows = [&](const QString &title) { return flowLabel(host, title) != nullptr; };

    // Signed out: the card offers to sign in or make an account.
    ASSERT_TRUE(drive([&] { return flowShows(QStringLiteral("Войдите, чтобы продолжить")); }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    QTest::mouseClick(flowButton(QStringLiteral("Создать аккаунт")), Qt::LeftButton);
    RegistrationFlowScreen *registration = nullptr;
    ASSERT_TRUE(drive([&] { return (registration = qobject_cast<RegistrationFlowScreen *>(top())) != nullptr; }));
    // The invitation flow steps aside while the registration page is open, and must come back by
    // itself once the account is verified.
    EXPECT_FALSE(host->isFlowShown());
    auto *form = qobject_cast<RegisterScreen *>(registration->stepPage());
    ASSERT_NE(form, nullptr);
    const QString email = QStringLiteral("zoya@example.org");
    type(form->nicknameField(), QStringLiteral("zoya.new"));
    type(form->emailField(), email);
    type(form->passwordField(), kNewcomerPassword);
    type(form->confirmationField(), kNewcomerPassword);
    QTest::mouseClick(form->createButton(), Qt::LeftButton);

    // Signed in but unverified: the registration page asks for the code
    // itself, once; the flow's own code card never comes up over it.
    auto *joinFlow = ServiceLocator::instance().get<SpaceInviteJoinProvider>();
    bool codeCardShown = false;
    // Watches each change instead of looking from time to time, so a code card that came up for
    // just a moment would still be noticed. It counts as shown when the flow is in that state and
    // not hidden.
    QObject::connect(joinFlow, &SpaceInviteJoinProvider::changed, app.get(), [&] {
        if (joinFlow->state() == SpaceInviteJoinState::emailVerificationRequired && !joinFlow->isFlowHidden())
            codeCardShown = true;
    });
    EmailVerificationScreen *verification = nullptr;
    // Two things have to be true together: the registration page is asking for the code, and the
    // invitation flow has reached the same need. Only then do the next checks prove that one of
    // them keeps quiet.
    ASSERT_TRUE(drive([&] {
        verification = qobject_cast<EmailVerificationScreen *>(registration->stepPage());
        return verification && verification->isVisible() && !verification->isShowingProgressOnly()
            && joinFlow->state() == SpaceInviteJoinState::emailVerificationRequired;
    })) << serverLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(top(), registration);
    EXPECT_FALSE(host->isFlowShown());
    saveScreenshot(app.get(), QStringLiteral("local_server_invite_registration_code"));
    ASSERT_NO_FATAL_FAILURE(typeCode(verification->pinInput(), codeFor(email)));

    // Signed in and verified, the flow comes back asking to send a request.
    ASSERT_TRUE(drive([&] { return flowButton(QStringLiteral("Отправить заявку")) != nullptr; }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(flowShows(QStringLiteral("Отправить заявку?")));
    EXPECT_FALSE(codeCardShown) << "the code was asked for once, by the registration page";
    QTest::mouseClick(flowButton(QStringLiteral("Отправить заявку")), Qt::LeftButton);
    ASSERT_TRUE(drive([&] { return flowShows(QStringLiteral("Заявка отправлена")); }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    saveScreenshot(app.get(), QStringLiteral("local_server_launch_link_requested"));

    // Alice approves the one request waiting.
    auto listing = startTask(alice.pendingRequests(north));
    ASSERT_TRUE(drive([&] { return listing.done(); }));
    ASSERT_TRUE(listing.value());
    // One waiting request, which has to be the newcomer's, as each test starts with a fresh state
    // folder.
    ASSERT_EQ(listing.value()->size(), 1);
    const SpaceJoinRequest asked = listing.value()->first();
    QStringList notices;
    // Connected before the approval, so the notice cannot come and go unseen. The signal also
    // fires with null when a bar leaves, which is skipped.
    QObject::connect(
        SnackBarHost::of(app.get()), &SnackBarHost::currentChanged, app.get(), [&notices](SnackBar *shown) {
            if (shown)
                notices << shown->text();
        });
    auto approving = startTask(alice.approve(north, asked.id));
    ASSERT_TRUE(drive([&] { return approving.done(); }));
    ASSERT_TRUE(approving.value().value_or(false)) << serverLines.join(QLatin1Char('\n')).toStdString();

    // The joiner is told, the flow goes, and the studio is the current space.
    auto *spaces = ServiceLocator::instance().get<SpacesProvider>();
    // The notice, the closing of the flow and the switch of the space are separate steps that
    // follow the approval. They are awaited as one condition, since their order is not what is
    // tested.
    ASSERT_TRUE(drive([&] {
        return notices.contains(QStringLiteral("Вы вступили в пространство")) && !host->isFlowShown()
            && spaces->currentSpace() && spaces->currentSpace()->spaceId() == north && mainScreen();
    })) << serverLines.join(QLatin1Char('\n')).toStdString()
        << " notices: " << notices.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(space_selector_probe::markedSpace(mainScreen()->spaceSelector()), QStringLiteral("Северная студия"));
    saveScreenshot(app.get(), QStringLiteral("local_server_launch_link_joined"));

    // Revoked, the same link opened again says so.
    auto revoking = startTask(alice.revoke(north, making.value()->link.fields().linkId));
    ASSERT_TRUE(drive([&] { return revoking.done(); }));
    ASSERT_TRUE(revoking.value().value_or(false));
    // The program is already running this time, so the link goes directly to the handler instead
    // of being the initial link.
    ASSERT_TRUE(ServiceLocator::instance().get<DesktopDeepLinkHandler>()->handleRawUri(url));
    ASSERT_TRUE(drive([&] { return flowShows(QStringLiteral("Ссылка отозвана")); }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// Alice in "общий" of the demo server, with Release Bot's content.
// Texts of the labels named `name` under `root`, in the order they were made.
QStringList labelTexts(const QWidget *root, const QString &name)
{
    // Hidden labels are included and the list is empty when none has the name. Comparing the whole
    // list therefore also checks that there is no label too many.
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>(name))
        texts << label->text();
    return texts;
}

// The one widget of this kind on screen, in any window.
template <typename T> T *onScreen()
{
    // Goes through all widgets of the process, not just the children of the app window. The editor
    // and the emoji sheet may stand in windows of their own, where the fixture's shown() would not
    // find them.
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *found = qobject_cast<T *>(widget);
        if (found && found->isVisible())
            return found;
    }
    return nullptr;
}

// Alice adds a WAV to Северная студия through the sounds screen: a trimmed
// range, the upload's stage banner, "Обрабатывается", then ready; she
// previews it. In the voice channel's room Boris hears it from her panel and
// she sees his play of it as a burst. She renames it and deletes it. Boris,
// a plain member, gets no "Звуки звонка" in the studio's settings.
TEST_F(LocalServerJourneyTest, AliceAddsATrimmedSoundPlaysItInTheRoomRenamesAndDeletesIt)
{
    app->resize(1000, 800);
    const QString studio = QStringLiteral("Северная студия");
    // Eight seconds of a tone, as the user keeps it on disk.
    const QString picked = stateFolder.filePath(QStringLiteral("колокол.wav"));
    {
        // The inner block closes the file before the dialog opens it, so that all bytes are on
        // disk. At 16000 samples a second, 8 * 16000 samples make the eight seconds that are later
        // trimmed.
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(toneWav(16000, 8 * 16000, [](int) { return 12000.0; }));
    }
    ASSERT_NO_FATAL_FAILURE(signInFromTheWelcomePage(kAliceDemo));
    ASSERT_TRUE(drive([&] { return mainScreenLists({ studio, QStringLiteral("Orbit Labs") }); }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(space_selector_probe::markedSpace(mainScreen()->spaceSelector()), studio);

    // "Настройки" in the space menu, then "Звуки звонка".
    ASSERT_TRUE(space_selector_probe::clickMenuEntry(mainScreen()->spaceSelector(), SpaceMenuValues::settings));
    EditSpaceScreen *settings = nullptr;
    ASSERT_TRUE(drive([&] {
        settings = shown<EditSpaceScreen>();
        return settings && settings->formActions()->soundsEntry()->isVisible();
    }));
    QTest::mouseClick(settings->formActions()->soundsEntry(), Qt::LeftButton);
    SoundboardManagementScreen *sounds = nullptr;
    // The status has to be "empty" and not merely "not loaded yet", because the editor's add
    // button and the quota line depend on the server's catalogue.
    ASSERT_TRUE(drive([&] {
        sounds = shown<SoundboardManagementScreen>();
        return sounds && sounds->provider()->status() == SoundboardManagementStatus::empty;
    }));
    EXPECT_EQ(sounds->spaceId(), QStringLiteral("s-north"));
    EXPECT_EQ(labelTexts(sounds, QStringLiteral("stateTitle")), QStringList { "Звуков пока нет" });
    EXPECT_EQ(labelTexts(sounds, QStringLiteral("quotaText")), QStringList { "Звуки: 0 из 8" });

    // The editor: the file from the dialog, probed into its waveform.
    ASSERT_TRUE(sounds->addButton()->isEnabled());
    QTest::mouseClick(sounds->addButton(), Qt::LeftButton);
    SoundEditorScreen *editor = nullptr;
    ASSERT_TRUE(drive([&] { return (editor = onScreen<SoundEditorScreen>()) != nullptr; }));
    QTest::mouseClick(editor->fileTile()->pickButton(), Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(drive([&] { return (dialog = visibleFileDialog()) != nullptr; }));
    auto *fileName = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(fileName, nullptr);
    fileName->setText(picked);
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open)->click();
    // After the file is chosen it is probed for its length and waveform. A selection exists only
    // when that is done, so all three conditions are needed before the trim is read.
    ASSERT_TRUE(drive([&] { return editor->selection() && !editor->isProbing() && editor->trimEditor()->isVisible(); }));
    EXPECT_EQ(editor->fileTile()->title(), QStringLiteral("колокол.wav"));
    EXPECT_EQ(editor->selection()->endMs - editor->selection()->startMs, 5000) << "the first 5 s, the maximum";

    // The kept fragment moved with the keys: the start handle right to 1 s,
    // Tab, the end handle left to 3 s.
    RangeSlider *slider = editor->trimEditor()->slider();
    slider->setFocus();
    // Each key press moves the handle by one step. The loop stops as soon as the start reaches
    // 1000 ms, and the limit of 500 presses ends it if the handle does not move.
    for (int i = 0; i < 500 && slider->start() < 1000; ++i)
        QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Tab);
    for (int i = 0; i < 500 && slider->end() > 3000; ++i)
        QTest::keyClick(slider, Qt::Key_Left);
    ASSERT_TRUE(editor->selection());
    // The handle stops at the first step that reaches the target, which need not be exactly 1000
    // or 3000. Hence the tolerance of 100 ms on both ends.
    EXPECT_NEAR(editor->selection()->startMs, 1000, 100);
    EXPECT_NEAR(editor->selection()->endMs, 3000, 100);
    // The kept range is about two seconds out of eight, so the file cannot be sent as it is and
    // has to be cut first.
    EXPECT_TRUE(editor->selectedRangeNeedsProcessing());

    // A name typed in, an emoji from the sheet.
    typeText(editor->nameField()->lineEdit(), QStringLiteral("Колокол Алисы"));
    QTest::mouseClick(editor->emojiField()->openButton(), Qt::LeftButton);
    EmojiInputPanelBody *emojiSheet = nullptr;
    // The sheet can be on screen before its emoji have loaded, and clicking an empty grid would
    // choose nothing.
    ASSERT_TRUE(drive([&] {
        emojiSheet = onScreen<EmojiInputPanelBody>();
        return emojiSheet && emojiSheet->grid()->isVisible() && !emojiSheet->grid()->emoji().isEmpty();
    }));
    const QString emoji = emojiSheet->grid()->emoji().first();
    // Cells are painted and have positions relative to the viewport. Scrolling to the first one
    // makes sure that its rectangle is visible before it is clicked.
    emojiSheet->grid()->scrollToIndex(0);
    QTest::mouseClick(emojiSheet->grid()->viewport(), Qt::LeftButton, {},
        emojiSheet->grid()->cellRect(0).center().toPoint());
    ASSERT_TRUE(drive([&] { return editor->emojiField()->text() == emoji && !onScreen<EmojiInputPanelBody>(); }));
    saveScreenshot(app.get(), QStringLiteral("local_server_sound_editor"));

    // Sent: cut to about two seconds, uploaded with its stages in the banner,
    // then processed on the server.
    ASSERT_TRUE(editor->submitButton()->isEnabled());
    // The banner is read at each change of the holder (the page rebuilds on
    // the same signal, before this), so a stage that passes quickly on
    // loopback is not missed between two looks.
    QStringList stages;
    // The connection has no context object, so it has to be cut by hand. The guard is declared
    // after the list of stages and is therefore destroyed before it, and the handler cannot write
    // to a list that is gone.
    const QMetaObject::Connection watching
        = QObject::connect(sounds->provider(), &SoundboardManagementProvider::changed, [&] {
              for (const QString &stage : labelTexts(sounds, QStringLiteral("uploadStage"))) {
                  if (stages.isEmpty())
                      saveScreenshot(app.get(), QStringLiteral("local_server_sound_uploading"));
                  if (!stages.contains(stage))
                      stages << stage;
              }
          });
    const auto stopWatching = qScopeGuard([&] { QObject::disconnect(watching); });
    QTest::mouseClick(editor->submitButton(), Qt::LeftButton);
    // The wait compares the whole list of subtitles, so it ends when there is exactly one row and
    // that row is being processed. An upload that failed shows in the inline error printed here.
    ASSERT_TRUE(drive([&] {
        return labelTexts(sounds, QStringLiteral("soundSubtitle")) == QStringList { "Обрабатывается" };
    })) << labelTexts(sounds, QStringLiteral("soundboardInlineError")).join(' ').toStdString();
    EXPECT_FALSE(stages.isEmpty()) << "the banner named the upload's stage";
    EXPECT_EQ(SnackBarHost::of(sounds)->current()->text(), QStringLiteral("Звук отправлен на обработку"));
    EXPECT_EQ(labelTexts(sounds, QStringLiteral("quotaText")), QStringList { "Звуки: 1 из 8" });
    saveScreenshot(app.get(), QStringLiteral("local_server_sound_pending"));
    ASSERT_EQ(sounds->provider()->catalog().custom.size(), 1);
    // Remembered because the catalogue is replaced when the sound becomes ready. The id stays the
    // same through processing and renaming, and the row, the tile and the played event are found
    // by it.
    const QString soundId = sounds->provider()->catalog().custom.first().id;
    // The server announces the end of processing, so nothing is pressed here. The list is tested
    // for emptiness in each round, since it may be replaced while the test waits.
    ASSERT_TRUE(drive([&] {
        return !sounds->provider()->catalog().custom.isEmpty()
            && sounds->provider()->catalog().custom.first().status == SoundboardSoundStatus::ready;
    }));
    const SoundboardSound ready = sounds->provider()->catalog().custom.first();
    EXPECT_EQ(ready.name, QStringLiteral("Колокол Алисы"));
    EXPECT_EQ(ready.emoji, emoji);
    // The range from about 1000 to about 3000 ms gives 2000. The tolerance of 250 ms covers the
    // steps of both handles and the rounding of the encoder, while the full eight seconds would be
    // far outside it.
    EXPECT_NEAR(double(ready.durationMs), 2000, 250) << "the kept fragment, not the whole file";
    EXPECT_EQ(labelTexts(sounds, QStringLiteral("soundSubtitle")),
        QStringList { SoundboardManagementScreen::subtitle(ready) });
    saveScreenshot(app.get(), QStringLiteral("local_server_sound_ready"));

    // A preview plays on the row and stops on the second press.
    QWidget *row = sounds->findChild<QWidget *>(QStringLiteral("soundRow_") + soundId);
    ASSERT_NE(row, nullptr);
    row->findChild<QToolButton *>(QStringLiteral("previewSound"))->click();
    EXPECT_TRUE(sounds->isPreviewing(soundId));
    // The page rebuilds its rows on a change, and starting the preview is one. The row is looked
    // up again, as the pointer from before may no longer be valid.
    row = sounds->findChild<QWidget *>(QStringLiteral("soundRow_") + soundId);
    row->findChild<QToolButton *>(QStringLiteral("previewSound"))->click();
    EXPECT_FALSE(sounds->isPreviewing(soundId));

    // The voice channel's room: Alice (on a second link of hers) and Boris in
    // it; her client's sounds are those of this room.
    SecondClient aliceLink(address);
    SecondClient boris(address);
    // Both sign-ins run at the same time and are driven by one wait. Neither depends on the other.
    auto aliceIn = startTask(aliceLink.signIn(kAliceDemo.email, kAliceDemo.password));
    auto borisIn = startTask(boris.signIn(kBorisDemo.email, kBorisDemo.password));
    ASSERT_TRUE(drive([&] { return aliceIn.done() && borisIn.done(); }));
    ASSERT_TRUE(aliceIn.value().value_or(false) && borisIn.value().value_or(false));
    const QJsonObject channel { { "conversation_id", "c-north-voice" } };
    auto aliceJoins = startTask(aliceLink.request(QStringLiteral("voice.join"), channel));
    ASSERT_TRUE(drive([&] { return aliceJoins.done(); }));
    // The room's id is given out by the server when the first participant joins. Boris has to get
    // the same id when he joins, or the two would not hear each other's sounds.
    const QString roomId = aliceJoins.value()->value(QStringLiteral("room_id")).toString();
    ASSERT_FALSE(roomId.isEmpty());
    auto borisJoins = startTask(boris.request(QStringLiteral("voice.join"), channel));
    ASSERT_TRUE(drive([&] { return borisJoins.done(); }));
    ASSERT_EQ(borisJoins.value()->value(QStringLiteral("room_id")).toString(), roomId);
    auto *soundboard = ServiceLocator::instance().get<SoundboardProvider>();
    // The app has no call of its own in this test, so the provider is told directly which room and
    // space it belongs to. The panel must be created after the provider exists and is shown on its
    // own, outside the main window.
    soundboard->attachCall(true, roomId, QStringLiteral("s-north"));
    SoundboardPanel panel(soundboard);
    panel.resize(440, 540);
    panel.show();
    SoundboardSoundTile *tile = nullptr;
    // The tile is cleared at the start of each round, because the panel may have rebuilt its tiles
    // since. It counts only once it can be played, which needs the room's catalogue to be loaded.
    ASSERT_TRUE(drive([&] {
        tile = nullptr;
        for (SoundboardSoundTile *shownTile : panel.tiles()) {
            if (shownTile->sound().id == soundId && !shownTile->isPlayDisabled())
                tile = shownTile;
        }
        return tile != nullptr;
    }));
    tile->click();
    ASSERT_TRUE(drive([&] {
        // Boris's link hears his own plays too, so the event is picked by who triggered it.
        return std::any_of(boris.soundsHeard.cbegin(), boris.soundsHeard.cend(),
            [&](const SoundboardPlayReceivedEvent &heard) { return heard.triggeredByUserId == "u-alice"; });
    }));
    const SoundboardPlayReceivedEvent heard = boris.soundsHeard.last();
    EXPECT_EQ(heard.soundId, soundId);
    EXPECT_EQ(heard.name, QStringLiteral("Колокол Алисы"));
    EXPECT_EQ(heard.emoji, emoji);
    ASSERT_TRUE(heard.audioUrl);
    EXPECT_TRUE(heard.audioUrl->startsWith(QStringLiteral("http://127.0.0.1:")));

    auto borisPlays = startTask(boris.request(
        QStringLiteral("voice.soundboard.play"), { { "room_id", roomId }, { "sound_id", soundId } }));
    // Copied when it first appears, so that the overlay below can be drawn from it even if the
    // provider has dropped the burst in the meantime.
    QList<SoundboardBurst> bursts;
    ASSERT_TRUE(drive([&] {
        bursts = soundboard->burstsByUserId().value(QStringLiteral("u-boris"));
        return !bursts.isEmpty();
    }));
    EXPECT_EQ(bursts.first().name, QStringLiteral("Колокол Алисы"));
    EXPECT_EQ(bursts.first().emoji, emoji);
    saveScreenshot(&panel, QStringLiteral("local_server_soundboard_panel"));
    QWidget tileBox;
    tileBox.resize(240, 160);
    tileBox.setStyleSheet(QStringLiteral("background: #3a5a7a;"));
    // The overlay is a child of the box on the stack and is deleted with it. Reduced motion gives
    // a still picture, so the screenshot does not depend on the moment of an animation.
    auto *pills = new SoundboardBurstOverlay(&tileBox);
    pills->setReduceMotion(true);
    pills->resize(tileBox.size());
    pills->setBursts(bursts);
    tileBox.show();
    saveScreenshot(&tileBox, QStringLiteral("local_server_soundboard_burst"));
    ASSERT_TRUE(drive([&] { return borisPlays.done(); }));
    // The provider outlives this test's room and is told that the call is over. Otherwise it would
    // go on treating the room as its own during the rest of the test.
    soundboard->detachCall();
    panel.hide();

    // Renamed in the editor.
    row = sounds->findChild<QWidget *>(QStringLiteral("soundRow_") + soundId);
    row->findChild<QToolButton *>(QStringLiteral("editSound"))->click();
    ASSERT_TRUE(drive([&] { return (editor = onScreen<SoundEditorScreen>()) != nullptr && editor->isEdit(); }));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Колокол Алисы"));
    editor->nameField()->lineEdit()->clear();
    typeText(editor->nameField()->lineEdit(), QStringLiteral("Утренний колокол"));
    QTest::mouseClick(editor->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(drive([&] {
        // The new name and the notice are awaited together. The current bar can be null between
        // two notices, so it is checked before its text is read.
        return labelTexts(sounds, QStringLiteral("soundName")) == QStringList { "Утренний колокол" }
            && SnackBarHost::of(sounds)->current()
            && SnackBarHost::of(sounds)->current()->text() == QStringLiteral("Звук обновлён");
    }));

    // Deleted after the confirmation.
    row = sounds->findChild<QWidget *>(QStringLiteral("soundRow_") + soundId);
    row->findChild<QToolButton *>(QStringLiteral("deleteSound"))->click();
    AppDialog *confirm = nullptr;
    // The confirmation is expected as an AppDialog. The cast gives null for other kinds of popup,
    // and the wait goes on until the right one is on top.
    ASSERT_TRUE(drive([&] { return (confirm = qobject_cast<AppDialog *>(ModalHost::topModal(app.get()))) != nullptr; }));
    ASSERT_TRUE(click(confirm, QStringLiteral("Удалить")));
    ASSERT_TRUE(drive([&] { return sounds->provider()->status() == SoundboardManagementStatus::empty; }));
    EXPECT_EQ(SnackBarHost::of(sounds)->current()->text(), QStringLiteral("Звук удалён"));

    // Boris, a plain member of the studio, is not offered the sounds.
    app->navigator()->pop();
    // Two pages lie above the main screen, the sounds and the settings below them, so two steps
    // back are needed before the profile menu can be reached.
    app->navigator()->pop();
    ASSERT_TRUE(drive([&] { return mainScreen() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(signOutFrom(mainScreen()));
    ASSERT_NO_FATAL_FAILURE(signInFromTheWelcomePage(kBorisDemo));
    ASSERT_TRUE(drive([&] {
        return mainScreen() && space_selector_probe::markedSpace(mainScreen()->spaceSelector()) != QString();
    }));
    // The app may come up in another of Boris's spaces, so the studio is picked only when it is
    // not already marked.
    if (space_selector_probe::markedSpace(mainScreen()->spaceSelector()) != studio) {
        ASSERT_TRUE(space_selector_probe::pickSpace(mainScreen()->spaceSelector(), studio));
    }
    ASSERT_TRUE(drive([&] { return space_selector_probe::markedSpace(mainScreen()->spaceSelector()) == studio; }));
    ASSERT_TRUE(space_selector_probe::clickMenuEntry(mainScreen()->spaceSelector(), SpaceMenuValues::settings));
    auto *tags = ServiceLocator::instance().get<SpaceTagsProvider>();
    // The read-only view could also show while his rights are still on their way. Waiting for
    // permissionsLoaded makes the denial below a real answer and not a default.
    ASSERT_TRUE(drive([&] {
        settings = shown<EditSpaceScreen>();
        return settings && settings->views()->currentWidget() == settings->readOnlyView()
            && tags->spaceId() == QStringLiteral("s-north") && tags->permissionsLoaded();
    }));
    EXPECT_TRUE(tags->permissions().canUseSoundboard());
    EXPECT_FALSE(tags->permissions().canManageSoundboard());
    // The settings page may contain the entry and keep it hidden, or leave it out. Both are
    // accepted, because the loop has nothing to check when there is none.
    for (const SpaceSoundboardSettingsEntry *entry : settings->findChildren<SpaceSoundboardSettingsEntry *>())
        EXPECT_FALSE(entry->isVisible());
    saveScreenshot(app.get(), QStringLiteral("local_server_space_settings_member"));
}

// Adds two helpers for tests about bot content in the list of messages. They give null or -1
// instead of asserting, because the ASSERT macros of GoogleTest can be used only in functions that
// return nothing. Callers have to check the result.
class LocalServerBotJourneyTest : public LocalServerJourneyTest
{
protected:
    // Signs Alice in and opens "общий"; its list once loaded.
    MessagesList *openGeneralAsAlice()
    {
        return openGeneralAs(kAliceDemo.email, kAliceDemo.password);
    }

    MessagesList *openGeneralAs(const QString &email, const QString &password)
    {
        app->resize(1200, 900);
        if (!drive([&] { return welcome() != nullptr; }))
            return nullptr;
        signInThroughTheForm(email, password);
        // An ASSERT that fails inside the form helper ends just that helper. Asking here keeps
        // this method from going on with a sign-in that did not happen.
        if (HasFatalFailure())
            return nullptr;
        ConversationsPanel *panel = nullptr;
        int general = -1;
        const bool listed = drive([&] {
            panel = mainScreen() ? mainScreen()->conversationsPanel() : nullptr;
            ConversationsPanelModel *model = panel ? panel->model() : nullptr;
            for (int row = 0; model && row < model->rowCount(); ++row) {
                if (model->index(row, 0).data(Qt::DisplayRole).toString() == QStringLiteral("общий"))
                    general = row;
            }
            return general >= 0;
        });
        if (!listed)
            return nullptr;
        panel->clickRow(general, QPointF(40, panel->rowRect(general).height() / 2.0));
        auto *messages = ServiceLocator::instance().get<MessagesProvider>();
        MessagesList *list = nullptr;
        // The message list is created with the pane and filled later. It is returned only when
        // loading has ended and it holds at least one message, so callers may search it at once.
        const bool loaded = drive([&] {
            list = mainScreen()->pane()->findChild<MessagesList *>();
            return list && !messages->isLoading() && list->model()->messageCount() > 0;
        });
        return loaded ? list : nullptr;
    }

    // The row of the last message for which `wanted` holds, brought into view; -1 when none shows.
    int showRow(MessagesList *list, const std::function<bool(const Message &)> &wanted)
    {
        // The search starts again in each round, so the row follows messages that arrive
        // meanwhile, and the last match wins. The view for bot content exists only for rows in
        // sight, which is why the list jumps there and then waits for it.
        int row = -1;
        drive([&] {
            for (int i = 0; i < list->model()->messageCount(); ++i) {
                if (wanted(list->model()->messages().at(i)))
                    row = i;
            }
            if (row < 0)
                return false;
            list->jumpToIndex(row, 0.5);
            return list->botView(row) != nullptr;
        });
        return row >= 0 && list->botView(row) ? row : -1;
    }
};

// The bot's answer is meant for the one who pressed the button. The test checks that Alice sees it
// and that Boris, on the same client after her sign-out, does not.
TEST_F(LocalServerBotJourneyTest, AlicePressesReleaseBotsButtonAndOnlySheSeesTheReply)
{
    MessagesList *list = openGeneralAsAlice();
    ASSERT_NE(list, nullptr);
    auto *interactive = ServiceLocator::instance().get<InteractiveProvider>();
    // The list shows Release Bot's controls: find their row and bring it into view.
    const int row = showRow(
        list, [&](const Message &message) { return list->model()->botContent(message).interactive.has_value(); });
    ASSERT_GE(row, 0);
    const QString messageId = list->model()->messages().at(row).id();
    // The buttons are painted inside the row, so the click point is worked out by hand: the row's
    // top left corner, plus the offset of the bot content, plus a small step that has to fall on
    // the first button.
    const QPointF origin = list->rowRect(row)->topLeft() + list->rowGeometry(row)->botOrigin;
    // Taken before the press. The reply is drawn under the buttons, so a larger height shows it,
    // and the same number later shows that Boris's row has none.
    const qreal before = list->rowGeometry(row)->interactiveView.height();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, (origin + QPointF(20, 8 + 16)).toPoint());
    ASSERT_TRUE(drive([&] { return !interactive->ephemeralsFor(messageId).isEmpty(); }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(interactive->ephemeralsFor(messageId).first().text,
        QStringLiteral("Релиз одобрен. Это сообщение видите только вы."));
    // The geometry is asked for again because the row is laid out anew when the reply arrives, and
    // it is empty while the row has none.
    EXPECT_TRUE(drive([&] {
        const std::optional<MessageRowGeometry> geometry = list->rowGeometry(row);
        return geometry && geometry->interactiveView.height() > before;
    })) << "the reply shows under the buttons";
    saveScreenshot(app.get(), QStringLiteral("local_server_bot_reply"));

    // After sign-out nobody else sees the reply: Boris, signed in on the same
    // client, finds the buttons without it.
    ASSERT_NO_FATAL_FAILURE(signOutFrom(mainScreen()));
    ASSERT_TRUE(drive([&] { return welcome() != nullptr; }));
    EXPECT_TRUE(interactive->ephemeralsFor(messageId).isEmpty());
    MessagesList *borisList = openGeneralAs(kBorisDemo.email, kBorisDemo.password);
    ASSERT_NE(borisList, nullptr);
    // Boris's list is a new one in which the row number may differ, so the message is found again
    // by its id.
    const int borisRow = showRow(borisList, [&](const Message &message) { return message.id() == messageId; });
    ASSERT_GE(borisRow, 0);
    EXPECT_TRUE(interactive->ephemeralsFor(messageId).isEmpty());
    EXPECT_EQ(borisList->rowGeometry(borisRow)->interactiveView.height(), before) << "no reply under his buttons";
}

// Alice asks with "/poll"; Boris, on a link of his own, votes; Alice's card
// shows his vote without her doing anything.
TEST_F(LocalServerBotJourneyTest, BorisVotesInAlicesPollAndHerCardCounts)
{
    MessagesList *list = openGeneralAsAlice();
    ASSERT_NE(list, nullptr);
    auto *messages = ServiceLocator::instance().get<MessagesProvider>();
    auto *polls = ServiceLocator::instance().get<IntegrationPollsProvider>();
    const QString general = messages->currentConversationId();
    // The command goes out as an ordinary message, and the server turns it into a poll. The quotes
    // separate the question from the options, so "Где обедаем?" may contain a space.
    auto sending
        = startTask(messages->sendMessage(general, QStringLiteral("/poll \"Где обедаем?\" \"Пицца\" \"Суши\"")));
    ASSERT_TRUE(drive([&] { return sending.done(); }));
    ASSERT_TRUE(sending.value().value_or(false));
    const int row = showRow(list, [&](const Message &message) {
        const auto &poll = list->model()->botContent(message).poll;
        return poll && poll->question == QStringLiteral("Где обедаем?");
    });
    ASSERT_GE(row, 0) << serverLines.join(QLatin1Char('\n')).toStdString();
    // A copy of the poll as the card first showed it. The vote below needs its ids, and the card
    // may be redrawn before they are used.
    const Poll asked = *list->botView(row)->poll();
    ASSERT_EQ(asked.options.size(), 2);
    ASSERT_TRUE(drive([&] { return polls->getPoll(asked.id).has_value(); })) << "the card registers its poll";
    EXPECT_EQ(polls->getPoll(asked.id)->totalVotes, 0);

    SecondClient boris(address);
    ASSERT_NO_FATAL_FAILURE(signInOnItsOwnLink(boris, kBorisDemo));
    // The vote names the poll by its message, and the second option by the id the server gave it.
    // The text of the option plays no part in it.
    auto voted = startTask(boris.request(QStringLiteral("message.poll.vote"),
        QJsonObject {
            { "message_id", asked.id }, { "conversation_id", general }, { "option_id", asked.options.at(1).id } }));
    ASSERT_TRUE(drive([&] { return voted.done(); }));

    ASSERT_TRUE(drive([&] {
        const std::optional<Poll> shown = polls->getPoll(asked.id);
        return shown && shown->totalVotes == 1;
    })) << serverLines.join(QLatin1Char('\n')).toStdString();
    const Poll counted = *polls->getPoll(asked.id);
    EXPECT_EQ(counted.options.at(1).voteCount, 1);
    EXPECT_EQ(counted.options.at(0).voteCount, 0);
    EXPECT_EQ(counted.myVote, std::nullopt) << "Boris's vote is not Alice's";
    list->jumpToIndex(row, 0.5);
    // The result is not checked, because this wait serves just the picture: it lets the card's
    // animation come to rest before the screenshot.
    drive([&] { return !list->botViews()->isTicking(); });
    saveScreenshot(app.get(), QStringLiteral("local_server_poll_counted"));
}

// Alice sets up the space's integrations through the screens against the
// real server: a bot; an incoming webhook in "общий" whose copied address
// takes a signed POST, seen in her client and in Boris's under the webhook's
// name, with a 200 and a refused signature's 401 in its history; an outgoing
// webhook whose deliveries to a receiver on loopback show 200, then 401 once
// its secret is rotated and the receiver still checks the old one.
TEST_F(LocalServerJourneyTest, AliceConnectsABotAndWebhooksAndReadsTheirDeliveries)
{
    app->resize(1200, 900);
    // Boris signs in before anything is posted. His client keeps the messages announced on his
    // link, and one that was posted earlier would be missing from that list.
    SecondClient boris(address);
    ASSERT_NO_FATAL_FAILURE(signInOnItsOwnLink(boris, kBorisDemo));
    ASSERT_NO_FATAL_FAILURE(signInFromTheWelcomePage(kAliceDemo));
    auto *conversations = ServiceLocator::instance().get<ConversationsProvider>();
    auto *messages = ServiceLocator::instance().get<MessagesProvider>();
    ASSERT_TRUE(drive([&] {
        return mainScreen() && !conversations->isLoading()
            && conversations->currentSpaceId() == QStringLiteral("s-north");
    })) << serverLines.join(QLatin1Char('\n')).toStdString();
    ConversationsPanel *panel = mainScreen()->conversationsPanel();
    int general = -1;
    ASSERT_TRUE(drive([&] {
        for (int row = 0; row < panel->model()->rowCount(); ++row) {
            if (panel->model()->index(row, 0).data(Qt::DisplayRole).toString() == QStringLiteral("общий"))
                general = row;
        }
        return general >= 0;
    }));
    panel->clickRow(general, QPointF(40, panel->rowRect(general).height() / 2.0));
    ASSERT_TRUE(drive([&] {
        return conversations->selectedConversation() && conversations->selectedConversation()->name() == "общий"
            && !messages->isLoading();
    }));

    // "Интеграции" in the space menu.
    ASSERT_TRUE(space_selector_probe::clickMenuEntry(mainScreen()->spaceSelector(), SpaceMenuValues::integrations));
    IntegrationsScreen *screen = nullptr;
    ASSERT_TRUE(drive([&] { return (screen = shown<IntegrationsScreen>()) != nullptr; }));
    EXPECT_EQ(screen->spaceId(), QStringLiteral("s-north"));
    // Leaves a page that shows a secret once: the box confirming that the value was saved is
    // ticked, then the page is closed. It succeeds when the same integrations screen is back, not
    // a new one.
    const auto leaveSecretPage = [&](SecretRevealPage *page) {
        page->savedBox()->click();
        page->doneButton()->click();
        return drive([&] { return shown<SecretRevealPage>() == nullptr && shown<IntegrationsScreen>() == screen; });
    };

    // A bot: its token shown once, masked.
    screen->tabs()->setCurrentIndex(2);
    // The tabs are used by number in this test: 0 holds the incoming webhooks, 1 the outgoing ones
    // and 2 the bots. The list already has one card, so the new bot has to make it two.
    ASSERT_TRUE(drive([&] { return screen->botList()->cards().size() == 1; })) << "Release Bot is seeded";
    screen->botList()->openCreate();
    BotFormScreen *botForm = nullptr;
    ASSERT_TRUE(drive([&] { return (botForm = shown<BotFormScreen>()) != nullptr; }));
    botForm->nameField()->setText(QStringLiteral("deploy-bot"));
    QTest::mouseClick(botForm->submitButton(), Qt::LeftButton);
    BotTokenRevealScreen *tokenPage = nullptr;
    ASSERT_TRUE(drive([&] { return (tokenPage = shown<BotTokenRevealScreen>()) != nullptr; }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    // The mask has a fixed number of bullets, so it does not reveal how long the token is.
    EXPECT_EQ(tokenPage->shownValue(0), QString(SecretRevealPage::kBullets, QChar(0x2022)));
    ASSERT_TRUE(leaveSecretPage(tokenPage));
    ASSERT_TRUE(drive([&] { return screen->botList()->cards().size() == 2; }));

    // An incoming webhook in "общий"; its address and secret copied.
    screen->tabs()->setCurrentIndex(0);
    screen->webhookList()->openCreate();
    WebhookCreateScreen *hookForm = nullptr;
    ASSERT_TRUE(drive([&] { return (hookForm = shown<WebhookCreateScreen>()) != nullptr; }));
    hookForm->nameField()->setText(QStringLiteral("CI"));
    hookForm->chooseChannel(QStringLiteral("c-north-general"));
    hookForm->tapEmoji(QStringLiteral("🚀"));
    QTest::mouseClick(hookForm->submitButton(), Qt::LeftButton);
    SecretRevealScreen *hookPage = nullptr;
    ASSERT_TRUE(drive([&] { return (hookPage = shown<SecretRevealScreen>()) != nullptr; }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    QTest::mouseClick(hookPage->copyButton(0), Qt::LeftButton);
    // The clipboard holds one value at a time. The address is read before the second button
    // replaces it with the secret.
    const QString hookUrl = QGuiApplication::clipboard()->text();
    QTest::mouseClick(hookPage->copyButton(1), Qt::LeftButton);
    const QString hookSecret = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(hookUrl.startsWith(QStringLiteral("http://127.0.0.1:"))) << hookUrl.toStdString();
    ASSERT_FALSE(hookSecret.isEmpty());
    ASSERT_TRUE(leaveSecretPage(hookPage));

    // A tool posts through it, signed; a wrong signature is refused.
    QNetworkAccessManager network;
    // Sends the bytes as given and returns the HTTP status, or 0 if no answer came in time. The
    // reply may still be read after deleteLater, because it is deleted only when control is back
    // in the event loop.
    const auto post = [&](const QByteArray &body, const QByteArray &signature) {
        QNetworkRequest request { QUrl(hookUrl) };
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("X-Quorvelin-Signature", signature);
        QNetworkReply *reply = network.post(request, body);
        drive([&] { return reply->isFinished(); });
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    const QByteArray body = R"({"text": "Сборка 412 зелёная"})";
    // The signature is an HMAC-SHA256 over the exact bytes of the body, written in hex after
    // "sha256=". Formatting the JSON again between signing and sending would change the bytes and
    // the server would refuse them.
    const QByteArray signature
        = "sha256=" + QMessageAuthenticationCode::hash(body, hookSecret.toUtf8(), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(post(body, signature), 200);
    EXPECT_EQ(post(body, "sha256=00"), 401);
    // Gives the author's name under which the message was posted, or an empty string while it has
    // not arrived. The same helper serves Alice's list and the messages Boris heard of.
    const auto postedIn = [](const QList<Message> &list) {
        for (const Message &message : list) {
            if (message.text() == QStringLiteral("Сборка 412 зелёная"))
                return message.authorDisplayName();
        }
        return QString();
    };
    ASSERT_TRUE(drive([&] { return !postedIn(messages->messages()).isEmpty(); }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    // The name is made of the emoji chosen in the form and the webhook's name, with a space
    // between them.
    EXPECT_EQ(postedIn(messages->messages()), QStringLiteral("🚀 CI"));
    ASSERT_TRUE(drive([&] { return !postedIn(boris.messagesSeen).isEmpty(); }));
    EXPECT_EQ(postedIn(boris.messagesSeen), QStringLiteral("🚀 CI"));

    // "История доставок": the 200 under "Все", the 401 under "Ошибки".
    ASSERT_TRUE(drive([&] { return screen->webhookList()->cards().size() == 1; }));
    QTest::mouseClick(screen->webhookList()->cards().front(), Qt::LeftButton);
    WebhookDetailScreen *hookDetail = nullptr;
    ASSERT_TRUE(drive([&] { return (hookDetail = shown<WebhookDetailScreen>()) != nullptr; }));
    QTest::mouseClick(hookDetail->historyButton(), Qt::LeftButton);
    WebhookDeliveryLogsScreen *history = nullptr;
    ASSERT_TRUE(drive([&] {
        history = shown<WebhookDeliveryLogsScreen>();
        return history && history->pageState(QStringLiteral("all")) == QStringLiteral("list");
    }));
    const auto hasEntry = [](const QStringList &entries, const QString &text) {
        return std::any_of(entries.begin(), entries.end(), [&](const QString &entry) { return entry.contains(text); });
    };
    EXPECT_TRUE(hasEntry(history->entryTexts(QStringLiteral("all")), QStringLiteral("HTTP 200")))
        << history->entryTexts(QStringLiteral("all")).join(QLatin1Char('\n')).toStdString();
    // The tab at index 2 lists the failures. It has to show the refused post and leave out the
    // accepted one, so both are checked.
    history->tabs()->setCurrentIndex(2);
    ASSERT_TRUE(drive([&] { return history->pageState(QStringLiteral("failed")) == QStringLiteral("list"); }));
    EXPECT_TRUE(hasEntry(history->entryTexts(QStringLiteral("failed")), QStringLiteral("HTTP 401")));
    EXPECT_FALSE(hasEntry(history->entryTexts(QStringLiteral("failed")), QStringLiteral("HTTP 200")));
    saveScreenshot(app.get(), QStringLiteral("local_server_webhook_history"));
    app->navigator()->pop();
    // The history was opened from the webhook's detail page, so two steps lead back to the list of
    // integrations.
    app->navigator()->pop();
    ASSERT_TRUE(drive([&] { return shown<IntegrationsScreen>() == screen; }));

    // An outgoing webhook to a receiver on loopback, which checks the
    // signature with the secret it was given.
    FakeHttpServer receiver;
    QString receiverSecret;
    // Works out the answer to each request from that request's own body and signature, using the
    // secret held at that moment. The secret is captured by reference and still empty here, so no
    // delivery may arrive before it has been copied from the page.
    QObject::connect(&receiver, &FakeHttpServer::requestReceived, &receiver, [&](int index) {
        const FakeHttpServer::Request &request = receiver.requests().at(index);
        const QByteArray expected = "sha256="
            + QMessageAuthenticationCode::hash(request.body, receiverSecret.toUtf8(), QCryptographicHash::Sha256)
                  .toHex();
        receiver.route(QStringLiteral("/quorvelin"),
            request.header("X-Quorvelin-Signature") == expected
                ? FakeHttpServer::Response::bytes("ok")
                : FakeHttpServer::Response::bytes("bad signature", 401));
    });
    screen->tabs()->setCurrentIndex(1);
    screen->outgoingList()->openCreate();
    OutgoingWebhookCreateScreen *outForm = nullptr;
    ASSERT_TRUE(drive([&] { return (outForm = shown<OutgoingWebhookCreateScreen>()) != nullptr; }));
    outForm->nameField()->setText(QStringLiteral("Приёмник"));
    outForm->urlField()->setText(QStringLiteral("https://127.0.0.1:%1/quorvelin").arg(receiver.port()));
    QTest::mouseClick(outForm->submitButton(), Qt::LeftButton);
    OutgoingSecretRevealScreen *outPage = nullptr;
    ASSERT_TRUE(drive([&] { return (outPage = shown<OutgoingSecretRevealScreen>()) != nullptr; }))
        << serverLines.join(QLatin1Char('\n')).toStdString();
    QTest::mouseClick(outPage->copyButton(0), Qt::LeftButton);
    // Set once and left unchanged when the secret is rotated later. That is what makes the
    // receiver refuse the second delivery.
    receiverSecret = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(leaveSecretPage(outPage));

    // Lets Boris write from the server's console, which causes a delivery. True means that the
    // server confirmed the message, not that the delivery has arrived.
    const auto borisSays = [&](const QString &text) {
        return !console(
            QStringLiteral("say boris@example.com c-north-general %1").arg(text), QStringLiteral("sent as message"))
                    .isEmpty();
    };
    ASSERT_TRUE(borisSays(QStringLiteral("Выкладываю")));
    // The first delivery must be answered before the secret is changed. Otherwise it could be
    // signed with the new secret and refused as well.
    ASSERT_TRUE(drive([&] { return receiver.responsesSent() == 1; }));

    // A new secret that the receiver has not been given.
    ASSERT_TRUE(drive([&] { return screen->outgoingList()->cards().size() == 1; }));
    QTest::mouseClick(screen->outgoingList()->cards().front(), Qt::LeftButton);
    OutgoingWebhookDetailScreen *outDetail = nullptr;
    ASSERT_TRUE(drive([&] {
        outDetail = shown<OutgoingWebhookDetailScreen>();
        return outDetail && !outDetail->showsProgress();
    }));
    QTest::mouseClick(outDetail->rotateButton(), Qt::LeftButton);
    ModalPopup *confirm = nullptr;
    ASSERT_TRUE(drive([&] { return (confirm = ModalHost::topModal(app.get())) != nullptr; }));
    ASSERT_TRUE(click(confirm, QStringLiteral("Сбросить")));
    OutgoingSecretRevealScreen *rotatedPage = nullptr;
    ASSERT_TRUE(drive([&] { return (rotatedPage = shown<OutgoingSecretRevealScreen>()) != nullptr; }));
    // The page is closed by hand here, because leaveSecretPage expects the integrations screen
    // underneath, while this one was opened from the webhook's detail page.
    rotatedPage->savedBox()->click();
    rotatedPage->doneButton()->click();
    ASSERT_TRUE(drive([&] { return shown<OutgoingWebhookDetailScreen>() == outDetail; }));
    ASSERT_TRUE(borisSays(QStringLiteral("Ещё раз")));
    // The server has the receiver's answer once it counts the failure.
    ASSERT_TRUE(drive([&] {
        // The receiver's second answer and the server's count of it come at different moments. The
        // log is opened only when the failure has been counted, so that the refused delivery is
        // already in it.
        const std::optional<OutgoingWebhook> shown = outDetail->webhook();
        return receiver.responsesSent() == 2 && shown && shown->consecutiveFailures == 1;
    }));

    // "Журнал доставок": the newest, refused, first.
    QTest::mouseClick(outDetail->logButton(), Qt::LeftButton);
    OutgoingWebhookDeliveryLogsScreen *log = nullptr;
    // The condition includes the order: the entry at the top must be the refused delivery. The
    // checks that follow can then rely on index 0 being the newest and index 1 the earlier,
    // accepted one.
    ASSERT_TRUE(drive([&] {
        log = shown<OutgoingWebhookDeliveryLogsScreen>();
        return log && log->bodyState() == QStringLiteral("list") && log->entryTexts().size() >= 2
            && log->entryTexts().first().contains(QStringLiteral("HTTP 401"));
    })) << (log ? log->entryTexts().join(QLatin1Char('\n')).toStdString() : std::string());
    EXPECT_TRUE(log->entryTexts().at(0).contains(QStringLiteral("Ошибка")));
    EXPECT_TRUE(log->entryTexts().at(1).contains(QStringLiteral("HTTP 200")));
    EXPECT_TRUE(log->entryTexts().at(1).contains(QStringLiteral("Доставлено")));
    saveScreenshot(app.get(), QStringLiteral("local_server_outgoing_log"));
}
