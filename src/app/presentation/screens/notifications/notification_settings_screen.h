#pragma once

#include "presentation/widgets/common/app_bar_page.h"

#include <QColor>
#include <QPointer>

class AppSwitch;
class BadgeCoordinator;
class NotificationProvider;
class PushTokenService;
class QLabel;
class QPushButton;
class QVBoxLayout;
struct AppThemeData;

// "Уведомления": the switch of the unread counter on the application icon and
// the state of the desktop's notification permission, with the way to grant
// it or to open the system settings. The permission is read again when the
// page opens and whenever the application comes back to the front.
class NotificationSettingsScreen : public AppBarPage
{
    Q_OBJECT
public:
    static constexpr int kDotSize = 10;
    static constexpr int kButtonHeight = 32;
    static inline const QRgb kGrantedColor = 0xFF57F287;
    static inline const QRgb kDeniedColor = 0xFFED4245;
    static inline const QRgb kButtonColor = 0xFF1A7F87;

    // Each may be missing; the page then leaves out what it cannot show or do.
    struct Dependencies
    {
        NotificationProvider &notifications;
        BadgeCoordinator &badge;
        // The desktop's push service opens its settings pane; not every build has one.
        QPointer<PushTokenService> pushTokens {};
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
