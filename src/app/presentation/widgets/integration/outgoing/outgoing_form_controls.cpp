/*
 * Provides the controls for an outgoing webhook's form: event type chips, a keyword list, a
 * trigger editor and a channel picker sheet. The three widgets do not store a user's edit
 * themselves: they emit the value as it would become, and it shows as the stored one only after
 * the owner passes it back through setChosen, setKeywords or setValue. The trigger editor contains
 * the keyword list and passes its changes on as a whole trigger config. The channel sheet works
 * differently, keeping its own working selection and reporting it once through a callback when it
 * closes.
 */
#include "presentation/widgets/integration/outgoing/outgoing_form_controls.h"

#include "presentation/widgets/conversations/chip_flow_layout.h"
#include "presentation/widgets/integration/integration_view_kit.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_chip.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/segmented_control.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace integration_view;

EventTypesMultiSelect::EventTypesMultiSelect(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("eventTypesMultiSelect"));
    auto *flow = new ChipFlowLayout(this, 8);
    for (const OutgoingWebhookEventType type : outgoing_event_type::selectableValues()) {
        auto *chip = new AppChip(outgoing_event_type::label(type), this);
        chip->setCheckable(true);
        chip->setToolTip(outgoing_event_type::description(type));
        flow->addWidget(chip);
        _chips.append({ type, chip });
        connect(chip, &QAbstractButton::clicked, this, [this, type, chip] {
            // A checkable chip has already flipped itself when clicked arrives, so this puts it
            // back to the stored choice. It changes for good only when the owner calls setChosen.
            chip->setChecked(_chosen.contains(type)); // the owner decides
            tap(type);
        });
    }
}

// Emits nothing: the chips are connected through clicked, which setChecked does not fire, so an
// owner may call this from its changed handler without a loop.
void EventTypesMultiSelect::setChosen(const QList<OutgoingWebhookEventType> &chosen)
{
    _chosen = chosen;
    for (const auto &[type, chip] : _chips)
        chip->setChecked(_chosen.contains(type));
}

// Null for a type outside selectableValues(), since only those get a chip.
AppChip *EventTypesMultiSelect::chipFor(OutgoingWebhookEventType type) const
{
    for (const auto &[listed, chip] : _chips) {
        if (listed == type)
            return chip;
    }
    return nullptr;
}

void EventTypesMultiSelect::tap(OutgoingWebhookEventType type)
{
    // Works on a copy and leaves _chosen alone. With A and B chosen, a tap on A reports B; once
    // that is stored, another tap on A reports B, A. Chosen types without a chip pass through
    // untouched.
    QList<OutgoingWebhookEventType> next = _chosen;
    if (next.contains(type))
        next.removeAll(type);
    else
        next.append(type);
    emit changed(next);
}

KeywordsChipInput::KeywordsChipInput(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("keywordsChipInput"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    _field = new QLineEdit(this);
    _field->setPlaceholderText(QStringLiteral("Напр. \"ошибка\", \"alert\""));
    // Stops typing at the same 100 characters that add() checks; the two numbers have to change
    // together.
    _field->setMaxLength(100);
    _field->addAction(appIcon(QStringLiteral("search"), 18, mutedColor(this)), QLineEdit::LeadingPosition);
    row->addWidget(_field, 1);
    auto *plus = new QToolButton(this);
    plus->setIcon(appIcon(QStringLiteral("add"), 20, accentColor()));
    plus->setToolTip(QStringLiteral("Добавить ключевое слово"));
    plus->setAutoRaise(true);
    row->addWidget(plus);
    column->addLayout(row);
    _error = label(QString(), this, errorColor(), -1);
    _error->hide();
    column->addWidget(_error);
    _chipBox = new QWidget(this);
    _chipFlow = new ChipFlowLayout(_chipBox, 8);
    _chipBox->hide();
    column->addWidget(_chipBox);
    _counter = label(QString(), this, mutedColor(this), -2);
    column->addWidget(_counter);
    connect(plus, &QToolButton::clicked, this, &KeywordsChipInput::add);
    connect(_field, &QLineEdit::returnPressed, this, &KeywordsChipInput::add);
    // Typing removes the message, but clear() in add() does not fire textEdited, so add() resets
    // the error itself.
    connect(_field, &QLineEdit::textEdited, this, [this] {
        if (!_error->isHidden())
            setError(QString());
    });
    // Gives the counter its first text and keeps the empty chip box hidden.
    setKeywords({});
}

// Rebuilds the chips from scratch and is the only place that changes _keywords. It emits nothing,
// so it can be called in answer to changed.
void KeywordsChipInput::setKeywords(const QStringList &keywords)
{
    _keywords = keywords;
    // takeAt hands the layout item over, so it is deleted here. The chip itself goes through
    // deleteLater because this can run inside that chip's own click: remove emits changed, and the
    // owner may call back at once.
    while (QLayoutItem *item = _chipFlow->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const QString &keyword : _keywords) {
        auto *chip = new QToolButton(_chipBox);
        chip->setObjectName(QStringLiteral("keywordChip"));
        chip->setText(keyword + QStringLiteral("  ✕"));
        chip->setToolTip(keyword);
        chip->setAutoRaise(true);
        _chipFlow->addWidget(chip);
        // The keyword is captured by value, as the loop variable is gone by the time of a click.
        connect(chip, &QToolButton::clicked, this, [this, keyword] { remove(keyword); });
    }
    _chipBox->setVisible(!_keywords.isEmpty());
    _counter->setText(QStringLiteral("%1 из %2").arg(_keywords.size()).arg(kMaxKeywords));
}

QString KeywordsChipInput::errorText() const
{
    // isHidden looks at the label's own flag, so a message is still reported while a parent, such
    // as a stack page not in front, is not on screen.
    return _error->isHidden() ? QString() : _error->text();
}

void KeywordsChipInput::setError(const QString &text)
{
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

// The checks run in order and the first failure shows its message, leaving the typed text in the
// field for correction. Blank input is ignored without a message. Lengths are measured after
// trimming, so a single letter between spaces counts as 1 and is refused.
void KeywordsChipInput::add()
{
    const QString text = _field->text().trimmed();
    if (text.isEmpty())
        return;
    // The message spells out 20, so it has to change along with kMaxKeywords.
    if (_keywords.size() >= kMaxKeywords)
        return setError(QStringLiteral("Не более 20 ключевых слов"));
    if (text.size() < 2)
        return setError(QStringLiteral("Минимум 2 символа"));
    if (text.size() > 100)
        return setError(QStringLiteral("Максимум 100 символов"));
    for (const QString &keyword : _keywords) {
        // Letter case is ignored only for the comparison: "Error" is refused next to "error", but
        // an accepted word keeps the case it was typed in.
        if (keyword.toLower() == text.toLower())
            return setError(QStringLiteral("Это слово уже добавлено"));
    }
    QStringList next = _keywords;
    next.append(text);
    // The field and the message are reset before the signal, so a handler of changed already finds
    // the input empty.
    _field->clear();
    setError(QString());
    emit changed(next);
}

void KeywordsChipInput::remove(const QString &keyword)
{
    QStringList next = _keywords;
    // Matches the exact text, letter case included, and drops every copy of it.
    next.removeAll(keyword);
    emit changed(next);
}

TriggerConfigEditor::TriggerConfigEditor(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("triggerConfigEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _selector
        = new SegmentedControl({ QStringLiteral("Все"), QStringLiteral("Упоминание"), QStringLiteral("Слова") }, this);
    _selector->setCurrentIndex(0);
    column->addWidget(_selector);
    _forms = new QStackedWidget(this);
    column->addWidget(_forms);

    // Returns the box for the layout and its caption for later access. The box starts as a child
    // of the editor and moves to its page when it is placed there.
    auto hintBox = [this](const QString &iconName, const QString &text) {
        auto *box = new IntegrationTile(this);
        box->setClickable(false);
        QColor fill = accentColor();
        fill.setAlphaF(0.08);
        box->setFill(fill);
        box->setBorder(fill, 1);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(12, 8, 12, 8);
        auto *icon = new QLabel(box);
        icon->setPixmap(appIconPixmap(iconName, 18, mutedColor(this)));
        row->addWidget(icon, 0, Qt::AlignTop);
        QLabel *caption = label(text, box, mutedColor(this), -1);
        caption->setWordWrap(true);
        row->addWidget(caption, 1);
        return std::pair<QWidget *, QLabel *>(box, caption);
    };
    // Pages are added in the order of the selector's segments: 0 for all, 1 for mention, 2 for
    // keywords. setValue and choose use the same numbers, so a new mode has to be added in all of
    // these places.
    _forms->addWidget(
        hintBox(QStringLiteral("info"), QStringLiteral("Вебхук получит каждое сообщение в выбранных каналах.")).first);

    _mention = new QWidget(_forms);
    auto *mentionColumn = new QVBoxLayout(_mention);
    mentionColumn->setContentsMargins(0, 0, 0, 0);
    const auto [noBotsBox, noBotsText] = hintBox(QStringLiteral("warning"),
        QStringLiteral("В этом пространстве пока нет ботов. Создайте бота во вкладке «Боты», чтобы использовать режим "
                       "\"Упоминание\"."));
    // Only the caption is kept; setValue shows or hides the whole box through the caption's
    // parent, so the caption has to stay a direct child of the box.
    _noBots = noBotsText;
    noBotsBox->setParent(_mention);
    mentionColumn->addWidget(noBotsBox);
    mentionColumn->addWidget(label(QStringLiteral("Бот для отслеживания упоминаний"), _mention, mutedColor(this), -1));
    _bots = new QComboBox(_mention);
    mentionColumn->addWidget(_bots);
    _forms->addWidget(_mention);

    auto *keywordsForm = new QWidget(_forms);
    auto *keywordsColumn = new QVBoxLayout(keywordsForm);
    keywordsColumn->setContentsMargins(0, 0, 0, 0);
    keywordsColumn->setSpacing(12);
    _keywords = new KeywordsChipInput(keywordsForm);
    keywordsColumn->addWidget(_keywords);
    _case = new IntegrationSwitchRow(keywordsForm);
    keywordsColumn->addWidget(_case);
    _forms->addWidget(keywordsForm);

    // setValue also moves the selector, and _filling keeps that from being reported as a choice by
    // the user.
    connect(_selector, &SegmentedControl::currentIndexChanged, this, [this](int index) {
        if (!_filling)
            choose(index);
    });
    connect(_bots, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (_filling)
            return;
        emit configChanged(TriggerConfigMention { index < 0 ? QString() : _bots->itemData(index).toString() });
    });
    // Needs no _filling check, because setKeywords does not emit changed.
    connect(_keywords, &KeywordsChipInput::changed, this, [this](const QStringList &keywords) {
        // Starts from the current keywords config, so that a new word list does not reset the case
        // setting. When another kind of config is held, a default one is the base.
        const auto *current = std::get_if<TriggerConfigKeywords>(&_config);
        emit configChanged((current ? *current : TriggerConfigKeywords {}).copyWith(keywords));
    });
    connect(_case->toggle(), &QAbstractButton::toggled, this, [this](bool on) {
        if (_filling)
            return;
        const auto *current = std::get_if<TriggerConfigKeywords>(&_config);
        emit configChanged((current ? *current : TriggerConfigKeywords {}).copyWith(std::nullopt, on));
    });
    // Puts the fresh editor into a consistent state, with all messages as the mode, before the
    // owner supplies real data.
    setValue(TriggerMode::all, TriggerConfigAll {}, {});
}

// Stores the given state and shows it without emitting modeChanged or configChanged. The whole
// fill runs under _filling, since moving the selector, refilling the bots and setting the switch
// all fire the signals connected in the constructor.
void TriggerConfigEditor::setValue(TriggerMode mode, const TriggerConfig &config, const QList<BotAccount> &bots)
{
    _filling = true;
    _mode = mode;
    _config = config;
    _botList = bots;
    const int index = mode == TriggerMode::all ? 0 : mode == TriggerMode::mention ? 1 : 2;
    _selector->setCurrentIndex(index);
    _forms->setCurrentIndex(index);
    // Mention: the bots, with the stored one chosen only when listed.
    _noBots->parentWidget()->setVisible(bots.isEmpty());
    _bots->setVisible(!bots.isEmpty());
    // Adding the first item to an empty combo box makes it current and fires currentIndexChanged;
    // without _filling that bot would be reported as the user's pick.
    _bots->clear();
    for (const BotAccount &bot : bots)
        _bots->addItem(bot.resolvedDisplayName(), bot.id);
    const auto *mention = std::get_if<TriggerConfigMention>(&config);
    // findData gives -1 for a bot no longer in the list, which leaves the picker without a
    // selection instead of pointing at another bot.
    _bots->setCurrentIndex(mention ? _bots->findData(mention->botId) : -1);
    const auto *keywords = std::get_if<TriggerConfigKeywords>(&config);
    // In the other modes the keywords page is filled from a default config, so words from an
    // earlier value do not linger there.
    const TriggerConfigKeywords shown = keywords ? *keywords : TriggerConfigKeywords {};
    _keywords->setKeywords(shown.keywords);
    _case->toggle()->setChecked(shown.caseSensitive);
    _case->setTexts(QStringLiteral("Учитывать регистр"),
        shown.caseSensitive ? QStringLiteral("\"Error\" не совпадёт с \"error\"")
                            : QStringLiteral("По умолчанию регистр игнорируется"));
    _filling = false;
}

// Reports the mode first and then, only if the held config does not fit it, an empty config of the
// new kind. Going from keywords to mention emits modeChanged and then configChanged with an empty
// mention config.
void TriggerConfigEditor::choose(int index)
{
    const TriggerMode mode = index == 0 ? TriggerMode::all : index == 1 ? TriggerMode::mention : TriggerMode::keywords;
    // Copied before the signal, because a handler of modeChanged may call setValue and replace
    // _config; the test below is about the config held at the time of the choice.
    const TriggerConfig config = _config;
    emit modeChanged(mode);
    if (!trigger_config::belongsTo(config, mode))
        emit configChanged(trigger_config::emptyFor(mode));
}

namespace outgoing_controls_local {

// The body of the channel sheet. Clicks change a private copy of the chosen ids, and refresh
// redraws the rows and buttons from it, so nothing reaches the caller until the sheet is finished.
class ChannelSheetContent : public QWidget
{
public:
    ChannelSheetContent(QList<Conversation> channels, const QStringList &chosen, BottomSheet *sheet)
        : _channels(std::move(channels))
        , _chosen(chosen)
        , _sheet(sheet)
    {
        setObjectName(QStringLiteral("channelSheet"));
        auto *column = new QVBoxLayout(this);
        column->addWidget(label(QStringLiteral("Пусто = все каналы пространства"), this, mutedColor(this), -1));
        _search = new QLineEdit(this);
        _search->setObjectName(QStringLiteral("channelSearch"));
        _search->setPlaceholderText(QStringLiteral("Поиск канала"));
        _search->addAction(appIcon(QStringLiteral("search"), 18, mutedColor(this)), QLineEdit::LeadingPosition);
        column->addWidget(_search);
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMinimumHeight(220);
        _list = new QWidget(scroll);
        _rows = new QVBoxLayout(_list);
        _rows->setSpacing(4);
        scroll->setWidget(_list);
        column->addWidget(scroll, 1);
        auto *buttons = new QHBoxLayout;
        _clear = new AppButton(QStringLiteral("Очистить"), AppButton::Variant::text, this);
        buttons->addWidget(_clear);
        buttons->addStretch();
        auto *cancel = new AppButton(QStringLiteral("Отмена"), AppButton::Variant::text, this);
        buttons->addWidget(cancel);
        // Created without text; refresh sets it from the number of chosen channels.
        _confirm = new AppButton(QString(), AppButton::Variant::filled, this);
        _confirm->setObjectName(QStringLiteral("channelSheetConfirm"));
        buttons->addWidget(_confirm);
        column->addLayout(buttons);
        connect(_search, &QLineEdit::textChanged, this, [this] { refresh(); });
        connect(_clear, &QPushButton::clicked, this, [this] {
            _chosen.clear();
            refresh();
        });
        connect(cancel, &QPushButton::clicked, this, [this] { _sheet->done(ModalPopup::Rejected); });
        connect(_confirm, &QPushButton::clicked, this, [this] {
            // Set before done(), as the handler of finished reads this flag to tell a confirmation
            // from a cancel.
            _confirmed = true;
            _sheet->done(ModalPopup::Accepted);
        });
        // Comes last because it uses the search field, the row layout and both buttons, which have
        // to exist by then.
        refresh();
    }

    QStringList chosen() const { return _chosen; }
    bool confirmed() const { return _confirmed; }

private:
    void refresh()
    {
        // Empties the list, including the trailing stretch, which has no widget. Rows are removed
        // through deleteLater, since a row's own click leads here.
        while (QLayoutItem *item = _rows->takeAt(0)) {
            if (QWidget *widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        // Matches any part of the name regardless of letter case: "  Gen " becomes "gen" and finds
        // "general". Chosen channels that the search filters out stay chosen.
        const QString query = _search->text().trimmed().toLower();
        int shown = 0;
        for (const Conversation &channel : _channels) {
            if (!query.isEmpty() && !channel.name().toLower().contains(query))
                continue;
            ++shown;
            const bool chosen = _chosen.contains(channel.id());
            auto *row = new IntegrationTile(_list);
            row->setObjectName(QStringLiteral("channelRow"));
            row->setProperty("channelId", channel.id());
            if (chosen) {
                QColor tint = accentColor();
                tint.setAlphaF(0.12);
                row->setFill(tint);
                row->setBorder(accentColor(), 1);
            }
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(10, 8, 10, 8);
            auto *icon = new QLabel(row);
            icon->setPixmap(appIconPixmap(
                channel.isPublic() ? QStringLiteral("tag_hash") : QStringLiteral("lock"), 18, mutedColor(row)));
            line->addWidget(icon);
            line->addWidget(label(channel.name(), row), 1);
            if (chosen) {
                auto *check = new QLabel(row);
                check->setPixmap(appIconPixmap(QStringLiteral("check_circle"), 18, accentColor()));
                line->addWidget(check);
            }
            const QString id = channel.id();
            connect(row, &IntegrationTile::clicked, this, [this, id] {
                // A new id goes to the end, which gives the order of choice; a channel removed and
                // chosen again therefore moves to the last place.
                if (_chosen.contains(id))
                    _chosen.removeAll(id);
                else
                    _chosen.append(id);
                refresh();
            });
            _rows->addWidget(row);
        }
        if (shown == 0) {
            QLabel *none = label(QStringLiteral("Нет каналов по запросу"), _list, mutedColor(this));
            none->setAlignment(Qt::AlignCenter);
            _rows->addWidget(none);
        }
        // Takes up the spare height, so a few rows stay at the top instead of spreading out.
        _rows->addStretch();
        _clear->setVisible(!_chosen.isEmpty());
        // The count is that of all chosen ids, including those the search hides or that have no
        // channel in the list. With three chosen the button reads "Готово (3)".
        _confirm->setText(
            _chosen.isEmpty() ? QStringLiteral("Все каналы") : QStringLiteral("Готово (%1)").arg(_chosen.size()));
    }

    QList<Conversation> _channels;
    QStringList _chosen;
    BottomSheet *_sheet;
    QLineEdit *_search = nullptr;
    QWidget *_list = nullptr;
    QVBoxLayout *_rows = nullptr;
    AppButton *_clear = nullptr;
    AppButton *_confirm = nullptr;
    bool _confirmed = false;
};

} // namespace outgoing_controls_local
using namespace outgoing_controls_local;

// The caller has to tell two empty results apart: confirming with nothing chosen gives a present
// but empty list, meaning all channels, while cancelling gives no list at all.
BottomSheet *showChannelMultiSelectSheet(QWidget *context, const QList<Conversation> &channels,
    const QStringList &chosen, std::function<void(std::optional<QStringList>)> done)
{
    auto *sheet = new BottomSheet();
    sheet->setObjectName(QStringLiteral("channelMultiSelectSheet"));
    sheet->setTitle(QStringLiteral("Каналы"));
    auto *content = new ChannelSheetContent(channels, chosen, sheet);
    sheet->setContent(content);
    // Becomes null when the context widget is destroyed; the callback is then skipped, as it may
    // refer to that widget.
    QPointer<QWidget> owner(context);
    // The result code is ignored. Only the confirm button sets the flag read here, so closing the
    // sheet by other means counts as a cancel.
    QObject::connect(sheet, &ModalPopup::finished, sheet, [content, owner, done = std::move(done)](int) {
        if (!owner)
            return;
        if (content->confirmed())
            done(content->chosen());
        else
            done(std::nullopt);
    });
    sheet->open(context);
    return sheet;
}

#include "moc_outgoing_form_controls.cpp"
