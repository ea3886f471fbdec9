#include "main/app_main.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/logging/api_logger.h"
#include "core/logging/console.h"
#include "core/network/seq_tracker.h"
#include "core/storage/storage_repository.h"
#include "main/brontave_platform_app.h"
#include "main/service_registry.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString logsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logs");
}

// File logging is on only when the stored switch reads exactly "true"; then
// every console line is copied to the log file too.
QCoro::Task<> initFileLogging(StorageRepository *storage)
{
    try {
        const auto enabled = co_await storage->read(QStringLiteral("debug_file_logging_enabled"));
        if (enabled != QStringLiteral("true"))
            co_return;
        co_await ApiLogger::enableFileLogging(logsDirectory());
        setConsolePrintHook([](const QString &line) {
            consolePrintPlain(line);
            if (!line.isEmpty())
                ApiLogger::writeRaw(line);
        });
    } catch (const std::exception &e) {
        consolePrint(QStringLiteral("Failed to init file logging: %1").arg(QString::fromUtf8(e.what())));
    }
}
} // namespace

QCoro::Task<> appMain(QStringList arguments, std::function<void(QWidget *)> showRootView)
{
    const ApiConfig config = ApiConfig::production(ApiConfig::resolveServerUrl(arguments));
    consolePrint(QStringLiteral("[AppEnvironment] ENV=production, WS_URL=%1, UPDATE_URL=%2, SOUNDBOARD_BUNDLED_CDN_BASE=%3")
                     .arg(config.wsUrl, QString(), config.builtInSoundsBase));

    setupDependencies(config);

    auto &locator = ServiceLocator::instance();
    try {
        co_await locator.get<SeqTracker>()->init();
    } catch (const std::exception &e) {
        // The stored sequence is an optimisation; start from zero without it.
        consolePrint(QStringLiteral("SeqTracker: init failed: %1").arg(QString::fromUtf8(e.what())));
    }
    co_await initFileLogging(locator.get<StorageRepository>());

    showRootView(new BrontavePlatformApp());
}
