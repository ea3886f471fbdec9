/*
 * Formats byte counts and media durations as short display texts. Units step at powers of 1024,
 * and download progress is built from the Russian size format.
 */
#include "core/utils/file_utils.h"

namespace {

QString fileUtilsFixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

namespace FileUtils {

QString formatFileSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return fileUtilsFixed(bytes / 1024.0, 1) + QStringLiteral(" KB");
    if (bytes < 1073741824)
        return fileUtilsFixed(bytes / 1048576.0, 1) + QStringLiteral(" MB");
    return fileUtilsFixed(bytes / 1073741824.0, 1) + QStringLiteral(" GB");
}

QString formatFileSizeRu(qint64 bytes)
{
    // Kilobytes are rounded to whole numbers, so 1600 bytes is 1.5625 and shows as "2 КБ".
    // Megabytes are the last step: 1073741824 bytes gives "1024.0 МБ".
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" Б");
    if (bytes < 1048576)
        return fileUtilsFixed(bytes / 1024.0, 0) + QStringLiteral(" КБ");
    return fileUtilsFixed(bytes / 1048576.0, 1) + QStringLiteral(" МБ");
}

QString formatDownloadProgress(qint64 received, std::optional<qint64> total)
{
    QString text = formatFileSizeRu(received);
    // Presence decides, not the value, so a known total of 0 is still shown.
    if (total)
        text += QStringLiteral(" / ") + formatFileSizeRu(*total);
    return text;
}

QString formatMediaDuration(std::chrono::milliseconds duration)
{
    // Negative durations become zero. For 3723000 ms this is 3723 seconds: 1 hour, 62 % 60 = 2
    // minutes and 3 seconds, giving "1:02:03".
    const qint64 totalSeconds = std::max<qint64>(0, duration.count() / 1000);
    const qint64 hours = totalSeconds / 3600;
    const qint64 minutes = (totalSeconds / 60) % 60;
    const qint64 seconds = totalSeconds % 60;
    const QString minutesAndSeconds
        = QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return minutesAndSeconds;
    return QString::number(hours) + QLatin1Char(':') + minutesAndSeconds;
}

} // namespace FileUtils
