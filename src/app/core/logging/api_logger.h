#pragma once

#include "core/errors/api_exception.h"
#include "core/logging/logger_interface.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QStringList>

#include <optional>

enum class LogLevel { debug, info, warning, error };
QString logLevelToString(LogLevel level); // "LogLevel.debug"

// The levelled application logger. Immutable settings; the file sink is
// process-wide and shared by every instance.
class ApiLogger : public LoggerInterface
{
public:
    explicit ApiLogger(LogLevel minimumLevel = LogLevel::error, bool prettyOutput = false);

    LogLevel minimumLevel() const { return _minimumLevel; }
    bool prettyOutput() const { return _prettyOutput; }

    void debug(const QString &message) const;
    void info(const QString &message) const;
    void warning(const QString &message) const;
    void error(const QString &message) const;
    void logError(const QString &message, const ApiException *exception = nullptr, const QJsonObject &context = {},
        const std::optional<QString> &stackTrace = std::nullopt) const;

    void logDebug(const QString &message) const override { debug(message); }
    void logInfo(const QString &message) const override { info(message); }
    void logErrorMessage(const QString &message) const override { error(message); }

    // Appends a line unchanged to the log file when file logging is on; never
    // printed, never filtered.
    static void writeRaw(const QString &line);

    static QCoro::Task<> enableFileLogging(QString directory);
    static QCoro::Task<> disableFileLogging();
    static QCoro::Task<> flushLogs();
    static QCoro::Task<> clearLogs();
    static QStringList allLogPaths();

private:
    void write(LogLevel level, const QString &message) const;

    LogLevel _minimumLevel;
    bool _prettyOutput;
};
