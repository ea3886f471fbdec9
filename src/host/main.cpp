#include "app_delegate.h"
#include "appearance_bridge.h"
#include "core/async/task_launcher.h"
#include "core/di/service_locator.h"
#include "core/platform/method_channel.h"
#include "host_bridges.h"
#include "main/app_main.h"
#include "main/app_update_entry.h"
#include "main_window.h"
#include "media/media_module.h"
#include "single_instance.h"
#include "startup.h"
#include "theme/theme_controller.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSettings>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvelin"));
    QApplication::setOrganizationName(QStringLiteral("Quorvelin"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVELIN_VERSION));
    // The window belongs to quorvelin.desktop, whose launcher shows the badge.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvelin"));

    // A second launch hands its links to the running program and ends here.
    const QStringList links = SingleInstance::linksFromArguments(QCoreApplication::arguments());
    SingleInstance instance(SingleInstance::defaultFolder());
    if (instance.forwardToRunning(links))
        return 0;
    instance.listen();
    // An update's restart starts the new build while this one still runs.
    setUpdateRestartHook([&instance] { instance.close(); });

    AppDelegate delegate(app);
    // No bridge yet: the links wait, and the last becomes the initial link.
    delegate.openUrls(links);
    // The desktop's own palette, read before the application's theme replaces it.
    const bool desktopPaletteIsDark = AppearanceBridge::isDarkPalette(QGuiApplication::palette());
    QSettings hostSettings;

    int exitCode = 0;
    {
        MainAppWindow window;
        // Every channel answers before the library's entry point runs.
        auto *bridges = new HostBridges(
            PlatformMessenger::instance(), QDBusConnection::sessionBus(), hostSettings, ThemeController::instance(),
            [desktopPaletteIsDark] { return desktopPaletteIsDark; }, delegate.takeQueuedUrls(),
            [] { return media_module::functions().hasAudioOutput(); }, &window);
        delegate.setDeepLinkBridge(bridges->deepLinks());
        QObject::connect(
            &instance, &SingleInstance::linksReceived, &window, [&window, &delegate](const QStringList &urls) {
                window.bringToFront();
                delegate.openUrls(urls);
            });
        window.show();
        // The library's entry point runs start-up and hands back its root view.
        // The links among the arguments reach the library once, as the deep-link
        // channel's initial link; it gets the rest.
        QStringList libraryArguments = QCoreApplication::arguments();
        for (const QString &link : links)
            libraryArguments.removeAll(link);
        launchTask(&window,
            runStartup(libraryArguments, &window,
                [](QStringList arguments, std::function<void(QWidget *)> showRootView) {
                    return appMain(std::move(arguments), std::move(showRootView));
                }),
            "start-up");
        exitCode = app.exec();
    }
    // Registered services end in reverse order while the event loop and the
    // clock still live; their late deletions run before the application goes.
    ServiceLocator::instance().tearDown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return exitCode;
}
