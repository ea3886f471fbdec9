#pragma once

#include <QColor>
#include <QString>

struct AppThemeData;
class QAction;
class QLineEdit;
class QWidget;

// The search field of the emoji and meme pickers: 36 high, a search icon
// ahead, and a clear action behind that shows only while there is text.
struct PickerSearchField
{
    static constexpr int kHeight = 36;
    static constexpr int kRadius = 8;
    static constexpr int kIconSize = 18;
    static constexpr int kClearIconSize = 16;

    QLineEdit *field = nullptr;
    QAction *icon = nullptr;
    QAction *clear = nullptr;

    static PickerSearchField make(const QString &objectName, const QString &hint, QWidget *parent);
    // Filled with `fill` and borderless; the placeholder and icons muted.
    void applyTheme(const AppThemeData &theme, const QColor &fill) const;
};
