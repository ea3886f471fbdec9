#pragma once

#include <QString>

// Named routes of the account pages of the signed-in part.
namespace AccountRoutes {
// "Профиль": the user's own profile page.
inline const QString profile = QStringLiteral("/profile");
// "Внешний вид" and "Уведомления": no page answers these yet.
inline const QString appearance = QStringLiteral("/appearance");
inline const QString notifications = QStringLiteral("/notifications");
// "Безопасность": the devices signed in to the account.
inline const QString security = QStringLiteral("/security");
// "Отладочные логи": the log file switch, its size, saving and deleting it.
inline const QString debugLogs = QStringLiteral("/debug-logs");
} // namespace AccountRoutes
