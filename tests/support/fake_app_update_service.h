#pragma once

#include "domain/async/one_shot.h"
#include "domain/services/app_update_service.h"

#include <exception>
#include <optional>

// Scripted stand-in for the self-update service. Its state fields are public
// for the test to set; a check answers `checkResult` (or throws
// `checkThrows`) and counts itself; downloadAndInstall() waits for
// finishDownload(), applying `afterDownload` to the state when released.
// Returned members are explicit copies: QCoro moves from a named lvalue
// given to co_return.
class FakeAppUpdateService : public AppUpdateService
{
public:
    bool enabled = true;
    bool autoCheckOn = true;
    AppUpdateStatus statusValue = AppUpdateStatus::none;
    double progressValue = 0;
    std::optional<QString> errorText;
    std::optional<AppUpdateInfo> info;
    QString version = QStringLiteral("1.0.0");
    QString build = QStringLiteral("57");

    std::optional<AppUpdateInfo> checkResult;
    std::exception_ptr checkThrows;
    // When set, a check waits for releaseCheck() before it answers.
    bool holdChecks = false;

    int initializeCalls = 0;
    int checkCalls = 0;
    int downloadCalls = 0;
    int restartCalls = 0;
    bool periodicRunning = false;
    int periodicStarts = 0;

    bool isEnabled() const override { return enabled; }
    QString whyOff() const override { return enabled ? QString() : QStringLiteral("off in the test"); }
    bool autoCheck() const override { return autoCheckOn; }
    AppUpdateStatus status() const override { return statusValue; }
    double progress() const override { return progressValue; }
    std::optional<QString> errorMessage() const override { return errorText; }
    std::optional<AppUpdateInfo> updateInfo() const override { return info; }
    QString currentVersion() const override { return version; }
    QString currentBuildNumber() const override { return build; }

    QCoro::Task<> initialize() override
    {
        ++initializeCalls;
        co_return;
    }
    void startPeriodicCheck() override
    {
        periodicRunning = true;
        ++periodicStarts;
    }
    void stopPeriodicCheck() override { periodicRunning = false; }

    QCoro::Task<std::optional<AppUpdateInfo>> checkForUpdates() override
    {
        ++checkCalls;
        if (holdChecks) {
            OneShot<bool> gate = _checkGate;
            co_await gate.wait(-1);
        }
        if (checkThrows)
            std::rethrow_exception(checkThrows);
        info = checkResult;
        statusValue = checkResult ? AppUpdateStatus::available : AppUpdateStatus::none;
        std::optional<AppUpdateInfo> found = checkResult;
        co_return found;
    }

    QCoro::Task<> downloadAndInstall() override
    {
        ++downloadCalls;
        statusValue = AppUpdateStatus::downloading;
        progressValue = 0;
        OneShot<bool> gate = _downloadGate;
        co_await gate.wait(-1);
    }

    // Ends the running download with `status` (and `error` for a failure).
    void finishDownload(AppUpdateStatus status, std::optional<QString> error = std::nullopt)
    {
        statusValue = status;
        errorText = std::move(error);
        if (status == AppUpdateStatus::readyToRestart)
            progressValue = 100;
        OneShot<bool> gate = std::exchange(_downloadGate, OneShot<bool>());
        gate.complete(true);
    }

    void releaseCheck()
    {
        OneShot<bool> gate = std::exchange(_checkGate, OneShot<bool>());
        gate.complete(true);
    }

    void restartApp() override { ++restartCalls; }

private:
    OneShot<bool> _downloadGate;
    OneShot<bool> _checkGate;
};
