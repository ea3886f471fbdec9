#include "app_delegate.h"
#include "main_window.h"
#include "main/app_main.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvelin"));
    QApplication::setOrganizationName(QStringLiteral("Quorvelin"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVELIN_VERSION));
    AppDelegate delegate(app);

    MainAppWindow window;
    window.show();
    // The library's entry point runs start-up and hands back its root view.
    appMain(QCoreApplication::arguments(), [&window](QWidget *rootView) { window.installRootView(rootView); });
    return app.exec();
}
