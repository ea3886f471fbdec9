#include "main/brontave_platform_app.h"

#include "presentation/widgets/ui_kit/app_navigator.h"
#include "theme/theme_controller.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// Stands in for the welcome page until the sign-in screens exist.
QWidget *placeholderWelcomePage()
{
    auto *page = new QWidget();
    page->setObjectName(QStringLiteral("welcomePage"));
    auto *layout = new QVBoxLayout(page);
    layout->addStretch();
    auto *title = new QLabel(QStringLiteral("Quorvelin"), page);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSizeF(24);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch();
    return page;
}
} // namespace

BrontavePlatformApp::BrontavePlatformApp(QWidget *parent)
    : QWidget(parent)
    , _navigator(new AppNavigator(this))
{
    ThemeController::instance().applyToApplication();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator);
    _navigator->registerRoute(QStringLiteral("/welcome"), [] { return placeholderWelcomePage(); });
    _navigator->pushNamed(QStringLiteral("/welcome"));
}
