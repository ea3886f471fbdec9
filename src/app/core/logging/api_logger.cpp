/*
 * Formats log messages, prints them and hands the same line to the process-wide file sink when
 * there is one. The level methods and logError all end in write, the one place where the minimum
 * level is applied; writeRaw skips it and goes straight to the sink. The static functions replace,
 * flush or clear that sink, so switching file logging on or off takes effect for all logger
 * instances at once.
 */
#include "core/logging/api_logger.h"

#include "core/logging/console.h"
#include "core/logging/file_log_sink.h"
#include "core/time/clock.h"

#include <QJsonDocument>

#include <memory>

namespace {
// At most one sink per process, shared by every logger instance and the raw-line hook.
std::unique_ptr<FileLogSink> &activeSink()
{
    // Returned by reference so that enabling and disabling can replace the pointer itself. Null
    // means file logging is off, which is why callers test it first.
    static std::unique_ptr<FileLogSink> sink;
    return sink;
}

QString timestamp()
{
    // QDateTime carries milliseconds only, so the optional microsecond digits never appear.
    return Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

QString levelIcon(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("\U0001F50D");
    case LogLevel::info:
        return QStringLiteral("\u2139\uFE0F");
    case LogLevel::warning:
        return QStringLiteral("\u26A0\uFE0F");
    case LogLevel::error:
        return QStringLiteral("\u274C");
    }
    return {};
}

// Qt indents JSON by four spaces per level; the log uses three.
QString prettyJson(const QJsonObject &object)
{
    const QStringList lines
        = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)).split(QLatin1Char('\n'));
    QStringList out;
    for (const QString &line : lines) {
        // The indented output ends in a newline, so the split leaves an empty last piece.
        if (line.isEmpty())
            continue;
        qsizetype spaces = 0;
        while (spaces < line.size() && line.at(spaces) == QLatin1Char(' '))
            ++spaces;
        // Only leading spaces are rescaled: 8 become 8 / 4 * 3 = 6, and spaces inside values stay.
        out << QString(spaces / 4 * 3, QLatin1Char(' ')) + line.mid(spaces);
    }
    return out.join(QLatin1Char('\n'));
}
} // namespace

QString logLevelToString(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("LogLevel.debug");
    case LogLevel::info:
        return QStringLiteral("LogLevel.info");
    case LogLevel::warning:
        return QStringLiteral("LogLevel.warning");
    case LogLevel::error:
        return QStringLiteral("LogLevel.error");
    }
    return {};
}

ApiLogger::ApiLogger(LogLevel minimumLevel, bool prettyOutput)
    : _minimumLevel(minimumLevel)
    , _prettyOutput(prettyOutput)
{
}

void ApiLogger::debug(const QString &message) const
{
    write(LogLevel::debug, message);
}

void ApiLogger::info(const QString &message) const
{
    write(LogLevel::info, message);
}

void ApiLogger::warning(const QString &message) const
{
    write(LogLevel::warning, message);
}

void ApiLogger::error(const QString &message) const
{
    write(LogLevel::error, message);
}

// Collects all parts into one block and writes it once, so the whole report carries a single
// timestamp. Parts that were not given leave no line behind.
void ApiLogger::logError(const QString &message, const ApiException *exception, const QJsonObject &context,
    const std::optional<QString> &stackTrace) const
{
    const QString indent = QStringLiteral("   ");
    QString block = QStringLiteral("\u274C ERROR: ") + message + QLatin1Char('\n');
    if (exception) {
        block += indent + QStringLiteral("Type: ") + exception->className() + QLatin1Char('\n');
        block += indent + QStringLiteral("Message: ") + exception->message() + QLatin1Char('\n');
        if (exception->code())
            block += indent + QStringLiteral("Code: ") + *exception->code() + QLatin1Char('\n');
        if (exception->originalError())
            block += indent + QStringLiteral("Original: ") + *exception->originalError() + QLatin1Char('\n');
    }
    if (!context.isEmpty()) {
        const QString json = _prettyOutput ? prettyJson(context)
                                           : QString::fromUtf8(QJsonDocument(context).toJson(QJsonDocument::Compact));
        block += indent + QStringLiteral("Context:\n") + indent + json + QLatin1Char('\n');
    }
    // The stack trace appears only with pretty output; otherwise it is left out altogether.
    if (stackTrace && _prettyOutput) {
        QStringList lines = stackTrace->split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        block += indent + QStringLiteral("Stack trace:\n");
        // mid() stops at the end of a shorter list: a trace of 4 lines gives 4, one of 30 gives
        // the first 10.
        for (const QString &line : lines.mid(0, 10))
            block += indent + line + QLatin1Char('\n');
    }
    write(LogLevel::error, block);
}

void ApiLogger::write(LogLevel level, const QString &message) const
{
    // Relies on the enum being declared from least to most severe. A minimum of warning drops
    // debug and info, for the console and the file alike.
    if (level < _minimumLevel)
        return;
    const QString line
        = QLatin1Char('[') + timestamp() + QStringLiteral("] ") + levelIcon(level) + QLatin1Char(' ') + message;
    // Printed directly: the console hook copies raw lines into the file, which would duplicate this one.
    consolePrintPlain(line);
    if (auto &sink = activeSink())
        sink->write(line);
}

void ApiLogger::writeRaw(const QString &line)
{
    if (auto &sink = activeSink())
        sink->write(line);
}

QCoro::Task<> ApiLogger::enableFileLogging(QString directory)
{
    // The old sink is closed before it is replaced, because close() writes its buffered lines and
    // the destructor does not. There is no co_await in the body, so the switch is complete when
    // the call returns.
    if (auto &sink = activeSink())
        sink->close();
    activeSink() = std::make_unique<FileLogSink>(std::move(directory));
    co_return;
}

QCoro::Task<> ApiLogger::disableFileLogging()
{
    // Moving the pointer out leaves the shared slot null, so logging is already off while the old
    // sink writes its last lines. The local then destroys it.
    if (auto sink = std::move(activeSink()))
        sink->close();
    co_return;
}

QCoro::Task<> ApiLogger::flushLogs()
{
    if (auto &sink = activeSink())
        sink->flush();
    co_return;
}

QCoro::Task<> ApiLogger::clearLogs()
{
    // The sink stays active; lines logged after this start a new file.
    if (auto &sink = activeSink())
        sink->clear();
    co_return;
}

QStringList ApiLogger::allLogPaths()
{
    if (auto &sink = activeSink())
        return sink->allLogPaths();
    return {};
}
