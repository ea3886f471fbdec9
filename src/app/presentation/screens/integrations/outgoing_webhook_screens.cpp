/*
 * Lets the user create, edit, inspect, test, rotate and delete an outgoing webhook and read its
 * delivery log. The form keeps its choices in members, and refresh() copies them to the widgets
 * after each change; submit() validates, builds a draft and hands it to the provider. The detail
 * and log pages instead throw away their column and build it again from current state. Requests
 * run through launchTask(), and their callbacks read the provider's error() for the failure text.
 * A new signing secret, from a create or a rotation, goes straight to the reveal page.
 */
#include "presentation/screens/integrations/outgoing_webhook_screens.h"

#include "core/async/task_launcher.h"
#include "core/utils/russian_plural.h"
#include "domain/use_cases/integrations/outgoing_webhook_use_cases.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/integration_outgoing_webhooks_provider.h"
#include "presentation/screens/integrations/secret_reveal_screens.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/integration/integration_view_kit.h"
#include "presentation/widgets/integration/outgoing/outgoing_form_controls.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/segmented_control.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace integration_view;

namespace outgoing_screens_local {

// Empties a column so that it can be filled again at once. The widgets are only scheduled for
// deletion, because a rebuild can be started by a click on one of them, and deleting the sender
// inside its own signal would crash.
void clearOutgoingColumn(QWidget *content, QVBoxLayout *column)
{
    // Until the event loop deletes them, the old widgets are still children of the content next to
    // their replacements. The mark lets liveTexts() tell the two apart.
    for (QWidget *old : content->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        old->setProperty("dying", true);
    // takeAt() hands over the layout item but not the widget it holds, so the two are released
    // separately. A stretch has no widget, hence the null test.
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

// Collects the non-empty label texts under the content, child by child: first the child's own text
// if it is a label, then those of the labels nested in it at any depth.
QStringList liveTexts(const QWidget *content)
{
    QStringList texts;
    for (const QWidget *child : content->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Without this, a call right after a rebuild would return the old rows together with the
        // new ones.
        if (child->property("dying").toBool())
            continue;
        if (const auto *own = qobject_cast<const QLabel *>(child); own && !own->text().isEmpty())
            texts << own->text();
        for (const QLabel *item : child->findChildren<QLabel *>()) {
            if (!item->text().isEmpty())
                texts << item->text();
        }
    }
    return texts;
}

// With no snack bar host to be found from the widget, the message is dropped silently.
void showOutgoingError(QWidget *context, const QString &text)
{
    if (SnackBarHost *host = SnackBarHost::of(context))
        host->show(text, SnackBarKind::error, kNoticeMs);
}

// Returns the message to show, or nullopt when the text is fine. The length is taken after
// trimming, as submit() sends the trimmed text, so spaces at the ends don't count; a text of
// exactly the limit still passes.
std::optional<QString> checkDescription(const QString &text)
{
    if (text.trimmed().size() > outgoing_validators::kMaxDescriptionLength)
        return QStringLiteral("Описание не должно превышать 500 символов");
    return std::nullopt;
}

// Makes a wrapping line of text. Despite the name it is muted only by default: a given colour
// replaces the muted one, as for the accent-coloured channel names.
QWidget *mutedLine(const QString &text, QWidget *parent, std::optional<QColor> color = std::nullopt)
{
    QLabel *line = label(text, parent, color.value_or(mutedColor(parent)), -1);
    line->setWordWrap(true);
    return line;
}

// Short form of the address for messages: the host where hostOf() finds one, otherwise the whole
// text, so the message never has a gap.
QString targetOf(const QString &url)
{
    return hostOf(url).value_or(url);
}

} // namespace outgoing_screens_local
using namespace outgoing_screens_local;

// Serves both creating and editing; a given webhook means edit. The title is chosen from the
// parameter in the base class initialiser, which runs before the parameter is moved into _webhook.
// From there on only the member may be read.
OutgoingWebhookCreateScreen::OutgoingWebhookCreateScreen(
    IntegrationScreenContext context, QString spaceId, std::optional<OutgoingWebhook> webhook, QWidget *parent)
    : AppBarPage(webhook ? QStringLiteral("Редактирование вебхука") : QStringLiteral("Новый исходящий вебхук"), parent)
    , _context(std::move(context))
    , _spaceId(std::move(spaceId))
    , _webhook(std::move(webhook))
{
    setObjectName(QStringLiteral("outgoingWebhookForm"));
    // Copies the record into the working members first, because the widgets below take their
    // starting values from them. The three text fields are filled further down, once they exist.
    if (_webhook) {
        _eventTypes = _webhook->eventTypes;
        _channelIds = _webhook->channelIds;
        _mode = _webhook->trigger;
        _config = _webhook->triggerConfig;
        _includeContext = _webhook->includeContext;
        // A size stored outside the slider's range (0 while context was off)
        // starts the slider at its default rather than failing on save.
        const int stored = _webhook->contextSize;
        _contextSize = stored >= outgoing_validators::kMinContextSize && stored <= outgoing_validators::kMaxContextSize
            ? stored
            : kDefaultContextSize;
        _isActive = _webhook->isActive;
    }
    QWidget *host = nullptr;
    QVBoxLayout *column = scrollingColumn(this, &host);
    column->addWidget(sectionHeader(QStringLiteral("Основное"), host));
    _name = captionedField(column, host, QStringLiteral("Название *"), QStringLiteral("CI Deploy Notifier"), {}, 80);
    _description
        = captionedField(column, host, QStringLiteral("Описание"), QStringLiteral("Зачем нужен этот вебхук"), {}, 500);
    column->addWidget(sectionHeader(QStringLiteral("Доставка"), host));
    _url = captionedField(column, host, QStringLiteral("URL *"), QStringLiteral("https://hooks.example.com/quorvelin"));
    // A create sends no active flag, so the switch is only offered for an edit.
    if (_webhook) {
        // Stays unset for a create, which is why refresh() tests the pointer before using it.
        _activeRow = new IntegrationSwitchRow(host);
        _activeRow->setObjectName(QStringLiteral("activeRow"));
        // Checked before the signal is connected. A toggled signal at this point would run
        // refresh() while the event list, the slider and the submit button have not been made yet.
        _activeRow->toggle()->setChecked(_isActive);
        column->addWidget(_activeRow);
        connect(_activeRow->toggle(), &QAbstractButton::toggled, this, [this](bool on) {
            _isActive = on;
            refresh();
        });
    }

    column->addWidget(sectionHeader(QStringLiteral("События"), host));
    column->addWidget(mutedLine(QStringLiteral("Выберите, какие события отправлять"), host));
    _events = new EventTypesMultiSelect(host);
    column->addWidget(_events);
    _eventHint = label(QStringLiteral("Выберите хотя бы одно событие"), host, errorColor(), -1);
    _eventHint->setObjectName(QStringLiteral("eventHint"));
    column->addWidget(_eventHint);

    // The heading, the hint and the editor share one container, so refresh() can hide the whole
    // section with a single call when no message event is chosen.
    _triggerSection = new QWidget(host);
    auto *triggerColumn = new QVBoxLayout(_triggerSection);
    triggerColumn->setContentsMargins(0, 0, 0, 0);
    triggerColumn->addWidget(sectionHeader(QStringLiteral("Триггер"), _triggerSection));
    triggerColumn->addWidget(mutedLine(
        QStringLiteral("Применяется к событиям о сообщениях. Другие события доставляются как есть."), _triggerSection));
    _trigger = new TriggerConfigEditor(_triggerSection);
    triggerColumn->addWidget(_trigger);
    column->addWidget(_triggerSection);

    column->addWidget(sectionHeader(QStringLiteral("Каналы"), host));
    _channelCaption = label(QString(), host, mutedColor(host), -1);
    column->addWidget(_channelCaption);
    _channelTile = new ChannelPickerTile(host);
    column->addWidget(_channelTile);

    column->addWidget(sectionHeader(QStringLiteral("Контекст сообщений"), host));
    _contextRow = new IntegrationSwitchRow(host);
    _contextRow->setTexts(QStringLiteral("Отправлять предыдущие сообщения"),
        QStringLiteral("Помогает ИИ-ботам понимать контекст события."));
    _contextRow->toggle()->setChecked(_includeContext);
    column->addWidget(_contextRow);
    // Holds the caption and the slider together, so both disappear when the context switch is off.
    _contextBox = new QWidget(host);
    auto *contextColumn = new QVBoxLayout(_contextBox);
    contextColumn->setContentsMargins(0, 0, 0, 0);
    _contextLabel = label(QString(), _contextBox);
    contextColumn->addWidget(_contextLabel);
    _slider = new QSlider(Qt::Horizontal, _contextBox);
    _slider->setObjectName(QStringLiteral("contextSlider"));
    // QSlider clamps its value to the range, so the range is set before the value.
    _slider->setRange(outgoing_validators::kMinContextSize, outgoing_validators::kMaxContextSize);
    _slider->setSingleStep(1);
    _slider->setValue(_contextSize);
    contextColumn->addWidget(_slider);
    column->addWidget(_contextBox);

    // Both modes share this footer; only the button's caption differs.
    const FormFooter footer
        = addFormFooter(column, host, _webhook ? QStringLiteral("Сохранить") : QStringLiteral("Создать вебхук"),
            QStringLiteral("outgoingFormSubmit"));
    _errorBanner = footer.errorBanner;
    _submit = footer.submit;
    _spinner = footer.spinner;

    // Filled before the textChanged connections below, so opening an edit doesn't run the
    // validators on text the user hasn't touched.
    if (_webhook) {
        _name->setText(_webhook->name);
        _description->setText(_webhook->description);
        _url->setText(_webhook->url);
    }
    // The name is trimmed here just as in validateFields() and draft(), so the hint while typing
    // judges the same text that is sent. An empty error text clears the hint.
    connect(_name, &AppTextField::textChanged, this, [this] {
        _name->setErrorText(outgoing_validators::validateName(_name->text().trimmed()).value_or(QString()));
    });
    connect(_description, &AppTextField::textChanged, this,
        [this] { _description->setErrorText(checkDescription(_description->text()).value_or(QString())); });
    connect(_url, &AppTextField::textChanged, this,
        [this] { _url->setErrorText(outgoing_validators::validateUrl(_url->text().trimmed()).value_or(QString())); });
    connect(_events, &EventTypesMultiSelect::changed, this, &OutgoingWebhookCreateScreen::setEventTypes);
    // The editor reports mode and configuration through separate signals. Each handler stores its
    // half, and refresh() then passes both back to the editor together.
    connect(_trigger, &TriggerConfigEditor::modeChanged, this, [this](TriggerMode mode) {
        _mode = mode;
        refresh();
    });
    connect(_trigger, &TriggerConfigEditor::configChanged, this, [this](const TriggerConfig &config) {
        _config = config;
        refresh();
    });
    connect(_channelTile, &IntegrationTile::clicked, this, &OutgoingWebhookCreateScreen::openChannelSheet);
    connect(_contextRow->toggle(), &QAbstractButton::toggled, this, [this](bool on) {
        _includeContext = on;
        refresh();
    });
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        _contextSize = value;
        refresh();
    });
    connect(_submit, &QPushButton::clicked, this, &OutgoingWebhookCreateScreen::submit);
    // Bots may arrive after the form is shown. Each change of the provider runs refresh(), which
    // hands the current bot list to the trigger editor.
    connect(_context.bots, &IntegrationBotsProvider::changed, this, &OutgoingWebhookCreateScreen::refresh);
    // The mention picker offers the space's bots.
    launchTask(this, _context.bots->loadBots(_spaceId), "load bots for mention");
    // Brings the captions, the hidden sections and the submit button in line with the starting
    // values. A new form has no events yet, so the button begins disabled if _eventTypes is empty.
    refresh();
}

// The trigger filter applies to message events only, so one such event among the chosen types is
// enough. The answer decides both whether the section is shown and whether draft() sends the
// chosen trigger.
bool OutgoingWebhookCreateScreen::supportsTrigger() const
{
    return outgoing_event_type::anyMessageEvent(_eventTypes);
}

// Takes the new selection and drops the trigger once it no longer applies. With a keyword trigger
// set, removing the last message event resets mode and configuration to "all"; choosing a message
// event again starts from "all", not from the old keywords.
void OutgoingWebhookCreateScreen::setEventTypes(const QList<OutgoingWebhookEventType> &types)
{
    _eventTypes = types;
    if (!supportsTrigger() && _mode != TriggerMode::all) {
        // Mode and configuration describe the same choice, so they are reset as a pair; changing
        // one alone would leave them contradicting each other.
        _mode = TriggerMode::all;
        _config = TriggerConfigAll {};
    }
    refresh();
}

// Replaces the whole selection. An empty list is a valid choice and stands for all channels of the
// space, as the caption in refresh() says.
void OutgoingWebhookCreateScreen::setChannelIds(const QStringList &ids)
{
    _channelIds = ids;
    refresh();
}

// Offers the space's conversations except voice channels and starts from the current selection.
void OutgoingWebhookCreateScreen::openChannelSheet()
{
    // The sheet answers later, when this page may already be gone. The QPointer turns null in that
    // case, where a captured raw pointer would dangle.
    QPointer<OutgoingWebhookCreateScreen> self(this);
    showChannelMultiSelectSheet(
        this, _context.textChannels(_spaceId), _channelIds, [self](std::optional<QStringList> chosen) {
            // No value leaves the selection as it was, whereas an empty list is an answer and
            // clears it to all channels.
            if (self && chosen)
                self->setChannelIds(*chosen);
        });
}

// Copies the form's state to the widgets. Handlers change a member and then call this, so a new
// piece of state needs its widget update here. The text fields are left alone: they hold their own
// text and report their own errors.
void OutgoingWebhookCreateScreen::refresh()
{
    if (_activeRow)
        _activeRow->setTexts(_isActive ? QStringLiteral("Активен") : QStringLiteral("Отключён"),
            _isActive ? QStringLiteral("События отправляются на URL.") : QStringLiteral("События не отправляются."));
    // Also needed after setEventTypes() and at the start of an edit, so that the list shows the
    // stored selection and not just what was clicked.
    _events->setChosen(_eventTypes);
    _eventHint->setVisible(_eventTypes.isEmpty());
    _triggerSection->setVisible(supportsTrigger());
    // The bots are read from the provider on each call, so the mention choice follows the latest
    // loaded list.
    _trigger->setValue(_mode, _config, _context.bots->bots());
    const int count = int(_channelIds.size());
    _channelCaption->setText(count == 0 ? QStringLiteral("Сейчас отправляется из всех каналов пространства")
                                        : QStringLiteral("%1 выбрано").arg(count));
    _channelTile->setCount(count);
    // Only the visibility changes. _contextSize is kept, so switching the context off and on again
    // returns to the same number.
    _contextBox->setVisible(_includeContext);
    _contextLabel->setText(QStringLiteral("Сообщений до события: %1").arg(_contextSize));
    _slider->setToolTip(QString::number(_contextSize));
    // Blocked while a request runs or while no event is chosen. Errors in the text fields don't
    // disable the button; submit() checks those and shows them.
    _submit->setEnabled(!_submitting && !_eventTypes.isEmpty());
}

// Checks all three fields before answering, so every wrong field shows its message at once instead
// of one per attempt. Each validator returns a message or nothing, and nothing clears the field's
// old error.
bool OutgoingWebhookCreateScreen::validateFields()
{
    const auto name = outgoing_validators::validateName(_name->text().trimmed());
    const auto description = checkDescription(_description->text());
    const auto url = outgoing_validators::validateUrl(_url->text().trimmed());
    _name->setErrorText(name.value_or(QString()));
    _description->setErrorText(description.value_or(QString()));
    _url->setErrorText(url.value_or(QString()));
    return !name && !description && !url;
}

// Collects the values that a create and an edit treat alike. The description and the active flag
// are left out, because submit() fills them differently for the two cases.
OutgoingWebhookDraft OutgoingWebhookCreateScreen::draft() const
{
    OutgoingWebhookDraft draft;
    draft.name = _name->text().trimmed();
    draft.url = _url->text().trimmed();
    draft.eventTypes = _eventTypes;
    draft.channelIds = _channelIds;
    // The fallback also covers an edit: the constructor copies the stored trigger without looking
    // at the events, so a record with no message event could otherwise send a filter that doesn't
    // apply.
    draft.trigger = supportsTrigger() ? _mode : TriggerMode::all;
    draft.triggerConfig = supportsTrigger() ? _config : TriggerConfig(TriggerConfigAll {});
    draft.includeContext = _includeContext;
    // Sent even when the context is off, which is why the constructor makes sure the number lies
    // within the slider's range.
    draft.contextSize = _contextSize;
    return draft;
}

// Sends the form as an update when it was opened with a webhook, otherwise as a create. Both paths
// call finishSubmit() first in their callback, so the form is usable again after a failure and
// keeps what was typed.
void OutgoingWebhookCreateScreen::submit()
{
    if (_submitting || !validateFields())
        return;
    // Set before the request starts. Together with the test above it turns away a second click,
    // and refresh() disables the button by it.
    _submitting = true;
    _spinner->setBusy(true);
    _errorBanner->hide();
    refresh();
    // The values are taken now, so typing while the request runs doesn't change what is sent.
    OutgoingWebhookDraft values = draft();
    if (_webhook) {
        // An edit passes the description even when it is empty, so clearing the field reaches the
        // provider. A create sets it only when there is text.
        values.description = _description->text().trimmed();
        values.isActive = _isActive;
        launchTask(this, _context.outgoing->updateWebhook(_webhook->id, _spaceId, std::move(values)),
            "update outgoing webhook", [this](std::optional<OutgoingWebhook> updated) {
                finishSubmit();
                if (!updated) {
                    // The provider's own message is preferred; the fixed text covers a failure
                    // that left none.
                    _errorBanner->setMessage(
                        _context.outgoing->error().value_or(QStringLiteral("Не удалось обновить вебхук")));
                    _errorBanner->show();
                    return;
                }
                // Both this lookup and the navigator's start from this page, so the notice is
                // shown before the page is popped.
                if (SnackBarHost *host = SnackBarHost::of(this))
                    host->show(QStringLiteral("Вебхук обновлён"), SnackBarKind::success, kNoticeMs);
                // The user may have gone elsewhere while the request ran. Popping without the
                // check would then close whichever page is on top.
                if (AppNavigator *navigator = AppNavigator::of(this); navigator && navigator->currentPage() == this)
                    navigator->pop();
            });
        return;
    }
    const QString description = _description->text().trimmed();
    if (!description.isEmpty())
        values.description = description;
    launchTask(this, _context.outgoing->createWebhook(_spaceId, std::move(values)), "create outgoing webhook",
        [this](std::optional<OutgoingWebhookCreationResult> created) {
            finishSubmit();
            if (!created) {
                _errorBanner->setMessage(
                    _context.outgoing->error().value_or(QStringLiteral("Не удалось создать вебхук")));
                _errorBanner->show();
                return;
            }
            // The signing secret is taken from the creation result and handed on at once; the form
            // keeps no copy. The last argument is false here and true after a rotation.
            auto *reveal = new OutgoingSecretRevealScreen(created->webhook.name, created->signingSecret, false);
            // The reveal takes the form's place, so going back from it doesn't lead to a filled
            // form that could create the webhook twice. Nothing may use this page after the call.
            // Without a navigator nobody takes the new page over, so it is deleted here.
            if (AppNavigator *navigator = AppNavigator::of(this))
                navigator->replace(reveal);
            else
                delete reveal;
        });
}

// Undoes what submit() set up for the running request. The button comes back through refresh(), so
// it stays disabled if no event is chosen by then.
void OutgoingWebhookCreateScreen::finishSubmit()
{
    _submitting = false;
    _spinner->setBusy(false);
    refresh();
}

// Shows the record the provider already holds, then asks for a fresh one. The title starts empty
// because the name is only known once rebuild() finds the record.
OutgoingWebhookDetailScreen::OutgoingWebhookDetailScreen(
    IntegrationScreenContext context, QString webhookId, QString spaceId, QWidget *parent)
    : AppBarPage(QString(), parent)
    , _context(std::move(context))
    , _webhookId(std::move(webhookId))
    , _spaceId(std::move(spaceId))
{
    setObjectName(QStringLiteral("outgoingWebhookDetail"));
    QToolButton *edit = addAction(QStringLiteral("edit"), QStringLiteral("Редактировать"));
    connect(edit, &QToolButton::clicked, this, &OutgoingWebhookDetailScreen::edit);
    _column = scrollingColumn(this, &_content);
    // Connected before the refresh is launched, so a change it brings is not missed. The signal
    // covers the provider as a whole, so changes to other webhooks rebuild this page too.
    connect(
        _context.outgoing, &IntegrationOutgoingWebhooksProvider::changed, this, &OutgoingWebhookDetailScreen::rebuild);
    rebuild();
    launchTask(this, _context.outgoing->refreshWebhook(_webhookId, _spaceId), "refresh outgoing webhook");
}

// Looks the record up in the provider's list on each call and returns a copy. The page stores only
// the id, so its actions work with the current state; nullopt means the list doesn't contain the
// webhook.
std::optional<OutgoingWebhook> OutgoingWebhookDetailScreen::webhook() const
{
    for (const OutgoingWebhook &listed : _context.outgoing->webhooks()) {
        if (listed.id == _webhookId)
            return listed;
    }
    return std::nullopt;
}

// Combines this page's own rotation and deletion with any change the provider is making. Toggling
// has no flag here and relies on isMutating(). A running test is not asked about; rebuild() checks
// it separately for the test button.
bool OutgoingWebhookDetailScreen::isBusy() const
{
    return _deleting || _rotating || _context.outgoing->isMutating();
}

QStringList OutgoingWebhookDetailScreen::rowTexts() const
{
    return liveTexts(_content);
}

// Builds the whole page again from the current record and flags. Whoever changes _deleting or
// _rotating must call this afterwards, since nothing else updates the buttons.
void OutgoingWebhookDetailScreen::rebuild()
{
    clearOutgoingColumn(_content, _column);
    // These would point to widgets already scheduled for deletion. When the record is not found
    // the method returns early and they stay null.
    _activeSwitch = nullptr;
    _test = _rotate = _log = _delete = nullptr;
    const std::optional<OutgoingWebhook> found = webhook();
    const bool busy = isBusy();
    for (QToolButton *action : actions())
        action->setEnabled(found && !busy);
    // With no record there is only a spinner. The same happens if the webhook drops out of the
    // list while the page is open.
    _progress = !found;
    if (!found) {
        titleLabel()->setText(QString());
        _column->addStretch();
        _column->addWidget(new Spinner(_content), 0, Qt::AlignCenter);
        _column->addStretch();
        return;
    }
    const OutgoingWebhook &hook = *found;
    titleLabel()->setText(hook.name);

    // The state box.
    QString stateText;
    QColor stateColor;
    // The order matters: auto-disabled is asked first, since an inactive record that falls through
    // to the last branch is described as switched off by hand. An active webhook with 0 failures
    // counts as delivering, one with 3 shows the warning with its count.
    if (hook.isAutoDisabled()) {
        // The forms are genitive because they follow "после", and there the second and third are
        // the same word: 1 and 21 take "ошибки", 2 and 5 take "ошибок".
        stateText = QStringLiteral("Автоотключён после ")
            + russian_plural::countWith(
                hook.consecutiveFailures, QStringLiteral("ошибки"), QStringLiteral("ошибок"), QStringLiteral("ошибок"));
        stateColor = warningColor();
    } else if (hook.isActive && hook.consecutiveFailures < 1) {
        stateText = QStringLiteral("Активен и доставляет события");
        stateColor = successColor();
    } else if (hook.isActive) {
        stateText = russian_plural::countWith(hook.consecutiveFailures, QStringLiteral("ошибка подряд"),
            QStringLiteral("ошибки подряд"), QStringLiteral("ошибок подряд"));
        stateColor = warningColor();
    } else {
        stateText = QStringLiteral("Отключён вручную");
        stateColor = mutedColor(this);
    }
    auto *status = new IntegrationTile(_content);
    status->setObjectName(QStringLiteral("statusHeader"));
    status->setClickable(false);
    // Fill and border are the state colour at 8% and 40% opacity, so a single colour choice above
    // styles the whole box.
    QColor fill = stateColor;
    fill.setAlphaF(0.08);
    status->setFill(fill);
    QColor border = stateColor;
    border.setAlphaF(0.4);
    status->setBorder(border, 1);
    auto *statusColumn = new QVBoxLayout(status);
    statusColumn->addWidget(statusBadge(stateText, stateColor, status));
    if (!hook.description.isEmpty())
        statusColumn->addWidget(mutedLine(hook.description, status));
    _column->addWidget(status);

    _column->addWidget(sectionHeader(QStringLiteral("URL"), _content));
    auto *urlRow = new IntegrationTile(_content);
    urlRow->setClickable(false);
    auto *urlLine = new QHBoxLayout(urlRow);
    QLabel *address = label(hook.url, urlRow);
    address->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    address->setWordWrap(true);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    urlLine->addWidget(address, 1);
    auto *copy = new QToolButton(urlRow);
    copy->setAutoRaise(true);
    copy->setIcon(appIcon(QStringLiteral("content_copy"), 18, mutedColor(this)));
    copy->setToolTip(QStringLiteral("Скопировать URL"));
    urlLine->addWidget(copy);
    // The address is captured by value: the record is a local copy that is gone by the time the
    // button is clicked.
    connect(copy, &QToolButton::clicked, this, [this, url = hook.url] {
        copyText(url);
        if (SnackBarHost *host = SnackBarHost::of(this))
            host->show(QStringLiteral("URL скопирован"), SnackBarKind::success, 2000);
    });
    _column->addWidget(urlRow);

    _column->addWidget(sectionHeader(QStringLiteral("События"), _content));
    QStringList labels;
    for (const OutgoingWebhookEventType type : hook.eventTypes)
        labels << outgoing_event_type::label(type);
    _column->addWidget(label(labels.join(QStringLiteral(" · ")), _content, accentColor(), -1));

    _column->addWidget(sectionHeader(QStringLiteral("Триггер"), _content));
    QString trigger;
    // Asked before the configuration itself, because without a message event the stored trigger
    // has no effect and describing it would mislead.
    if (!hook.supportsTriggerConfig()) {
        trigger = QStringLiteral("Выбранные события доставляются без фильтра (триггер не применим).");
    } else if (std::holds_alternative<TriggerConfigAll>(hook.triggerConfig)) {
        trigger = QStringLiteral("Все сообщения в выбранных каналах.");
    } else if (const auto *mention = std::get_if<TriggerConfigMention>(&hook.triggerConfig)) {
        // A mention trigger can be stored without a bot, so that case gets its own text asking for
        // an edit.
        trigger = mention->botId.isEmpty()
            ? QStringLiteral("Упоминание бота (бот не выбран — отредактируйте подписку).")
            : QStringLiteral("Только сообщения с упоминанием бота.");
    } else if (const auto *keywords = std::get_if<TriggerConfigKeywords>(&hook.triggerConfig)) {
        // Both values go into one arg() call, which fills the places in a single pass, so a
        // keyword that itself contains "%2" is shown unchanged. The keywords deploy and fail
        // without case matching give "Слова: deploy, fail (без регистра)."
        trigger
            = QStringLiteral("Слова: %1 (%2).")
                  .arg(keywords->keywords.join(QStringLiteral(", ")),
                      keywords->caseSensitive ? QStringLiteral("с учётом регистра") : QStringLiteral("без регистра"));
    }
    _column->addWidget(mutedLine(trigger, _content, palette().color(QPalette::WindowText)));

    _column->addWidget(sectionHeader(QStringLiteral("Каналы"), _content));
    if (hook.channelIds.isEmpty()) {
        _column->addWidget(mutedLine(QStringLiteral("# Все каналы пространства"), _content));
    } else {
        QStringList names;
        // Calling an empty std::function throws, so a missing source counts as an empty list. The
        // full list is searched, not textChannels(), so any listed conversation with a matching id
        // gets its name.
        const QList<Conversation> all = _context.conversations ? _context.conversations() : QList<Conversation>();
        for (const QString &id : hook.channelIds) {
            // Used when no conversation has this id: the first six characters stand in for the
            // name, and an id shorter than that is shown whole.
            QString name = QStringLiteral("канал ") + id.left(6);
            for (const Conversation &conversation : all) {
                if (conversation.id() == id) {
                    name = conversation.name();
                    break;
                }
            }
            names << QStringLiteral("# ") + name;
        }
        _column->addWidget(mutedLine(names.join(QStringLiteral("   ")), _content, accentColor()));
    }
    // The section is left out when the context is off, as the stored size then has no meaning for
    // the reader.
    if (hook.includeContext) {
        _column->addWidget(sectionHeader(QStringLiteral("Контекст"), _content));
        // The three forms follow Russian counting: 1 takes "предыдущее сообщение", 3 "предыдущих
        // сообщения" and 5 "предыдущих сообщений".
        _column->addWidget(mutedLine(QStringLiteral("Прикрепляется ")
                + russian_plural::countWith(hook.contextSize, QStringLiteral("предыдущее сообщение"),
                    QStringLiteral("предыдущих сообщения"), QStringLiteral("предыдущих сообщений")),
            _content));
    }

    _column->addWidget(sectionHeader(QStringLiteral("Действия"), _content));
    auto *activeRow = new IntegrationSwitchRow(_content);
    activeRow->setTexts(hook.isActive ? QStringLiteral("Активен") : QStringLiteral("Отключён"),
        hook.isAutoDisabled()
            ? QStringLiteral("Автоотключён после ошибок — включите снова, если проблема на принимающей стороне решена")
            : QString(),
        warningColor());
    // There is a subtitle only for an auto-disabled webhook; hiding the label keeps an empty line
    // from taking up space otherwise.
    activeRow->subtitleLabel()->setVisible(hook.isAutoDisabled());
    _activeSwitch = activeRow->toggle();
    _activeSwitch->setObjectName(QStringLiteral("activeSwitch"));
    _activeSwitch->setChecked(hook.isActive);
    _activeSwitch->setEnabled(!busy);
    // Uses clicked rather than toggled, because Qt doesn't emit clicked for setChecked(). Only the
    // user's action sends a request, not the state set from the record.
    connect(_activeSwitch, &QAbstractButton::clicked, this, &OutgoingWebhookDetailScreen::toggle);
    _column->addWidget(activeRow);

    // Makes one action button and appends it to the column, so the order of the calls below is the
    // order on the page. The spinner is made new on each rebuild, so an operation that goes on
    // across rebuilds keeps showing it.
    auto button = [this](const QString &text, const QString &icon, bool enabled, bool spinning, bool red = false) {
        auto *item = new AppButton(text, AppButton::Variant::outlined, _content);
        item->setIconName(icon);
        item->setDestructive(red);
        item->setEnabled(enabled);
        if (spinning)
            (new ButtonSpinner(item, ButtonSpinner::Place::icon))->setBusy(true);
        _column->addWidget(item);
        return item;
    };
    const bool testing = _context.outgoing->isTesting();
    // A running test blocks only this button; the other buttons depend on busy alone.
    _test = button(
        QStringLiteral("Проверить отправку"), QStringLiteral("composer_bars_send"), !busy && !testing, testing);
    _rotate = button(QStringLiteral("Сбросить секрет подписи"), QStringLiteral("refresh"), !busy, _rotating);
    // Enabled even while something is running, since opening the log changes nothing on the
    // webhook.
    _log = button(QStringLiteral("Журнал доставок"), QStringLiteral("menu"), true, false);
    _delete = button(QStringLiteral("Удалить вебхук"), QStringLiteral("delete"), !busy, _deleting, true);
    connect(_test, &QPushButton::clicked, this, &OutgoingWebhookDetailScreen::test);
    connect(_rotate, &QPushButton::clicked, this, &OutgoingWebhookDetailScreen::rotate);
    connect(_log, &QPushButton::clicked, this, &OutgoingWebhookDetailScreen::openLog);
    connect(_delete, &QPushButton::clicked, this, &OutgoingWebhookDetailScreen::remove);
    _column->addStretch();
}

// Asks for the opposite of the stored state, not for what the switch shows: the click has already
// flipped the switch.
void OutgoingWebhookDetailScreen::toggle()
{
    const std::optional<OutgoingWebhook> hook = webhook();
    if (!hook)
        return;
    launchTask(this, _context.outgoing->toggleActive(_webhookId, !hook->isActive, _spaceId), "toggle outgoing webhook",
        [this](bool) {
            // The callback ignores its bool argument and goes by the provider's error, which also
            // supplies the text to show.
            if (_context.outgoing->error())
                showOutgoingError(this, *_context.outgoing->error());
            rebuild(); // the switch follows the stored record
        });
}

// Sends a test delivery and reports the outcome as a notice. No flag is set here, as rebuild()
// reads the provider's isTesting() for the button and its spinner.
void OutgoingWebhookDetailScreen::test()
{
    launchTask(this, _context.outgoing->testWebhook(_webhookId, _spaceId), "test outgoing webhook",
        [this](std::optional<OutgoingWebhookTestResult> result) {
            // The result is shown only as a notice, so without a host there is nothing left to do.
            SnackBarHost *host = SnackBarHost::of(this);
            if (!host)
                return;
            // No result means the test itself could not be carried out, unlike a result that
            // reports a failed delivery, which is handled last.
            if (!result) {
                host->show(_context.outgoing->error().value_or(QStringLiteral("Не удалось проверить отправку")),
                    SnackBarKind::error, kNoticeMs);
                return;
            }
            // Success needs both no error and a 2xx status: 204 in 120 ms shows "HTTP 204 · 120
            // мс". A result with an error text is a failure whatever its status, and a plain 500
            // is reported as "HTTP 500".
            if (!result->error && result->httpStatus >= 200 && result->httpStatus <= 299) {
                host->show(QStringLiteral("HTTP %1 · %2 мс").arg(result->httpStatus).arg(result->durationMs),
                    SnackBarKind::success, kNoticeMs);
                return;
            }
            host->show(
                QStringLiteral("Ошибка: ") + result->error.value_or(QStringLiteral("HTTP %1").arg(result->httpStatus)),
                SnackBarKind::error, kNoticeMs);
        });
}

// Replaces the signing secret after a confirmation. The flag is tested before the dialog opens and
// again after the answer, because the dialog doesn't block and the state can change while it is
// open.
void OutgoingWebhookDetailScreen::rotate()
{
    if (_rotating)
        return;
    // As for the other credentials, a rotation is confirmed first.
    AppDialog *dialog = AppDialog::question({ .objectName = QStringLiteral("rotateSecretDialog"),
        .title = QStringLiteral("Сбросить секрет подписи?"),
        .message = QStringLiteral("Текущий secret перестанет работать немедленно. "
                                  "Новый secret будет показан один раз."),
        .confirm = QStringLiteral("Сбросить"),
        .destructive = true });
    dialog->open(this);
    connect(dialog, &ModalPopup::finished, this, [this](int answer) {
        if (answer != ModalPopup::Accepted || _rotating)
            return;
        // Flag first, then rebuild, then launch: the page shows the spinner and disabled buttons
        // before the request starts.
        _rotating = true;
        rebuild();
        launchTask(this, _context.outgoing->rotateSigningSecret(_webhookId, _spaceId), "rotate секрет подписи",
            [this](std::optional<OutgoingWebhookRotationResult> rotated) {
                // Cleared for success and failure alike, and before the rebuild, which would
                // otherwise draw the buttons disabled again.
                _rotating = false;
                rebuild();
                if (!rotated) {
                    showOutgoingError(
                        this, _context.outgoing->error().value_or(QStringLiteral("Не удалось обновить секрет")));
                    return;
                }
                // Pushed on top rather than replacing this page, so going back from the secret
                // returns to the webhook.
                if (AppNavigator *navigator = AppNavigator::of(this))
                    navigator->push(
                        new OutgoingSecretRevealScreen(rotated->webhook.name, rotated->signingSecret, true));
            });
    });
}

// Deletes the webhook after a confirmation that names it and the host it sends to. Like rotate(),
// it tests its flag both before and after the dialog.
void OutgoingWebhookDetailScreen::remove()
{
    const std::optional<OutgoingWebhook> hook = webhook();
    if (!hook || _deleting)
        return;
    // Name and target are filled in by one arg() call, so a "%2" inside the webhook's name is not
    // taken for a place to fill.
    AppDialog *dialog = AppDialog::question({ .objectName = QStringLiteral("deleteOutgoingDialog"),
        .title = QStringLiteral("Удалить вебхук?"),
        .message = QStringLiteral("Подписка \"%1\" будет удалена. События перестанут отправляться на %2.")
                       .arg(hook->name, targetOf(hook->url)),
        .confirm = QStringLiteral("Удалить"),
        .destructive = true });
    dialog->open(this);
    connect(dialog, &ModalPopup::finished, this, [this](int answer) {
        if (answer != ModalPopup::Accepted || _deleting)
            return;
        _deleting = true;
        rebuild();
        launchTask(this, _context.outgoing->deleteWebhook(_webhookId, _spaceId), "delete outgoing webhook",
            [this](bool deleted) {
                // After a success _deleting stays true on purpose of the flow: the record is gone,
                // and the page must not offer its actions again before it closes.
                if (deleted) {
                    // Pops only if this page is still on top, so a page opened over it in the
                    // meantime is not closed instead.
                    if (AppNavigator *navigator = AppNavigator::of(this); navigator && navigator->currentPage() == this)
                        navigator->pop();
                    return;
                }
                // Only a failure makes the page usable again; the flag is cleared before the
                // rebuild so that the buttons come back enabled.
                _deleting = false;
                rebuild();
                showOutgoingError(this, _context.outgoing->error().value_or(QStringLiteral("Не удалось удалить")));
            });
    });
}

// Opens the form on a copy of the current record. The busy test repeats what rebuild() does to the
// action button, so an edit can't begin in the middle of another change.
void OutgoingWebhookDetailScreen::edit()
{
    const std::optional<OutgoingWebhook> hook = webhook();
    if (!hook || isBusy())
        return;
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->push(new OutgoingWebhookCreateScreen(_context, _spaceId, *hook));
}

// Passes only the ids; the log page loads its own entries and needs no record.
void OutgoingWebhookDetailScreen::openLog()
{
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->push(new OutgoingWebhookDeliveryLogsScreen(_context, _webhookId, _spaceId));
}

// Joins the facts worth showing in one line. A status or duration of 0 is left out, and so is a
// first attempt: status 500, 120 ms and attempt 3 give the date followed by "HTTP 500 · 120 мс ·
// попытка 3".
QString outgoingDeliverySubtitle(const OutgoingWebhookDelivery &delivery)
{
    QStringList parts { ruDate(delivery.createdAt, QStringLiteral("d MMM HH:mm:ss")) };
    if (delivery.httpStatus > 0)
        parts << QStringLiteral("HTTP %1").arg(delivery.httpStatus);
    if (delivery.durationMs > 0)
        parts << QStringLiteral("%1 мс").arg(delivery.durationMs);
    if (delivery.attemptCount > 1)
        parts << QStringLiteral("попытка %1").arg(delivery.attemptCount);
    return parts.join(QStringLiteral(" · "));
}

// Caption and value pairs in the order the detail sheet shows them. Unlike the subtitle, the
// attempt is listed even when it is the first. openDetails() recognises the event row by its
// caption, so that text must be changed in both places.
QList<QPair<QString, QString>> outgoingDeliveryDetailRows(const OutgoingWebhookDelivery &delivery)
{
    QList<QPair<QString, QString>> rows;
    rows.append({ QStringLiteral("Событие"), delivery.eventType });
    rows.append({ QStringLiteral("Статус"), outgoing_delivery_status::label(delivery.status) });
    rows.append({ QStringLiteral("Попытка"), QString::number(delivery.attemptCount) });
    if (delivery.httpStatus > 0)
        rows.append({ QStringLiteral("HTTP"), QString::number(delivery.httpStatus) });
    if (delivery.durationMs > 0)
        rows.append({ QStringLiteral("Длительность"), QStringLiteral("%1 мс").arg(delivery.durationMs) });
    rows.append({ QStringLiteral("Создано"), ruDate(delivery.createdAt, QStringLiteral("d MMM yyyy · HH:mm:ss")) });
    // The row appears only when another attempt is planned, and it gives the time without the
    // date.
    if (delivery.nextAttemptAt)
        rows.append(
            { QStringLiteral("Следующая попытка"), ruDate(*delivery.nextAttemptAt, QStringLiteral("HH:mm:ss")) });
    return rows;
}

// Builds the fixed parts once, the refresh action, the filter and the scroll area; afterwards only
// the column inside is cleared and filled again by rebuild().
OutgoingWebhookDeliveryLogsScreen::OutgoingWebhookDeliveryLogsScreen(
    IntegrationScreenContext context, QString webhookId, QString spaceId, QWidget *parent)
    : AppBarPage(QStringLiteral("Журнал доставок"), parent)
    , _context(std::move(context))
    , _webhookId(std::move(webhookId))
    , _spaceId(std::move(spaceId))
{
    setObjectName(QStringLiteral("outgoingDeliveryLogs"));
    QToolButton *refreshButton = addAction(QStringLiteral("refresh"), QStringLiteral("Обновить"));
    connect(refreshButton, &QToolButton::clicked, this, &OutgoingWebhookDeliveryLogsScreen::load);
    auto *body = new QWidget(this);
    auto *root = new QVBoxLayout(body);
    root->setContentsMargins(0, 8, 0, 0);
    _filterControl
        = new SegmentedControl({ QStringLiteral("Все"), QStringLiteral("Успешные"), QStringLiteral("Ошибки") }, body);
    // Set before the handler is connected, so choosing the first segment doesn't start a load of
    // its own next to the one at the end.
    _filterControl->setCurrentIndex(0);
    root->addWidget(_filterControl, 0, Qt::AlignHCenter);
    auto *scroll = new QScrollArea(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _content = new QWidget(scroll);
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(16, 12, 16, 16);
    _column->setSpacing(8);
    scroll->setWidget(_content);
    root->addWidget(scroll, 1);
    setBody(body);
    connect(_filterControl, &SegmentedControl::currentIndexChanged, this, [this](int index) {
        // Matched to the segments by position, so the two lists must keep the same order: index 2,
        // "Ошибки", asks for "failed".
        static const QStringList names { QStringLiteral("all"), QStringLiteral("success"), QStringLiteral("failed") };
        const QString chosen = names.value(index);
        // Choosing the current filter again doesn't reload; the refresh action is there for that.
        if (chosen == _filter)
            return;
        _filter = chosen;
        load();
    });
    load();
}

// Reduces the members to one state, the first match winning. Loading hides an older list or error,
// and an error hides a list. A missing list and an empty one both count as "empty". rebuild()
// relies on this: "error" implies that _error is set, and "list" that _list holds entries.
QString OutgoingWebhookDeliveryLogsScreen::bodyState() const
{
    if (_loading)
        return QStringLiteral("loading");
    if (_error)
        return QStringLiteral("error");
    if (_list && !_list->isEmpty())
        return QStringLiteral("list");
    return QStringLiteral("empty");
}

// Finds the tiles by the object name that rebuild() gives them, so the two strings must stay
// equal.
QStringList OutgoingWebhookDeliveryLogsScreen::entryTexts() const
{
    return tileTexts(_content, QStringLiteral("deliveryTile"));
}

// Fetches the deliveries for the current filter. The loading view appears at once; the previous
// list stays in _list until the answer comes, but bodyState() doesn't let it show.
void OutgoingWebhookDeliveryLogsScreen::load()
{
    _loading = true;
    _error.reset();
    rebuild();
    launchTask(this, _context.outgoing->loadDeliveries(_webhookId, _filter, _spaceId), "load deliveries",
        [this](std::optional<QList<OutgoingWebhookDelivery>> deliveries) {
            _list = std::move(deliveries);
            // A missing list means failure and gets an error text, while an empty list is a valid
            // answer and leads to the empty view.
            if (!_list)
                _error = _context.outgoing->error().value_or(QStringLiteral("Ошибка загрузки"));
            // Has to come before the rebuild, or bodyState() would still report loading and the
            // result would stay hidden.
            _loading = false;
            rebuild();
        });
}

// Draws the one view that bodyState() names. The header actions are disabled during a load, so the
// refresh button can't start another.
void OutgoingWebhookDeliveryLogsScreen::rebuild()
{
    clearOutgoingColumn(_content, _column);
    for (QToolButton *action : actions())
        action->setEnabled(!_loading);
    const QString state = bodyState();
    if (state == QLatin1String("loading")) {
        addLoadingState(_column, _content);
        return;
    }
    if (state == QLatin1String("error")) {
        addErrorState(_column, _content, *_error, [this] { load(); });
        return;
    }
    if (state == QLatin1String("empty")) {
        // The stretches above and below keep the text in the vertical middle.
        _column->addStretch();
        QLabel *none = label(QStringLiteral("Нет записей для выбранного фильтра"), _content, mutedColor(this));
        none->setAlignment(Qt::AlignCenter);
        _column->addWidget(none);
        _column->addStretch();
        return;
    }
    // Goes by index because each tile remembers its position in _list. That stays valid since the
    // callback in load() replaces the list and rebuilds the tiles together.
    for (int i = 0; i < _list->size(); ++i) {
        const OutgoingWebhookDelivery &delivery = _list->at(i);
        // One colour per status, shared by the dot and the status text so that they always agree.
        const QColor color = QColor::fromRgba(outgoing_delivery_status::color(delivery.status));
        auto *tile = new IntegrationTile(_content);
        tile->setObjectName(QStringLiteral("deliveryTile"));
        auto *line = new QHBoxLayout(tile);
        line->setContentsMargins(12, 8, 12, 8);
        QLabel *dot = label(QStringLiteral("●"), tile, color);
        line->addWidget(dot);
        auto *texts = new QVBoxLayout;
        auto *first = new QHBoxLayout;
        QLabel *event = label(delivery.eventType, tile);
        event->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        first->addWidget(event, 1);
        first->addWidget(label(outgoing_delivery_status::label(delivery.status), tile, color, -1, true));
        texts->addLayout(first);
        texts->addWidget(label(outgoingDeliverySubtitle(delivery), tile, mutedColor(this), -2));
        line->addLayout(texts, 1);
        auto *arrow = new QLabel(tile);
        arrow->setPixmap(appIconPixmap(QStringLiteral("chevron_right"), 18, mutedColor(this)));
        line->addWidget(arrow);
        connect(tile, &IntegrationTile::clicked, this, [this, i] { openDetails(i); });
        _column->addWidget(tile);
    }
    // Keeps a short list at the top instead of spreading its tiles over the height.
    _column->addStretch();
}

// Shows one delivery in a bottom sheet. The index comes from a tile, so it is checked against the
// current list first; without a list, or with an index outside it, nothing opens.
void OutgoingWebhookDeliveryLogsScreen::openDetails(int index)
{
    if (!_list || index < 0 || index >= _list->size())
        return;
    // A copy, so the sheet is built from its own data and not from an element of _list, which a
    // later load replaces.
    const OutgoingWebhookDelivery delivery = _list->at(index);
    auto *sheet = new BottomSheet();
    sheet->setObjectName(QStringLiteral("deliveryDetailSheet"));
    sheet->setTitle(QStringLiteral("Детали доставки"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    for (const auto &[name, value] : outgoingDeliveryDetailRows(delivery)) {
        auto *row = new QHBoxLayout;
        QLabel *caption = label(name, content, mutedColor(this));
        // The fixed width lines the values up in one column, since each row has its own layout.
        caption->setFixedWidth(140);
        row->addWidget(caption);
        QLabel *shown = label(value, content);
        // Matches the caption set in outgoingDeliveryDetailRows(); the event type is shown in a
        // fixed-width font, as in the list.
        if (name == QLatin1String("Событие"))
            shown->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        row->addWidget(shown, 1);
        column->addLayout(row);
    }
    // Adds a heading and a tinted box with selectable text. With mono set the text keeps the
    // default colour and a fixed-width font; otherwise it takes the colour of the box. Capturing
    // by reference works because the lambda is called only within this method.
    auto addBlock = [&](const QString &heading, const QString &text, const QColor &color, bool mono) {
        column->addWidget(sectionHeader(heading, content));
        auto *box = new IntegrationTile(content);
        box->setClickable(false);
        QColor fill = color;
        fill.setAlphaF(0.1);
        box->setFill(fill);
        box->setBorder(color, 1);
        auto *inner = new QVBoxLayout(box);
        QLabel *body = label(text, box, mono ? std::nullopt : std::optional<QColor>(color));
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (mono)
            body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        inner->addWidget(body);
        column->addWidget(box);
    };
    // Absent and empty are treated alike, so no heading appears over an empty box.
    if (delivery.errorReason && !delivery.errorReason->isEmpty())
        addBlock(QStringLiteral("Ошибка"), *delivery.errorReason, errorColor(), false);
    if (delivery.bodyPreview && !delivery.bodyPreview->isEmpty())
        addBlock(QStringLiteral("Ответ сервера"), *delivery.bodyPreview, mutedColor(this), true);
    sheet->setContent(content);
    sheet->open(this);
}

#include "moc_outgoing_webhook_screens.cpp"
