/*
 * Turns theme-change callbacks into widget repaints through ThemeController::follow().
 */
#include "presentation/widgets/ui_kit/theme_aware.h"

#include "theme/theme_controller.h"

#include <QWidget>

void repaintOnThemeChange(QWidget *widget)
{
    ThemeController::follow(widget, [widget] { widget->update(); });
}
