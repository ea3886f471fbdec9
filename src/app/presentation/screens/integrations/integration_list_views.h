#pragma once

#include "domain/entities/bot_account.h"
#include "domain/entities/outgoing_webhook.h"
#include "domain/entities/webhook.h"
#include "presentation/screens/integrations/integration_screen_context.h"
#include "presentation/widgets/integration/integration_view_kit.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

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

// What the three tabs share: a frame that shows the loading view, the load's
// error, the empty view or the cards, with its retry and create buttons
// wired to the tab.
class IntegrationListView : public QWidget
{
    Q_OBJECT
public:
    IntegrationListFrame *frame() const { return _frame; }
    virtual void openCreate() = 0;
    // The tab's list, loaded again.
    virtual void reload() = 0;

protected:
    struct EmptyView
    {
        QString iconName;
        QString title;
        QString text;
        QString buttonText;
    };
    IntegrationListView(IntegrationScreenContext context, QString spaceId, const QString &objectName,
        const QString &fabText, const EmptyView &empty, QWidget *parent);
    // Loading first, then the error, then the empty view, else the cards.
    void showState(bool loading, const std::optional<QString> &error, bool empty,
        const std::function<QList<IntegrationCardEntry>()> &entries);
    // The cards made near the view, in list order.
    template <typename Card> QList<Card *> cardsOf() const
    {
        QList<Card *> cards;
        for (IntegrationTile *tile : _frame->cardColumn()->builtCards())
            if (auto *card = qobject_cast<Card *>(tile))
                cards << card;
        return cards;
    }

    IntegrationScreenContext _context;
    QString _spaceId;

private:
    IntegrationListFrame *_frame = nullptr;
};

// The bots tab.
class BotListView : public IntegrationListView
{
    Q_OBJECT
public:
    BotListView(IntegrationScreenContext context, QString spaceId, QWidget *parent = nullptr);
    QList<BotCard *> cards() const { return cardsOf<BotCard>(); }
    void openCreate() override;
    void reload() override;

private:
    void rebuild();
};

// The incoming webhooks tab.
class WebhookListView : public IntegrationListView
{
    Q_OBJECT
public:
    WebhookListView(IntegrationScreenContext context, QString spaceId, QWidget *parent = nullptr);
    QList<WebhookCard *> cards() const { return cardsOf<WebhookCard>(); }
    void openCreate() override;
    void reload() override;

private:
    void rebuild();
};

// The outgoing webhooks tab.
class OutgoingWebhookListView : public IntegrationListView
{
    Q_OBJECT
public:
    OutgoingWebhookListView(IntegrationScreenContext context, QString spaceId, QWidget *parent = nullptr);
    QList<OutgoingWebhookCard *> cards() const { return cardsOf<OutgoingWebhookCard>(); }
    void openCreate() override;
    void reload() override;

private:
    void rebuild();
};
