#pragma once

#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include <QString>

// Log helpers of ConnectionManagerImpl, whose code is split over two files.
namespace connection_manager_log {

inline void log(const QString &line)
{
    consolePrint(lcData(), QStringLiteral("ConnectionManager: ") + line);
}

inline qint64 wholeSeconds(qint64 ms)
{
    return ms / 1000;
}

} // namespace connection_manager_log
