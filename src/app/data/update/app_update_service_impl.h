#pragma once

#include "core/config/update_config.h"
#include "core/logging/api_logger.h"
#include "data/update/install_layout.h"
#include "domain/services/app_update_service.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class Timer;

// The self-update on Linux. The manifest's detached Ed25519 signature is
// checked before its JSON is read; the archive is streamed into a private
// temporary folder and checked against the signed size and SHA-256 before it
// is unpacked into versions/<build>.partial, renamed to versions/<build>, and
// `current` is switched to it. Restarting starts the new build through
// `current` and quits. Any failure leaves the install as it was and no
// temporary folder behind.
class AppUpdateServiceImpl : public QObject, public AppUpdateService
{
    Q_OBJECT
public:
    static constexpr qint64 kQuitDelayMs = 500;

    // What the service asks of the platform; defaultPlatform() gives the real ones.
    struct Platform
    {
        // The path of the running program, where the install layout is read from.
        QString executablePath;
        QString applicationVersion;
        // Where each attempt makes its private temporary folder.
        QString temporaryFolder;
        // The launch arguments handed on to the new build.
        QStringList restartArguments;
        // Starts `program` detached from this process; false when it did not start.
        std::function<bool(const QString &program, const QStringList &arguments, const QString &workingDirectory)>
            startDetached;
        // Ends this process with exit code 0.
        std::function<void()> quit;
        // Lets go of the single-instance socket, so the new build does not hand
        // itself over to this process.
        std::function<void()> releaseSingleInstance;
    };
    static Platform defaultPlatform();

    // The local name of the downloaded archive: "app-update" and the
    // extension the address names, keeping only letters, digits and dots.
    static QString localArchiveName(const QUrl &downloadUrl);

    AppUpdateServiceImpl(UpdateConfig config, ApiLogger logger, Platform platform, QObject *parent = nullptr);
    ~AppUpdateServiceImpl() override;

    void setReleaseSingleInstance(std::function<void()> release);

    bool isEnabled() const override { return !_whyOff; }
    QString whyOff() const override { return _whyOff.value_or(QString()); }
    bool autoCheck() const override { return _config.autoCheck; }
    AppUpdateStatus status() const override { return _status; }
    double progress() const override { return _progress; }
    std::optional<QString> errorMessage() const override { return _errorMessage; }
    std::optional<AppUpdateInfo> updateInfo() const override { return _updateInfo; }
    QString currentVersion() const override { return _currentVersion; }
    QString currentBuildNumber() const override { return _currentBuildNumber; }
    // The program the restart starts; empty until an update is ready.
    QString preparedExecutable() const { return _preparedExecutable; }
    const std::optional<InstallLayout> &layout() const { return _layout; }

    QCoro::Task<> initialize() override;
    void startPeriodicCheck() override;
    void stopPeriodicCheck() override;
    QCoro::Task<std::optional<AppUpdateInfo>> checkForUpdates() override;
    QCoro::Task<> downloadAndInstall() override;
    void restartApp() override;

private:
    QCoro::Task<std::optional<QJsonObject>> fetchManifest();
    void fail(const QString &message);

    UpdateConfig _config;
    ApiLogger _logger;
    Platform _platform;
    std::optional<InstallLayout> _layout;
    std::optional<QString> _whyOff;
    QByteArray _publicKey;

    AppUpdateStatus _status = AppUpdateStatus::none;
    double _progress = 0;
    std::optional<QString> _errorMessage;
    std::optional<AppUpdateInfo> _updateInfo;
    QString _currentVersion;
    QString _currentBuildNumber;
    QString _preparedExecutable;
    bool _installing = false;
    Timer *_periodic = nullptr;
};
