#pragma once

#include <QString>

// Named routes of the space pages.
namespace SpaceRoutes {
// "Настройки пространства": the settings of one space.
inline const QString edit = QStringLiteral("/space-settings");
// "Создать пространство": the form for a new space, closed once it is created.
inline const QString create = QStringLiteral("/create-space");
// "Интеграции": the webhooks and bots of the current space.
inline const QString integrations = QStringLiteral("/integrations");
} // namespace SpaceRoutes
