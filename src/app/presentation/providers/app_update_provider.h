#pragma once

#include "core/events/change_batcher.h"
#include "domain/entities/app_update_info.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

class AppUpdateService;
class CheckUpdateUseCase;
class Clock;
class Timer;

// What the update dialog shows: the offered update and the progress of its
// installation. The first check runs 5 s after initialize(); while a download
// runs, the service's status and progress are copied every 200 ms.
class AppUpdateProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kFirstCheckDelayMs = 5000;
    static constexpr qint64 kPollIntervalMs = 200;

    // The first check and the download's polling run on `clock`.
    AppUpdateProvider(Clock &clock, std::shared_ptr<CheckUpdateUseCase> checkUpdate,
        std::shared_ptr<AppUpdateService> service, QObject *parent = nullptr);
    ~AppUpdateProvider() override;

    AppUpdateStatus status() const { return _status; }
    const std::optional<AppUpdateInfo> &updateInfo() const { return _updateInfo; }
    double progress() const { return _progress; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }
    QString currentVersion() const;
    bool isMandatory() const { return _updateInfo && _updateInfo->mandatory; }
    // Downloading, or installed and waiting for the restart.
    bool isInstalling() const
    {
        return _status == AppUpdateStatus::downloading || _status == AppUpdateStatus::readyToRestart;
    }

    // Reads the installed version; with automatic checks on, schedules the
    // first check and starts the service's periodic one.
    [[nodiscard]] QCoro::Task<> initialize();
    // Does nothing while an installation is under way.
    [[nodiscard]] QCoro::Task<> checkForUpdates();
    [[nodiscard]] QCoro::Task<> downloadUpdate();
    void installAndRestart();
    // Lets listeners close the offer; the update stays available.
    void dismiss();
    // Ends both timers and lets go of every listener.
    void dispose();

signals:
    void changed();

private:
    void copyFromService();
    void onPoll();

    std::shared_ptr<CheckUpdateUseCase> _checkUpdate;
    std::shared_ptr<AppUpdateService> _service;
    AppUpdateStatus _status = AppUpdateStatus::none;
    std::optional<AppUpdateInfo> _updateInfo;
    double _progress = 0;
    std::optional<QString> _errorMessage;
    Timer *_firstCheck;
    Timer *_poll;
    ChangeBatcher _batcher;
};
