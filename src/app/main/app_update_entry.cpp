#include "main/app_update_entry.h"

#include "core/di/service_locator.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/widgets/update/app_update_dialog.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QPointer>
#include <QWidget>

QCoro::Task<UpdateCheckOutcome> showUpdateCheck(QWidget *parent)
{
    QPointer<QWidget> anchor(parent);
    const std::shared_ptr<AppUpdateProvider> updates = ServiceLocator::instance().getShared<AppUpdateProvider>();
    QCoro::Task<> check = updates->checkForUpdates();
    co_await std::move(check);
    if (updates->status() == AppUpdateStatus::error)
        co_return UpdateCheckOutcome::failed;
    // An installation under way is shown again rather than checked.
    if (updates->status() != AppUpdateStatus::available && !updates->isInstalling())
        co_return UpdateCheckOutcome::upToDate;
    if (!anchor)
        co_return UpdateCheckOutcome::offered;
    QCoro::Task<> dialog = showUpdateDialog(anchor, *updates);
    co_await std::move(dialog);
    co_return UpdateCheckOutcome::offered;
}

QCoro::Task<> runUpdateMenuEntry(QWidget *anchor)
{
    QPointer<QWidget> guard(anchor);
    QCoro::Task<UpdateCheckOutcome> check = showUpdateCheck(anchor);
    const UpdateCheckOutcome outcome = co_await std::move(check);
    if (!guard || outcome == UpdateCheckOutcome::offered)
        co_return;
    if (outcome == UpdateCheckOutcome::failed) {
        // A failed check is not reported as the latest version.
        const auto *updates = ServiceLocator::instance().get<AppUpdateProvider>();
        SnackBarHost::of(guard)->show(updates->errorMessage().value_or(QStringLiteral("Ошибка проверки обновлений")),
            SnackBarKind::error);
        co_return;
    }
    SnackBarHost::of(guard)->show(QStringLiteral("Установлена последняя версия (v") + installedAppVersion() + u')');
}

QString installedAppVersion()
{
    return ServiceLocator::instance().get<AppUpdateProvider>()->currentVersion();
}

namespace {
std::function<void()> &restartHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void setUpdateRestartHook(std::function<void()> releaseSingleInstance)
{
    restartHook() = std::move(releaseSingleInstance);
}

void runUpdateRestartHook()
{
    if (restartHook())
        restartHook()();
}
