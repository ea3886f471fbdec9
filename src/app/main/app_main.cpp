/*
 * Runs start-up as one coroutine: it settles the configuration, fills the service locator,
 * restores stored state, turns on file logging, wires notifications, updates and links, and
 * finally hands over the root view. Each step is awaited before the next begins, so later steps
 * can rely on earlier ones. The services are taken as shared pointers once the locator is filled
 * and stay alive until start-up ends. Callbacks that live longer hold the push handler weakly and
 * do nothing once it is gone.
 */
#include "main/app_main.h"

#include "core/config/api_config.h"
#include "core/config/update_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/network/seq_tracker.h"
#include "core/storage/storage_repository.h"
#include "data/services/apns_push_token_service.h"
#include "data/services/desktop_deep_link_handler.h"
#include "data/services/local_notification_plugin.h"
#include "data/services/push_notification_handler.h"
#include "domain/outgoing/file_upload_service.h"
#include "main/app_context.h"
#include "main/brontave_platform_app.h"
#include "main/push_routing.h"
#include "main/service_registry.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/space_invite_join_provider.h"
#include "presentation/services/badge_coordinator.h"
#include "presentation/services/push_deep_link_handler.h"

#include <QApplication>
#include <QStandardPaths>

namespace {
// A stored value that cannot be loaded leaves its owner on its defaults;
// start-up goes on.
QCoro::Task<> loadStoredState(QString owner, QCoro::Task<> load)
{
    // The owner name and the task are taken by value, so they live in this coroutine's frame
    // across the await. Only exceptions derived from std::exception are absorbed; any other type
    // still goes up to the caller.
    try {
        co_await std::move(load);
    } catch (const std::exception &e) {
        consolePrint(lcMain(), owner + QStringLiteral(": init failed: ") + QString::fromUtf8(e.what()));
    }
}

// File logging is on only when the stored switch reads exactly "true"; then
// every console line is copied to the log file too, the debug lines kept off
// the terminal among them.
QCoro::Task<> initFileLogging(std::shared_ptr<StorageRepository> storage, QString logsDirectory)
{
    try {
        const auto enabled = co_await storage->read(QStringLiteral("debug_file_logging_enabled"));
        if (enabled != QStringLiteral("true"))
            co_return;
        // Awaited before the hooks are set: if it throws, control goes to the handler below with
        // no hook installed, and console output stays as it was.
        co_await ApiLogger::enableFileLogging(logsDirectory);
        // This hook prints the line itself and then writes it to the file, while the quiet hook
        // below only writes. An empty line is printed but not written.
        setConsolePrintHook([](const QString &line) {
            consolePrintPlain(line);
            if (!line.isEmpty())
                ApiLogger::writeRaw(line);
        });
        setConsoleQuietHook([](const QString &line) {
            if (!line.isEmpty())
                ApiLogger::writeRaw(line);
        });
    } catch (const std::exception &e) {
        consolePrint(lcMain(), QStringLiteral("Failed to init file logging: %1").arg(QString::fromUtf8(e.what())));
    }
}

// The host's pushes go to the routes while the handler is registered.
void installNativePushCallbacks(
    ApnsPushTokenService &apns, std::weak_ptr<PushNotificationHandler> handler, EventBus *bus)
{
    // The weak pointer keeps the token service's callback from prolonging the handler's life.
    // Locking it holds the handler for the length of one routing call; if it has expired, the push
    // is dropped.
    apns.setOnPushReceived([handler](const QVariantMap &push) {
        if (const auto target = handler.lock())
            routeReceivedPush(push, *target);
    });
    // The bus is a plain pointer, dereferenced whenever the handler is still alive, so it must
    // live at least as long as the handler.
    apns.setOnNotificationTapped([handler, bus](const QVariantMap &push) {
        if (const auto target = handler.lock())
            routeTappedPush(push, *target, *bus);
    });
}
} // namespace

QString defaultLogsDirectory()
{
    // This only forms the path; it does not create the folder.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logs");
}

QCoro::Task<> appMain(QStringList arguments, std::function<void(QWidget *)> showRootView)
{
    QCoro::Task<> run = appMain(std::move(arguments), std::move(showRootView), defaultLogsDirectory());
    co_await std::move(run);
}

QCoro::Task<> appMain(QStringList arguments, std::function<void(QWidget *)> showRootView, QString logsDirectory)
{
    const ApiConfig config = ApiConfig::production(ApiConfig::resolveServerUrl(arguments));
    const UpdateConfig updateConfig = UpdateConfig::production(arguments);
    consolePrint(lcMain(),
        QStringLiteral("[AppEnvironment] ENV=production, WS_URL=%1, UPDATE_URL=%2, SOUNDBOARD_BUNDLED_CDN_BASE=%3")
            .arg(config.wsUrl, updateConfig.manifestUrl, config.builtInSoundsBase));

    // Has to come before the lookups below, which expect the services to be registered.
    setupDependencies(config, updateConfig);

    // Held for the whole start-up, whatever the registry does meanwhile.
    auto &locator = ServiceLocator::instance();
    const auto seqTracker = locator.getShared<SeqTracker>();
    const auto uploads = locator.getShared<FileUploadService>();
    const auto badge = locator.getShared<BadgeCoordinator>();
    const auto storage = locator.getShared<StorageRepository>();
    const auto localNotifications = locator.getShared<LocalNotificationPlugin>();
    const auto pushHandler = locator.getShared<PushNotificationHandler>();
    const auto deepLinks = locator.getShared<PushDeepLinkHandler>();
    const auto pushService = locator.getShared<PushTokenService>();
    const auto desktopLinks = locator.getShared<DesktopDeepLinkHandler>();
    const auto inviteJoin = locator.getShared<SpaceInviteJoinProvider>();
    const auto updates = locator.getShared<AppUpdateProvider>();
    // Unlike the services above, the bus is not kept alive by this function; it stays with its
    // owner.
    EventBus *bus = locator.get<EventBus>();

    // These three loads go through loadStoredState, so a failure in one is logged and the next
    // still runs.
    QCoro::Task<> seqLoad = seqTracker->init();
    co_await loadStoredState(QStringLiteral("SeqTracker"), std::move(seqLoad));
    QCoro::Task<> uploadsLoad = uploads->init();
    co_await loadStoredState(QStringLiteral("FileUploadService"), std::move(uploadsLoad));
    QCoro::Task<> badgeLoad = badge->loadBadgePreference();
    co_await loadStoredState(QStringLiteral("BadgeCoordinator"), std::move(badgeLoad));
    // The hooks are set only here, so messages printed by the steps above do not reach the log
    // file.
    co_await initFileLogging(storage, logsDirectory);
    // The theme mode reaches the host before the first screen.
    const auto appearance = locator.getShared<AppearanceProvider>();
    QCoro::Task<> appearanceLoad = appearance->loadSettings();
    // Awaited directly, without loadStoredState: an exception here or in a later step ends
    // start-up before the root view is shown.
    co_await std::move(appearanceLoad);

    const std::weak_ptr<PushNotificationHandler> tapTarget = pushHandler;
    LocalNotificationPlugin::TapHandler onTap = [tapTarget](const LocalNotificationResponse &response) {
        if (const auto target = tapTarget.lock())
            target->onNotificationTapped(response);
        // A click on one of our notifications brings the window to the front.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            // The list of top-level widgets also holds popups, tooltips and dialogs, which the
            // type test leaves out. Hidden windows are skipped too, but a minimized one is
            // accepted and restored first, because raising alone would not bring it back.
            if (window->windowType() != Qt::Window || (!window->isVisible() && !window->isMinimized()))
                continue;
            if (window->isMinimized())
                window->showNormal();
            window->raise();
            window->activateWindow();
        }
    };
    QCoro::Task<> notificationsInit = initLocalNotifications(localNotifications, std::move(onTap));
    co_await std::move(notificationsInit);

    QCoro::Task<> updatesInit = updates->initialize();
    co_await std::move(updatesInit);

    deepLinks->initialize();
    // The program's arguments are passed on as they were received; the configuration calls above
    // only read them.
    QCoro::Task<> linksInit = desktopLinks->initialize(arguments);
    co_await std::move(linksInit);
    QCoro::Task<> inviteInit = inviteJoin->initialize();
    co_await std::move(inviteInit);

    // A click that started the program came before the tap handler existed, so it is fetched here,
    // once both routing targets are ready.
    const std::optional<LocalNotificationLaunchDetails> launch = co_await localNotifications->launchDetails();
    routeLaunchNotification(launch, *pushHandler, *deepLinks);

    // With any other kind of push token service the cast gives null and this block is skipped.
    if (const auto apns = std::dynamic_pointer_cast<ApnsPushTokenService>(pushService)) {
        // Installed before the launch push is awaited, so a push arriving during that await
        // already has its route.
        installNativePushCallbacks(*apns, pushHandler, bus);
        const std::optional<QVariantMap> launchPush = co_await apns->getInitialNotification();
        if (launchPush)
            routeLaunchPush(*launchPush, *pushHandler, *deepLinks);
    }

    // The view is created without a parent, so the receiver has to take ownership of it.
    showRootView(new BrontavePlatformApp(AppContexts::of(locator)));
}
