/*
 * Runs update checks and installations and mirrors their state for the update dialog. initialize()
 * may start a delayed first check; a check ends in an offer, in none or in an error, and a
 * download copies the service's state on a timer until it finishes. Each of these changes marks
 * the batcher, whose callback emits changed(). The coroutines hold the service or use case in a
 * local and test a QPointer after each await, because the provider may be destroyed in between.
 */
#include "presentation/providers/app_update_provider.h"

#include "core/time/clock.h"
#include "domain/services/app_update_service.h"
#include "domain/use_cases/updates/check_update_use_case.h"

#include <QPointer>

AppUpdateProvider::AppUpdateProvider(Clock &clock, std::shared_ptr<CheckUpdateUseCase> checkUpdate,
    std::shared_ptr<AppUpdateService> service, QObject *parent)
    : QObject(parent)
    , _checkUpdate(std::move(checkUpdate))
    , _service(std::move(service))
    , _firstCheck(new Timer(clock, this))
    , _poll(new Timer(clock, this))
    , _batcher(this, [this] { emit changed(); })
{
    _firstCheck->setSingleShot(true);
    _firstCheck->setInterval(kFirstCheckDelayMs);
    // The task is dropped on purpose: a QCoro task starts at once and runs on without an owner.
    connect(_firstCheck, &Timer::timeout, this, [this] { [[maybe_unused]] auto check = checkForUpdates(); });
    _poll->setInterval(kPollIntervalMs);
    connect(_poll, &Timer::timeout, this, &AppUpdateProvider::onPoll);
}

AppUpdateProvider::~AppUpdateProvider() = default;

QString AppUpdateProvider::currentVersion() const
{
    return _service->currentVersion();
}

QCoro::Task<> AppUpdateProvider::initialize()
{
    QPointer<AppUpdateProvider> self(this);
    const std::shared_ptr<AppUpdateService> service = _service;
    QCoro::Task<> reading = service->initialize();
    co_await std::move(reading);
    if (!self)
        co_return;
    // The setting is asked only after the service has finished initializing.
    if (service->autoCheck()) {
        _firstCheck->start();
        service->startPeriodicCheck();
    }
}

QCoro::Task<> AppUpdateProvider::checkForUpdates()
{
    // An installation under way keeps what the dialog shows.
    if (isInstalling())
        co_return;
    QPointer<AppUpdateProvider> self(this);
    // The former offer stays in place while the check runs; only its result replaces or clears it.
    _status = AppUpdateStatus::checking;
    _errorMessage.reset();
    _batcher.mark();
    const std::shared_ptr<CheckUpdateUseCase> useCase = _checkUpdate;
    QCoro::Task<Result<std::optional<AppUpdateInfo>>> check = useCase->execute();
    const Result<std::optional<AppUpdateInfo>> result = co_await std::move(check);
    if (!self)
        co_return;
    if (result.isFailure()) {
        // A failed check leaves the former offer untouched, so a mandatory update stays mandatory.
        _status = AppUpdateStatus::error;
        _errorMessage = result.error().message();
    } else if (const std::optional<AppUpdateInfo> &found = *result.data(); found) {
        _updateInfo = found;
        _status = AppUpdateStatus::available;
    } else {
        _updateInfo.reset();
        _status = AppUpdateStatus::none;
    }
    _batcher.mark();
}

QCoro::Task<> AppUpdateProvider::downloadUpdate()
{
    QPointer<AppUpdateProvider> self(this);
    _status = AppUpdateStatus::downloading;
    _progress = 0;
    _errorMessage.reset();
    _batcher.mark();
    // The timer must run before the await, since the service reports progress here only by being
    // asked.
    _poll->start();
    const std::shared_ptr<AppUpdateService> service = _service;
    QCoro::Task<> installing = service->downloadAndInstall();
    co_await std::move(installing);
    if (!self)
        co_return;
    // The state is copied once more after polling stops, because the service may have reached its
    // final status after the last tick. Without this the dialog could stay at an earlier progress.
    _poll->stop();
    copyFromService();
    _batcher.mark();
}

void AppUpdateProvider::installAndRestart()
{
    _service->restartApp();
}

void AppUpdateProvider::dismiss()
{
    // A mandatory offer sends no notification, so listeners get no cue to close it.
    if (isMandatory())
        return;
    _batcher.mark();
}

void AppUpdateProvider::dispose()
{
    _firstCheck->stop();
    _poll->stop();
    _service->stopPeriodicCheck();
    // Null receiver and slot cut every connection to changed(), whoever made it. A coroutine still
    // running may mark the batcher later, but those listeners no longer hear it.
    disconnect(this, &AppUpdateProvider::changed, nullptr, nullptr);
}

void AppUpdateProvider::copyFromService()
{
    _status = _service->status();
    _progress = _service->progress();
    _errorMessage = _service->errorMessage();
}

void AppUpdateProvider::onPoll()
{
    // A tick that finds nothing new stays silent; at 200 ms a tick, listeners hear of at most five
    // polled changes a second.
    if (_service->status() == _status && _service->progress() == _progress)
        return;
    copyFromService();
    _batcher.mark();
}

#include "moc_app_update_provider.cpp"
