/*
 * Draws the page from what the badge coordinator and the notification provider report at the
 * moment, keeping no setting of its own. A click or a return to the front starts a task on one of
 * those two objects, and refresh() then rereads both and rewrites the widgets. Their changed
 * signals, a theme change and the end of a badge change all lead to refresh(), so it can run at
 * any time once the constructor has built the widgets. Both objects are held by reference and have
 * to outlive the page.
 */
#include "presentation/screens/notifications/notification_settings_screen.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/services/badge_coordinator.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Turns off QLabel's automatic format detection, so text that contains tags is shown as
    // written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// The round status dot; its colour is set by the page.
class StatusDot : public QWidget
{
public:
    explicit StatusDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(NotificationSettingsScreen::kDotSize, NotificationSettingsScreen::kDotSize);
    }
    void setColor(const QColor &color)
    {
        // update() only queues a repaint, so several colour changes in one pass of the event loop
        // cost a single paint.
        _color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(rect());
    }

private:
    QColor _color;
};

// A free coroutine with guarded pointers taken by value, because the page can be closed while the
// setting is being stored. `redraw` captures the raw page, so it may run only after `page` is
// found to be alive. The stored result is not examined: the redraw asks isBadgeEnabled() again,
// and the switch ends at the value the coordinator reports even if the change did not go through.
QCoro::Task<> changeBadge(
    QPointer<BadgeCoordinator> badge, QPointer<NotificationSettingsScreen> page, bool on, std::function<void()> redraw)
{
    if (!badge)
        co_return;
    QCoro::Task<bool> setting = badge->setBadgeEnabled(on);
    const bool stored = co_await std::move(setting);
    Q_UNUSED(stored)
    if (page)
        redraw();
}

} // namespace

// Depends on its arguments alone, so it can be called without a page. The status is compared
// exactly, case included. For example, "denied" gives the red dot, a hint and the check-again
// button, while "granted" leaves the button text empty, which makes refresh() hide the button.
NotificationSettingsScreen::StatusLook NotificationSettingsScreen::lookOf(
    const QString &status, const AppThemeData &theme)
{
    // This desktop has no remote push: what the host reports is whether the
    // desktop's notification service runs, and the only thing the page can do
    // about it is look again.
    const QString off = QStringLiteral("Уведомления на рабочем столе не показываются");
    // A provisional permission is presented exactly like a full one.
    if (status == QLatin1String("granted") || status == QLatin1String("provisional"))
        return { QColor::fromRgba(kGrantedColor), QStringLiteral("Уведомления на рабочем столе включены"),
            QStringLiteral("Служба уведомлений рабочего стола (org.freedesktop.Notifications) найдена"), {} };
    if (status == QLatin1String("denied"))
        return { QColor::fromRgba(kDeniedColor), off,
            QStringLiteral("Служба уведомлений рабочего стола (org.freedesktop.Notifications) не найдена. "
                           "Запустите её и проверьте снова"),
            kCheckAgainText };
    if (status == QLatin1String("notDetermined"))
        return { theme.colorScheme.onSurfaceVariant, off,
            QStringLiteral("Разрешите уведомления, чтобы не пропускать сообщения и звонки"),
            QStringLiteral("Включить уведомления") };
    // Any status not matched above gets the denied colour and the "not shown" line; the empty hint
    // and button text hide both of those widgets.
    return { QColor::fromRgba(kDeniedColor), off, {}, {} };
}

NotificationSettingsScreen::NotificationSettingsScreen(Dependencies deps, QWidget *parent)
    : AppBarPage(QStringLiteral("Уведомления"), parent)
    , _deps(std::move(deps))
{
    setObjectName(QStringLiteral("notificationSettingsScreen"));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    column->addWidget(plainLabel(QStringLiteral("Бейдж на иконке"), appFont(15, 600), body));
    auto *switchRow = new QHBoxLayout();
    auto *switchTexts = new QVBoxLayout();
    switchTexts->setSpacing(2);
    switchTexts->addWidget(plainLabel(QStringLiteral("Показывать счётчик непрочитанных"), appFont(14), body));
    auto *subtitle = plainLabel(QStringLiteral("Числовой индикатор на иконке приложения"), appFont(12), body);
    subtitle->setObjectName(QStringLiteral("notificationSettingsSecondary"));
    switchTexts->addWidget(subtitle);
    switchRow->addLayout(switchTexts, 1);
    _badgeSwitch = new AppSwitch(body);
    _badgeSwitch->setAccessibleName(QStringLiteral("Показывать счётчик непрочитанных"));
    // clicked is emitted for a user's click but not for setChecked(), so refresh() can correct the
    // switch without starting another change. `on` is the state the click has just produced.
    connect(_badgeSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        launchTask(this, changeBadge(&_deps.badge, this, on, [this] { refresh(); }), "change icon badge");
    });
    switchRow->addWidget(_badgeSwitch, 0, Qt::AlignVCenter);
    column->addLayout(switchRow);

    column->addSpacing(16);
    column->addWidget(plainLabel(QStringLiteral("Системные уведомления"), appFont(15, 600), body));
    auto *statusRow = new QHBoxLayout();
    statusRow->setSpacing(8);
    auto *dot = new StatusDot(body);
    // Kept as a plain QWidget pointer because StatusDot is local to this source; refresh() casts
    // it back.
    _dot = dot;
    statusRow->addWidget(dot, 0, Qt::AlignVCenter);
    _line = plainLabel(QString(), appFont(14), body);
    statusRow->addWidget(_line, 1);
    column->addLayout(statusRow);
    _hint = plainLabel(QString(), appFont(12), body);
    _hint->setObjectName(QStringLiteral("notificationSettingsSecondary"));
    _hint->setWordWrap(true);
    column->addWidget(_hint);
    _button = new QPushButton(body);
    _button->setObjectName(QStringLiteral("notificationPermissionButton"));
    _button->setFixedHeight(kButtonHeight);
    _button->setCursor(Qt::PointingHandCursor);
    _button->setIcon(appIcon(QStringLiteral("notifications_active"), 18, Qt::white, devicePixelRatioF()));
    _button->setStyleSheet(QStringLiteral("#notificationPermissionButton { background: %1; color: white;"
                                          " border: none; border-radius: 6px; padding: 0 16px; }")
                               .arg(QColor::fromRgba(kButtonColor).name()));
    connect(_button, &QPushButton::clicked, this, &NotificationSettingsScreen::onButton);
    column->addWidget(_button, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(body);
    setBody(scroll);

    connect(&_deps.notifications, &NotificationProvider::changed, this, &NotificationSettingsScreen::refresh);
    connect(&_deps.badge, &BadgeCoordinator::changed, this, &NotificationSettingsScreen::refresh);
    ThemeController::follow(this, [this] { refresh(); });
    // Back to the front: the notification service may have been started meanwhile.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                checkPermission();
        });
    }
    // Fills the widgets from the status the provider already holds, so the page has content before
    // the first check finishes.
    refresh();
    // Queued with zero delay so that the check starts from the event loop, after construction is
    // over.
    Timer::singleShot(0, this, [this] { checkPermission(); });
}

void NotificationSettingsScreen::checkPermission()
{
    launchTask(this, _deps.notifications.checkSystemPermissionStatus(), "check notification permission");
}

// Does the same whichever label the button carries. The page itself is redrawn when the provider
// emits changed.
void NotificationSettingsScreen::onButton()
{
    checkPermission();
}

// Safe to repeat: it only overwrites properties of existing widgets and creates none. The theme is
// fetched on each call because both the neutral dot colour and the secondary text colour come from
// it.
void NotificationSettingsScreen::refresh()
{
    const AppThemeData &theme = appTheme(this);
    _badgeSwitch->setChecked(_deps.badge.isBadgeEnabled());
    const QString status = _deps.notifications.systemPermissionStatus();
    _look = lookOf(status, theme);
    // The cast holds because the constructor assigns nothing but a StatusDot to _dot.
    static_cast<StatusDot *>(_dot)->setColor(_look.dot);
    _line->setText(_look.line);
    _hint->setText(_look.hint);
    _hint->setVisible(!_look.hint.isEmpty());
    _button->setText(_look.button);
    _button->setVisible(!_look.button.isEmpty());
    // One rule on the page colours both the switch's subtitle and the hint, which share this
    // object name. HexArgb keeps the colour's alpha, which the default name() format would drop.
    setStyleSheet(QStringLiteral("#notificationSettingsSecondary { color: %1; }")
                      .arg(theme.appColors.textSecondary.name(QColor::HexArgb)));
}

#include "moc_notification_settings_screen.cpp"
