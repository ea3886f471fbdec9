#pragma once

#include "domain/entities/bot_account.h"
#include "domain/entities/outgoing_webhook.h"
#include "domain/entities/webhook.h"
#include "presentation/screens/integrations/integration_screen_context.h"
#include "presentation/widgets/integration/integration_view_kit.h"

#include <QDateTime>
#include <QWidget>

class QLabel;

// Most urgent first: auto-disabled, other inactive, active; then the latest
// delivery first, those without one after.
QList<Webhook> sortedWebhooks(QList<Webhook> webhooks);
// As above, and among webhooks without deliveries the newest first.
QList<OutgoingWebhook> sortedOutgoingWebhooks(QList<OutgoingWebhook> webhooks);

// One bot row: avatar, name with status, handle and message count.
class BotCard : public IntegrationTile
{
    Q_OBJECT
public:
    BotCard(const BotAccount &bot, NetworkImageCache *images, QWidget *parent = nullptr);
    QString title() const;
    QString subtitle() const;
    QString status() const;
    // Whether the avatar shows the placeholder.
    bool showsPlaceholder() const { return _placeholder; }

private:
    QLabel *_avatar = nullptr;
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    QString _status;
    bool _placeholder = true;
};

class WebhookCard : public IntegrationTile
{
    Q_OBJECT
public:
    WebhookCard(const Webhook &webhook, const QDateTime &now, QWidget *parent = nullptr);
    QString status() const { return _status; }
    QColor statusColor() const { return _statusColor; }
    QString secondLine() const;
    QString signatureTip() const { return _signatureTip; }

private:
    QString _status;
    QColor _statusColor;
    QString _signatureTip;
    QLabel *_second = nullptr;
};

class OutgoingWebhookCard : public IntegrationTile
{
    Q_OBJECT
public:
    OutgoingWebhookCard(const OutgoingWebhook &webhook, const QDateTime &now, QWidget *parent = nullptr);
    QString status() const { return _status; }
    QColor statusColor() const { return _statusColor; }
    QStringList chips() const { return _chips; }
    QString target() const { return _target; }
    QString bottomLine() const;

private:
    QString _status;
    QColor _statusColor;
    QStringList _chips;
    QString _target;
    QLabel *_bottom = nullptr;
};

// The bots tab.
class BotListView : public QWidget
{
    Q_OBJECT
public:
    BotListView(IntegrationScreenContext context, QString spaceId, QWidget *parent = nullptr);
    IntegrationListFrame *frame() const { return _frame; }
    QList<BotCard *> cards() const;
    void openCreate();

private:
    void rebuild();
    IntegrationScreenContext _context;
    QString _spaceId;
    IntegrationListFrame *_frame = nullptr;
};

// The incoming webhooks tab.
class WebhookListView : public QWidget
{
    Q_OBJECT
public:
    WebhookListView(IntegrationScreenContext context, QString spaceId, QWidget *parent = nullptr);
    IntegrationListFrame *frame() const { return _frame; }
    QList<WebhookCard *> cards() const;
    void openCreate();
    void reload();

private:
    void rebuild();
    IntegrationScreenContext _context;
    QString _spaceId;
    IntegrationListFrame *_frame = nullptr;
};

// The outgoing webhooks tab.
class OutgoingWebhookListView : public QWidget
{
    Q_OBJECT
public:
    OutgoingWebhookListView(IntegrationScreenContext context, QString spaceId, QWidget *parent = nullptr);
    IntegrationListFrame *frame() const { return _frame; }
    QList<OutgoingWebhookCard *> cards() const;
    void openCreate();

private:
    void rebuild();
    IntegrationScreenContext _context;
    QString _spaceId;
    IntegrationListFrame *_frame = nullptr;
};
