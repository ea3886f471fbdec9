#pragma once

#include "theme/app_theme.h"

#include <QPalette>
#include <QString>

class QWidget;

// The application palette for a theme.
QPalette appPalette(const AppThemeData &theme);
// One application-wide style sheet for the standard controls. Widgets opt in to
// variants through dynamic properties (see setStyleProperty).
QString appStyleSheet(const AppThemeData &theme);

// Sets a dynamic property the style sheet selects on, and re-polishes the
// widget so the change shows at once.
void setStyleProperty(QWidget *widget, const char *name, const QVariant &value);

// Text style names the style sheet knows for labels ("textStyle" property).
namespace TextStyleName {
inline constexpr const char *displayLarge = "displayLarge";
inline constexpr const char *displayMedium = "displayMedium";
inline constexpr const char *displaySmall = "displaySmall";
inline constexpr const char *bodyLarge = "bodyLarge";
inline constexpr const char *bodyMedium = "bodyMedium";
inline constexpr const char *bodySmall = "bodySmall";
inline constexpr const char *labelLarge = "labelLarge";
inline constexpr const char *labelMedium = "labelMedium";
inline constexpr const char *labelSmall = "labelSmall";
inline constexpr const char *secondary = "secondary";
inline constexpr const char *error = "error";
inline constexpr const char *appBarTitle = "appBarTitle";
} // namespace TextStyleName
