#pragma once

#include "domain/entities/bot_account.h"
#include "domain/entities/conversation.h"
#include "domain/entities/outgoing_webhook.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class AppChip;
class BottomSheet;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class SegmentedControl;
class ChipFlowLayout;
class IntegrationSwitchRow;

// Chips of the selectable event types; a tap reports the new list (the order
// of choice), chosen hidden types keep their place.
class EventTypesMultiSelect : public QWidget
{
    Q_OBJECT
public:
    explicit EventTypesMultiSelect(QWidget *parent = nullptr);
    void setChosen(const QList<OutgoingWebhookEventType> &chosen);
    const QList<OutgoingWebhookEventType> &chosen() const { return _chosen; }
    AppChip *chipFor(OutgoingWebhookEventType type) const;
    void tap(OutgoingWebhookEventType type);

signals:
    void changed(const QList<OutgoingWebhookEventType> &types);

private:
    QList<OutgoingWebhookEventType> _chosen;
    QList<QPair<OutgoingWebhookEventType, AppChip *>> _chips;
};

// Keywords as chips under a field: 2 to 100 characters, at most 20, no
// repeats whatever the letter case.
class KeywordsChipInput : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxKeywords = 20;
    explicit KeywordsChipInput(QWidget *parent = nullptr);
    void setKeywords(const QStringList &keywords);
    const QStringList &keywords() const { return _keywords; }
    QLineEdit *field() const { return _field; }
    QString errorText() const;
    void add();
    void remove(const QString &keyword);

signals:
    void changed(const QStringList &keywords);

private:
    void setError(const QString &text);
    QStringList _keywords;
    QLineEdit *_field = nullptr;
    QLabel *_error = nullptr;
    QWidget *_chipBox = nullptr;
    ChipFlowLayout *_chipFlow = nullptr;
    QLabel *_counter = nullptr;
};

// The trigger of a message subscription: all, mention of a bot, or keywords.
class TriggerConfigEditor : public QWidget
{
    Q_OBJECT
public:
    explicit TriggerConfigEditor(QWidget *parent = nullptr);
    void setValue(TriggerMode mode, const TriggerConfig &config, const QList<BotAccount> &bots);
    SegmentedControl *selector() const { return _selector; }
    QComboBox *botPicker() const { return _bots; }
    QLabel *noBotsHint() const { return _noBots; }
    KeywordsChipInput *keywords() const { return _keywords; }
    IntegrationSwitchRow *caseRow() const { return _case; }

signals:
    void modeChanged(TriggerMode mode);
    void configChanged(const TriggerConfig &config);

private:
    void choose(int index);
    TriggerMode _mode = TriggerMode::all;
    TriggerConfig _config = TriggerConfigAll {};
    QList<BotAccount> _botList;
    SegmentedControl *_selector = nullptr;
    QStackedWidget *_forms = nullptr;
    QComboBox *_bots = nullptr;
    QLabel *_noBots = nullptr;
    QWidget *_mention = nullptr;
    KeywordsChipInput *_keywords = nullptr;
    IntegrationSwitchRow *_case = nullptr;
    bool _filling = false;
};

// The channel multi-select sheet: `done` gets the chosen ids in the order of
// choice, or nothing when the sheet is cancelled or dismissed.
BottomSheet *showChannelMultiSelectSheet(QWidget *context, const QList<Conversation> &channels,
    const QStringList &chosen, std::function<void(std::optional<QStringList>)> done);
