#include "app_delegate.h"
#include "core/di/service_locator.h"
#include "main/app_main.h"
#include "main_window.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvelin"));
    QApplication::setOrganizationName(QStringLiteral("Quorvelin"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVELIN_VERSION));
    AppDelegate delegate(app);

    int exitCode = 0;
    {
        MainAppWindow window;
        window.show();
        // The library's entry point runs start-up and hands back its root view.
        auto startup = runStartup(QCoreApplication::arguments(), &window,
            [](QStringList arguments, std::function<void(QWidget *)> showRootView) {
                return appMain(std::move(arguments), std::move(showRootView));
            });
        exitCode = app.exec();
    }
    // Registered services end in reverse order while the event loop and the
    // clock still live; their late deletions run before the application goes.
    ServiceLocator::instance().tearDown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return exitCode;
}
