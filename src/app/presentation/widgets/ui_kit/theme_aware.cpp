#include "presentation/widgets/ui_kit/theme_aware.h"

#include "theme/theme_controller.h"

#include <QWidget>

void repaintOnThemeChange(QWidget *widget)
{
    QObject::connect(
        &ThemeController::instance(), &ThemeController::themeChanged, widget, [widget] { widget->update(); });
}
