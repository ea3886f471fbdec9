#pragma once

#include <QString>

#include <chrono>
#include <optional>

// Short texts for sizes and durations on attachment cards, tiles and notices.
namespace FileUtils {

// "512 B", "1.5 KB", "2.0 MB", "1.0 GB" (one decimal above bytes).
QString formatFileSize(qint64 bytes);
// "512 Б", "2 КБ" (no decimals), "1.0 МБ"; no gigabyte step.
QString formatFileSizeRu(qint64 bytes);
// "512 КБ" or "512 КБ / 2.0 МБ" when the total is known.
QString formatDownloadProgress(qint64 received, std::optional<qint64> total);
// "00:05", "59:59", "1:02:03"; fractions of a second are dropped.
QString formatMediaDuration(std::chrono::milliseconds duration);

} // namespace FileUtils
