/*
 * Declares the Qt pages for managing incoming webhooks: one to create or edit a hook, one that
 * shows a hook with its switches and actions, and one that lists its recent requests. The first
 * two keep a working copy of the hook beside their widgets, and user actions go through public
 * methods such as submit, toggle and rotate, which can also be called without a click. The log
 * page instead keeps a separate load state for each filter. The getters hand out plain pointers,
 * and the pages keep using the same widgets.
 */
#pragma once

#include "domain/entities/webhook.h"
#include "presentation/screens/integrations/integration_screen_context.h"
#include "presentation/widgets/common/app_bar_page.h"

#include <QHash>
#include <QList>

#include <QPointer>

#include <optional>

class AppButton;
class AppSwitch;
class AppTextField;
class ButtonSpinner;
class ErrorMessageBanner;
class IntegrationSwitchRow;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
struct WebhookDeliveryLog;

// Creates an incoming webhook (no webhook given) or edits one. A create gives
// way to the page with the address and secret; an edit closes the form.
class WebhookCreateScreen : public AppBarPage
{
    Q_OBJECT
public:
    static const QStringList &emojiChoices();

    // An empty webhook selects creating and a filled one selects editing. The choice is fixed at
    // construction, so a page does not change from one to the other.
    WebhookCreateScreen(
        IntegrationScreenContext context, QString spaceId, std::optional<Webhook> webhook, QWidget *parent = nullptr);

    AppTextField *nameField() const { return _name; }
    AppTextField *descriptionField() const { return _description; }
    AppTextField *iconUrlField() const { return _iconUrl; }
    QLabel *channelText() const { return _channelText; }
    // Returns the whole row as a plain QWidget, while channelText gives the label that shows the
    // chosen channel.
    QWidget *channelField() const { return _channelRow; }
    // The channel list last dropped, while it is open.
    QMenu *channelMenu() const { return _channelMenu; }
    IntegrationSwitchRow *signatureRow() const { return _signature; }
    ErrorMessageBanner *errorBanner() const { return _errorBanner; }
    AppButton *submitButton() const { return _submit; }
    // Empty means no emoji is chosen, which differs from a chosen empty string.
    const std::optional<QString> &chosenEmoji() const { return _emoji; }

    void chooseChannel(const QString &channelId);
    void tapEmoji(const QString &emoji);
    void openChannelMenu();
    void submit();

private:
    void refresh();
    void create();
    void update();
    void finishSubmit();

    IntegrationScreenContext _context;
    QString _spaceId;
    std::optional<Webhook> _webhook;
    // The id and the name are held side by side and have to change together, or the label would
    // name a channel other than the one submitted.
    std::optional<QString> _channelId;
    std::optional<QString> _channelName;
    std::optional<QString> _emoji;
    bool _submitting = false;
    AppTextField *_name = nullptr;
    AppTextField *_description = nullptr;
    AppTextField *_iconUrl = nullptr;
    QWidget *_channelRow = nullptr;
    // A QPointer, since the menu can be deleted while the page lives on; the pointer then turns
    // null and channelMenu returns null.
    QPointer<QMenu> _channelMenu;
    QLabel *_channelIcon = nullptr;
    QLabel *_channelText = nullptr;
    // Pairs an emoji with its tile, so a tile can be found again when the choice changes.
    QList<QPair<QString, QWidget *>> _emojiTiles;
    IntegrationSwitchRow *_signature = nullptr;
    ErrorMessageBanner *_errorBanner = nullptr;
    AppButton *_submit = nullptr;
    ButtonSpinner *_spinner = nullptr;
};

// One incoming webhook: switch it, its push setting, a test, edit, rotate,
// delete and its delivery history.
class WebhookDetailScreen : public AppBarPage
{
    Q_OBJECT
public:
    WebhookDetailScreen(IntegrationScreenContext context, Webhook webhook, QString spaceId, QWidget *parent = nullptr);

    // Returns a reference into the page, so a caller that needs the value after a later change has
    // to copy it.
    const Webhook &shown() const { return _shown; }
    QStringList rowTexts() const;
    QMenu *menu() const { return _menu; }
    AppSwitch *activeSwitch() const { return _activeSwitch; }
    AppSwitch *pushSwitch() const { return _pushSwitch; }
    AppButton *testButton() const { return _test; }
    AppButton *historyButton() const { return _history; }
    AppButton *enableButton() const { return _enable; }

    void toggle(bool isActive);
    void changePush(bool on);
    void test();
    void edit();
    void rotate();
    void remove();
    void openHistory();

private:
    void rebuild();
    void refreshFromList();

    IntegrationScreenContext _context;
    Webhook _shown;
    QString _spaceId;
    bool _testing = false;
    QWidget *_content = nullptr;
    QVBoxLayout *_column = nullptr;
    QMenu *_menu = nullptr;
    AppSwitch *_activeSwitch = nullptr;
    AppSwitch *_pushSwitch = nullptr;
    AppButton *_test = nullptr;
    AppButton *_history = nullptr;
    AppButton *_enable = nullptr;
};

// The recent requests to one incoming webhook, by outcome in three tabs.
class WebhookDeliveryLogsScreen : public AppBarPage
{
    Q_OBJECT
public:
    static const QStringList &filters();

    WebhookDeliveryLogsScreen(
        IntegrationScreenContext context, Webhook webhook, QString spaceId, QWidget *parent = nullptr);

    QTabBar *tabs() const { return _tabs; }
    void load(const QString &filter);
    // Looking up a filter that has no entry gives a default FilterState, so an unknown filter
    // reads as not loading and no entry is added.
    bool isLoading(const QString &filter) const { return _state.value(filter).loading; }
    // What a page shows: "loading", "error", "list" or "empty".
    QString pageState(const QString &filter) const;
    QStringList entryTexts(const QString &filter) const;
    QWidget *page(const QString &filter) const;

private:
    // The load state of one filter. An absent list means nothing has been loaded, while a present
    // but empty list means a load that found no requests; keeping these apart lets a page tell
    // them from an error.
    struct FilterState
    {
        std::optional<QList<WebhookDeliveryLog>> list;
        bool loading = false;
        std::optional<QString> error;
    };
    void rebuild(const QString &filter);

    IntegrationScreenContext _context;
    Webhook _webhook;
    QString _spaceId;
    QTabBar *_tabs = nullptr;
    QStackedWidget *_pages = nullptr;
    QHash<QString, FilterState> _state;
};
