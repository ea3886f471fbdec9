#include "main/app_update_entry.h"

#include "core/di/service_locator.h"
#include "data/update/app_update_service_impl.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/widgets/update/app_update_dialog.h"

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
    QCoro::Task<> dialog = showUpdateDialog(anchor, updates.get());
    co_await std::move(dialog);
    co_return UpdateCheckOutcome::offered;
}

QString installedAppVersion()
{
    return ServiceLocator::instance().get<AppUpdateProvider>()->currentVersion();
}

void setUpdateRestartHook(std::function<void()> releaseSingleInstance)
{
    ServiceLocator::instance().get<AppUpdateServiceImpl>()->setReleaseSingleInstance(std::move(releaseSingleInstance));
}
