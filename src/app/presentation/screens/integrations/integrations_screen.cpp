#include "presentation/screens/integrations/integrations_screen.h"

IntegrationsScreen::IntegrationsScreen(QString spaceId, QWidget *parent)
    : AppBarPage(QStringLiteral("Интеграции"), parent)
    , _spaceId(std::move(spaceId))
{
    setObjectName(route);
}
