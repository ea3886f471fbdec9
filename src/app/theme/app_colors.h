#pragma once

#include "theme/app_theme.h"

class QWidget;

// Theme lookups for views. The widget is the place asking; every window shares
// the process theme, so the answer never depends on it and is never absent.
const AppThemeData &appTheme(const QWidget *widget = nullptr);
AppColorsExtension appColors(const QWidget *widget = nullptr);
QColor hoverOverlay(const QWidget *widget = nullptr);
QColor selectedOverlay(const QWidget *widget = nullptr);
