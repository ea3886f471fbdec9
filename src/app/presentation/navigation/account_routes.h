#pragma once

#include <QString>

// Named routes of the account pages of the signed-in part.
namespace AccountRoutes {
// "Профиль": the user's own profile page.
inline const QString profile = QStringLiteral("/profile");
// "Внешний вид": theme, chat text size and the Enter key.
inline const QString appearance = QStringLiteral("/appearance");
// "Уведомления": the icon badge switch and the desktop's notification permission.
inline const QString notifications = QStringLiteral("/notifications");
// "Безопасность": the devices signed in to the account.
inline const QString security = QStringLiteral("/security");
// "Отладочные логи": the log file switch, its size, saving and deleting it.
inline const QString debugLogs = QStringLiteral("/debug-logs");
} // namespace AccountRoutes
