/*
 * Shows a space's integrations as three tabs over a stack of list pages and starts loading what
 * they show. The constructor does all the work: it builds the tab bar and the pages, ties the two
 * together by index, then launches one load per tab. Each page gets its own copy of the context,
 * whose pointers lead to the same providers the loads are started on.
 */
#include "presentation/screens/integrations/integrations_screen.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/integration_outgoing_webhooks_provider.h"
#include "presentation/providers/integration_webhooks_provider.h"
#include "presentation/screens/integrations/integration_list_views.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

IntegrationsScreen::IntegrationsScreen(IntegrationScreenContext context, QString spaceId, QWidget *parent)
    : AppBarPage(QStringLiteral("Интеграции"), parent)
    , _spaceId(std::move(spaceId))
{
    setObjectName(route);
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _tabs = new QTabBar(body);
    _tabs->setObjectName(QStringLiteral("integrationTabs"));
    _tabs->setExpanding(false);
    _tabs->setDrawBase(true);
    _tabs->addTab(QStringLiteral("Входящие"));
    _tabs->addTab(QStringLiteral("Исходящие"));
    _tabs->addTab(QStringLiteral("Боты"));
    column->addWidget(_tabs);
    _pages = new QStackedWidget(body);
    _webhooks = new WebhookListView(context, _spaceId, _pages);
    _outgoing = new OutgoingWebhookListView(context, _spaceId, _pages);
    _bots = new BotListView(context, _spaceId, _pages);
    _pages->addWidget(_webhooks);
    _pages->addWidget(_outgoing);
    _pages->addWidget(_bots);
    column->addWidget(_pages, 1);
    // Tabs and pages are matched by index alone, so the addTab() and addWidget() calls must keep
    // the same order: index 1 is the outgoing list in both.
    connect(_tabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    setBody(body);
    // The lists load in the background; each tab shows its own state.
    launchTask(this, context.webhooks->loadWebhooks(_spaceId), "load webhooks");
    launchTask(this, context.outgoing->loadOutgoingWebhooks(_spaceId), "load outgoing webhooks");
    launchTask(this, context.bots->loadBots(_spaceId), "load bots");
}

#include "moc_integrations_screen.cpp"
