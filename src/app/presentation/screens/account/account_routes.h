#pragma once

#include <QString>

// Named routes of the account pages of the signed-in part.
namespace AccountRoutes {
// "Безопасность": the devices signed in to the account.
inline const QString security = QStringLiteral("/security");
// "Отладочные логи": the log file switch, its size, saving and deleting it.
inline const QString debugLogs = QStringLiteral("/debug-logs");
} // namespace AccountRoutes
