#pragma once

#include "domain/entities/app_update_info.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The process-wide self-update: reads the installed version, checks the
// manifest, downloads and installs a newer build and restarts into it. Its
// state is read by the update state holder; no call ever throws, failures end
// in status() and errorMessage().
class AppUpdateService
{
public:
    virtual ~AppUpdateService() = default;

    // False when the update is off (not configured, or not running from an
    // updatable install); whyOff() then says why, and nothing is contacted.
    virtual bool isEnabled() const = 0;
    virtual QString whyOff() const = 0;
    // Whether checks run by themselves after start-up.
    virtual bool autoCheck() const = 0;

    virtual AppUpdateStatus status() const = 0;
    virtual double progress() const = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    virtual std::optional<AppUpdateInfo> updateInfo() const = 0;
    virtual QString currentVersion() const = 0;
    virtual QString currentBuildNumber() const = 0;

    [[nodiscard]] virtual QCoro::Task<> initialize() = 0;
    virtual void startPeriodicCheck() = 0;
    virtual void stopPeriodicCheck() = 0;
    // The newer build, or none.
    [[nodiscard]] virtual QCoro::Task<std::optional<AppUpdateInfo>> checkForUpdates() = 0;
    [[nodiscard]] virtual QCoro::Task<> downloadAndInstall() = 0;
    // Starts the installed build and ends this process; only once an update
    // is ready to restart.
    virtual void restartApp() = 0;
};
