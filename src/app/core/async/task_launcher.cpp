/*
 * Builds the log line for a launched task that ended with an exception.
 */
#include "core/async/task_launcher.h"

#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"

namespace task_launcher_detail {

void logFailure(const char *ownerName, const QString &label, const std::exception_ptr &error)
{
    QString line;
    // Work launched without an owner has no class name, so its line starts with the label.
    if (ownerName)
        line = QString::fromLatin1(ownerName) + QStringLiteral(": ");
    line += label + QStringLiteral(" failed: ") + errorTextForm(error);
    consolePrint(lcCore(), line);
}

} // namespace task_launcher_detail
