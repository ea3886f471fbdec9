/*
 * Shows one space's list of call sounds as a view over a provider that holds the state. The
 * constructor creates the provider and wires its change signal to a full rebuild, so whatever a
 * load or a delete alters there reaches the widgets by the same path. A rebuild empties the
 * column, then puts in either one full-page state or the quota, upload banner, inline error and
 * rows. Loads and deletions run as launched coroutines; the deletion asks first and reports its
 * outcome by snack bar and accessibility event. Apart from its arguments the screen keeps no data
 * of its own, so a new piece of state has to come from the provider and be drawn during the
 * rebuild.
 */
#include "presentation/screens/soundboard/soundboard_management_screen.h"

#include "core/async/task_launcher.h"
#include "domain/use_cases/soundboard/upload_soundboard_sound_use_case.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// The order matters: rebuild() uses the provider, the refresh button and the column, so all three
// exist before the signal is connected. The explicit rebuild() then draws the provider's starting
// state, and the first load is launched last, when its changes already have a listener.
SoundboardManagementScreen::SoundboardManagementScreen(
    QString spaceId, bool canManage, SoundboardManagementProvider::UseCases useCases, EventBus &bus, QWidget *parent)
    : AppBarPage(QStringLiteral("Звуки звонка"), parent)
    , _spaceId(std::move(spaceId))
    , _canManage(canManage)
{
    setObjectName(route);
    // The member is passed because the parameter spaceId was moved from in the initialiser list.
    // The screen is the provider's parent and so deletes it.
    _provider = new SoundboardManagementProvider(_canManage, std::move(useCases), bus, _spaceId, this);
    _refresh = addAction(QStringLiteral("refresh"), QStringLiteral("Обновить"));
    connect(_refresh, &QToolButton::clicked, this,
        [this] { launchTask(this, _provider->loadCatalog(), "soundboard management refresh"); });
    _content = new QWidget;
    _layout = new QVBoxLayout(_content);
    _layout->setContentsMargins(16, 16, 16, 16);
    _layout->setSpacing(8);
    setBody(_content);
    connect(_provider, &SoundboardManagementProvider::changed, this, &SoundboardManagementScreen::rebuild);
    rebuild();
    launchTask(this, _provider->loadCatalog(), "soundboard management load");
}

// Only a ready sound leaves the switch and reaches the length below; the pending and failed cases
// return their own text. A new status without a case here would be shown as if it were ready.
QString SoundboardManagementScreen::subtitle(const SoundboardSound &sound)
{
    switch (sound.status) {
    case SoundboardSoundStatus::pending:
        return QStringLiteral("Обрабатывается");
    case SoundboardSoundStatus::failed:
        // The reason is optional and may also be present but empty; both give the general text, so
        // the line never ends in a bare colon.
        if (sound.failReason && !sound.failReason->isEmpty())
            return QStringLiteral("Ошибка: ") + *sound.failReason;
        return QStringLiteral("Ошибка обработки");
    case SoundboardSoundStatus::ready:
        break;
    }
    // A length of zero or less counts as unknown, and the row says only that the sound is ready.
    if (sound.durationMs < 1)
        return QStringLiteral("Готов");
    // Tenths of a second, rounded half away from zero: 1250 ms reads 1.3 с.
    const double seconds = std::round(static_cast<double>(sound.durationMs) / 100.0) / 10.0;
    // One decimal is kept even for whole seconds: 2000 ms gives 20 tenths and reads 2.0 с, while
    // 2449 ms gives 24.49, rounds to 24 tenths and reads 2.4 с.
    return QString::number(seconds, 'f', 1) + QStringLiteral(" с");
}

// Throws away the whole column and builds it again from the provider, so no widget made here may
// be remembered across calls. The loading, error, unavailable and forbidden states fill the page
// and return early; ready and empty go on to the shared header parts.
void SoundboardManagementScreen::rebuild()
{
    // takeAt() hands over the layout item but not its widget, so the two are released separately.
    // Stretches have no widget, and for them only the item is deleted.
    while (QLayoutItem *item = _layout->takeAt(0)) {
        // Out of the tree at once; deleted later, a button of it may be mid-click.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const SoundboardManagementStatus status = _provider->status();
    // The button lives in the app bar and survives rebuilds, so its state is set on each pass,
    // before any early return. While a load runs it is disabled and cannot start a second one.
    _refresh->setEnabled(status != SoundboardManagementStatus::loading);
    switch (status) {
    case SoundboardManagementStatus::loading: {
        auto *spinner = new Spinner;
        spinner->setObjectName(QStringLiteral("soundboardLoading"));
        _layout->addStretch();
        _layout->addWidget(spinner, 0, Qt::AlignCenter);
        _layout->addStretch();
        return;
    }
    // With this status the provider's message becomes the text of the page, beside the only retry
    // button. In the ready and empty states the same message is shown as an inline line above the
    // content instead.
    case SoundboardManagementStatus::error:
        _layout->addWidget(buildCenteredState(QStringLiteral("error"), QStringLiteral("Не удалось загрузить звуки"),
            _provider->errorMessage().value_or(QStringLiteral("Попробуйте ещё раз.")), true));
        return;
    case SoundboardManagementStatus::unavailable:
        _layout->addWidget(buildCenteredState(QStringLiteral("music_off"), QStringLiteral("Soundboard недоступен"),
            QStringLiteral("Настройки звуков сейчас недоступны."), false));
        return;
    case SoundboardManagementStatus::forbidden:
        _layout->addWidget(buildCenteredState(QStringLiteral("lock"), QStringLiteral("Нет прав"),
            QStringLiteral("Управлять звуками звонка могут только администраторы пространства."), false));
        return;
    case SoundboardManagementStatus::ready:
    case SoundboardManagementStatus::empty:
        break;
    }
    // A null header means that no limit is known; nothing is added then, not even an empty box.
    if (QWidget *quota = buildQuotaHeader())
        _layout->addWidget(quota);
    if (_provider->uploadStage())
        _layout->addWidget(buildUploadBanner());
    if (_provider->errorMessage())
        _layout->addWidget(buildInlineError(*_provider->errorMessage()));
    // The quota, banner and inline error are already in place, so an empty palette still shows a
    // running upload or a failed action. The hint changes at the limit so that it does not invite
    // the user to add a sound.
    if (status == SoundboardManagementStatus::empty) {
        const QString message = _provider->isCustomSoundLimitReached()
            ? QStringLiteral("Достигнут лимит звуков для этого пространства.")
            : QStringLiteral("Добавьте первый звук для звонков пространства.");
        _layout->addWidget(
            buildCenteredState(QStringLiteral("music_note"), QStringLiteral("Звуков пока нет"), message, false));
        return;
    }
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("soundboardList"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (const SoundboardSound &sound : _provider->catalog().custom)
        rows->addWidget(buildRow(sound));
    // The trailing stretch takes the spare height, which keeps a short list at the top instead of
    // spreading its rows.
    rows->addStretch();
    auto *scroll = new QScrollArea;
    // Lets the list follow the width of the viewport; without it the list would keep its own size
    // and the rows would not stretch.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    _layout->addWidget(scroll, 1);
}

// Builds a title and message centred between two stretches. The icon name is used only in the
// object name, as in soundboardState_lock, so changing it changes how the state is looked up. The
// box has no parent until the caller adds it to a layout, as with the other build methods.
QWidget *SoundboardManagementScreen::buildCenteredState(
    const QString &icon, const QString &title, const QString &message, bool retry)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("soundboardState_") + icon);
    auto *col = new QVBoxLayout(box);
    col->addStretch();
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("stateTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont f = titleLabel->font();
    f.setBold(true);
    titleLabel->setFont(f);
    auto *messageLabel = new QLabel(message);
    messageLabel->setObjectName(QStringLiteral("stateMessage"));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    col->addWidget(titleLabel);
    col->addWidget(messageLabel);
    if (retry) {
        auto *button = new AppButton(QStringLiteral("Повторить"), AppButton::Variant::text);
        connect(button, &AppButton::clicked, this,
            [this] { launchTask(this, _provider->loadCatalog(), "soundboard management retry"); });
        col->addWidget(button, 0, Qt::AlignCenter);
    }
    col->addStretch();
    return box;
}

// Returns null when the provider has no maximum, which the caller must check.
QWidget *SoundboardManagementScreen::buildQuotaHeader()
{
    const std::optional<qint64> max = _provider->maxCustomSounds();
    if (!max)
        return nullptr;
    const bool reached = _provider->isCustomSoundLimitReached();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("soundboardQuota"));
    auto *row = new QHBoxLayout(box);
    // The first arg() fills %1 and the second fills %2, so 3 active sounds with a maximum of 10
    // read "Звуки: 3 из 10".
    auto *text = new QLabel(QStringLiteral("Звуки: %1 из %2").arg(_provider->activeCustomSoundCount()).arg(*max));
    text->setObjectName(QStringLiteral("quotaText"));
    row->addWidget(text);
    if (reached) {
        box->setProperty("limitReached", true);
        text->setStyleSheet(QStringLiteral("color: palette(bright-text);"));
        auto *limit = new QLabel(QStringLiteral("Достигнут лимит звуков"));
        limit->setObjectName(QStringLiteral("quotaLimit"));
        row->addWidget(limit);
    }
    row->addStretch();
    return box;
}

// Call it only while the provider has an upload stage, as rebuild() does. The accessible name is
// the stage alone, without the percentage in the visible label.
QWidget *SoundboardManagementScreen::buildUploadBanner()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("soundboardUploadBanner"));
    auto *row = new QHBoxLayout(box);
    row->addWidget(new Spinner);
    const QString stage = uploadStageLabel(_provider->uploadStage());
    QString text = stage;
    // The progress is a fraction: 0.42 is shown as 42%. At zero the number is left out and only
    // the stage is shown. The last percent sign has no digit after it, so arg() leaves it as text.
    if (_provider->uploadProgress() > 0)
        text += QStringLiteral(" %1%").arg(std::lround(_provider->uploadProgress() * 100));
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("uploadStage"));
    row->addWidget(label, 1);
    // A live region: the new stage is spoken.
    box->setAccessibleName(stage);
    QAccessibleEvent event(box, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    return box;
}

QWidget *SoundboardManagementScreen::buildInlineError(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("soundboardInlineError"));
    label->setWordWrap(true);
    return label;
}

// Lays out emoji, name and subtitle, then the controls that fit the sound's state. The sound is
// only borrowed from the catalogue during the call, so nothing that outlives the call may refer to
// it.
QWidget *SoundboardManagementScreen::buildRow(const SoundboardSound &sound)
{
    auto *rowWidget = new QWidget;
    rowWidget->setObjectName(QStringLiteral("soundRow_") + sound.id);
    auto *row = new QHBoxLayout(rowWidget);
    auto *emoji = new QLabel(sound.emoji);
    QFont big = emoji->font();
    big.setPointSize(28);
    emoji->setFont(big);
    emoji->setAccessibleName(QStringLiteral("Эмодзи звука ") + sound.name);
    row->addWidget(emoji);
    auto *texts = new QVBoxLayout;
    auto *name = new QLabel(sound.name);
    name->setObjectName(QStringLiteral("soundName"));
    auto *sub = new QLabel(subtitle(sound));
    sub->setObjectName(QStringLiteral("soundSubtitle"));
    texts->addWidget(name);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    // Returning here leaves the row without a delete button, so the same sound cannot be deleted
    // again while the first request runs.
    if (_provider->isDeleting(sound.id)) {
        row->addWidget(new Spinner);
        return rowWidget;
    }
    // A sound still being processed gets a spinner and keeps its delete button.
    if (sound.status == SoundboardSoundStatus::pending)
        row->addWidget(new Spinner);
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("deleteSound"));
    remove->setText(QStringLiteral("Удалить"));
    remove->setToolTip(QStringLiteral("Удалить"));
    // The flag belongs to the provider, not to this row, so one save in progress disables the
    // button in every row.
    remove->setEnabled(!_provider->isSaving());
    // Copied for the lambda, because the button can be clicked long after the reference passed to
    // this method has ended.
    const QString id = sound.id;
    connect(remove, &QToolButton::clicked, this,
        [this, id] { launchTask(this, deleteSound(id), "soundboard management delete"); });
    row->addWidget(remove);
    return rowWidget;
}

// Asks, deletes, then announces the result. The id is taken by value so that it lives in the
// coroutine frame: the row that started the task may be rebuilt while the dialog is open.
QCoro::Task<> SoundboardManagementScreen::deleteSound(QString soundId)
{
    QPointer<SoundboardManagementScreen> self(this);
    auto *dialog = new AppDialog;
    dialog->setTitle(QStringLiteral("Удалить звук?"));
    dialog->setMessage(QStringLiteral("Звук исчезнет из звонков этого пространства."));
    dialog->addButton(QStringLiteral("Отмена"), AppButton::Variant::text, ModalPopup::Rejected);
    dialog->addButton(QStringLiteral("Удалить"), AppButton::Variant::filled, ModalPopup::Accepted)
        ->setDestructive(true);
    dialog->open(this);
    QCoro::Task<int> answering = dialog->result();
    const int answer = co_await std::move(answering);
    // The screen may have been destroyed while the dialog waited, so the pointer is tested before
    // any member is used. Any answer other than Accepted leaves the sound alone.
    if (!self || answer != ModalPopup::Accepted)
        co_return;
    QCoro::Task<bool> deleting = _provider->deleteSound(soundId);
    const bool ok = co_await std::move(deleting);
    // Tested again because the request is a second suspension; the announcement below uses the
    // provider and this widget.
    if (!self)
        co_return;
    announce(ok ? QStringLiteral("Звук удалён")
                : _provider->errorMessage().value_or(QStringLiteral("Не удалось удалить звук")));
}

// Gives the message twice: as the screen's accessible description with a change event for
// assistive technology, and as a visible snack bar.
void SoundboardManagementScreen::announce(const QString &message)
{
    setAccessibleDescription(message);
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
    SnackBarHost::of(this)->show(message);
}
