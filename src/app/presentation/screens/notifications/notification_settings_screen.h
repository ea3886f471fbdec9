#pragma once

#include "presentation/widgets/common/app_bar_page.h"

#include <QColor>
#include <QPointer>

class AppSwitch;
class BadgeCoordinator;
class NotificationProvider;
class QLabel;
class QPushButton;
class QVBoxLayout;
struct AppThemeData;

// "Уведомления": the switch of the unread counter on the application icon and
// whether the desktop's notification service was found, with a way to look
// again. The status is read again when the page opens and whenever the
// application comes back to the front.
class NotificationSettingsScreen : public AppBarPage
{
    Q_OBJECT
public:
    static constexpr int kDotSize = 10;
    static constexpr int kButtonHeight = 32;
    static inline const QRgb kGrantedColor = 0xFF57F287;
    static inline const QRgb kDeniedColor = 0xFFED4245;
    static inline const QRgb kButtonColor = 0xFF1A7F87;
    static inline const QString kCheckAgainText = QStringLiteral("Проверить снова");

    struct Dependencies
    {
        NotificationProvider &notifications;
        BadgeCoordinator &badge;
    };

    // How one permission status reads on the tile; an empty hint or button is not shown.
    struct StatusLook
    {
        QColor dot;
        QString line;
        QString hint;
        QString button;
    };
    static StatusLook lookOf(const QString &status, const AppThemeData &theme);

    explicit NotificationSettingsScreen(Dependencies deps, QWidget *parent = nullptr);

    AppSwitch *badgeSwitch() const { return _badgeSwitch; }
    QLabel *statusLine() const { return _line; }
    QLabel *hintLabel() const { return _hint; }
    QPushButton *permissionButton() const { return _button; }
    QColor dotColor() const { return _look.dot; }

private:
    void refresh();
    void checkPermission();
    void onButton();

    Dependencies _deps;
    StatusLook _look;
    AppSwitch *_badgeSwitch = nullptr;
    QWidget *_dot = nullptr;
    QLabel *_line = nullptr;
    QLabel *_hint = nullptr;
    QPushButton *_button = nullptr;
};
