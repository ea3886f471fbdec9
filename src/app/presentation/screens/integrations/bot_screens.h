/*
 * Declares the pages on which a bot is created, looked at and edited. One form serves both
 * creating and editing: whether it was given a bot decides which, and the create page is that form
 * with no bot. Each page keeps its own copy of the screen context and the space id, so it doesn't
 * depend on the page that opened it. Most accessors hand out a page's widgets and state, while the
 * methods after them are the actions a tap would start.
 */
#pragma once

#include "domain/entities/bot_account.h"
#include "presentation/screens/integrations/integration_screen_context.h"
#include "presentation/widgets/common/app_bar_page.h"

#include <optional>

// Forward declarations are enough because the pages only hold and return pointers to these
// classes. Code that calls a method on such a pointer has to include the class's own header.
class AppButton;
class AppTextField;
class ButtonSpinner;
class ChannelPickerTile;
class ErrorMessageBanner;
class EventTypesMultiSelect;
class QLabel;
class QMenu;
class QVBoxLayout;
class SegmentedControl;

// One form for creating a bot (no bot given) and editing one. A create gives
// way to the token page; an edit closes the form.
class BotFormScreen : public AppBarPage
{
    Q_OBJECT
public:
    // An empty `bot` gives a create form and a filled one an edit form, since isEditMode() looks
    // at nothing else.
    BotFormScreen(
        IntegrationScreenContext context, QString spaceId, std::optional<BotAccount> bot, QWidget *parent = nullptr);

    AppTextField *nameField() const { return _name; }
    AppTextField *displayNameField() const { return _displayName; }
    AppTextField *descriptionField() const { return _description; }
    AppTextField *avatarField() const { return _avatar; }
    AppTextField *webhookField() const { return _webhook; }
    SegmentedControl *modeControl() const { return _modeControl; }
    EventTypesMultiSelect *eventSelect() const { return _events; }
    ChannelPickerTile *channelTile() const { return _channelTile; }
    QLabel *eventHint() const { return _eventHint; }
    ErrorMessageBanner *errorBanner() const { return _errorBanner; }
    AppButton *submitButton() const { return _submit; }
    BotEventDeliveryMode mode() const { return _mode; }
    // This getter and the next return references into the form, so they follow later changes and
    // die with the page. Copy the list to keep it.
    const QList<OutgoingWebhookEventType> &eventTypes() const { return _eventTypes; }
    const QStringList &channelIds() const { return _channelIds; }
    bool isSubmitting() const { return _submitting; }

    void setDeliveryMode(BotEventDeliveryMode mode);
    void setChannelIds(const QStringList &ids);
    void openChannelSheet();
    void submit();

private:
    // The mode is read from `_bot` and not kept in a flag of its own, so it can't disagree with
    // the bot being edited.
    bool isEditMode() const { return _bot.has_value(); }
    bool deliveryModeChanged() const;
    bool eventTypesChanged() const;
    bool channelIdsChanged() const;
    bool webhookUrlChanged() const;
    bool requiresEventTypeSelection() const;
    bool preservesExistingEventTypes() const;
    bool canDefaultEventTypesAfterModeChange() const;
    bool validateAll();
    void refresh();
    void setFormError(const std::optional<QString> &text);
    void finishSubmit();
    void create();
    void update();

    IntegrationScreenContext _context;
    QString _spaceId;
    std::optional<BotAccount> _bot;
    // A form starts from poll delivery and the single event type messageCreated unless the
    // constructor or a later call sets something else.
    BotEventDeliveryMode _mode = BotEventDeliveryMode::poll;
    QList<OutgoingWebhookEventType> _eventTypes { OutgoingWebhookEventType::messageCreated };
    QStringList _channelIds;
    bool _submitting = false;
    // The widget pointers start out null and the getters return them unchecked, so they are usable
    // only once they have been assigned.
    AppTextField *_name = nullptr;
    AppTextField *_displayName = nullptr;
    AppTextField *_description = nullptr;
    AppTextField *_avatar = nullptr;
    AppTextField *_webhook = nullptr;
    QWidget *_webhookSection = nullptr;
    QWidget *_eventSection = nullptr;
    SegmentedControl *_modeControl = nullptr;
    QLabel *_modeCaption = nullptr;
    EventTypesMultiSelect *_events = nullptr;
    QLabel *_eventHint = nullptr;
    QLabel *_channelCaption = nullptr;
    ChannelPickerTile *_channelTile = nullptr;
    ErrorMessageBanner *_errorBanner = nullptr;
    AppButton *_submit = nullptr;
    ButtonSpinner *_spinner = nullptr;
};

// The form in create mode, opened from the bot list.
class BotCreateScreen : public BotFormScreen
{
    Q_OBJECT
public:
    // Passing nullopt to the base is all that makes this a create form, and callers have no way to
    // hand in a bot.
    BotCreateScreen(IntegrationScreenContext context, QString spaceId, QWidget *parent = nullptr)
        : BotFormScreen(std::move(context), std::move(spaceId), std::nullopt, parent)
    {
    }
};

// One bot and its actions: edit, invite, new token, delete. Shows the
// holder's copy of the bot, or the one it was opened with once that is gone.
class BotDetailScreen : public AppBarPage
{
    Q_OBJECT
public:
    // The bot is taken by value, so the page doesn't depend on the caller's record staying alive
    // or unchanged.
    BotDetailScreen(IntegrationScreenContext context, BotAccount bot, QString spaceId, QWidget *parent = nullptr);

    // Returns a copy, which doesn't follow later changes. Call it again after an update.
    BotAccount currentBot() const;
    // "Все текстовые каналы", names, "N выбрано" or the first three "и ещё N".
    QString channelSummary() const;
    QStringList rowTexts() const;
    QMenu *menu() const { return _menu; }
    AppButton *editButton() const { return _edit; }
    AppButton *inviteButton() const { return _invite; }
    AppButton *rotateButton() const { return _rotate; }
    AppButton *deleteButton() const { return _delete; }
    bool isInviting() const { return _inviting; }

    void handleEdit();
    void handleInviteToChannel();
    void handleRegenerateToken();
    void handleDelete();

private:
    void rebuild();
    void invite(const Conversation &conversation);

    IntegrationScreenContext _context;
    BotAccount _openedWith;
    QString _spaceId;
    // Each action has its own flag, so a running delete can be told from a running token change or
    // invitation.
    bool _deleting = false;
    bool _rotating = false;
    bool _inviting = false;
    QVBoxLayout *_column = nullptr;
    QWidget *_content = nullptr;
    QMenu *_menu = nullptr;
    AppButton *_edit = nullptr;
    AppButton *_invite = nullptr;
    AppButton *_rotate = nullptr;
    AppButton *_delete = nullptr;
};
