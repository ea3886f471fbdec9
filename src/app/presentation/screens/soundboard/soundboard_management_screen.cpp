#include "presentation/screens/soundboard/soundboard_management_screen.h"

SoundboardManagementScreen::SoundboardManagementScreen(QString spaceId, bool canManage, QWidget *parent)
    : AppBarPage(QStringLiteral("Звуки звонка"), parent)
    , _spaceId(std::move(spaceId))
    , _canManage(canManage)
{
    setObjectName(route);
}
