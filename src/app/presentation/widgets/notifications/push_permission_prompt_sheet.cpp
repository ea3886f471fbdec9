/*
 * Offers to turn on system notifications and remembers in QSettings that it has done so.
 * maybeShow() is the way in: it checks two stored flags, asks the push service for the permission
 * status and, if that is still open, shows a bottom sheet or a centred dialog depending on the
 * window's width. Accepting closes the prompt and starts the provider's permission check; putting
 * it off stores the dismissed flag. Settings are opened anew for each access, through the caller's
 * factory if there is one.
 */
#include "presentation/widgets/notifications/push_permission_prompt_sheet.h"

#include "core/async/task_launcher.h"
#include "domain/services/push_token_service.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QVBoxLayout>

namespace {

std::unique_ptr<QSettings> openSettings(const PushPermissionPromptSheet::SettingsFactory &factory)
{
    // An empty factory means the application's default QSettings.
    return factory ? factory() : std::make_unique<QSettings>();
}

void setFlag(const PushPermissionPromptSheet::SettingsFactory &factory, const QString &key)
{
    const std::unique_ptr<QSettings> settings = openSettings(factory);
    settings->setValue(key, true);
    // Writes the flag out now and not at some later turn of the event loop.
    settings->sync();
}

} // namespace

// Everything is taken by value because it must last across the wait. The context is a QPointer, as
// its widget may be deleted meanwhile.
QCoro::Task<> PushPermissionPromptSheet::maybeShow(QPointer<QWidget> context, Dependencies deps)
{
    // Without the desktop's push service there is nothing to ask.
    if (!deps.pushTokens)
        co_return;
    {
        // The inner block closes the settings before the coroutine waits. Either flag alone is
        // enough to end here.
        const std::unique_ptr<QSettings> settings = openSettings(deps.settings);
        if (settings->value(kDismissedKey).toBool() || settings->value(kShownKey).toBool())
            co_return;
    }
    QCoro::Task<QString> asking = deps.pushTokens->getPermissionStatus();
    const QString status = co_await std::move(asking);
    // Any other status ends the call before the shown flag is written, so a later call can still
    // ask if the status becomes open.
    if (status != QLatin1String("notDetermined"))
        co_return;
    // Must come before deps is moved into the prompt below.
    setFlag(deps.settings, kShownKey);
    if (!context || !context->isVisible())
        co_return;
    QWidget *window = context->window();
    // A window exactly kDialogFromWidth wide gets the dialog; one pixel less gets the sheet.
    auto *prompt = new PushPermissionPromptSheet(std::move(deps), window->width() < kDialogFromWidth);
    prompt->open(context);
}

PushPermissionPromptSheet::PushPermissionPromptSheet(Dependencies deps, bool asSheet, QWidget *parent)
    : ModalPopup(parent)
    , _deps(std::move(deps))
    , _asSheet(asSheet)
{
    setObjectName(QStringLiteral("pushPermissionPrompt"));
    const AppThemeData &theme = appTheme(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, asSheet ? 24 : 16);
    column->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setPixmap(appIconPixmap(
        QStringLiteral("notifications_active"), kIconSize, theme.colorScheme.primary, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Включить уведомления?"), this);
    title->setFont(appFont(18, 600));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *text
        = new QLabel(QStringLiteral("Чтобы не пропустить сообщения и звонки от коллег, разрешите уведомления."), this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addSpacing(4);
    _enable = new AppButton(QStringLiteral("Включить"), AppButton::Variant::filled, this);
    connect(_enable, &QPushButton::clicked, this, &PushPermissionPromptSheet::enable);
    column->addWidget(_enable);
    _later = new AppButton(QStringLiteral("Позже"), AppButton::Variant::text, this);
    connect(_later, &QPushButton::clicked, this, [this] { launchTask(this, later(), "put off permission prompt"); });
    column->addWidget(_later, 0, Qt::AlignHCenter);
}

void PushPermissionPromptSheet::enable()
{
    // Copied to a local first, because done() closes the prompt and its members shouldn't be
    // needed after that.
    QPointer<NotificationProvider> notifications = _deps.notifications;
    done(Accepted);
    // The holder outlives the prompt, so the check runs on after it closed.
    if (notifications)
        launchTask(notifications, notifications->checkSystemPermissionStatus(), "ask notification permission");
}

QCoro::Task<> PushPermissionPromptSheet::later()
{
    // The flag is stored before closing, so it is kept even if the prompt has already been closed
    // another way. There is no wait in here; co_return is what makes this a coroutine for
    // launchTask().
    setFlag(_deps.settings, kDismissedKey);
    if (isOpen())
        done(Rejected);
    co_return;
}

QRect PushPermissionPromptSheet::placement(const QRect &area) const
{
    if (_asSheet) {
        const int height = qMin(
            area.height(), heightForWidth(area.width()) > 0 ? heightForWidth(area.width()) : sizeHint().height());
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: in an area from 0
        // with height 600 it is 599, and a sheet 200 high starts at 400 and ends flush with the
        // edge.
        return QRect(area.x(), area.bottom() + 1 - height, area.width(), height);
    }
    // Keeps at least 24 px free on each side, so a 300 px area allows 252 at most.
    const int width = qMin(kDialogMaxWidth, qMax(0, area.width() - 48));
    const int height = qMin(area.height(), heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

void PushPermissionPromptSheet::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    p.setBrush(theme.components.dialogBackground);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!_asSheet) {
        p.drawRoundedRect(box, kDialogRadius, kDialogRadius);
        return;
    }
    // Only the top corners are rounded: the sheet stands on the window's bottom edge.
    QPainterPath path;
    // The second rectangle starts kSheetRadius below the top and squares off the lower corners.
    // The two are united before drawing; drawn one by one, the rectangle's top edge would show as
    // a line across the sheet.
    path.addRoundedRect(box, kSheetRadius, kSheetRadius);
    QPainterPath bottom;
    bottom.addRect(box.adjusted(0, kSheetRadius, 0, 0));
    p.drawPath(path.united(bottom));
}

#include "moc_push_permission_prompt_sheet.cpp"
