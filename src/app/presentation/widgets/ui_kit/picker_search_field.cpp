/*
 * Builds a line edit with two actions and wires the trailing one to empty the field. make() leaves
 * both icons empty and sets no colours, so applyTheme must follow it, and again when the theme
 * changes. The struct only holds pointers, and copies refer to the same widgets.
 */
#include "presentation/widgets/ui_kit/picker_search_field.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_theme.h"

#include <QAction>
#include <QLineEdit>

PickerSearchField PickerSearchField::make(const QString &objectName, const QString &hint, QWidget *parent)
{
    PickerSearchField search;
    search.field = new QLineEdit(parent);
    search.field->setObjectName(objectName);
    search.field->setFixedHeight(kHeight);
    search.field->setPlaceholderText(hint);
    search.icon = search.field->addAction(QIcon(), QLineEdit::LeadingPosition);
    search.clear = search.field->addAction(QIcon(), QLineEdit::TrailingPosition);
    search.clear->setVisible(false);
    // The lambda captures this pointer by value, because the local struct is gone once make()
    // returns.
    QAction *clear = search.clear;
    QObject::connect(clear, &QAction::triggered, search.field, &QLineEdit::clear);
    // The action is the connection's context, so the lambda is no longer called once the action is
    // destroyed.
    QObject::connect(search.field, &QLineEdit::textChanged, clear,
        [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    return search;
}

void PickerSearchField::applyTheme(const AppThemeData &theme, const QColor &fill) const
{
    const QColor muted = theme.appColors.textSecondary;
    // The rule selects by object name, so it matches this field by the name it has at this call; a
    // later rename would lose the styling.
    field->setStyleSheet(QStringLiteral("QLineEdit#") + field->objectName()
        + QStringLiteral(" { background: %1; border: none; border-radius: %2px; color: %3; padding: 0 4px; }")
              .arg(fill.name(QColor::HexArgb))
              .arg(kRadius)
              .arg(theme.colorScheme.onSurface.name(QColor::HexArgb)));
    QPalette palette = field->palette();
    // The style rule colours only the typed text, so the placeholder's colour is set through the
    // palette.
    palette.setColor(QPalette::PlaceholderText, muted);
    field->setPalette(palette);
    const qreal dpr = field->devicePixelRatioF();
    icon->setIcon(appIcon(QStringLiteral("emoji_search"), kIconSize, muted, dpr));
    clear->setIcon(appIcon(QStringLiteral("close"), kClearIconSize, muted, dpr));
}
