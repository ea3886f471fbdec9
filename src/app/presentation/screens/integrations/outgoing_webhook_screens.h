/*
 * Declares the outgoing webhook pages: a form that creates or edits one, a page for a single
 * webhook with its actions, and a log of its deliveries, along with two free functions that turn a
 * delivery into text. Each page holds its own IntegrationScreenContext and the id of the space it
 * works in. The form keeps the edited values in plain members beside the widgets, while the detail
 * page and the log hold a webhook id instead of the webhook itself. Widget pointers start null and
 * are handed out through getters, so a caller must allow for one that has not been set.
 */
#pragma once

#include "domain/entities/outgoing_webhook.h"
#include "domain/repositories/integration_outgoing_webhook_repository.h"
#include "presentation/screens/integrations/integration_screen_context.h"
#include "presentation/widgets/common/app_bar_page.h"

#include <optional>

// Forward declarations are enough because only pointers to these types appear here. Code that
// calls into a widget it got from a getter has to include that widget's own header.
class AppButton;
class AppSwitch;
class AppTextField;
class ButtonSpinner;
class ChannelPickerTile;
class ErrorMessageBanner;
class EventTypesMultiSelect;
class IntegrationSwitchRow;
class QLabel;
class QSlider;
class QVBoxLayout;
class SegmentedControl;
class TriggerConfigEditor;

// Creates an outgoing webhook (no webhook given) or edits one. A create gives
// way to the signing secret page; an edit closes the form.
class OutgoingWebhookCreateScreen : public AppBarPage
{
    Q_OBJECT
public:
    // Also the starting value of _contextSize, so the constant and a fresh form agree on 10.
    static constexpr int kDefaultContextSize = 10;

    OutgoingWebhookCreateScreen(IntegrationScreenContext context, QString spaceId,
        std::optional<OutgoingWebhook> webhook, QWidget *parent = nullptr);

    AppTextField *nameField() const { return _name; }
    AppTextField *descriptionField() const { return _description; }
    AppTextField *urlField() const { return _url; }
    // Only in edit mode: a new webhook is active as the server creates it.
    IntegrationSwitchRow *activeRow() const { return _activeRow; }
    EventTypesMultiSelect *eventSelect() const { return _events; }
    QLabel *eventHint() const { return _eventHint; }
    QWidget *triggerSection() const { return _triggerSection; }
    TriggerConfigEditor *triggerEditor() const { return _trigger; }
    ChannelPickerTile *channelTile() const { return _channelTile; }
    IntegrationSwitchRow *contextRow() const { return _contextRow; }
    QSlider *contextSlider() const { return _slider; }
    QLabel *contextLabel() const { return _contextLabel; }
    ErrorMessageBanner *errorBanner() const { return _errorBanner; }
    AppButton *submitButton() const { return _submit; }
    TriggerMode mode() const { return _mode; }
    // Returns a reference into the screen: it shows later changes and must not outlive the screen,
    // unlike mode(), which returns a copy.
    const TriggerConfig &config() const { return _config; }

    void setEventTypes(const QList<OutgoingWebhookEventType> &types);
    void setChannelIds(const QStringList &ids);
    void openChannelSheet();
    void submit();

private:
    bool supportsTrigger() const;
    bool validateFields();
    void refresh();
    void finishSubmit();
    OutgoingWebhookDraft draft() const;

    IntegrationScreenContext _context;
    QString _spaceId;
    // Empty means the form creates a webhook; a value means it edits that one.
    std::optional<OutgoingWebhook> _webhook;
    // A new form starts with one event type chosen, not with an empty selection.
    QList<OutgoingWebhookEventType> _eventTypes { OutgoingWebhookEventType::messageCreated };
    QStringList _channelIds;
    // The mode and its configuration are two separate members that describe one choice. They start
    // as a matching pair, all with TriggerConfigAll, and a change to one has to keep the other in
    // step.
    TriggerMode _mode = TriggerMode::all;
    TriggerConfig _config = TriggerConfigAll {};
    bool _includeContext = false;
    // Held apart from _includeContext, so the size has a value even while context is switched off,
    // as it is at the start.
    int _contextSize = kDefaultContextSize;
    bool _isActive = true;
    bool _submitting = false;
    AppTextField *_name = nullptr;
    AppTextField *_description = nullptr;
    AppTextField *_url = nullptr;
    IntegrationSwitchRow *_activeRow = nullptr;
    EventTypesMultiSelect *_events = nullptr;
    QLabel *_eventHint = nullptr;
    QWidget *_triggerSection = nullptr;
    TriggerConfigEditor *_trigger = nullptr;
    QLabel *_channelCaption = nullptr;
    ChannelPickerTile *_channelTile = nullptr;
    IntegrationSwitchRow *_contextRow = nullptr;
    QWidget *_contextBox = nullptr;
    QLabel *_contextLabel = nullptr;
    QSlider *_slider = nullptr;
    ErrorMessageBanner *_errorBanner = nullptr;
    AppButton *_submit = nullptr;
    ButtonSpinner *_spinner = nullptr;
};

// One outgoing webhook, read from the holder by id on every change.
class OutgoingWebhookDetailScreen : public AppBarPage
{
    Q_OBJECT
public:
    OutgoingWebhookDetailScreen(
        IntegrationScreenContext context, QString webhookId, QString spaceId, QWidget *parent = nullptr);

    // The result is a copy that does not follow later changes, and it may be empty, so callers
    // have to check it before use.
    std::optional<OutgoingWebhook> webhook() const;
    bool isBusy() const;
    bool showsProgress() const { return _progress; }
    QStringList rowTexts() const;
    AppSwitch *activeSwitch() const { return _activeSwitch; }
    AppButton *testButton() const { return _test; }
    AppButton *rotateButton() const { return _rotate; }
    AppButton *logButton() const { return _log; }
    AppButton *deleteButton() const { return _delete; }

    void toggle();
    void test();
    void rotate();
    void remove();
    void edit();
    void openLog();

private:
    void rebuild();

    IntegrationScreenContext _context;
    QString _webhookId;
    QString _spaceId;
    bool _deleting = false;
    bool _rotating = false;
    // A flag of its own, next to _deleting and _rotating: showsProgress() reports this one alone.
    bool _progress = false;
    QWidget *_content = nullptr;
    QVBoxLayout *_column = nullptr;
    AppSwitch *_activeSwitch = nullptr;
    AppButton *_test = nullptr;
    AppButton *_rotate = nullptr;
    AppButton *_log = nullptr;
    AppButton *_delete = nullptr;
};

// The recent deliveries of one outgoing webhook, filtered, with a detail sheet.
class OutgoingWebhookDeliveryLogsScreen : public AppBarPage
{
    Q_OBJECT
public:
    OutgoingWebhookDeliveryLogsScreen(
        IntegrationScreenContext context, QString webhookId, QString spaceId, QWidget *parent = nullptr);

    SegmentedControl *filterControl() const { return _filterControl; }
    const QString &filter() const { return _filter; }
    bool isLoading() const { return _loading; }
    // "loading", "error", "list" or "empty".
    QString bodyState() const;
    QStringList entryTexts() const;
    void load();
    void openDetails(int index);

private:
    void rebuild();

    IntegrationScreenContext _context;
    QString _webhookId;
    QString _spaceId;
    QString _filter = QStringLiteral("all");
    // An unset list differs from an empty one, which lets "nothing loaded" be told apart from
    // "loaded, but no deliveries".
    std::optional<QList<OutgoingWebhookDelivery>> _list;
    bool _loading = false;
    // Optional for the same reason: an error with an empty text still counts as an error.
    std::optional<QString> _error;
    SegmentedControl *_filterControl = nullptr;
    QWidget *_content = nullptr;
    QVBoxLayout *_column = nullptr;
};

// The lines of a delivery's details sheet, label and value.
QList<QPair<QString, QString>> outgoingDeliveryDetailRows(const OutgoingWebhookDelivery &delivery);
// "d MMM HH:mm:ss · HTTP n · n мс · попытка n", the parts that apply.
QString outgoingDeliverySubtitle(const OutgoingWebhookDelivery &delivery);
