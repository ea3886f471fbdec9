/*
 * Lets a user create and edit webhooks, manage a single one and read its delivery history, on
 * three pages that lead to one another through AppNavigator. Requests go to _context.webhooks
 * through launchTask, and the callbacks store the outcome in the page's fields before repainting
 * from them. The form repaints in place with refresh(), while the detail and history pages throw
 * their rows away and build them again with rebuild(). State that must outlive a repaint, such as
 * _testing or _state, therefore belongs in fields and not in widgets. Creating a webhook or
 * rotating its token ends on a SecretRevealScreen; saving an edit or deleting returns to the page
 * below with a notice.
 */
#include "presentation/screens/integrations/webhook_screens.h"

#include "core/async/task_launcher.h"
#include "core/utils/russian_plural.h"
#include "presentation/providers/integration_webhooks_provider.h"
#include "presentation/screens/integrations/secret_reveal_screens.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/integration/integration_view_kit.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace integration_view;

namespace webhook_screens_local {

// Empties the column so that it can be filled again. It walks one level of nested layout, so
// anything placed deeper has to sit inside a widget, which takes its children with it when
// deleted.
void clearHookColumn(QVBoxLayout *column)
{
    // Taken out of the layout, a widget would stay visible at its corner until
    // its deletion: hidden at once.
    const auto drop = [](QWidget *widget) {
        widget->hide();
        // Deletion waits for the event loop because a rebuild can be started by a widget in this
        // very column: the active switch emits toggled, toggle() rebuilds, and the switch must
        // still exist when its signal returns.
        widget->deleteLater();
    };
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *widget = item->widget())
            drop(widget);
        else if (QLayout *inner = item->layout()) {
            while (QLayoutItem *child = inner->takeAt(0)) {
                if (child->widget())
                    drop(child->widget());
                // takeAt() hands the item over to the caller, and a widget's layout item does not
                // own the widget, so both need their own deletion.
                delete child;
            }
        }
        // For a nested layout the item is the layout itself, so this also frees inner; that is why
        // its children are taken out first.
        delete item;
    }
}

// Shows the provider's error if there is one, else the fallback. Without a SnackBarHost around the
// context, the message is dropped silently.
void showHookError(QWidget *context, const std::optional<QString> &error, const QString &fallback)
{
    if (SnackBarHost *host = SnackBarHost::of(context))
        host->show(error.value_or(fallback), SnackBarKind::error, kNoticeMs);
}

// The context decides which host shows the text. A caller that has just popped its own page has to
// pass a page that stays.
void showNotice(QWidget *context, const QString &text, SnackBarKind kind = SnackBarKind::success)
{
    if (SnackBarHost *host = SnackBarHost::of(context))
        host->show(text, kind, kNoticeMs);
}

// Pops the page only while it is on top. A reply may arrive after the user has moved on, and an
// unconditional pop would then close some other page. The result tells the caller whether the page
// was really left.
bool popIfTop(QWidget *page)
{
    AppNavigator *navigator = AppNavigator::of(page);
    if (!navigator || navigator->currentPage() != page)
        return false;
    navigator->pop();
    return true;
}

} // namespace webhook_screens_local
using namespace webhook_screens_local;

// Built on first use and kept for the life of the program, so the returned reference stays valid.
const QStringList &WebhookCreateScreen::emojiChoices()
{
    static const QStringList choices { QStringLiteral("🚀"), QStringLiteral("🔔"), QStringLiteral("🔧"),
        QStringLiteral("📈"), QStringLiteral("⚠️"), QStringLiteral("🤖"), QStringLiteral("⚙️"),
        QStringLiteral("⚡"), QStringLiteral("🐛"), QStringLiteral("📝") };
    return choices;
}

// Works as an edit form when a webhook is given and as a create form otherwise. The title reads
// the webhook parameter, which is still intact because the base class is initialised before the
// move into _webhook; the body must use _webhook from then on.
WebhookCreateScreen::WebhookCreateScreen(
    IntegrationScreenContext context, QString spaceId, std::optional<Webhook> webhook, QWidget *parent)
    : AppBarPage(webhook ? QStringLiteral("Редактировать вебхук") : QStringLiteral("Создать вебхук"), parent)
    , _context(std::move(context))
    , _spaceId(std::move(spaceId))
    , _webhook(std::move(webhook))
{
    setObjectName(QStringLiteral("webhookForm"));
    QWidget *host = nullptr;
    QVBoxLayout *column = scrollingColumn(this, &host);
    column->addWidget(label(QStringLiteral("Название *"), host, std::nullopt, -1, true));
    _name = new AppTextField(host);
    _name->setPlaceholderText(QStringLiteral("Например: GitHub CI, Grafana, Sentry"));
    _name->lineEdit()->setMaxLength(80);
    column->addWidget(_name);

    column->addWidget(label(QStringLiteral("Канал *"), host, std::nullopt, -1, true));
    auto *channelTile = new IntegrationTile(host);
    channelTile->setObjectName(QStringLiteral("channelSelector"));
    channelTile->setFixedHeight(50);
    auto *channelLine = new QHBoxLayout(channelTile);
    channelLine->setContentsMargins(12, 0, 12, 0);
    _channelIcon = new QLabel(channelTile);
    channelLine->addWidget(_channelIcon);
    _channelText = label(QString(), channelTile);
    channelLine->addWidget(_channelText, 1);
    auto *drop = new QLabel(channelTile);
    drop->setPixmap(appIconPixmap(QStringLiteral("arrow_drop_down"), 20, mutedColor(this)));
    channelLine->addWidget(drop);
    // Kept so that openChannelMenu() can take its width and position from the row.
    _channelRow = channelTile;
    column->addWidget(channelTile);
    connect(channelTile, &IntegrationTile::clicked, this, &WebhookCreateScreen::openChannelMenu);

    column->addWidget(label(QStringLiteral("Описание"), host, std::nullopt, -1, true));
    _description = new AppTextField(host);
    _description->setPlaceholderText(QStringLiteral("Опишите, для чего этот вебхук"));
    _description->lineEdit()->setMaxLength(500);
    column->addWidget(_description);

    column->addWidget(label(QStringLiteral("Иконка (опционально)"), host, std::nullopt, -1, true));
    auto *emojiRow = new QHBoxLayout;
    emojiRow->setSpacing(8);
    for (const QString &emoji : emojiChoices()) {
        auto *tile = new IntegrationTile(host);
        tile->setObjectName(QStringLiteral("emojiTile"));
        tile->setFixedSize(40, 40);
        auto *inner = new QHBoxLayout(tile);
        inner->setContentsMargins(0, 0, 0, 0);
        QLabel *glyph = label(emoji, tile, std::nullopt, 4);
        glyph->setAlignment(Qt::AlignCenter);
        inner->addWidget(glyph);
        emojiRow->addWidget(tile);
        // refresh() goes through these pairs to highlight the chosen tile, so a tile left out of
        // the list would never change its look.
        _emojiTiles.append({ emoji, tile });
        connect(tile, &IntegrationTile::clicked, this, [this, emoji] { tapEmoji(emoji); });
    }
    emojiRow->addStretch();
    column->addLayout(emojiRow);

    column->addWidget(label(QStringLiteral("Или URL иконки"), host, std::nullopt, -1, true));
    _iconUrl = new AppTextField(host);
    _iconUrl->setPlaceholderText(QStringLiteral("https://example.com/icon.png"));
    column->addWidget(_iconUrl);

    // The signature switch exists only when creating. refresh() therefore tests the pointer,
    // whereas create() uses it directly, since submit() goes there only when _webhook is empty.
    if (!_webhook) {
        column->addWidget(sectionHeader(QStringLiteral("Безопасность"), host));
        _signature = new IntegrationSwitchRow(host);
        // Set before the signal is connected: refresh() uses _submit, which is not assigned until
        // the footer has been added below.
        _signature->toggle()->setChecked(true);
        column->addWidget(_signature);
        connect(_signature->toggle(), &QAbstractButton::toggled, this, &WebhookCreateScreen::refresh);
    }

    const FormFooter footer = addFormFooter(column, host,
        _webhook ? QStringLiteral("Сохранить") : QStringLiteral("Создать вебхук"), QStringLiteral("webhookFormSubmit"));
    _errorBanner = footer.errorBanner;
    _submit = footer.submit;
    _spinner = footer.spinner;

    // Prefilling comes before textChanged is connected, so the handler does not run for it; the
    // refresh() at the end paints everything once.
    if (_webhook) {
        _name->setText(_webhook->name);
        _description->setText(_webhook->description);
        _iconUrl->setText(_webhook->iconUrl.value_or(QString()));
        _channelId = _webhook->channelId;
        _emoji = _webhook->iconEmoji;
        // The webhook carries a channel id but the row shows a name, so the name is looked up
        // here. If there is no lookup function or no match, _channelName stays empty and the row
        // shows its placeholder, while _channelId remains set.
        if (_context.conversations) {
            for (const Conversation &conversation : _context.conversations()) {
                if (conversation.id() == _webhook->channelId) {
                    _channelName = conversation.name();
                    break;
                }
            }
        }
    }
    // The required-name error appears once the user edits the field, not when an empty form opens.
    // A name of spaces alone counts as empty.
    connect(_name, &AppTextField::textChanged, this, [this] {
        _name->setErrorText(_name->text().trimmed().isEmpty() ? QStringLiteral("Название обязательно") : QString());
        refresh();
    });
    connect(_submit, &QPushButton::clicked, this, &WebhookCreateScreen::submit);
    refresh();
}

// Paints the form from its fields. Call it after any change to the channel, emoji, signature
// switch, name or _submitting, because nothing else updates the button's enabled state.
void WebhookCreateScreen::refresh()
{
    _channelIcon->setPixmap(
        appIconPixmap(_channelId ? QStringLiteral("tag_hash") : QStringLiteral("chat_bubble"), 20, mutedColor(this)));
    _channelText->setText(_channelName.value_or(QStringLiteral("Выберите канал...")));
    for (const auto &[emoji, tile] : _emojiTiles) {
        // The cast is valid because the constructor puts nothing but IntegrationTile objects into
        // _emojiTiles.
        auto *frame = static_cast<IntegrationTile *>(tile);
        // An unset _emoji equals no tile, so none is highlighted. An edited webhook whose emoji is
        // not among the choices also highlights none, yet the value is kept and sent back on
        // saving.
        if (_emoji == emoji) {
            QColor tint = accentColor();
            tint.setAlphaF(0.2);
            frame->setFill(tint);
            frame->setBorder(accentColor(), 2);
        } else {
            frame->setFill(Qt::transparent);
            frame->setBorder(mutedColor(this).lighter(130), 1);
        }
    }
    if (_signature) {
        _signature->setTexts(QStringLiteral("Требовать HMAC-подпись"),
            _signature->toggle()->isChecked()
                ? QStringLiteral("Безопаснее: запросы без подписи X-Quorvelin-Signature отклоняются.")
                : QStringLiteral("Token-only режим: достаточно URL-токена. Для простых CI/CD-скриптов, где сложно "
                                 "считать HMAC."));
    }
    // Needs a name with something besides spaces, a chosen channel and no request under way. For
    // example, "CI" without a channel leaves the button disabled, and so does "  " with one.
    _submit->setEnabled(!_name->text().trimmed().isEmpty() && _channelId.has_value() && !_submitting);
}

// Stores the id and looks its name up in a fresh channel list. The name is cleared first, so that
// a channel gone from the list since the menu opened does not leave the previous channel's name
// next to the new id.
void WebhookCreateScreen::chooseChannel(const QString &channelId)
{
    _channelId = channelId;
    _channelName.reset();
    for (const Conversation &channel : _context.textChannels(_spaceId)) {
        if (channel.id() == channelId)
            _channelName = channel.name();
    }
    refresh();
}

// At most one emoji is selected. Tapping 🚀 and then 🔔 moves the selection, and tapping 🔔 again
// clears it, which is the way to have no emoji.
void WebhookCreateScreen::tapEmoji(const QString &emoji)
{
    if (_emoji == emoji)
        _emoji.reset();
    else
        _emoji = emoji;
    refresh();
}

// Builds a new menu on each call, so the list and the check mark match the current state. popup()
// returns at once, and the choice arrives later through the action's lambda.
void WebhookCreateScreen::openChannelMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("channelMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // As wide as the field it drops from.
    menu->setMinimumWidth(_channelRow->width());
    menu->setMaximumHeight(300);
    const QList<Conversation> channels = _context.textChannels(_spaceId);
    // A disabled entry explains why there is nothing to choose, instead of an empty menu.
    if (channels.isEmpty())
        menu->addAction(QStringLiteral("Нет доступных каналов"))->setEnabled(false);
    for (const Conversation &channel : channels) {
        // The padding of the unselected entries stands in for the check mark, to keep the names
        // roughly in line. While no channel is chosen, the comparison is false for each entry.
        const QString mark = _channelId == channel.id() ? QStringLiteral("✓ ") : QStringLiteral("   ");
        const QString kind = channel.isPublic() ? QStringLiteral("# ") : QStringLiteral("🔒 ");
        // Copied for the lambda: channels is local and gone by the time the user picks an entry.
        const QString id = channel.id();
        menu->addAction(mark + kind + channel.name(), this, [this, id] { chooseChannel(id); });
    }
    // The menu opens at the row's lower left corner, converted to screen coordinates as popup()
    // expects.
    menu->popup(_channelRow->mapToGlobal(QPoint(0, _channelRow->height())));
    _channelMenu = menu;
}

// Checks the input again, switches the form to busy and hands over to update() or create(). Both
// callbacks begin with finishSubmit(), which is what makes the form usable again after a failure.
void WebhookCreateScreen::submit()
{
    if (_submitting)
        return;
    if (_name->text().trimmed().isEmpty()) {
        _name->setErrorText(QStringLiteral("Название обязательно"));
        return;
    }
    // No message is needed here, because refresh() keeps the button disabled until a channel is
    // set.
    if (!_channelId)
        return;
    // Must be set before refresh(), which reads it to disable the button and so prevent a second
    // request.
    _submitting = true;
    _spinner->setBusy(true);
    // Clears away the error of an earlier attempt, so that it is not taken for the result of this
    // one.
    _errorBanner->hide();
    refresh();
    if (_webhook)
        update();
    else
        create();
}

// Undoes the busy state set in submit(). The flag is cleared before refresh(), or the button would
// stay disabled.
void WebhookCreateScreen::finishSubmit()
{
    _submitting = false;
    _spinner->setBusy(false);
    refresh();
}

// Sends the form as a new webhook. On failure the page stays open with its input and shows the
// error in the banner; on success the secret page takes its place.
void WebhookCreateScreen::create()
{
    WebhookDraft draft;
    draft.channelId = _channelId;
    draft.description = emptyToNull(_description->text());
    draft.iconEmoji = _emoji;
    draft.iconUrl = emptyToNull(_iconUrl->text());
    draft.name = _name->text().trimmed();
    draft.requireSignature = _signature->toggle()->isChecked();
    launchTask(this, _context.webhooks->createWebhook(_spaceId, std::move(draft)), "create webhook",
        [this](std::optional<WebhookCreationResult> result) {
            finishSubmit();
            if (!result) {
                _errorBanner->setMessage(
                    _context.webhooks->error().value_or(QStringLiteral("Не удалось создать вебхук")));
                _errorBanner->show();
                return;
            }
            // The values are matched by position with the fields of SecretRevealScreen::Values.
            // The first six are all strings, so a changed order would still compile and show, say,
            // the secret under the wrong label. The false is isRotation.
            SecretRevealScreen::Values values { result->webhook.name, result->webhookUrl, result->signingSecret,
                result->webhook.id, _spaceId, _channelName.value_or(QString()), false,
                result->webhook.requireSignature };
            auto *reveal = new SecretRevealScreen(std::move(values), _context.webhooks);
            // Replaces the form instead of covering it, so that leaving the secret page does not
            // lead back to a filled form that could create the webhook twice. The new page has no
            // parent, so without a navigator it has to be deleted here.
            if (AppNavigator *navigator = AppNavigator::of(this))
                navigator->replace(reveal);
            else
                delete reveal;
        });
}

// Saves the edited webhook. The signature requirement is not part of the draft, as the form has no
// switch for it in this mode.
void WebhookCreateScreen::update()
{
    WebhookDraft draft;
    draft.name = _name->text().trimmed();
    draft.channelId = _channelId;
    // Unlike in create(), the text does not go through emptyToNull(), so a cleared description is
    // put into the draft as an empty string.
    draft.description = _description->text().trimmed();
    draft.iconUrl = emptyToNull(_iconUrl->text());
    draft.iconEmoji = _emoji;
    launchTask(this, _context.webhooks->updateWebhook(_webhook->id, _spaceId, std::move(draft)), "update webhook",
        [this](bool updated) {
            finishSubmit();
            if (!updated) {
                _errorBanner->setMessage(
                    _context.webhooks->error().value_or(QStringLiteral("Не удалось обновить вебхук")));
                _errorBanner->show();
                return;
            }
            // The page below is looked up before the pop, while this page still counts in the
            // depth. With three pages the top has index 2, so depth 3 - 2 gives index 1. With a
            // single page there is none, and no notice is shown.
            QWidget *below = nullptr;
            if (AppNavigator *navigator = AppNavigator::of(this); navigator && navigator->depth() > 1)
                below = navigator->pages().at(navigator->depth() - 2);
            // The pop has to come first in the condition: it must run even when there is no page
            // below, and the notice makes sense only once this page has closed.
            if (popIfTop(this) && below)
                showNotice(below, QStringLiteral("Вебхук обновлён"), SnackBarKind::info);
        });
}

// Keeps its own copy of the webhook in _shown, which the switches change ahead of the server's
// answer. The menu is made once here, while everything in _column is made anew by each rebuild().
WebhookDetailScreen::WebhookDetailScreen(
    IntegrationScreenContext context, Webhook webhook, QString spaceId, QWidget *parent)
    : AppBarPage(webhook.name, parent)
    , _context(std::move(context))
    , _shown(std::move(webhook))
    , _spaceId(std::move(spaceId))
{
    setObjectName(QStringLiteral("webhookDetail"));
    QToolButton *more = addAction(QStringLiteral("more_horiz"), QStringLiteral("Действия"));
    _menu = new QMenu(this);
    _menu->addAction(appIcon(QStringLiteral("edit"), 18, mutedColor(this)), QStringLiteral("Редактировать"), this,
        &WebhookDetailScreen::edit);
    _menu->addAction(appIcon(QStringLiteral("refresh"), 18, warningColor()), QStringLiteral("Обновить токен"), this,
        &WebhookDetailScreen::rotate);
    _menu->addAction(appIcon(QStringLiteral("delete"), 18, errorColor()), QStringLiteral("Удалить"), this,
        &WebhookDetailScreen::remove);
    more->setMenu(_menu);
    more->setPopupMode(QToolButton::InstantPopup);
    _column = scrollingColumn(this, &_content);
    rebuild();
}

// Reads the texts now on display. Labels replaced by a rebuild stay children of _content until the
// event loop deletes them, so those marked as dying are skipped; otherwise old and new rows would
// both be returned.
QStringList WebhookDetailScreen::rowTexts() const
{
    QStringList texts;
    for (const QLabel *item : _content->findChildren<QLabel *>()) {
        if (!item->text().isEmpty() && !item->property("dying").toBool())
            texts << item->text();
    }
    return texts;
}

// Recreates the whole column from _shown and _testing. The pointers to switches and buttons are
// replaced each time, so do not hold on to one across a call that may rebuild.
void WebhookDetailScreen::rebuild()
{
    // Marking has to happen before the new labels are created, since the search takes in
    // everything under _content.
    for (QLabel *old : _content->findChildren<QLabel *>())
        old->setProperty("dying", true);
    clearHookColumn(_column);
    titleLabel()->setText(_shown.name);
    // The enable button exists only along with the banner. Without this reset the pointer would
    // keep referring to a button that is about to be deleted.
    _enable = nullptr;

    // Adds a caption above a value, then a divider. The value may arrive without a parent; the row
    // adopts it and so becomes responsible for deleting it.
    auto infoRow = [this](const QString &caption, QWidget *value) {
        auto *row = new QWidget(_content);
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(2);
        column->addWidget(label(caption, row, mutedColor(this), -2));
        value->setParent(row);
        column->addWidget(value);
        _column->addWidget(row);
        auto *divider = new QFrame(_content);
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color: %1;").arg(mutedColor(this).lighter(150).name()));
        _column->addWidget(divider);
    };
    // Puts a text and a switch on one line, with the stretch pushing the switch to the right edge.
    // The box has no parent until infoRow() adopts it, so the result must be passed there.
    auto withSwitch = [](QLabel *text, AppSwitch *toggle) {
        auto *box = new QWidget;
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        text->setParent(box);
        line->addWidget(text, 1);
        toggle->setParent(box);
        line->addWidget(toggle);
        return box;
    };

    if (_shown.isAutoDisabled()) {
        auto *banner = new IntegrationTile(_content);
        banner->setObjectName(QStringLiteral("autoDisabledBanner"));
        banner->setClickable(false);
        QColor tint = warningColor();
        tint.setAlphaF(0.12);
        banner->setFill(tint);
        banner->setBorder(warningColor(), 1);
        auto *line = new QHBoxLayout(banner);
        auto *icon = new QLabel(banner);
        icon->setPixmap(appIconPixmap(QStringLiteral("warning"), 22, warningColor()));
        line->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->addWidget(label(QStringLiteral("Автоматически отключён"), banner, warningColor(), 0, true));
        // Russian needs three noun forms for a count, as with 1, 3 and 5 failures.
        texts->addWidget(label(russian_plural::countWith(_shown.consecutiveFailures, QStringLiteral("ошибка подряд"),
                                   QStringLiteral("ошибки подряд"), QStringLiteral("ошибок подряд")),
            banner));
        line->addLayout(texts, 1);
        _enable = new AppButton(QStringLiteral("Включить"), AppButton::Variant::text, banner);
        line->addWidget(_enable);
        // Takes the same route as the switch below, so the immediate repaint and the undo on
        // failure apply here too.
        connect(_enable, &QPushButton::clicked, this, [this] { toggle(true); });
        _column->addWidget(banner);
    }

    _activeSwitch = new AppSwitch;
    _activeSwitch->setObjectName(QStringLiteral("activeSwitch"));
    // Set before toggled is connected. The other way round, painting an active webhook would
    // itself call toggle(), which sends a request and rebuilds again.
    _activeSwitch->setChecked(_shown.isActive);
    connect(_activeSwitch, &QAbstractButton::toggled, this, [this](bool on) { toggle(on); });
    infoRow(QStringLiteral("Статус"),
        withSwitch(_shown.isActive ? label(QStringLiteral("Активен"), nullptr, successColor())
                                   : label(QStringLiteral("Отключён"), nullptr, mutedColor(this)),
            _activeSwitch));
    if (!_shown.description.isEmpty()) {
        QLabel *description = label(_shown.description);
        description->setWordWrap(true);
        infoRow(QStringLiteral("Описание"), description);
    }
    // An unset preference counts as on: no value and true both show the switch on, and only an
    // explicit false shows it off.
    const bool pushOn = _shown.defaultPush.value_or(true);
    _pushSwitch = new AppSwitch;
    _pushSwitch->setObjectName(QStringLiteral("pushSwitch"));
    // Here too the state goes in before the connection, or each rebuild with push on would send an
    // update.
    _pushSwitch->setChecked(pushOn);
    connect(_pushSwitch, &QAbstractButton::toggled, this, [this](bool on) { changePush(on); });
    infoRow(QStringLiteral("Уведомления"),
        withSwitch(pushOn ? label(QStringLiteral("Включены для @упоминаний"))
                          : label(QStringLiteral("Выключены"), nullptr, mutedColor(this)),
            _pushSwitch));
    infoRow(QStringLiteral("Режим авторизации"),
        _shown.requireSignature
            ? label(QStringLiteral("🔒 HMAC-подпись обязательна"))
            : label(QStringLiteral("🔓 Только токен (подпись не требуется)"), nullptr, warningColor()));
    // The banner already gives the count for an automatically disabled webhook, so this row
    // appears only without it. Two failures on a webhook not disabled that way show "2", and zero
    // shows no row.
    if (_shown.consecutiveFailures > 0 && !_shown.isAutoDisabled())
        infoRow(QStringLiteral("Ошибки подряд"),
            label(QString::number(_shown.consecutiveFailures), nullptr, warningColor()));
    const QString pattern = QStringLiteral("d MMM yyyy, HH:mm");
    infoRow(QStringLiteral("Последняя доставка"),
        label(_shown.lastDeliveryAt ? ruDate(*_shown.lastDeliveryAt, pattern) : QStringLiteral("Нет доставок")));
    infoRow(QStringLiteral("Создан"), label(ruDate(_shown.createdAt, pattern)));
    if (_shown.tokenPrefix)
        infoRow(QStringLiteral("URL токен"), label(QStringLiteral("...") + *_shown.tokenPrefix));

    _column->addSpacing(12);
    _test = new AppButton(QStringLiteral("Проверить отправку"), AppButton::Variant::outlined, _content);
    _test->setIconName(QStringLiteral("composer_bars_send"));
    // The button is new after each rebuild, so its disabled look and spinner have to be derived
    // from _testing again; otherwise a rebuild during a test, for example from a switch, would
    // make it clickable.
    _test->setEnabled(!_testing);
    if (_testing)
        (new ButtonSpinner(_test, ButtonSpinner::Place::icon))->setBusy(true);
    _column->addWidget(_test);
    connect(_test, &QPushButton::clicked, this, &WebhookDetailScreen::test);
    _history = new AppButton(QStringLiteral("История доставок"), AppButton::Variant::outlined, _content);
    _history->setIconName(QStringLiteral("schedule"));
    _column->addWidget(_history);
    connect(_history, &QPushButton::clicked, this, &WebhookDetailScreen::openHistory);
    _column->addStretch();
}

// Takes over the provider's current record for this webhook and repaints. If the id is no longer
// listed, _shown stays as it is and nothing is rebuilt, so a caller that needs a repaint in any
// case must do it itself.
void WebhookDetailScreen::refreshFromList()
{
    for (const Webhook &listed : _context.webhooks->webhooks()) {
        if (listed.id == _shown.id) {
            _shown = listed;
            rebuild();
            return;
        }
    }
}

// Shows the new state at once and sends the request afterwards. On success the provider's record
// replaces the local guess, bringing along whatever else changed; on failure the earlier value
// returns together with an error message.
void WebhookDetailScreen::toggle(bool isActive)
{
    const bool before = _shown.isActive;
    _shown.isActive = isActive;
    rebuild();
    launchTask(this, _context.webhooks->toggleWebhook(_shown.id, isActive, _spaceId), "toggle webhook",
        [this, before](bool done) {
            if (done) {
                refreshFromList();
                return;
            }
            _shown.isActive = before;
            rebuild();
            showHookError(this, _context.webhooks->error(), QStringLiteral("Ошибка переключения"));
        });
}

void WebhookDetailScreen::changePush(bool on)
{
    // Kept as an optional so that a failed change restores "unset" as such, and does not turn it
    // into an explicit true.
    const std::optional<bool> before = _shown.defaultPush;
    _shown.defaultPush = on;
    rebuild();
    // Only defaultPush is filled in, as the other settings are not being edited here.
    WebhookDraft draft;
    draft.defaultPush = on;
    launchTask(this, _context.webhooks->updateWebhook(_shown.id, _spaceId, std::move(draft)), "webhook push",
        [this, before](bool done) {
            // The rows already show the new value, so success needs no further repaint.
            if (done)
                return;
            _shown.defaultPush = before;
            rebuild();
            showHookError(
                this, _context.webhooks->error(), QStringLiteral("Не удалось обновить настройку уведомлений"));
        });
}

// Runs one test send at a time. The flag, not the button, is the guard, because the button is
// replaced by the rebuild that follows.
void WebhookDetailScreen::test()
{
    if (_testing)
        return;
    _testing = true;
    rebuild();
    launchTask(this, _context.webhooks->testWebhook(_shown.id, _spaceId), "test webhook",
        [this](std::optional<QString> messageId) {
            // Cleared before the rebuilds below, which would otherwise draw the button as still
            // busy.
            _testing = false;
            if (!messageId) {
                rebuild();
                showHookError(this, _context.webhooks->error(), QStringLiteral("Не удалось проверить отправку"));
                return;
            }
            showNotice(this, QStringLiteral("Проверочная отправка выполнена"));
            // Needed besides refreshFromList(), which does not rebuild when the webhook is missing
            // from the list; the spinner would then stay.
            rebuild();
            refreshFromList();
        });
}

// Opens the form on a copy of _shown, which puts it in edit mode.
void WebhookDetailScreen::edit()
{
    auto *form = new WebhookCreateScreen(_context, _spaceId, _shown);
    // The form reports no result, so its destruction is the cue to reread the list. This covers
    // saving and backing out alike, and Qt drops the connection if this page goes first.
    connect(form, &QObject::destroyed, this, &WebhookDetailScreen::refreshFromList);
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->push(form);
    else
        delete form;
}

// Asks first and sends the request only when the dialog is accepted. The new address and secret
// come with the reply and are passed straight on to the reveal page.
void WebhookDetailScreen::rotate()
{
    AppDialog *dialog = AppDialog::question({ .objectName = QStringLiteral("rotateWebhookDialog"),
        .title = QStringLiteral("Обновить токен?"),
        .message = QStringLiteral("Старый URL перестанет работать немедленно.\nВсе внешние сервисы потеряют доступ. "
                                  "Нужно будет обновить URL в настройках."),
        .confirm = QStringLiteral("Обновить токен"),
        .destructive = true });
    dialog->open(this);
    connect(dialog, &ModalPopup::finished, this, [this](int result) {
        if (result != ModalPopup::Accepted)
            return;
        launchTask(this, _context.webhooks->rotateToken(_shown.id, _spaceId), "rotate webhook token",
            [this](std::optional<WebhookTokenRotationResult> rotated) {
                if (!rotated) {
                    showHookError(this, _context.webhooks->error(), QStringLiteral("Ошибка ротации"));
                    return;
                }
                // Done before the reveal page is pushed, so that the detail page is already up to
                // date when the user comes back to it.
                refreshFromList();
                // Matched by position, as in create(). The channel name is left empty and
                // isRotation is true, which tells the reveal page that this is not a new webhook.
                SecretRevealScreen::Values values { rotated->webhook.name, rotated->webhookUrl, rotated->signingSecret,
                    rotated->webhook.id, _spaceId, QString(), true, rotated->webhook.requireSignature };
                // Pushed on top rather than replacing this page, since the webhook still exists
                // and its details remain useful.
                if (AppNavigator *navigator = AppNavigator::of(this))
                    navigator->push(new SecretRevealScreen(std::move(values), _context.webhooks));
            });
    });
}

// Deletes after confirmation. A failure leaves the page open with a message; success closes it,
// because there is nothing left to show.
void WebhookDetailScreen::remove()
{
    AppDialog *dialog = AppDialog::question({ .objectName = QStringLiteral("deleteWebhookDialog"),
        .title = QStringLiteral("Удалить \"%1\"?").arg(_shown.name),
        .message = QStringLiteral("URL перестанет работать. Журнал доставки будет удалён. Действие нельзя отменить."),
        .confirm = QStringLiteral("Удалить"),
        .destructive = true });
    dialog->open(this);
    connect(dialog, &ModalPopup::finished, this, [this](int result) {
        if (result != ModalPopup::Accepted)
            return;
        launchTask(this, _context.webhooks->deleteWebhook(_shown.id, _spaceId), "delete webhook", [this](bool deleted) {
            if (!deleted) {
                showHookError(this, _context.webhooks->error(), QStringLiteral("Ошибка удаления"));
                return;
            }
            // Found before the pop, for the same reason as in update(): afterwards this page no
            // longer counts in the depth.
            QWidget *below = nullptr;
            if (AppNavigator *navigator = AppNavigator::of(this); navigator && navigator->depth() > 1)
                below = navigator->pages().at(navigator->depth() - 2);
            if (popIfTop(this) && below)
                showNotice(below, QStringLiteral("Вебхук удалён"), SnackBarKind::info);
        });
    });
}

void WebhookDetailScreen::openHistory()
{
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->push(new WebhookDeliveryLogsScreen(_context, _shown, _spaceId));
}

// The order is binding: position 0, 1 and 2 must match the tabs and the stacked pages made in the
// constructor. The strings also serve as keys of _state and as the filter passed to
// getDeliveryLogs().
const QStringList &WebhookDeliveryLogsScreen::filters()
{
    static const QStringList names { QStringLiteral("all"), QStringLiteral("success"), QStringLiteral("failed") };
    return names;
}

// Builds one scrolling page per filter but requests only the first list; the others are fetched
// when their tab is first opened.
WebhookDeliveryLogsScreen::WebhookDeliveryLogsScreen(
    IntegrationScreenContext context, Webhook webhook, QString spaceId, QWidget *parent)
    : AppBarPage(QStringLiteral("История доставок"), parent)
    , _context(std::move(context))
    , _webhook(std::move(webhook))
    , _spaceId(std::move(spaceId))
{
    setObjectName(QStringLiteral("webhookDeliveryLogs"));
    titleLabel()->setText(QStringLiteral("История доставок"));
    addTrailingWidget(label(_webhook.name, nullptr, mutedColor(this), -2));
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    _tabs = new QTabBar(body);
    _tabs->setObjectName(QStringLiteral("deliveryTabs"));
    _tabs->setExpanding(false);
    _tabs->addTab(QStringLiteral("Все"));
    _tabs->addTab(QStringLiteral("Успешные"));
    _tabs->addTab(QStringLiteral("Ошибки"));
    column->addWidget(_tabs);
    _pages = new QStackedWidget(body);
    for (int i = 0; i < filters().size(); ++i) {
        auto *scroll = new QScrollArea(_pages);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // page() and rebuild() cast without checking, so each stack entry must remain a
        // QScrollArea whose widget has a QVBoxLayout.
        scroll->setWidget(new QWidget(scroll));
        new QVBoxLayout(scroll->widget());
        _pages->addWidget(scroll);
    }
    column->addWidget(_pages, 1);
    setBody(body);
    // Connected only once tabs and pages are in place, because adding the first tab already
    // changes the current index, at a time when _pages has not been created.
    connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
        _pages->setCurrentIndex(index);
        const QString filter = filters().value(index);
        const FilterState state = _state.value(filter);
        // A list that arrived empty is still a list and is not fetched again. After a failure
        // there is none, so returning to the tab tries once more.
        if (!state.list && !state.loading)
            load(filter);
    });
    for (const QString &filter : filters())
        rebuild(filter);
    // The first tab is current from the start, so no index change will trigger its load.
    load(QStringLiteral("all"));
}

// The filter must be one of filters(). Any other string gives index -1, for which the stack has no
// page.
QWidget *WebhookDeliveryLogsScreen::page(const QString &filter) const
{
    return static_cast<QScrollArea *>(_pages->widget(int(filters().indexOf(filter))))->widget();
}

// Fetches one filter's entries, with at most one request per filter at a time. The old error is
// cleared before the rebuild, so that a retry shows the loading state and not the previous
// failure.
void WebhookDeliveryLogsScreen::load(const QString &filter)
{
    FilterState &state = _state[filter];
    if (state.loading)
        return;
    state.loading = true;
    state.error.reset();
    rebuild(filter);
    launchTask(this, _context.webhooks->getDeliveryLogs(_webhook.id, filter, _spaceId), "delivery logs",
        [this, filter](std::optional<QList<WebhookDeliveryLog>> logs) {
            // Looked up again by key instead of capturing the reference above, since entries for
            // other filters may have been added to _state during the wait.
            FilterState &done = _state[filter];
            done.loading = false;
            // A failure sets the error and leaves list untouched, so after a failed first load it
            // remains absent.
            if (logs)
                done.list = std::move(*logs);
            else
                done.error = _context.webhooks->error().value_or(QStringLiteral("Ошибка загрузки"));
            rebuild(filter);
        });
}

// Reduces the flags to one state, and the order of the tests decides. Loading counts only while
// there is no list, so a reload would keep the old entries visible; an error wins over a list. A
// filter not requested yet reads as "empty", just like one that returned nothing.
QString WebhookDeliveryLogsScreen::pageState(const QString &filter) const
{
    const FilterState state = _state.value(filter);
    if (state.loading && !state.list)
        return QStringLiteral("loading");
    if (state.error)
        return QStringLiteral("error");
    if (state.list && !state.list->isEmpty())
        return QStringLiteral("list");
    return QStringLiteral("empty");
}

// Finds the entries by the object name that rebuild() gives them, so the two strings must stay the
// same.
QStringList WebhookDeliveryLogsScreen::entryTexts(const QString &filter) const
{
    return tileTexts(page(filter), QStringLiteral("deliveryLogTile"));
}

// Redraws one filter's page and leaves the others alone, so a reply for a hidden tab is ready when
// that tab is opened.
void WebhookDeliveryLogsScreen::rebuild(const QString &filter)
{
    QWidget *host = page(filter);
    auto *column = static_cast<QVBoxLayout *>(host->layout());
    // Replaced tiles can still be found under the host until they are deleted; the mark tells them
    // from the new ones, as on the detail page.
    for (QWidget *old : host->findChildren<QWidget *>(QStringLiteral("deliveryLogTile")))
        old->setProperty("dying", true);
    clearHookColumn(column);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    const QString state = pageState(filter);
    const FilterState &held = _state[filter];
    if (state == QLatin1String("loading")) {
        addLoadingState(column, host);
        return;
    }
    if (state == QLatin1String("error")) {
        // The error can be dereferenced because pageState() answers "error" only when one is set.
        // The retry action goes through load(), which clears it again.
        addErrorState(column, host, *held.error, [this, filter] { load(filter); });
        return;
    }
    if (state == QLatin1String("empty")) {
        // This stretch and the one after the text centre the message vertically.
        column->addStretch();
        auto *icon = new QLabel(host);
        QColor faded = mutedColor(this);
        faded.setAlphaF(0.5);
        icon->setPixmap(appIconPixmap(QStringLiteral("schedule"), 48, faded));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel *text = label(QStringLiteral("Нет записей"), host, mutedColor(this));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch();
        return;
    }
    // The "list" state guarantees that the list is present and has at least one entry.
    for (const WebhookDeliveryLog &log : *held.list) {
        auto *tile = new IntegrationTile(host);
        tile->setObjectName(QStringLiteral("deliveryLogTile"));
        tile->setClickable(false);
        auto *lines = new QVBoxLayout(tile);
        lines->setContentsMargins(12, 8, 12, 8);
        auto *first = new QHBoxLayout;
        // Any 2xx status counts as delivered: 200 and 204 are shown as successes, 302, 404 and 500
        // as errors.
        const bool ok = log.httpStatus >= 200 && log.httpStatus <= 299;
        const QColor color = ok ? successColor() : errorColor();
        auto *icon = new QLabel(tile);
        icon->setPixmap(appIconPixmap(ok ? QStringLiteral("check_circle") : QStringLiteral("error"), 18, color));
        first->addWidget(icon);
        first->addWidget(label(QStringLiteral("HTTP %1").arg(log.httpStatus), tile, color, 0, true));
        first->addStretch();
        first->addWidget(label(QStringLiteral("%1 мс").arg(log.responseMs), tile, mutedColor(this), -2));
        first->addWidget(label(ruDate(log.timestamp, QStringLiteral("d MMM, HH:mm:ss")), tile, mutedColor(this), -2));
        lines->addLayout(first);
        // Shown whatever the status, so a delivery with a 2xx code can still carry an error text.
        if (log.error && !log.error->isEmpty()) {
            QLabel *error = label(*log.error, tile, errorColor(), -1);
            error->setWordWrap(true);
            // Limits the text to two lines plus 2 pixels of slack. With a line spacing of 18 that
            // is 38 pixels, and longer text is cut off so that one entry cannot fill the page.
            error->setMaximumHeight(error->fontMetrics().lineSpacing() * 2 + 2);
            lines->addWidget(error);
        }
        column->addWidget(tile);
    }
    // Keeps a short list at the top instead of spreading the tiles over the height.
    column->addStretch();
}

#include "moc_webhook_screens.cpp"
