#pragma once

#include "presentation/navigation/space_routes.h"
#include "presentation/widgets/common/app_bar_page.h"

// The integrations of a space: webhooks and bots. Only its title for now.
class IntegrationsScreen : public AppBarPage
{
    Q_OBJECT
public:
    static inline const QString route = SpaceRoutes::integrations;

    explicit IntegrationsScreen(QString spaceId, QWidget *parent = nullptr);

    const QString &spaceId() const { return _spaceId; }

private:
    QString _spaceId;
};
