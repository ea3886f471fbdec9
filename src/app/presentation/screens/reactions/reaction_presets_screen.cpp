/*
 * Lists a space's reaction presets and lets the user switch them on or off or add one. Each edit
 * follows the same path: togglePreset() or the add dialog builds a complete preset, save() writes
 * it through the store, and on success load() fetches the list again, so what is shown comes from
 * the store and not from the edit. refresh() replaces the whole body according to _loading, _error
 * and _presets, in that order of priority. _saving blocks further edits during a write, and
 * _loadGeneration decides which of several overlapping loads may publish its result.
 */
#include "presentation/screens/reactions/reaction_presets_screen.h"

#include "core/async/task_launcher.h"
#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/text_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kPresetsEmojiPx = 24;
constexpr int kPresetsTitlePx = 14;
constexpr int kPresetsLabelPx = 12;
constexpr int kPresetsBadgePx = 11;
constexpr int kPresetsErrorIconPx = 48;
constexpr int kPresetsFabSize = 56;
constexpr int kPresetsFabIconPx = 24;
constexpr QRgb kPresetsErrorRed = 0xFFED4245;

QLabel *presetsLabel(const QString &text, int px, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(px);
    label->setFont(font);
    return label;
}
} // namespace

// The add button is a child of _bodyHost but is not put into _bodyLayout, so it floats over the
// content and has to be positioned by hand in placeAddButton().
ReactionPresetsScreen::ReactionPresetsScreen(QString spaceId, MessagesProvider &store, QWidget *parent)
    : AppBarPage(QStringLiteral("Пресеты реакций"), parent)
    , _spaceId(std::move(spaceId))
    , _store(store)
{
    setObjectName(route);
    _bodyHost = new QWidget;
    _bodyLayout = new QVBoxLayout(_bodyHost);
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    setBody(_bodyHost);

    _add = new QToolButton(_bodyHost);
    _add->setObjectName(QStringLiteral("addPresetButton"));
    _add->setToolTip(QStringLiteral("Добавить пресет реакции"));
    _add->setFixedSize(kPresetsFabSize, kPresetsFabSize);
    _add->setIcon(appIcon(QStringLiteral("add"), kPresetsFabIconPx, Qt::white));
    _add->setIconSize(QSize(kPresetsFabIconPx, kPresetsFabIconPx));
    _add->setCursor(Qt::PointingHandCursor);
    // The radius is half the fixed size, 56 / 2 = 28 px, which makes the button a circle. While it
    // is disabled, the same colour is used at 0.4 opacity.
    _add->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }"
                                       "QToolButton:disabled { background: %3; }")
                            .arg(QColor::fromRgba(kDarkTeal).name())
                            .arg(kPresetsFabSize / 2)
                            .arg(withAlpha(QColor::fromRgba(kDarkTeal), 0.4).name(QColor::HexArgb)));
    connect(_add, &QToolButton::clicked, this, [this] { openAddDialog(); });
    // Has to come last: a QCoro task runs at once up to its first suspension, so load() reaches
    // refresh() immediately, and that uses _bodyLayout and _add without null checks.
    reload();
}

void ReactionPresetsScreen::reload()
{
    launchTask(this, load(), "load presets");
}

// Shows the spinner, fetches the list and then shows either the list or the error text. A failed
// load leaves the previous _presets untouched, though the error view takes precedence over them.
QCoro::Task<> ReactionPresetsScreen::load()
{
    QPointer<ReactionPresetsScreen> self(this);
    // Each load takes a new number and compares it after the wait. If load 1 is still waiting when
    // load 2 starts, the counter is 2, so load 1 leaves without changing anything, even when its
    // answer arrives last.
    const quint64 generation = ++_loadGeneration;
    _loading = true;
    _error.reset();
    refresh();
    QList<ReactionPreset> loaded;
    std::optional<QString> failure;
    try {
        auto task = _store.loadReactionPresets(_spaceId);
        loaded = co_await task;
    } catch (const std::exception &e) {
        // Only a local is written here, since the screen may have been destroyed during the wait;
        // members are touched after the check below.
        failure = errorTextForm(e);
    }
    // A newer load owns the screen.
    if (!self || generation != _loadGeneration)
        co_return;
    if (failure)
        _error = failure;
    else
        _presets = loaded;
    _loading = false;
    refresh();
}

// Ignores clicks during a save and indexes outside the list; with three presets, 0 to 2 are
// accepted. The store takes a whole preset, so the other fields are copied unchanged and only the
// active flag is inverted. _presets itself is not edited here.
void ReactionPresetsScreen::togglePreset(int index)
{
    if (_saving || index < 0 || index >= _presets.size())
        return;
    ReactionPreset::Fields fields { _presets[index].reactionKey(), _presets[index].reactionValue(),
        _presets[index].label(), _presets[index].isDefault(), !_presets[index].isActive() };
    launchTask(this, save(ReactionPreset(std::move(fields))), "save preset");
}

// Takes the preset by value, so the coroutine owns its copy across the waits. _saving stays set
// through both the write and the following reload, which keeps the switches and the add button
// disabled until the new list is in place.
QCoro::Task<> ReactionPresetsScreen::save(ReactionPreset preset)
{
    // The dialog's confirm handler does not look at _saving, so it is checked here too; a call
    // made during another save ends without storing its preset.
    if (_saving)
        co_return;
    QPointer<ReactionPresetsScreen> self(this);
    _saving = true;
    refresh();
    auto task = _store.upsertReactionPreset(_spaceId, preset);
    const Result<ReactionPreset> result = co_await task;
    if (!self)
        co_return;
    if (result.isSuccess()) {
        // load() redraws by itself while _saving is still true, so the rows it builds are
        // disabled; the refresh() at the end enables them. The screen can also vanish during this
        // second wait, hence another check of `self`.
        auto reloading = load();
        co_await reloading;
        if (!self)
            co_return;
    } else {
        // A failed write does not reload: the list keeps the stored values and only the message
        // tells the user.
        SnackBarHost::of(this)->show(result.error().message(), SnackBarKind::error);
    }
    _saving = false;
    refresh();
}

// Returns null while a save is running, so a caller has to check the result. Otherwise the dialog
// is opened over this screen and returned.
AppDialog *ReactionPresetsScreen::openAddDialog()
{
    if (_saving)
        return nullptr;
    auto *dialog = new AppDialog;
    dialog->setObjectName(QStringLiteral("addPresetDialog"));
    dialog->setTitle(QStringLiteral("Добавить пресет реакции"));
    auto *fields = new QWidget;
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::small);
    const auto addField = [&](const QString &name, const QString &label, const QString &hint) {
        column->addWidget(presetsLabel(label, kPresetsLabelPx, fields));
        auto *field = new AppTextField(fields);
        field->setObjectName(name);
        field->setPlaceholderText(hint);
        column->addWidget(field);
        return field;
    };
    AppTextField *emoji = addField(QStringLiteral("presetEmoji"), QStringLiteral("Эмодзи"), QStringLiteral("☕"));
    QFont big = emoji->lineEdit()->font();
    big.setPixelSize(kPresetsEmojiPx);
    emoji->lineEdit()->setFont(big);
    AppTextField *key = addField(QStringLiteral("presetKey"), QStringLiteral("Ключ"), QStringLiteral("coffee"));
    AppTextField *label = addField(QStringLiteral("presetLabel"), QStringLiteral("Название (необязательно)"),
        QStringLiteral("Например: Перерыв на кофе"));
    dialog->setContent(fields);
    dialog->addButton(QStringLiteral("Отмена"), AppButton::Variant::text, AppDialog::Rejected);
    // The button carries no result code, unlike the cancel button, because the handler below
    // decides whether the dialog may close.
    AppButton *confirm = dialog->addButton(QStringLiteral("Добавить"), AppButton::Variant::filled, std::nullopt);
    QPointer<ReactionPresetsScreen> self(this);
    // The dialog is the connection's context, so the handler goes away with it and the captured
    // fields are valid whenever it runs. The screen is captured through a QPointer because it is a
    // separate object. Input is trimmed first: " coffee " becomes "coffee", and a field of spaces
    // counts as empty.
    connect(confirm, &QPushButton::clicked, dialog, [self, dialog, emoji, key, label] {
        const QString value = emoji->text().trimmed();
        const QString reactionKey = key->text().trimmed();
        // Key and emoji are required; the dialog simply stays open.
        if (value.isEmpty() || reactionKey.isEmpty())
            return;
        // Read before done(), so that nothing is taken from the fields once the dialog is closing.
        const QString name = label->text().trimmed();
        dialog->done(AppDialog::Accepted);
        if (!self)
            return;
        // A new preset is sent as not default and active; an empty name is allowed.
        launchTask(self, self->save(ReactionPreset({ reactionKey, value, name, false, true })), "save preset");
    });
    dialog->open(this);
    _dialog = dialog;
    return dialog;
}

QString ReactionPresetsScreen::emptyText() const
{
    return _empty ? _empty->text() : QString();
}

// Rebuilds the body from scratch instead of updating it, so pointers to its widgets are valid only
// until the next call.
void ReactionPresetsScreen::refresh()
{
    // The switches and the empty label belong to the view about to be discarded, so these
    // references are dropped first.
    _switches.clear();
    _empty = nullptr;
    if (_current) {
        _bodyLayout->removeWidget(_current);
        // Deletion is deferred because this can run inside a click on a child of the old view,
        // such as a row's switch or the retry button; deleting it directly would destroy the
        // sender during its own signal.
        _current->deleteLater();
    }
    QWidget *view = nullptr;
    if (_loading) {
        view = new QWidget(_bodyHost);
        auto *layout = new QVBoxLayout(view);
        auto *spinner = new Spinner(view);
        layout->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (_error) {
        view = new QWidget(_bodyHost);
        auto *layout = new QVBoxLayout(view);
        layout->addStretch(1);
        auto *icon = new QLabel(view);
        icon->setPixmap(appIconPixmap(
            QStringLiteral("error"), kPresetsErrorIconPx, QColor::fromRgba(kPresetsErrorRed), devicePixelRatioF()));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        auto *text = presetsLabel(*_error, kPresetsTitlePx, view);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto *retry = new AppButton(QStringLiteral("Повторить"), AppButton::Variant::text, view);
        connect(retry, &QPushButton::clicked, this, &ReactionPresetsScreen::reload);
        layout->addWidget(retry, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    } else if (_presets.isEmpty()) {
        _empty = presetsLabel(
            QStringLiteral("Пресеты не настроены.\nИспользуются пресеты по умолчанию."), kPresetsTitlePx, _bodyHost);
        _empty->setAlignment(Qt::AlignCenter);
        view = _empty;
    } else {
        view = buildList();
    }
    _current = view;
    _bodyLayout->addWidget(view, 1);
    _add->setEnabled(!_saving);
    // The new view was created after the button and would be stacked above it, covering it.
    _add->raise();
    placeAddButton();
}

// Builds one row per preset in list order and appends its switch to _switches, so a switch's
// position there equals the preset's index in _presets.
QWidget *ReactionPresetsScreen::buildList()
{
    auto *scroll = new QScrollArea(_bodyHost);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(list);
    // The bottom margin lets the last row scroll clear of the floating button: its 56 px plus a
    // section gap.
    rows->setContentsMargins(0, 0, 0, kPresetsFabSize + Spacing::section);
    rows->setSpacing(0);
    const AppThemeData &theme = appTheme(this);
    const QColor muted = appColors(this).textSecondary;
    for (int i = 0; i < _presets.size(); ++i) {
        const ReactionPreset &preset = _presets[i];
        // A divider goes before each row but the first, so n presets get n - 1 dividers.
        if (i > 0) {
            auto *divider = new QFrame(list);
            divider->setFixedHeight(1);
            divider->setStyleSheet(
                QStringLiteral("background: %1;").arg(theme.colorScheme.outlineVariant.name(QColor::HexArgb)));
            rows->addWidget(divider);
        }
        auto *row = new QWidget(list);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(Spacing::regular, Spacing::small, Spacing::regular, Spacing::small);
        line->setSpacing(Spacing::regular);
        QLabel *emoji = presetsLabel(preset.reactionValue(), kPresetsEmojiPx, row);
        // Replaces the font presetsLabel() has just set, keeping the same pixel size.
        emoji->setFont(emojiFont(kPresetsEmojiPx));
        line->addWidget(emoji);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(presetsLabel(preset.reactionKey(), kPresetsTitlePx, row));
        if (!preset.label().isEmpty()) {
            QLabel *label = presetsLabel(preset.label(), kPresetsLabelPx, row);
            label->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
            texts->addWidget(label);
        }
        line->addLayout(texts, 1);
        if (preset.isDefault()) {
            QLabel *badge = presetsLabel(QStringLiteral("по умолч."), kPresetsBadgePx, row);
            badge->setObjectName(QStringLiteral("defaultBadge"));
            badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px; padding: 2px 6px;")
                                     .arg(withAlpha(muted, 0.15).name(QColor::HexArgb)));
            badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            line->addWidget(badge, 0, Qt::AlignVCenter);
            line->addSpacing(Spacing::small - line->spacing());
        }
        auto *toggle = new AppSwitch(row);
        toggle->setChecked(preset.isActive());
        toggle->setEnabled(!_saving);
        toggle->setAccessibleName(preset.reactionKey());
        // The click has already flipped the switch, so it is put back before the save starts. For
        // an active preset it goes on, off and on again, while togglePreset() sends inactive;
        // after a successful reload a new switch is built in the off state. If the save fails, the
        // old state is still the right one. The index is checked because the row captured it when
        // it was built.
        connect(toggle, &QAbstractButton::clicked, this, [this, toggle, i] {
            // The switch shows the stored flag; only a reload moves it.
            if (i < _presets.size())
                toggle->setChecked(_presets[i].isActive());
            togglePreset(i);
        });
        line->addWidget(toggle);
        _switches.append(toggle);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

// Keeps the button in the bottom right corner, a regular gap from both edges. In a host 400 px
// wide its left edge is at 400 - 56 = 344, less Spacing::regular. Does nothing until both widgets
// exist.
void ReactionPresetsScreen::placeAddButton()
{
    if (!_add || !_bodyHost)
        return;
    _add->move(_bodyHost->width() - kPresetsFabSize - Spacing::regular,
        _bodyHost->height() - kPresetsFabSize - Spacing::regular);
}

// No layout manages the add button, so it has to be moved again whenever the page changes size.
void ReactionPresetsScreen::resizeEvent(QResizeEvent *event)
{
    AppBarPage::resizeEvent(event);
    placeAddButton();
}

#include "moc_reaction_presets_screen.cpp"
