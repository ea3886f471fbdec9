/*
 * Runs the program's whole start-up inside the test process and checks what it leaves connected:
 * file logging that obeys a stored switch, push taps and host pushes that end as pending links or
 * bus events, and a self-update that stays off. The fixture's start() runs appMain and receives
 * the root view through a callback; stop() takes everything down again, so one test can start
 * several times. Services are found through the process-wide locator, which is reset around each
 * run. Pushes are delivered asynchronously, so tests let queued events through before they read a
 * result.
 */
#include "push_test_support.h"

#include "core/di/service_locator.h"
#include "core/logging/api_logger.h"
#include "core/logging/log_categories.h"
#include "core/platform/channel_names.h"
#include "core/platform/method_channel.h"
#include "core/storage/storage_adapter.h"
#include "core/storage/storage_repository_impl.h"
#include "data/services/apns_push_token_service.h"
#include "data/services/local_notification_plugin.h"
#include "domain/events/space_invite_events.h"
#include "fake_http_server.h"
#include "log_rules.h"
#include "main/app_main.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/widgets/update/app_update_dialog.h"
#include "presentation/services/push_deep_link_handler.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

namespace {

using namespace push_test;

const QString kLoggingSwitch = QStringLiteral("debug_file_logging_enabled");

// Runs the whole start-up against a closed loopback address, over the real
// secure store, with the log folder in a temporary directory.
class AppMainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logs.isValid());
        // The locator is shared by the whole process and may still hold what an earlier test
        // registered.
        locator.reset();
    }
    void TearDown() override
    {
        // This also runs after a test that failed halfway, so the switch never stays behind in the
        // real secure store. After a test that has already stopped, the second stop() finds a null
        // root view, and deleting null does nothing.
        stop();
        ASSERT_TRUE(runTask(store.remove(kLoggingSwitch)));
    }

    void start(const QStringList &extraArguments = {})
    {
        const QStringList arguments = QStringList {
            QStringLiteral("quorvelin"), QStringLiteral("--server"), QStringLiteral("ws://127.0.0.1:9/ws")
        } + extraArguments;
        ASSERT_TRUE(runTask(appMain(
                                arguments, [this](QWidget *view) { rootView = view; }, logsDirectory()),
            15000));
        ASSERT_TRUE(rootView);
    }

    // The order matters: the console hooks go first so that no line is passed on while file
    // logging closes, and the root view is deleted before the locator drops the services the view
    // may use.
    void stop()
    {
        setConsolePrintHook({});
        setConsoleQuietHook({});
        runTask(ApiLogger::disableFileLogging());
        delete std::exchange(rootView, nullptr);
        locator.reset();
    }

    // A subfolder that the test itself never creates, so its mere existence shows that file
    // logging was turned on.
    QString logsDirectory() const { return logs.path() + QStringLiteral("/logs"); }
    QString logFile() const { return logsDirectory() + QStringLiteral("/quorvelin.log"); }

    ServiceLocator &locator = ServiceLocator::instance();
    QTemporaryDir logs;
    // The fixture's own way into the secure store, independent of the locator: the switch can be
    // written before start-up and removed after the locator is reset.
    StorageRepositoryImpl store { std::make_shared<StorageAdapter>(false) };
    QWidget *rootView = nullptr;
};

TEST_F(AppMainTest, FileLoggingFollowsTheStoredSwitch)
{
    struct Case
    {
        std::optional<QString> stored;
        bool logged;
    };
    // Only the exact text "true" turns logging on; "True" does not. The logged case has to stay
    // last, because stop() leaves the log folder in place and the other cases expect that there is
    // none.
    const std::vector<Case> cases {
        { std::nullopt, false },
        { QStringLiteral("false"), false },
        { QStringLiteral("True"), false },
        { QStringLiteral("true"), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("(absent)")).toStdString());
        if (c.stored) {
            ASSERT_TRUE(runTask(store.write(kLoggingSwitch, *c.stored)));
        } else {
            ASSERT_TRUE(runTask(store.remove(kLoggingSwitch)));
        }

        start();
        // The line names its case, for example "after start-up: true", so it cannot be mistaken
        // for one from another start.
        const QString line = QStringLiteral("after start-up: ") + c.stored.value_or(QStringLiteral("absent"));
        consolePrint(line);
        // A frame's line, which the program's own rules keep off the terminal.
        const QString frame = QStringLiteral("WebSocket: Received <- {\"type\":\"heartbeat\"}");
        {
            const ShippedLogRules shipped;
            consoleDebug(lcData(), frame);
        }
        // Without the flush the file could be read before the lines have reached it.
        ASSERT_TRUE(runTask(ApiLogger::flushLogs()));

        if (c.logged) {
            QFile file(logFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // Split into lines, the list matches only entire entries, so the console text must
            // stand in the file without anything added to it.
            const QStringList logged = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            EXPECT_TRUE(logged.contains(line));
            EXPECT_TRUE(logged.contains(frame));
        } else {
            EXPECT_FALSE(QFileInfo::exists(logsDirectory()));
        }
        stop();
    }
}

TEST_F(AppMainTest, TapsAndHostPushesReachTheirRoutesAfterStartUp)
{
    start();
    EventRecorder recorder(EventBus::instance());
    auto *deepLinks = locator.get<PushDeepLinkHandler>();
    // The locator hands out the interface, while the host's calls enter through the concrete
    // class; the cast also checks which service start-up chose.
    auto *apns = dynamic_cast<ApnsPushTokenService *>(locator.get<PushTokenService>());
    ASSERT_TRUE(apns);

    // No space is known yet, so a tap waits as the pending link.
    locator.get<LocalNotificationPlugin>()->notificationTapped(
        LocalNotificationResponse { QStringLiteral(R"({"conversation_id":"c-1","space_id":"s-1"})") });
    deliverQueuedEvents();
    EXPECT_EQ(deepLinks->pendingDeepLink(), (PushDeepLink { "c-1", std::nullopt, "s-1" }));

    // The host sends the ids as a nested map where the local notification carried JSON text, yet
    // both end as the same kind of link. The newer tap replaces the pending one: c-2 takes the
    // place of c-1.
    apns->handleNativeCall(QStringLiteral("onNotificationTapped"),
        QVariantMap { { "event_type", "message" },
            { "data", QVariantMap { { "conversation_id", "c-2" }, { "space_id", "s-2" } } } });
    deliverQueuedEvents();
    EXPECT_EQ(deepLinks->pendingDeepLink(), (PushDeepLink { "c-2", std::nullopt, "s-2" }));

    apns->handleNativeCall(QStringLiteral("onPushReceived"),
        QVariantMap { { "event_type", "join_approved" },
            { "data", QVariantMap { { "space_id", "s-3" }, { "request_id", "r-3" } } } });
    deliverQueuedEvents();
    const auto approved = recorder.all<SpaceJoinApprovedEvent>();
    // Exactly one event per push; a second route publishing the same approval would make it two.
    ASSERT_EQ(approved.size(), 1u);
    EXPECT_EQ(approved.front()->spaceId, "s-3");
    EXPECT_EQ(approved.front()->requestId, "r-3");
}

TEST_F(AppMainTest, TheHostsPushChannelReachesTheRoutes)
{
    start();
    auto *deepLinks = locator.get<PushDeepLinkHandler>();
    // Sent through the messenger and not to the service directly, so it arrives only if start-up
    // attached a handler to the channel.
    PlatformMessenger::instance().sendToApp(channel_names::apns, QStringLiteral("onNotificationTapped"),
        QVariantMap { { "event_type", "message" },
            { "data", QVariantMap { { "conversation_id", "c-9" }, { "space_id", "s-9" } } } });
    ASSERT_TRUE(waitUntil([&] { return deepLinks->pendingDeepLink().has_value(); }));
    EXPECT_EQ(deepLinks->pendingDeepLink(), (PushDeepLink { "c-9", std::nullopt, "s-9" }));
}

// The test program does not run from an install folder, so even a
// configured update stays off and never contacts the manifest's server.
TEST_F(AppMainTest, ConfiguredUpdateIsOffOutsideAnInstallFolderAndContactsNobody)
{
    FakeHttpServer updates;
    const QString manifest = updates.url(QStringLiteral("/desktop/updates.json")).toString();
    // Capturing begins before start(), because the lines checked below are printed during
    // start-up.
    ConsoleCapture console;
    // Manifest and key are both given, so the update is off because of the folder and not for want
    // of settings.
    start({ QStringLiteral("--update-manifest"), manifest, QStringLiteral("--update-key"),
        QString::fromLatin1(QByteArray(32, '\x07').toBase64()) });

    // The comma closes the match: the address must be printed whole and not merely as the
    // beginning of a longer one.
    EXPECT_TRUE(console.contains(QStringLiteral("UPDATE_URL=") + manifest + QStringLiteral(",")));
    EXPECT_TRUE(console.contains(QStringLiteral(
        "AppUpdateService: self-update is off: the program does not run from <install>/versions/<build>")));
    const QPointer<QWidget> anchor(rootView);
    AppUpdateProvider &holder = *locator.get<AppUpdateProvider>();
    const auto outcome = runTask(showUpdateCheck(anchor, holder));
    // A check the user asks for ends as up to date, without an error, even though no server was
    // asked.
    EXPECT_EQ(outcome, UpdateCheckOutcome::upToDate);
    EXPECT_EQ(holder.currentVersion(), QCoreApplication::applicationVersion());
    EXPECT_EQ(locator.get<AppUpdateProvider>()->status(), AppUpdateStatus::none);
    EXPECT_TRUE(updates.requests().isEmpty());
}

} // namespace
