/*
 * Builds two screens: a form that creates or edits a bot, and a page that shows one bot with its
 * actions. Both send their requests through the provider in _context.bots and get the outcome in a
 * launchTask() callback. The form keeps delivery mode, event types and channel ids as members;
 * refresh() derives the widgets from them, and submit() validates before create() or update()
 * turns them into a BotDraft. The detail page holds no editable state: rebuild() lays out its
 * column again from currentBot() whenever the provider reports a change or one of the busy flags
 * flips. A flag therefore has to be set before rebuild() is called, or the buttons show the old
 * state.
 */
#include "presentation/screens/integrations/bot_screens.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/screens/integrations/secret_reveal_screens.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/integration/integration_error_messages.h"
#include "presentation/widgets/integration/integration_view_kit.h"
#include "presentation/widgets/integration/outgoing/outgoing_form_controls.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/segmented_control.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace integration_view;

namespace bot_screens_local {

constexpr int kFormWidth = 680;

// Returns the message to show, or nullopt when the name is acceptable. The text is trimmed first,
// so create() and update() must trim too in order to send what was checked.
std::optional<QString> checkName(const QString &text)
{
    // The first and last characters must be a letter or digit and hyphens may stand only between
    // them: "a", "deploy-bot" and "a--b" match, while "-bot", "bot-" and "Bot" do not. The
    // optional group is what lets a single character through.
    static const QRegularExpression nameRegex(QStringLiteral("^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$"));
    const QString name = text.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Системное имя обязательно");
    // Length is tested before the pattern, so a 33-character name with capitals reports its length
    // first, and the character message appears only once it is short enough.
    if (name.size() > 32)
        return QStringLiteral("Максимум 32 символа");
    if (!nameRegex.match(name).hasMatch())
        return QStringLiteral("Только строчные буквы, цифры и дефисы");
    return std::nullopt;
}

std::optional<QString> checkAvatar(const QString &text)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return std::nullopt;
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || scheme.isEmpty() || url.host().trimmed().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("Введите корректный URL");
    return std::nullopt;
}

// Stricter than the avatar check: https only, and no "#fragment", which HTTP clients do not send
// to a server. Blank text fails too, since an empty QUrl is not valid, so callers must skip this
// check when the mode is not webhook.
std::optional<QString> checkWebhook(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().trimmed().isEmpty() || url.hasFragment())
        return QStringLiteral("Введите HTTPS URL вебхука");
    return std::nullopt;
}

QString modeCaption(BotEventDeliveryMode mode)
{
    switch (mode) {
    case BotEventDeliveryMode::webhook:
        return QStringLiteral("Quorvelin будет отправлять события на HTTPS-адрес бота.");
    case BotEventDeliveryMode::poll:
        return QStringLiteral("Бот сам забирает события через API. Публичный HTTPS URL не нужен.");
    // Leaves the switch so that the final return serves this mode and also gives the function a
    // value for any number outside the enum.
    case BotEventDeliveryMode::none:
        break;
    }
    return QStringLiteral("Бот сможет отправлять сообщения через API, но не будет получать события.");
}

// The position of a mode in the form's segmented control. The order has to match the labels given
// to SegmentedControl and the index-to-mode mapping in its currentIndexChanged handler; changing
// one alone would select a different mode from the one shown.
int modeIndex(BotEventDeliveryMode mode)
{
    return mode == BotEventDeliveryMode::poll ? 0 : mode == BotEventDeliveryMode::webhook ? 1 : 2;
}

} // namespace bot_screens_local
using namespace bot_screens_local;

// The base class is initialised before the members, so the title still sees `bot` before it is
// moved into _bot.
BotFormScreen::BotFormScreen(
    IntegrationScreenContext context, QString spaceId, std::optional<BotAccount> bot, QWidget *parent)
    : AppBarPage(bot ? QStringLiteral("Редактирование бота") : QStringLiteral("Новый бот"), parent)
    , _context(std::move(context))
    , _spaceId(std::move(spaceId))
    , _bot(std::move(bot))
{
    setObjectName(QStringLiteral("botForm"));
    QWidget *host = nullptr;
    QVBoxLayout *column = scrollingColumn(this, &host, kFormWidth);
    column->addWidget(sectionHeader(QStringLiteral("Основное"), host));
    _name = captionedField(column, host, QStringLiteral("Системное имя *"), QStringLiteral("deploy-bot"),
        QStringLiteral("Строчные буквы, цифры и дефис. Например: deploy-bot"));
    _displayName = captionedField(column, host, QStringLiteral("Отображаемое имя"),
        QStringLiteral("Например: Бот релизов"), QStringLiteral("Имя, которое будет видно в сообщениях"), 80);
    _description = captionedField(
        column, host, QStringLiteral("Описание"), QStringLiteral("Отправляет уведомления о деплое"), {}, 500);
    _avatar
        = captionedField(column, host, QStringLiteral("URL аватара"), QStringLiteral("https://example.com/avatar.png"));

    column->addWidget(sectionHeader(QStringLiteral("Доставка событий"), host));
    _modeControl = new SegmentedControl(
        { QStringLiteral("Опрос"), QStringLiteral("Вебхук"), QStringLiteral("Без событий") }, host);
    column->addWidget(_modeControl);
    _modeCaption = label(QString(), host, mutedColor(host), -1);
    _modeCaption->setWordWrap(true);
    column->addWidget(_modeCaption);

    // The webhook and event blocks each get a container widget of their own, so refresh() can hide
    // a whole block with its headings in one call.
    _webhookSection = new QWidget(host);
    auto *webhookColumn = new QVBoxLayout(_webhookSection);
    webhookColumn->setContentsMargins(0, 0, 0, 0);
    _webhook = captionedField(webhookColumn, _webhookSection, QStringLiteral("URL вебхука *"),
        QStringLiteral("https://bot.example.com/webhook"));
    column->addWidget(_webhookSection);

    _eventSection = new QWidget(host);
    auto *eventColumn = new QVBoxLayout(_eventSection);
    eventColumn->setContentsMargins(0, 0, 0, 0);
    eventColumn->addWidget(sectionHeader(QStringLiteral("События"), _eventSection));
    _events = new EventTypesMultiSelect(_eventSection);
    eventColumn->addWidget(_events);
    _eventHint = label(QString(), _eventSection, std::nullopt, -1);
    _eventHint->setObjectName(QStringLiteral("eventHint"));
    eventColumn->addWidget(_eventHint);
    eventColumn->addWidget(sectionHeader(QStringLiteral("Каналы"), _eventSection));
    _channelCaption = label(QString(), _eventSection, mutedColor(host), -1);
    eventColumn->addWidget(_channelCaption);
    _channelTile = new ChannelPickerTile(_eventSection);
    eventColumn->addWidget(_channelTile);
    column->addWidget(_eventSection);

    const FormFooter footer = addFormFooter(column, host,
        isEditMode() ? QStringLiteral("Сохранить") : QStringLiteral("Создать бота"), QStringLiteral("botFormSubmit"));
    _errorBanner = footer.errorBanner;
    _submit = footer.submit;
    _spinner = footer.spinner;

    // Prefilling happens before the signals below are connected. Otherwise loading a stored bot
    // would count as user editing, showing field errors and running setDeliveryMode() before the
    // user has touched anything.
    if (_bot) {
        _name->setText(_bot->name);
        _displayName->setText(_bot->displayName.value_or(QString()));
        _description->setText(_bot->description);
        _avatar->setText(_bot->avatarUrl.value_or(QString()));
        _webhook->setText(_bot->webhookUrl.value_or(QString()));
        _mode = _bot->eventDeliveryMode;
        _eventTypes = _bot->eventTypes;
        _channelIds = _bot->channelIds;
    }
    _modeControl->setCurrentIndex(modeIndex(_mode));

    // A field shows its message once the user has edited it.
    connect(_name, &AppTextField::textChanged, this,
        [this] { _name->setErrorText(checkName(_name->text()).value_or(QString())); });
    connect(_avatar, &AppTextField::textChanged, this,
        [this] { _avatar->setErrorText(checkAvatar(_avatar->text()).value_or(QString())); });
    // The text is checked only in webhook mode, because in the other modes the field is hidden and
    // an error on it could not be seen or corrected.
    connect(_webhook, &AppTextField::textChanged, this, [this] {
        _webhook->setErrorText(
            _mode == BotEventDeliveryMode::webhook ? checkWebhook(_webhook->text()).value_or(QString()) : QString());
        refresh();
    });
    connect(_modeControl, &SegmentedControl::currentIndexChanged, this, [this](int index) {
        setDeliveryMode(index == 0 ? BotEventDeliveryMode::poll
                : index == 1       ? BotEventDeliveryMode::webhook
                                   : BotEventDeliveryMode::none);
    });
    connect(_events, &EventTypesMultiSelect::changed, this, [this](const QList<OutgoingWebhookEventType> &types) {
        _eventTypes = types;
        refresh();
    });
    connect(_channelTile, &IntegrationTile::clicked, this, &BotFormScreen::openChannelSheet);
    connect(_submit, &QPushButton::clicked, this, &BotFormScreen::submit);
    refresh();
}

// True for a new bot, where every value counts as changed. That early answer also means _bot is
// read only in edit mode, a rule the next three comparisons share.
bool BotFormScreen::deliveryModeChanged() const
{
    return !isEditMode() || _mode != _bot->eventDeliveryMode;
}

// Compares whole lists, so the same types in a different order count as a change.
bool BotFormScreen::eventTypesChanged() const
{
    return !isEditMode() || _eventTypes != _bot->eventTypes;
}

bool BotFormScreen::channelIdsChanged() const
{
    return !isEditMode() || _channelIds != _bot->channelIds;
}

// A bot without a stored address is compared as an empty string, so leaving the field blank is not
// a change. The field is trimmed but the stored address is not.
bool BotFormScreen::webhookUrlChanged() const
{
    return !isEditMode() || _webhook->text().trimmed() != _bot->webhookUrl.value_or(QString());
}

// Decides whether an empty event list blocks submitting. It does for a new bot, after a mode
// change, or when the user has emptied the list. A bot that already polls with no types can still
// have, say, its description edited, because its list and mode are untouched.
bool BotFormScreen::requiresEventTypeSelection() const
{
    return _mode != BotEventDeliveryMode::none && _eventTypes.isEmpty()
        && (!isEditMode() || deliveryModeChanged() || eventTypesChanged());
}

// The other half of requiresEventTypeSelection(): with events on and no types chosen, exactly one
// of the two is true. Keep their conditions in step, or refresh() will show the wrong hint or
// none.
bool BotFormScreen::preservesExistingEventTypes() const
{
    return isEditMode() && _mode != BotEventDeliveryMode::none && _eventTypes.isEmpty() && !deliveryModeChanged()
        && !eventTypesChanged();
}

// False only when the stored bot receives events but has an empty type list. Filling in a default
// there would alter that list: switching such a bot from poll to webhook and back to poll would
// leave messageCreated selected, and update() would send it as a change.
bool BotFormScreen::canDefaultEventTypesAfterModeChange() const
{
    return !isEditMode() || _bot->eventDeliveryMode == BotEventDeliveryMode::none || !_bot->eventTypes.isEmpty();
}

// Takes a mode both from the control's signal and from code. Setting the index only when it
// differs keeps the control and this method from calling each other in circles.
void BotFormScreen::setDeliveryMode(BotEventDeliveryMode mode)
{
    _mode = mode;
    if (_modeControl->currentIndex() != modeIndex(mode))
        _modeControl->setCurrentIndex(modeIndex(mode));
    // Gives the user a valid starting choice when events are switched on, so the submit button is
    // not disabled at once. An existing selection is left alone, and so it survives a detour
    // through the mode without events.
    if (mode != BotEventDeliveryMode::none && _eventTypes.isEmpty() && canDefaultEventTypesAfterModeChange())
        _eventTypes = { OutgoingWebhookEventType::messageCreated };
    // A leftover error on the hidden field would reappear as soon as webhook mode was chosen
    // again.
    if (mode != BotEventDeliveryMode::webhook)
        _webhook->setErrorText(QString());
    refresh();
}

void BotFormScreen::setChannelIds(const QStringList &ids)
{
    _channelIds = ids;
    refresh();
}

void BotFormScreen::openChannelSheet()
{
    // The sheet answers later, and the form may be gone by then; QPointer becomes null in that
    // case.
    QPointer<BotFormScreen> self(this);
    showChannelMultiSelectSheet(
        this, _context.textChannels(_spaceId), _channelIds, [self](std::optional<QStringList> chosen) {
            // No value means nothing was chosen and the ids stay as they are. An empty list is a
            // real answer, shown in the form as all text channels, so the two must not be merged.
            if (self && chosen)
                self->setChannelIds(*chosen);
        });
}

// Brings the dependent widgets in line with _mode, _eventTypes, _channelIds and _submitting. Call
// it after changing any of these, as nothing else updates the captions, the hint or the submit
// button.
void BotFormScreen::refresh()
{
    _modeCaption->setText(modeCaption(_mode));
    _webhookSection->setVisible(_mode == BotEventDeliveryMode::webhook);
    _eventSection->setVisible(_mode != BotEventDeliveryMode::none);
    _events->setChosen(_eventTypes);
    if (requiresEventTypeSelection()) {
        _eventHint->setText(QStringLiteral("Выберите хотя бы одно событие"));
        _eventHint->setStyleSheet(QStringLiteral("color: %1;").arg(errorColor().name()));
        _eventHint->show();
    } else if (preservesExistingEventTypes()) {
        _eventHint->setText(QStringLiteral("Текущий список событий будет сохранён без изменений"));
        _eventHint->setStyleSheet(QStringLiteral("color: %1;").arg(mutedColor(this).name()));
        _eventHint->show();
    } else {
        _eventHint->hide();
    }
    const int count = int(_channelIds.size());
    _channelCaption->setText(count == 0 ? QStringLiteral("Пустой список = все текстовые каналы пространства")
                                        : QStringLiteral("%1 выбрано").arg(count));
    _channelTile->setCount(count);
    _submit->setEnabled(!_submitting && !requiresEventTypeSelection());
}

// The banner for problems of the form as a whole, such as a failed request; nullopt hides it.
// Messages about a single field go to that field instead.
void BotFormScreen::setFormError(const std::optional<QString> &text)
{
    _errorBanner->setMessage(text.value_or(QString()));
    _errorBanner->setVisible(text.has_value());
}

// Evaluates all three checks before combining them, so every faulty field shows its message in one
// go. It also covers fields the user never edited, which have had no textChanged signal yet.
bool BotFormScreen::validateAll()
{
    const auto name = checkName(_name->text());
    const auto avatar = checkAvatar(_avatar->text());
    // An address left behind in the hidden field must not block a bot that polls or gets no
    // events.
    const auto webhook
        = _mode == BotEventDeliveryMode::webhook ? checkWebhook(_webhook->text()) : std::optional<QString>();
    _name->setErrorText(name.value_or(QString()));
    _avatar->setErrorText(avatar.value_or(QString()));
    _webhook->setErrorText(webhook.value_or(QString()));
    return !name && !avatar && !webhook;
}

void BotFormScreen::submit()
{
    if (_submitting)
        return;
    if (!validateAll())
        return;
    if (requiresEventTypeSelection()) {
        setFormError(QStringLiteral("Выберите хотя бы одно событие"));
        return;
    }
    // Set before refresh(), which reads it to disable the button. Together with the test at the
    // top it keeps one request in flight at a time until finishSubmit() clears it.
    _submitting = true;
    _spinner->setBusy(true);
    setFormError(std::nullopt);
    refresh();
    // This update() is the form's own method and hides QWidget::update(), so the call saves the
    // bot and does not repaint.
    if (isEditMode())
        update();
    else
        create();
}

// Undoes the busy state set by submit(). Both result callbacks call it first, on success as well
// as on failure, before anything that may remove the page.
void BotFormScreen::finishSubmit()
{
    _submitting = false;
    _spinner->setBusy(false);
    refresh();
}

void BotFormScreen::create()
{
    // With events off, empty lists are sent even if the form still holds types and channels from a
    // mode chosen earlier.
    const bool hasEvents = _mode != BotEventDeliveryMode::none;
    BotDraft draft;
    draft.name = _name->text().trimmed();
    draft.displayName = emptyToNull(_displayName->text());
    draft.description = emptyToNull(_description->text());
    draft.avatarUrl = emptyToNull(_avatar->text());
    draft.mode = _mode;
    draft.eventTypes = hasEvents ? _eventTypes : QList<OutgoingWebhookEventType>();
    draft.channelIds = hasEvents ? _channelIds : QStringList();
    if (_mode == BotEventDeliveryMode::webhook)
        draft.webhookUrl = _webhook->text().trimmed();
    // Only the submit button is disabled during the request, so the user can still switch the
    // mode. The copy makes the token screen get the mode that was actually sent.
    const BotEventDeliveryMode mode = _mode;
    launchTask(this, _context.bots->createBot(_spaceId, std::move(draft)), "create bot",
        [this, mode](std::optional<BotCreationResult> result) {
            finishSubmit();
            if (!result) {
                setFormError(_context.bots->error().value_or(QStringLiteral("Не удалось создать бота")));
                return;
            }
            auto *reveal = new BotTokenRevealScreen(
                result->bot.resolvedDisplayName(), result->token, result->webhookSigningSecret, mode, false);
            // Replacing the form, not pushing on top of it, means that going back from the token
            // does not lead to a filled-in form that could create the bot again. Without a
            // navigator nothing takes over the new page, so it is deleted here.
            if (AppNavigator *navigator = AppNavigator::of(this))
                navigator->replace(reveal);
            else
                delete reveal;
        });
}

// The four text fields are always put in the draft, while the delivery settings go in only when
// changed. An emptied text field goes in as an empty string, where create() passes its optional
// fields through emptyToNull().
void BotFormScreen::update()
{
    const bool hasEvents = _mode != BotEventDeliveryMode::none;
    const bool modeChanged = deliveryModeChanged();
    BotDraft draft;
    draft.name = _name->text().trimmed();
    draft.displayName = _displayName->text().trimmed();
    draft.description = _description->text().trimmed();
    draft.avatarUrl = _avatar->text().trimmed();
    // A changed mode brings its dependent settings along even if they are the same. Going from
    // webhook to none sends two empty lists and no address; going from poll to webhook sends
    // types, channels and the address.
    if (modeChanged)
        draft.mode = _mode;
    if (eventTypesChanged() || modeChanged)
        draft.eventTypes = hasEvents ? _eventTypes : QList<OutgoingWebhookEventType>();
    if (channelIdsChanged() || modeChanged)
        draft.channelIds = hasEvents ? _channelIds : QStringList();
    if (_mode == BotEventDeliveryMode::webhook && (webhookUrlChanged() || modeChanged))
        draft.webhookUrl = _webhook->text().trimmed();
    launchTask(this, _context.bots->updateBot(_bot->id, _spaceId, std::move(draft)), "update bot",
        [this](std::optional<BotAccount> updated) {
            finishSubmit();
            if (!updated) {
                setFormError(_context.bots->error().value_or(QStringLiteral("Не удалось обновить бота")));
                return;
            }
            // The notice is shown before pop(), so nothing uses this page after it has left the
            // stack.
            if (SnackBarHost *host = SnackBarHost::of(this))
                host->show(QStringLiteral("Бот обновлён"), SnackBarKind::success, kNoticeMs);
            // The user may have opened another page or gone back while the request ran; popping
            // without this test could close a page other than the form.
            if (AppNavigator *navigator = AppNavigator::of(this); navigator && navigator->currentPage() == this)
                navigator->pop();
        });
}

BotDetailScreen::BotDetailScreen(IntegrationScreenContext context, BotAccount bot, QString spaceId, QWidget *parent)
    : AppBarPage(bot.resolvedDisplayName(), parent)
    , _context(std::move(context))
    , _openedWith(std::move(bot))
    , _spaceId(std::move(spaceId))
{
    setObjectName(QStringLiteral("botDetail"));
    QToolButton *more = addAction(QStringLiteral("more_horiz"), QStringLiteral("Действия"));
    _menu = new QMenu(this);
    more->setMenu(_menu);
    more->setPopupMode(QToolButton::InstantPopup);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _content = new QWidget(scroll);
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(24, 16, 24, 24);
    _column->setSpacing(10);
    scroll->setWidget(_content);
    setBody(scroll);
    connect(_context.bots, &IntegrationBotsProvider::changed, this, &BotDetailScreen::rebuild);
    rebuild();
}

// Looks the bot up by id, so the page follows edits made elsewhere. If the provider's list does
// not hold it, the bot the page was opened with is used, and callers never have to deal with a
// missing one.
BotAccount BotDetailScreen::currentBot() const
{
    for (const BotAccount &bot : _context.bots->bots()) {
        if (bot.id == _openedWith.id)
            return bot;
    }
    return _openedWith;
}

// Ids that match no text channel of the space are skipped, and if none match only their number is
// shown. Up to three names are listed in full; five become the first three plus " и ещё 2". That
// remainder counts the names found, not the ids.
QString BotDetailScreen::channelSummary() const
{
    const BotAccount bot = currentBot();
    if (bot.channelIds.isEmpty())
        return QStringLiteral("Все текстовые каналы");
    QStringList names;
    const QList<Conversation> channels = _context.textChannels(_spaceId);
    for (const QString &id : bot.channelIds) {
        for (const Conversation &channel : channels) {
            if (channel.id() == id) {
                names << channel.name();
                break;
            }
        }
    }
    if (names.isEmpty())
        return QStringLiteral("%1 выбрано").arg(bot.channelIds.size());
    if (names.size() <= 3)
        return names.join(QStringLiteral(", "));
    return names.mid(0, 3).join(QStringLiteral(", ")) + QStringLiteral(" и ещё %1").arg(names.size() - 3);
}

QStringList BotDetailScreen::rowTexts() const
{
    QStringList texts;
    for (const QLabel *item : _content->findChildren<QLabel *>()) {
        if (!item->text().isEmpty())
            texts << item->text();
    }
    return texts;
}

// Throws the column away and builds it again, so it may run at any time and as often as needed.
// The button pointers _edit, _invite, _rotate and _delete are replaced on each run and must not be
// kept elsewhere.
void BotDetailScreen::rebuild()
{
    const BotAccount bot = currentBot();
    titleLabel()->setText(bot.resolvedDisplayName());
    // takeAt() hands over the layout item but not its widget, so both need freeing. The widgets go
    // through deleteLater() because rebuild() is reached from signal handlers, possibly while one
    // of them is still in use. The closing stretch is an item without a widget.
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }

    // Header: avatar, name and handle.
    auto *avatar = new QLabel(_content);
    avatar->setFixedSize(80, 80);
    avatar->setAlignment(Qt::AlignCenter);
    const AppThemeData &theme = appTheme(this);
    avatar->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 40px;").arg(theme.colorScheme.primaryContainer.name()));
    avatar->setPixmap(appIconPixmap(QStringLiteral("extension"), 40, theme.colorScheme.onPrimaryContainer));
    if (_context.images && bot.avatarUrl) {
        // The picture may arrive after another rebuild() has replaced this label; the pointer is
        // then null and the result is dropped. A null image leaves the placeholder icon in place.
        QPointer<QLabel> target(avatar);
        _context.images->request(QUrl(*bot.avatarUrl), QSize(80, 80), avatar, [target](const QImage &image) {
            if (!target || image.isNull())
                return;
            QPixmap round(80, 80);
            round.fill(Qt::transparent);
            QPainter painter(&round);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            clip.addEllipse(QRectF(0, 0, 80, 80));
            painter.setClipPath(clip);
            painter.drawImage(QRectF(0, 0, 80, 80), image);
            // Painting has to end before the pixmap is handed to the label, since a pixmap should
            // not be copied with a painter still active on it.
            painter.end();
            // Removes the coloured placeholder circle, which would otherwise show through
            // transparent parts of the picture.
            target->setStyleSheet(QString());
            target->setPixmap(round);
        });
    }
    _column->addWidget(avatar, 0, Qt::AlignHCenter);
    QLabel *name = label(bot.resolvedDisplayName(), _content, std::nullopt, 3, true);
    name->setAlignment(Qt::AlignCenter);
    _column->addWidget(name);
    QLabel *handle = label(QStringLiteral("@") + bot.name, _content, mutedColor(this));
    handle->setAlignment(Qt::AlignCenter);
    _column->addWidget(handle);

    auto card = [this]() {
        auto *box = new IntegrationTile(_content);
        box->setClickable(false);
        auto *rows = new QVBoxLayout(box);
        rows->setContentsMargins(14, 10, 14, 10);
        _column->addWidget(box);
        return std::pair<QWidget *, QVBoxLayout *>(box, rows);
    };
    // Adds one title and value line to a card and returns its layout, so that a caller can append
    // to it, as the webhook row does with its copy button.
    auto row = [](QWidget *box, QVBoxLayout *rows, const QString &title, const QString &value,
                   std::optional<QColor> color = std::nullopt) {
        auto *line = new QHBoxLayout;
        line->addWidget(label(title, box, mutedColor(box)));
        line->addStretch();
        QLabel *shown = label(value, box, color);
        shown->setWordWrap(true);
        line->addWidget(shown);
        rows->addLayout(line);
        return line;
    };

    const auto [info, infoRows] = card();
    row(info, infoRows, QStringLiteral("Статус"),
        bot.isActive ? QStringLiteral("Активен") : QStringLiteral("Неактивен"),
        bot.isActive ? successColor() : errorColor());
    row(info, infoRows, QStringLiteral("Сообщений отправлено"), QString::number(bot.messageCount));

    const auto [delivery, deliveryRows] = card();
    const QString modeText = bot.eventDeliveryMode == BotEventDeliveryMode::webhook ? QStringLiteral("Вебхук")
        : bot.eventDeliveryMode == BotEventDeliveryMode::poll                       ? QStringLiteral("Опрос")
                                                              : QStringLiteral("Без событий");
    row(delivery, deliveryRows, QStringLiteral("Режим доставки"), modeText);
    if (bot.eventDeliveryMode != BotEventDeliveryMode::none) {
        QStringList labels;
        for (const OutgoingWebhookEventType type : bot.eventTypes)
            labels << outgoing_event_type::label(type);
        row(delivery, deliveryRows, QStringLiteral("События"),
            labels.isEmpty() ? QStringLiteral("Нет событий") : labels.join(QStringLiteral(", ")));
        row(delivery, deliveryRows, QStringLiteral("Каналы"), channelSummary());
    }
    if (bot.eventDeliveryMode == BotEventDeliveryMode::webhook) {
        const QString address = bot.webhookUrl.value_or(QString());
        const std::optional<QString> host = hostOf(address);
        QHBoxLayout *line = row(delivery, deliveryRows,
            host ? QStringLiteral("Адрес вебхука: ") + *host : QStringLiteral("Адрес вебхука"),
            address.isEmpty() ? QStringLiteral("URL не указан") : address);
        if (!address.isEmpty()) {
            auto *copy = new QToolButton(delivery);
            copy->setObjectName(QStringLiteral("copyWebhookUrl"));
            copy->setAutoRaise(true);
            copy->setIcon(appIcon(QStringLiteral("content_copy"), 18, mutedColor(this)));
            copy->setToolTip(QStringLiteral("Скопировать URL"));
            line->addWidget(copy);
            // The address is captured by value, so the button copies exactly the text shown beside
            // it.
            connect(copy, &QToolButton::clicked, this, [this, address] {
                copyText(address);
                if (SnackBarHost *snack = SnackBarHost::of(this))
                    snack->show(QStringLiteral("Адрес вебхука скопирован"), SnackBarKind::success, kNoticeMs);
            });
        }
    }

    const auto [more, moreRows] = card();
    if (!bot.description.isEmpty())
        row(more, moreRows, QStringLiteral("Описание"), bot.description);
    // The date depends on the viewer's time zone: a bot created on 7 March at 22:30 UTC shows
    // 08.03.2025 at UTC+3.
    row(more, moreRows, QStringLiteral("Создан"), bot.createdAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")));

    // The buttons are new on each rebuild(), so the busy state cannot live in them. It comes in
    // from the member flags, which disable the button and start its spinner.
    auto button = [this](const QString &text, AppButton::Variant variant, const QString &icon, bool busy, bool red) {
        auto *item = new AppButton(text, variant, _content);
        item->setIconName(icon);
        item->setDestructive(red);
        item->setEnabled(!busy);
        if (busy)
            (new ButtonSpinner(item, ButtonSpinner::Place::icon))->setBusy(true);
        _column->addWidget(item);
        return item;
    };
    _edit = button(QStringLiteral("Редактировать"), AppButton::Variant::outlined, QStringLiteral("edit"), false, false);
    _invite = button(QStringLiteral("Пригласить в канал"), AppButton::Variant::filled, QStringLiteral("add_circle"),
        _inviting, false);
    _rotate = button(QStringLiteral("Сгенерировать новый токен"), AppButton::Variant::outlined,
        QStringLiteral("lock_reset"), _rotating, false);
    _delete = button(
        QStringLiteral("Удалить бота"), AppButton::Variant::outlined, QStringLiteral("delete"), _deleting, true);
    _column->addStretch();
    connect(_edit, &QPushButton::clicked, this, &BotDetailScreen::handleEdit);
    connect(_invite, &QPushButton::clicked, this, &BotDetailScreen::handleInviteToChannel);
    connect(_rotate, &QPushButton::clicked, this, &BotDetailScreen::handleRegenerateToken);
    connect(_delete, &QPushButton::clicked, this, &BotDetailScreen::handleDelete);

    // The menu repeats the four buttons and is refilled here so that its enabled states come from
    // the same flags. A new action needs an entry in both places.
    _menu->clear();
    _menu->addAction(appIcon(QStringLiteral("edit"), 18, mutedColor(this)), QStringLiteral("Редактировать"), this,
        &BotDetailScreen::handleEdit);
    _menu->addAction(QStringLiteral("Пригласить в канал"), this, &BotDetailScreen::handleInviteToChannel)
        ->setEnabled(!_inviting);
    _menu
        ->addAction(appIcon(QStringLiteral("lock_reset"), 18, mutedColor(this)), QStringLiteral("Новый токен"), this,
            &BotDetailScreen::handleRegenerateToken)
        ->setEnabled(!_rotating);
    _menu
        ->addAction(appIcon(QStringLiteral("delete"), 18, errorColor()), QStringLiteral("Удалить"), this,
            &BotDetailScreen::handleDelete)
        ->setEnabled(!_deleting);
}

void BotDetailScreen::handleEdit()
{
    // Passes currentBot() and not _openedWith, so the form starts from the latest data and its
    // change checks compare against that.
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->push(new BotFormScreen(_context, _spaceId, currentBot()));
}

void BotDetailScreen::handleInviteToChannel()
{
    if (_inviting)
        return;
    const QList<Conversation> candidates = _context.spaceConversations(_spaceId);
    if (candidates.isEmpty()) {
        if (SnackBarHost *host = SnackBarHost::of(this))
            host->show(QStringLiteral("В этом пространстве пока нет каналов"), SnackBarKind::info, kNoticeMs);
        return;
    }
    // Channel choices start at 100 to stay clear of the dialog's own result codes. The third
    // channel closes the dialog with 102, which gives index 2; a code below 100 gives a negative
    // index and is ignored.
    constexpr int kFirstChoice = 100;
    auto *dialog = new AppDialog;
    dialog->setObjectName(QStringLiteral("inviteBotDialog"));
    dialog->setTitle(QStringLiteral("Пригласить бота в канал"));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(400);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    for (int i = 0; i < candidates.size(); ++i) {
        auto *choice = new AppButton(QStringLiteral("# ") + candidates.at(i).name(), AppButton::Variant::text, list);
        choice->setObjectName(QStringLiteral("inviteChoice"));
        rows->addWidget(choice);
        connect(choice, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(kFirstChoice + i); });
    }
    scroll->setWidget(list);
    dialog->setContent(scroll);
    dialog->addButton(QStringLiteral("Отмена"), AppButton::Variant::text, ModalPopup::Rejected);
    dialog->open(this);
    // The list is captured by value, so an index still points to the channel the user saw even if
    // the space's conversations change while the dialog is open.
    connect(dialog, &ModalPopup::finished, this, [this, candidates](int result) {
        const int index = result - kFirstChoice;
        if (index >= 0 && index < candidates.size())
            invite(candidates.at(index));
    });
}

void BotDetailScreen::invite(const Conversation &conversation)
{
    _inviting = true;
    rebuild();
    // This copy is kept for the callback, so the request and the notice refer to the same bot even
    // if the provider's list changes in between.
    const BotAccount bot = currentBot();
    launchTask(this, _context.bots->inviteBotToConversation(bot.id, conversation.id(), _spaceId), "invite bot",
        [this, bot, name = conversation.name()](bool invited) {
            if (invited) {
                // Both names are passed to a single arg() call, which substitutes them in one
                // pass. With two chained calls, a bot name containing "%2" would be taken for a
                // placeholder.
                if (SnackBarHost *host = SnackBarHost::of(this))
                    host->show(QStringLiteral("Бот \"%1\" добавлен в «%2»").arg(bot.resolvedDisplayName(), name),
                        SnackBarKind::success, kNoticeMs);
            } else {
                showIntegrationErrorSnackBar(
                    this, _context.bots->error(), QStringLiteral("Не удалось пригласить бота"));
            }
            _inviting = false;
            rebuild();
        });
}

void BotDetailScreen::handleRegenerateToken()
{
    if (_rotating)
        return;
    AppDialog *dialog = AppDialog::question({ .objectName = QStringLiteral("rotateBotTokenDialog"),
        .title = QStringLiteral("Сгенерировать новый токен?"),
        .message = QStringLiteral("Текущий токен перестанет работать немедленно. Новый токен будет показан один раз."),
        .confirm = QStringLiteral("Сгенерировать") });
    dialog->open(this);
    connect(dialog, &ModalPopup::finished, this, [this](int result) {
        // The flag is tested again because the dialog does not block: another rotation may have
        // started between opening it and confirming.
        if (result != ModalPopup::Accepted || _rotating)
            return;
        _rotating = true;
        rebuild();
        launchTask(this, _context.bots->regenerateToken(currentBot().id, _spaceId), "regenerate bot token",
            [this](std::optional<BotTokenRegenerationResult> rotated) {
                // The busy state ends before the outcome is examined, so the button works again
                // after a failure too.
                _rotating = false;
                rebuild();
                if (!rotated) {
                    showIntegrationErrorSnackBar(
                        this, _context.bots->error(), QStringLiteral("Ошибка генерации токена"));
                    return;
                }
                // The dialog promises that the new token is shown once, so its page is opened
                // straight from the result. A rotation passes neither a signing secret nor a
                // delivery mode, unlike the call in create().
                if (AppNavigator *navigator = AppNavigator::of(this))
                    navigator->push(new BotTokenRevealScreen(
                        rotated->bot.resolvedDisplayName(), rotated->token, std::nullopt, std::nullopt, true));
            });
    });
}

void BotDetailScreen::handleDelete()
{
    if (_deleting)
        return;
    AppDialog *dialog = AppDialog::question({ .objectName = QStringLiteral("deleteBotDialog"),
        .title = QStringLiteral("Удалить бота?"),
        .message = QStringLiteral("Бот \"%1\" будет удалён. Все интеграции, использующие его токен, перестанут "
                                  "работать.")
                       .arg(currentBot().resolvedDisplayName()),
        .confirm = QStringLiteral("Удалить"),
        .destructive = true });
    dialog->open(this);
    connect(dialog, &ModalPopup::finished, this, [this](int result) {
        // Tested again for the same reason as in handleRegenerateToken(): only the first
        // confirmation may start a request.
        if (result != ModalPopup::Accepted || _deleting)
            return;
        _deleting = true;
        rebuild();
        launchTask(this, _context.bots->deleteBot(currentBot().id, _spaceId), "delete bot", [this](bool deleted) {
            // On success _deleting stays true on purpose of the flow: the page is on its way out,
            // and if it is not the current one and stays open, its delete button remains disabled.
            // Only the failure path below clears the flag so the user can try again.
            if (deleted) {
                if (AppNavigator *navigator = AppNavigator::of(this); navigator && navigator->currentPage() == this)
                    navigator->pop();
                return;
            }
            showIntegrationErrorSnackBar(this, _context.bots->error(), QStringLiteral("Ошибка удаления бота"));
            _deleting = false;
            rebuild();
        });
    });
}

#include "moc_bot_screens.cpp"
