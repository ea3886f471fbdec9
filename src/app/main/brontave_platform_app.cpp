/*
 * Builds the root widget: it attaches the clock and theme, sets language and text scale, and lays
 * the invite flow host over the whole window. The constructor's order matters, as pages look up
 * the clock and theme through their parents and can be opened only after their routes are
 * registered. Later changes in screen resolution pass through applyTextScale to the theme.
 */
#include "main/brontave_platform_app.h"

#include "core/time/clock.h"
#include "main/app_context.h"
#include "main/app_routes.h"
#include "presentation/navigation/auth_routes.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/widgets/invites/invite_link_flow_host.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "theme/theme_controller.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <QVBoxLayout>

namespace {
constexpr qreal kStandardDpi = 96.0;

// The toolkit's own texts (standard buttons, input context menus) in Russian.
void installRussian()
{
    static bool installed = false;
    // The default locale and the translator belong to the whole process, so a second root view
    // must not install them again.
    if (installed)
        return;
    installed = true;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
} // namespace

BrontavePlatformApp::BrontavePlatformApp(AppContexts &contexts, QWidget *parent)
    : QWidget(parent)
    , _theme(contexts.app.theme)
    , _auth(&contexts.account.auth)
    , _spaces(&contexts.spaces.spaces)
    , _members(&contexts.spaces.members)
    , _connectionStatus(&contexts.account.connectionStatus)
    , _activity(&contexts.spaces.activity)
    , _navigator(new AppNavigator(this))
{
    // Every page, sheet and popup under the window finds its time and theme here.
    Clock::attach(this, &contexts.app.clock);
    ThemeController::attach(this, &contexts.app.theme);
    installRussian();
    _theme.applyToApplication();
    applyTextScale();
    // The desktop's text size setting changes the screen's font resolution.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &BrontavePlatformApp::applyTextScale);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The invite flow lies over every page, signed in or not.
    layout->addWidget(new InviteLinkFlowHost(
        _navigator, contexts.account.auth, contexts.spaces.inviteJoin, &contexts.app.images, this));
    registerAppRoutes(*_navigator, contexts);
    // Comes after registration, since the welcome page is opened by its route name.
    _navigator->pushNamed(AuthRoutes::welcome);
}

// At 120 dpi the system scale is 120 / 96 = 1.25 and is kept; at 144 dpi 1.5 becomes 1.3, and at
// 72 dpi 0.75 becomes 1.0.
qreal BrontavePlatformApp::clampedTextScale(qreal systemScale)
{
    return qBound(minTextScale, systemScale, maxTextScale);
}

qreal BrontavePlatformApp::systemTextScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the scale is neutral.
    return screen ? screen->logicalDotsPerInch() / kStandardDpi : 1.0;
}

void BrontavePlatformApp::applyTextScale()
{
    _theme.setTextScale(clampedTextScale(systemTextScale()));
}

#include "moc_brontave_platform_app.cpp"
