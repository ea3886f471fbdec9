#pragma once

#include "presentation/navigation/space_routes.h"
#include "presentation/screens/integrations/integration_screen_context.h"
#include "presentation/widgets/common/app_bar_page.h"

class BotListView;
class OutgoingWebhookListView;
class QStackedWidget;
class QTabBar;
class WebhookListView;

// The integrations of a space: incoming webhooks, outgoing webhooks and bots,
// one tab each. Opening it starts the three loads for its space.
class IntegrationsScreen : public AppBarPage
{
    Q_OBJECT
public:
    static inline const QString route = SpaceRoutes::integrations;

    IntegrationsScreen(IntegrationScreenContext context, QString spaceId, QWidget *parent = nullptr);

    const QString &spaceId() const { return _spaceId; }
    QTabBar *tabs() const { return _tabs; }
    WebhookListView *webhookList() const { return _webhooks; }
    OutgoingWebhookListView *outgoingList() const { return _outgoing; }
    BotListView *botList() const { return _bots; }

private:
    QString _spaceId;
    QTabBar *_tabs = nullptr;
    QStackedWidget *_pages = nullptr;
    WebhookListView *_webhooks = nullptr;
    OutgoingWebhookListView *_outgoing = nullptr;
    BotListView *_bots = nullptr;
};
