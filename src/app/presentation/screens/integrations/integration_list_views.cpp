/*
 * Builds the lists of bots, incoming webhooks and outgoing webhooks of a space. Each list view
 * rebuilds when its holder emits `changed`: it picks loading, error, empty or cards, and for cards
 * hands the frame one entry per record, made of the id, a content key, a layout number and a
 * function that makes the card. These functions hold copies, since they may run after the rebuild
 * has returned. The helpers at the top supply the sort order, the keys and the parts the cards
 * share. A card is filled in its constructor, so new content means a new card.
 */
#include "presentation/screens/integrations/integration_list_views.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "core/utils/russian_plural.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/integration_outgoing_webhooks_provider.h"
#include "presentation/providers/integration_webhooks_provider.h"
#include "presentation/screens/integrations/bot_screens.h"
#include "presentation/screens/integrations/outgoing_webhook_screens.h"
#include "presentation/screens/integrations/webhook_screens.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/integration/integration_error_messages.h"
#include "presentation/widgets/ui_kit/app_chip.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

using namespace integration_view;

namespace integration_lists_local {

// Lower groups are listed first: 0 for switched off by the server, 1 for inactive, 2 for active.
// The automatic case is tested first, so a webhook that is both auto-disabled and inactive gets 0,
// not 1.
template <typename T> int urgencyGroup(const T &webhook)
{
    if (webhook.isAutoDisabled())
        return 0;
    return webhook.isActive ? 2 : 1;
}

// Negative when a goes first, by the latest delivery; 0 when neither has one.
int byDelivery(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    // A record with a delivery goes before one without, whatever the time of that delivery.
    if (a && !b)
        return -1;
    if (!a && b)
        return 1;
    // The later time goes first: 12:00 against 11:00 gives -1. Equal times fall through to 0 and
    // leave the decision to the caller.
    if (a && b && *a != *b)
        return *a > *b ? -1 : 1;
    return 0;
}

QLabel *chevron(QWidget *parent)
{
    auto *arrow = new QLabel(parent);
    arrow->setPixmap(appIconPixmap(QStringLiteral("chevron_right"), 20, mutedColor(parent)));
    return arrow;
}

QLabel *iconTile(const QString &iconName, QWidget *parent, int size = 40)
{
    auto *tile = new QLabel(parent);
    tile->setFixedSize(size, size);
    tile->setAlignment(Qt::AlignCenter);
    QColor tint = accentColor();
    tint.setAlphaF(0.15);
    // HexArgb writes the alpha into the colour string. The plain name() would drop it and paint
    // the tile in the full accent colour.
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(tint.name(QColor::HexArgb)));
    // The icon takes a little over half the tile: a 40 pixel tile gets a 22 pixel icon.
    tile->setPixmap(appIconPixmap(iconName, size / 2 + 2, accentColor()));
    return tile;
}

ElidedLabel *elided(const QString &text, QWidget *parent, std::optional<QColor> color = std::nullopt, bool bold = false)
{
    auto *item = new ElidedLabel(parent);
    item->setText(text);
    // Without a colour no style sheet is set, so the label keeps the text colour it would have
    // anyway.
    if (color)
        item->setStyleSheet(QStringLiteral("color: %1;").arg(color->name()));
    if (bold) {
        // The label's font can't be changed in place, so a copy is made bold and set back. Its
        // family and size stay as they were.
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    return item;
}

// The row of a card; one the server switched off is framed in the warning colour.
QHBoxLayout *cardRow(IntegrationTile *card, const QString &objectName, bool autoOff = false)
{
    card->setObjectName(objectName);
    if (autoOff)
        card->setBorder(warningColor(), 2);
    // Constructing the layout with the card installs it there, so a card must call this just once,
    // before adding anything.
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    return row;
}

// A webhook's status badge: `autoOffText` in red once the server switched it
// off, else active (amber with its failures) or off.
void webhookStatus(bool autoOff, const QString &autoOffText, bool isActive, int failures, QWidget *card,
    QString &status, QColor &color)
{
    // Each branch sets both `status` and `color`, so callers may pass members that have no value
    // yet. The automatic case comes first and hides whatever `isActive` says.
    if (autoOff) {
        status = autoOffText;
        color = errorColor();
    } else if (isActive) {
        status = failures < 1 ? QStringLiteral("Активен")
                              : russian_plural::countWith(failures, QStringLiteral("ошибка"), QStringLiteral("ошибки"),
                                  QStringLiteral("ошибок"));
        color = failures < 1 ? successColor() : warningColor();
    } else {
        status = QStringLiteral("Отключён");
        color = mutedColor(card);
    }
}

// Text line of both webhook cards once the server has switched the webhook off. It is in the
// warning colour, while the badge above it uses the error colour.
ElidedLabel *autoOffLine(int failures, QWidget *card)
{
    return elided(QStringLiteral("Автоотключён: ")
            + russian_plural::countWith(
                failures, QStringLiteral("ошибка"), QStringLiteral("ошибки"), QStringLiteral("ошибок")),
        card, warningColor());
}

// Takes over `page`, which callers create without a parent. With no navigator above `from` nobody
// would own the page, so it is deleted here. Callers must not touch it after this call.
void push(QWidget *from, QWidget *page)
{
    if (AppNavigator *navigator = AppNavigator::of(from))
        navigator->push(page);
    else
        delete page;
}

// The record of `id` as the holder has it now, else the one the card was made from.
template <typename T> T current(const QList<T> &held, const QString &id, const T &fallback)
{
    // The match is returned by value, so a page opened with it isn't left with a reference into
    // the holder's list.
    for (const T &record : held)
        if (record.id == id)
            return record;
    return fallback;
}

// The keys below use this text and not the time itself, so a card changes with the wording the
// user sees. A webhook without a delivery gives an empty string.
QString deliveryText(const std::optional<QDateTime> &at, const QDateTime &now)
{
    return at ? relativeTime(*at, now) : QString();
}

// Everything a card shows, so a card is made again only when one of them changes.
size_t cardKey(const BotAccount &bot)
{
    // A field newly shown on the card has to be added here too, or a change in it alone would
    // leave the old card standing. The same goes for the two keys below.
    return qHashMulti(
        0, bot.resolvedDisplayName(), bot.name, bot.isActive, bot.messageCount, bot.avatarUrl.value_or(QString()));
}

// `now` is part of the input because the relative delivery time ages: the same webhook gets a new
// key once its wording changes, even if the record didn't.
size_t cardKey(const Webhook &webhook, const QDateTime &now)
{
    return qHashMulti(0, webhook.name, webhook.description, webhook.iconEmoji.value_or(QString()),
        webhook.requireSignature, webhook.isActive, webhook.isAutoDisabled(), webhook.consecutiveFailures,
        deliveryText(webhook.lastDeliveryAt, now));
}

size_t cardKey(const OutgoingWebhook &webhook, const QDateTime &now)
{
    size_t events = 0;
    // Each type is hashed with the result so far as its seed, so order counts as well as content.
    // The card names the first two types, so a new order can change what it shows.
    for (const OutgoingWebhookEventType type : webhook.eventTypes)
        events = qHashMulti(events, static_cast<int>(type));
    // Just the number of channels goes in, as the card shows no more than that. Swapping one
    // channel for another keeps the key and the card.
    return qHashMulti(0, webhook.name, webhook.url, webhook.isActive, webhook.isAutoDisabled(),
        webhook.consecutiveFailures, events, static_cast<int>(webhook.trigger), webhook.channelIds.size(),
        deliveryText(webhook.lastDeliveryAt, now));
}

} // namespace integration_lists_local
using namespace integration_lists_local;

// Takes the list by value and sorts that copy, so the holder's own order is untouched. The stable
// sort keeps that order for webhooks that compare equal.
QList<Webhook> sortedWebhooks(QList<Webhook> webhooks)
{
    std::stable_sort(webhooks.begin(), webhooks.end(), [](const Webhook &a, const Webhook &b) {
        const int ga = urgencyGroup(a);
        const int gb = urgencyGroup(b);
        // The group outranks the delivery time: an auto-disabled webhook that never delivered
        // stands above an active one that delivered a minute ago.
        if (ga != gb)
            return ga < gb;
        return byDelivery(a.lastDeliveryAt, b.lastDeliveryAt) < 0;
    });
    return webhooks;
}

QList<OutgoingWebhook> sortedOutgoingWebhooks(QList<OutgoingWebhook> webhooks)
{
    std::stable_sort(webhooks.begin(), webhooks.end(), [](const OutgoingWebhook &a, const OutgoingWebhook &b) {
        const int ga = urgencyGroup(a);
        const int gb = urgencyGroup(b);
        if (ga != gb)
            return ga < gb;
        if (const int delivery = byDelivery(a.lastDeliveryAt, b.lastDeliveryAt); delivery != 0)
            return delivery < 0;
        // Here the delivery times are either equal or both absent. Equal times count as a tie and
        // keep the holder's order; false in both directions is what the sort needs for that.
        if (a.lastDeliveryAt || b.lastDeliveryAt)
            return false;
        // Two webhooks that have never delivered are ordered by creation, newest first.
        return a.createdAt > b.createdAt;
    });
    return webhooks;
}

BotCard::BotCard(const BotAccount &bot, NetworkImageCache *images, QWidget *parent)
    : IntegrationTile(parent)
{
    QHBoxLayout *row = cardRow(this, QStringLiteral("botCard"));
    _avatar = iconTile(QStringLiteral("extension"), this);
    _avatar->setObjectName(QStringLiteral("botAvatar"));
    row->addWidget(_avatar);
    // The icon tile is already in place, so without an image cache or an avatar address the card
    // is complete as it is.
    if (images && bot.avatarUrl) {
        const QUrl url(*bot.avatarUrl);
        // The size is asked for in device pixels, so a ratio of 2 requests 80 by 80 and the avatar
        // stays sharp.
        images->request(url, QSize(40, 40) * devicePixelRatioF(), this, [this](const QImage &image) {
            // A null image leaves the icon tile standing as the avatar.
            if (image.isNull())
                return;
            QPixmap rounded(_avatar->size() * devicePixelRatioF());
            // The pixmap is allocated in device pixels; setting the ratio lets the drawing below
            // use 40 by 40 logical units on every screen.
            rounded.setDevicePixelRatio(devicePixelRatioF());
            // A new pixmap has undefined content, so without this the corners outside the rounded
            // clip could show stray pixels.
            rounded.fill(Qt::transparent);
            QPainter painter(&rounded);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(0, 0, 40, 40), 8, 8);
            painter.setClipPath(clip);
            painter.drawImage(QRectF(0, 0, 40, 40), image);
            // Painting has to end before the pixmap is handed to the label, as the painter is
            // still active on it until then.
            painter.end();
            // Drops the tinted background of the icon tile, which would show through transparent
            // parts of the avatar.
            _avatar->setStyleSheet(QString());
            _avatar->setPixmap(rounded);
            _placeholder = false;
        });
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    _title = elided(bot.resolvedDisplayName(), this, std::nullopt, true);
    // The stretch gives the title all the width the badge leaves, so a long name is cut short and
    // the badge stays in view.
    titleRow->addWidget(_title, 1);
    _status = bot.isActive ? QStringLiteral("Активен") : QStringLiteral("Неактивен");
    titleRow->addWidget(statusBadge(_status, bot.isActive ? successColor() : mutedColor(this), this));
    texts->addLayout(titleRow);
    const QString count
        = bot.messageCount > 0 ? QStringLiteral("%1 сообщ.").arg(bot.messageCount) : QStringLiteral("Нет сообщений");
    _subtitle = elided(bot.name + QStringLiteral(" · ") + count, this, mutedColor(this));
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    row->addWidget(chevron(this));
}

QString BotCard::title() const
{
    return _title->text();
}

QString BotCard::subtitle() const
{
    return _subtitle->text();
}

QString BotCard::status() const
{
    return _status;
}

WebhookCard::WebhookCard(const Webhook &webhook, const QDateTime &now, QWidget *parent)
    : IntegrationTile(parent)
{
    const bool autoOff = webhook.isAutoDisabled();
    QHBoxLayout *row = cardRow(this, QStringLiteral("webhookCard"), autoOff);
    // A missing emoji and an empty one are treated alike: both fall back to the link icon.
    if (webhook.iconEmoji && !webhook.iconEmoji->isEmpty()) {
        QLabel *emoji = label(*webhook.iconEmoji, this, std::nullopt, 8);
        emoji->setFixedSize(40, 40);
        emoji->setAlignment(Qt::AlignCenter);
        row->addWidget(emoji);
    } else {
        row->addWidget(iconTile(QStringLiteral("link"), this));
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->addWidget(elided(webhook.name, this, std::nullopt, true), 1);
    auto *lock = new QLabel(this);
    _signatureTip = webhook.requireSignature ? QStringLiteral("HMAC-подпись обязательна")
                                             : QStringLiteral("Только токен: подпись не требуется");
    lock->setPixmap(appIconPixmap(webhook.requireSignature ? QStringLiteral("lock") : QStringLiteral("lock_reset"), 14,
        webhook.requireSignature ? mutedColor(this) : warningColor()));
    lock->setToolTip(_signatureTip);
    first->addWidget(lock);
    const int failures = webhook.consecutiveFailures;
    // Fills `_status` and `_statusColor`, so it must run before the badge is made from them. The
    // text for the automatic case names the failures only from one upwards, and it goes unused
    // unless `autoOff` is set.
    webhookStatus(autoOff,
        failures < 1 ? QStringLiteral("Отключён автоматически")
                     : QStringLiteral("Отключён: ")
                + russian_plural::countWith(failures, QStringLiteral("ошибка подряд"), QStringLiteral("ошибки подряд"),
                    QStringLiteral("ошибок подряд")),
        webhook.isActive, failures, this, _status, _statusColor);
    first->addWidget(statusBadge(_status, _statusColor, this));
    texts->addLayout(first);
    auto *second = new QHBoxLayout;
    if (autoOff) {
        auto *warn = new QLabel(this);
        warn->setPixmap(appIconPixmap(QStringLiteral("warning"), 14, warningColor()));
        second->addWidget(warn);
        _second = autoOffLine(failures, this);
    } else {
        QStringList parts;
        // An empty description is left out altogether, so the line doesn't begin with a separator.
        if (!webhook.description.isEmpty())
            parts << webhook.description;
        parts << (webhook.lastDeliveryAt
                ? QStringLiteral("Последняя доставка: ") + relativeTime(*webhook.lastDeliveryAt, now)
                : QStringLiteral("Нет доставок"));
        _second = elided(parts.join(QStringLiteral(" · ")), this, mutedColor(this));
    }
    // Both branches above set `_second`, which secondLine() reads without a check. A new branch
    // has to set it as well.
    second->addWidget(_second, 1);
    texts->addLayout(second);
    row->addLayout(texts, 1);
    row->addWidget(chevron(this));
}

QString WebhookCard::secondLine() const
{
    return _second->text();
}

OutgoingWebhookCard::OutgoingWebhookCard(const OutgoingWebhook &webhook, const QDateTime &now, QWidget *parent)
    : IntegrationTile(parent)
{
    const bool autoOff = webhook.isAutoDisabled();
    QHBoxLayout *row = cardRow(this, QStringLiteral("outgoingWebhookCard"), autoOff);
    // Aligned to the top, so the icon stays beside the name and isn't centred against the taller
    // column of text lines.
    row->addWidget(iconTile(QStringLiteral("arrow_forward"), this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *first = new QHBoxLayout;
    first->addWidget(elided(webhook.name, this, std::nullopt, true), 1);
    const int failures = webhook.consecutiveFailures;
    webhookStatus(autoOff, QStringLiteral("Автоотключён"), webhook.isActive, failures, this, _status, _statusColor);
    first->addWidget(statusBadge(_status, _statusColor, this));
    texts->addLayout(first);
    // When no host can be taken from the address, the whole address is shown in its place.
    _target = hostOf(webhook.url).value_or(webhook.url);
    texts->addWidget(elided(_target, this, mutedColor(this)));
    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(6);
    if (webhook.eventTypes.isEmpty()) {
        _chips << QStringLiteral("Без событий");
        chipRow->addWidget(label(_chips.last(), this, errorColor(), -1));
    } else {
        for (int i = 0; i < std::min<qsizetype>(2, webhook.eventTypes.size()); ++i)
            _chips << outgoing_event_type::label(webhook.eventTypes.at(i));
        // At most two types are named and the rest counted: five types give two names and "+3",
        // exactly two give no counter.
        if (webhook.eventTypes.size() > 2)
            _chips << QStringLiteral("+%1").arg(webhook.eventTypes.size() - 2);
        for (int i = 0; i < _chips.size(); ++i) {
            // Index 2 can only be the "+N" chip, which is muted to set it apart from the named
            // types.
            const bool muted = i >= 2;
            QColor tint = muted ? mutedColor(this) : accentColor();
            QLabel *chip = label(_chips.at(i), this, tint, -2);
            // The alpha is lowered only after the label took the colour, so the text stays solid
            // and just the background is faint.
            tint.setAlphaF(0.15);
            // setStyleSheet() replaces the old sheet, so the chip's rules are appended to what
            // label() set.
            chip->setStyleSheet(chip->styleSheet()
                + QStringLiteral("background: %1; border-radius: 6px; padding: 1px 6px;")
                      .arg(tint.name(QColor::HexArgb)));
            chipRow->addWidget(chip);
        }
    }
    chipRow->addStretch();
    texts->addLayout(chipRow);
    if (autoOff) {
        _bottom = autoOffLine(failures, this);
    } else {
        QStringList parts { trigger_mode::label(webhook.trigger) };
        // An empty channel list stands for all channels, not for none, and is worded that way.
        const int channels = int(webhook.channelIds.size());
        parts << (channels > 0 ? QStringLiteral("%1 %2").arg(channels).arg(channelNoun(channels))
                               : QStringLiteral("Все каналы"));
        if (webhook.lastDeliveryAt)
            parts << QStringLiteral("Доставка ") + relativeTime(*webhook.lastDeliveryAt, now);
        _bottom = elided(parts.join(QStringLiteral(" · ")), this, mutedColor(this));
    }
    texts->addWidget(_bottom);
    row->addLayout(texts, 1);
    row->addWidget(chevron(this));
}

QString OutgoingWebhookCard::bottomLine() const
{
    return _bottom->text();
}

IntegrationListView::IntegrationListView(IntegrationScreenContext context, QString spaceId, const QString &objectName,
    const QString &fabText, const EmptyView &empty, QWidget *parent)
    : QWidget(parent)
    , _context(std::move(context))
    , _spaceId(std::move(spaceId))
{
    setObjectName(objectName);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _frame = new IntegrationListFrame(fabText, this);
    _frame->setEmpty(empty.iconName, empty.title, empty.text, empty.buttonText);
    root->addWidget(_frame);
    // The lambdas lead to the subclass's reload() and openCreate(). They run on a signal and not
    // during this constructor, when the subclass part doesn't exist yet.
    connect(_frame, &IntegrationListFrame::retryRequested, this, [this] { reload(); });
    connect(_frame, &IntegrationListFrame::createRequested, this, [this] { openCreate(); });
}

void IntegrationListView::showState(bool loading, const std::optional<QString> &error, bool empty,
    const std::function<QList<IntegrationCardEntry>()> &entries)
{
    // The order sets the priority: loading hides an error, and an error hides the empty page. An
    // empty list after a failed load therefore isn't presented as having no records.
    if (loading)
        return _frame->showLoading();
    if (error)
        return _frame->showError(IntegrationErrorMapper::map(*error).message);
    if (empty)
        return _frame->showEmpty();
    // `entries` is called only here, so sorting and key building are skipped in the other states.
    _frame->showCards(entries());
}

BotListView::BotListView(IntegrationScreenContext context, QString spaceId, QWidget *parent)
    : IntegrationListView(std::move(context), std::move(spaceId), QStringLiteral("botListView"),
        QStringLiteral("Создать бота"),
        { QStringLiteral("extension"), QStringLiteral("Создайте бота для автоматизации"),
            QStringLiteral("Бот сможет получать события\nи отправлять сообщения через API"),
            QStringLiteral("Создать бота") },
        parent)
{
    connect(_context.bots, &IntegrationBotsProvider::changed, this, &BotListView::rebuild);
    // The holder may have its data already and emit nothing soon, so the first state is drawn by
    // hand. This belongs in the subclass, since the base constructor can't reach its rebuild().
    rebuild();
}

void BotListView::openCreate()
{
    push(this, new BotCreateScreen(_context, _spaceId));
}

void BotListView::reload()
{
    // Nothing is redrawn here: the view changes when the holder emits `changed`.
    launchTask(this, _context.bots->loadBots(_spaceId), "reload bots");
}

void BotListView::rebuild()
{
    const IntegrationBotsProvider &bots = *_context.bots;
    // Capturing by reference works because showState() calls this function before it returns. The
    // card functions inside may outlive the call, so they copy what they need and reach the holder
    // through `_context`, not through the local `bots`.
    showState(bots.isLoading(), bots.loadError(), bots.bots().isEmpty(), [&] {
        QList<IntegrationCardEntry> entries;
        entries.reserve(bots.bots().size());
        for (const BotAccount &bot : bots.bots()) {
            const QString id = bot.id;
            // The layout number is 0 for each bot, as bot cards are all built from the same parts.
            entries.append(
                { id, cardKey(bot), 0, [this, bot, id] {
                     auto *card = new BotCard(bot, _context.images);
                     connect(card, &IntegrationTile::clicked, this, [this, id, bot] {
                         // The holder is searched at the time of the click, because the record
                         // copied into the card may be older. If the bot has gone meanwhile, the
                         // page opens with that copy.
                         push(this, new BotDetailScreen(_context, current(_context.bots->bots(), id, bot), _spaceId));
                     });
                     return card;
                 } });
        }
        return entries;
    });
}

WebhookListView::WebhookListView(IntegrationScreenContext context, QString spaceId, QWidget *parent)
    : IntegrationListView(std::move(context), std::move(spaceId), QStringLiteral("webhookListView"),
        QStringLiteral("Вебхук"),
        { QStringLiteral("link"), QStringLiteral("Подключите внешние сервисы"),
            QStringLiteral("Получайте уведомления из GitHub, Grafana, Sentry\nи других инструментов прямо в каналы"),
            QStringLiteral("Создать вебхук") },
        parent)
{
    connect(_context.webhooks, &IntegrationWebhooksProvider::changed, this, &WebhookListView::rebuild);
    rebuild();
}

void WebhookListView::openCreate()
{
    push(this, new WebhookCreateScreen(_context, _spaceId, std::nullopt));
}

void WebhookListView::reload()
{
    launchTask(this, _context.webhooks->loadWebhooks(_spaceId), "reload webhooks");
}

void WebhookListView::rebuild()
{
    const IntegrationWebhooksProvider &webhooks = *_context.webhooks;
    showState(webhooks.isLoading(), webhooks.loadError(), webhooks.webhooks().isEmpty(), [&] {
        // One reading of the clock serves the whole pass, so a card's key and its text agree on
        // the relative time.
        const QDateTime now = Clock::of(this).now();
        QList<IntegrationCardEntry> entries;
        entries.reserve(webhooks.webhooks().size());
        for (const Webhook &webhook : sortedWebhooks(webhooks.webhooks())) {
            const QString id = webhook.id;
            // The layout number is 1 for an auto-disabled webhook, whose second line carries an
            // extra warning icon.
            entries.append({ id, cardKey(webhook, now), webhook.isAutoDisabled() ? 1 : 0, [this, webhook, id, now] {
                                auto *card = new WebhookCard(webhook, now);
                                connect(card, &IntegrationTile::clicked, this, [this, webhook, id] {
                                    auto *detail = new WebhookDetailScreen(
                                        _context, current(_context.webhooks->webhooks(), id, webhook), _spaceId);
                                    // Whatever happened there, the list is read again once it closes.
                                    connect(detail, &QObject::destroyed, this, &WebhookListView::reload);
                                    // The connection above has to come first, since push() may
                                    // delete the page at once. Even then its `destroyed` signal
                                    // triggers a reload.
                                    push(this, detail);
                                });
                                return card;
                            } });
        }
        return entries;
    });
}

OutgoingWebhookListView::OutgoingWebhookListView(IntegrationScreenContext context, QString spaceId, QWidget *parent)
    : IntegrationListView(std::move(context), std::move(spaceId), QStringLiteral("outgoingWebhookListView"),
        QStringLiteral("Исходящий"),
        { QStringLiteral("arrow_forward"), QStringLiteral("Отправляйте события наружу"),
            QStringLiteral("Уведомляйте внешние сервисы и ботов о новых сообщениях,\nреакциях и изменениях каналов."),
            QStringLiteral("Создать вебхук") },
        parent)
{
    connect(_context.outgoing, &IntegrationOutgoingWebhooksProvider::changed, this, &OutgoingWebhookListView::rebuild);
    rebuild();
}

void OutgoingWebhookListView::openCreate()
{
    push(this, new OutgoingWebhookCreateScreen(_context, _spaceId, std::nullopt));
}

void OutgoingWebhookListView::reload()
{
    launchTask(this, _context.outgoing->loadOutgoingWebhooks(_spaceId), "reload outgoing webhooks");
}

void OutgoingWebhookListView::rebuild()
{
    const IntegrationOutgoingWebhooksProvider &outgoing = *_context.outgoing;
    // A failed reload leaves a held list in place.
    const bool empty = outgoing.webhooks().isEmpty();
    // With three webhooks held and a failed reload, the error is replaced by nullopt and the cards
    // stay. With none held the error is shown.
    showState(outgoing.isLoading(), empty ? outgoing.loadError() : std::nullopt, empty, [&] {
        const QDateTime now = Clock::of(this).now();
        QList<IntegrationCardEntry> entries;
        entries.reserve(outgoing.webhooks().size());
        for (const OutgoingWebhook &webhook : sortedOutgoingWebhooks(outgoing.webhooks())) {
            const QString id = webhook.id;
            // Two independent bits describe the layout: 1 for no events, 2 for auto-disabled. A
            // webhook with both gets 3, so the four combinations stay distinct.
            const int shape = (webhook.eventTypes.isEmpty() ? 1 : 0) | (webhook.isAutoDisabled() ? 2 : 0);
            entries.append({ id, cardKey(webhook, now), shape, [this, webhook, id, now] {
                                auto *card = new OutgoingWebhookCard(webhook, now);
                                // Only the id is captured and passed on, unlike in the other two
                                // lists, so the page never receives the card's possibly older copy
                                // of the record.
                                connect(card, &IntegrationTile::clicked, this, [this, id] {
                                    push(this, new OutgoingWebhookDetailScreen(_context, id, _spaceId));
                                });
                                return card;
                            } });
        }
        return entries;
    });
}

#include "moc_integration_list_views.cpp"
