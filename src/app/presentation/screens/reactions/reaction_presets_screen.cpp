#include "presentation/screens/reactions/reaction_presets_screen.h"

ReactionPresetsScreen::ReactionPresetsScreen(QString spaceId, QWidget *parent)
    : AppBarPage(QStringLiteral("Пресеты реакций"), parent)
    , _spaceId(std::move(spaceId))
{
    setObjectName(route);
}
