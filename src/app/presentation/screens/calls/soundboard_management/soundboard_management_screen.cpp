/*
 * Lists a space's custom call sounds and lets a manager add, replace, edit, delete and preview
 * them. The provider holds the catalog and the request state; its changed signal leads to rebuild,
 * which throws the body away and draws it again from that state. Row buttons start coroutines that
 * open a dialog or the editor, await the provider and report through announce. Previews are
 * separate: they live in a map by sound id, outlast the row widgets, and are matched with the
 * catalog at each rebuild. Code after a co_await must check that the screen still exists before it
 * uses a member.
 */
#include "presentation/screens/calls/soundboard_management/soundboard_management_screen.h"

#include "core/async/task_launcher.h"
#include "domain/services/soundboard_audio.h"
#include "presentation/providers/soundboard_audio_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"

#include <QAccessible>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kAddButtonSize = 56;
constexpr int kAddButtonMargin = 16;

// Made without a parent; the row layout it is added to gives it one. The button shows only an
// icon, so the tooltip also serves as its accessible name.
QToolButton *rowButton(const QString &objectName, const QString &icon, const QString &toolTip, const QColor &color)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setIcon(appIcon(icon, 20, color));
    return button;
}

} // namespace

SoundboardManagementScreen::SoundboardManagementScreen(QString spaceId, bool canManage,
    SoundboardManagementProvider::UseCases useCases, SoundEditorServices editor, EventBus &bus, Clock &clock,
    QWidget *parent)
    : AppBarPage(QStringLiteral("Звуки звонка"), parent)
    , _spaceId(std::move(spaceId))
    , _canManage(canManage)
    , _editor(std::move(editor))
{
    setObjectName(route);
    _provider = new SoundboardManagementProvider(clock, _canManage, std::move(useCases), bus, _spaceId, this);
    _refresh = addAction(QStringLiteral("refresh"), QStringLiteral("Обновить"));
    connect(_refresh, &QToolButton::clicked, this,
        [this] { launchTask(this, _provider->loadCatalog(), "soundboard management refresh"); });
    _content = new QWidget;
    _layout = new QVBoxLayout(_content);
    _layout->setContentsMargins(16, 16, 16, 16);
    _layout->setSpacing(8);
    setBody(_content);
    // A child of the page and not of the body, so it floats over the content and survives rebuild,
    // which clears only the body's layout.
    _add = new QToolButton(this);
    _add->setObjectName(QStringLiteral("addSound"));
    _add->setFixedSize(kAddButtonSize, kAddButtonSize);
    _add->setIcon(appIcon(QStringLiteral("add"), 24, appTheme(this).colorScheme.onPrimary));
    _add->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border-radius: 16px; }"
                       "QToolButton:disabled { background: %2; }")
            .arg(appTheme(this).colorScheme.primary.name(), appTheme(this).colorScheme.outlineVariant.name()));
    connect(_add, &QToolButton::clicked, this,
        [this] { launchTask(this, openEditor(std::nullopt), "soundboard management add"); });
    // rebuild touches the refresh action, the layout and the add button, so all three must exist
    // by now. The direct call draws the starting state before the first load reports anything.
    connect(_provider, &SoundboardManagementProvider::changed, this, &SoundboardManagementScreen::rebuild);
    rebuild();
    launchTask(this, _provider->loadCatalog(), "soundboard management load");
}

// The tags provider holds the rights of one space at a time, so its permissions count only if that
// is the space asked about. An empty id is refused first, or it could match a provider whose own
// space id is empty.
bool SoundboardManagementScreen::mayManage(const SpaceTagsProvider &tags, const QString &spaceId)
{
    return !spaceId.isEmpty() && tags.spaceId() == spaceId && tags.permissions().canManageSoundboard();
}

QString SoundboardManagementScreen::subtitle(const SoundboardSound &sound)
{
    switch (sound.status) {
    case SoundboardSoundStatus::pending:
        return QStringLiteral("Обрабатывается");
    case SoundboardSoundStatus::failed:
        if (sound.failReason && !sound.failReason->isEmpty())
            return QStringLiteral("Ошибка: ") + *sound.failReason;
        return QStringLiteral("Ошибка обработки");
    case SoundboardSoundStatus::ready:
        break;
    }
    // Without a known length the row says only that the sound is ready.
    if (sound.durationMs < 1)
        return QStringLiteral("Готов");
    // Tenths of a second, rounded half away from zero: 1250 ms reads 1.3 с.
    const double seconds = std::round(static_cast<double>(sound.durationMs) / 100.0) / 10.0;
    return QString::number(seconds, 'f', 1) + QStringLiteral(" с");
}

SoundboardManagementScreen::~SoundboardManagementScreen()
{
    // Destroys the players while the provider and the child widgets still exist; those go later,
    // in the QObject base destructor.
    _previews.clear();
}

void SoundboardManagementScreen::resizeEvent(QResizeEvent *event)
{
    AppBarPage::resizeEvent(event);
    placeAddButton();
}

// Puts the button 16 px from the bottom right corner: on a 400 by 600 page it goes to 328, 528. It
// is in no layout, so both a resize and a rebuild must call this. raise() keeps it above the body.
void SoundboardManagementScreen::placeAddButton()
{
    _add->move(width() - kAddButtonSize - kAddButtonMargin, height() - kAddButtonSize - kAddButtonMargin);
    _add->raise();
}

// Draws the whole body from the provider's state, and runs on each changed signal and when a
// preview starts or stops. The loading, error, unavailable and forbidden states fill the body
// alone and return early. Ready and empty go on to the quota, the upload banner and the inline
// error, and then to the rows or the empty message.
void SoundboardManagementScreen::rebuild()
{
    while (QLayoutItem *item = _layout->takeAt(0)) {
        // Out of the tree at once; deleted later, a button of it may be mid-click.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands over the layout item but not its widget, so the item is freed here;
        // stretches have no widget and end here too.
        delete item;
    }
    const SoundboardManagementStatus status = _provider->status();
    _refresh->setEnabled(status != SoundboardManagementStatus::loading);
    // Before the rows are built, so that a row does not show a stop icon for a preview that has
    // just been dropped.
    syncPreviews();
    const bool listed = status == SoundboardManagementStatus::ready || status == SoundboardManagementStatus::empty;
    const bool limitReached = _provider->isCustomSoundLimitReached();
    // One upload or save at a time: a running stage blocks adding just as a full quota does. The
    // same flag decides whether the empty state offers its own button.
    const bool canAdd = _provider->canManage() && !_provider->isSaving() && !_provider->uploadStage() && !limitReached;
    // Hidden outside the listed states, where there is no catalog on show to add to; within them
    // it is only disabled, and the tooltip names the limit if that is the cause.
    _add->setVisible(_provider->canManage() && listed);
    _add->setEnabled(canAdd);
    _add->setToolTip(limitReached ? QStringLiteral("Достигнут лимит звуков") : QStringLiteral("Добавить звук"));
    _add->setAccessibleName(_add->toolTip());
    placeAddButton();
    switch (status) {
    case SoundboardManagementStatus::loading: {
        auto *spinner = new Spinner;
        spinner->setObjectName(QStringLiteral("soundboardLoading"));
        _layout->addStretch();
        _layout->addWidget(spinner, 0, Qt::AlignCenter);
        _layout->addStretch();
        return;
    }
    case SoundboardManagementStatus::error:
        // Here the provider's error is the main message and comes with a retry button; once a list
        // is shown, the same field appears as an inline line above it.
        _layout->addWidget(buildCenteredState(QStringLiteral("error"), QStringLiteral("Не удалось загрузить звуки"),
            _provider->errorMessage().value_or(QStringLiteral("Попробуйте ещё раз.")), true));
        return;
    case SoundboardManagementStatus::unavailable:
        _layout->addWidget(buildCenteredState(QStringLiteral("music_off"), QStringLiteral("Звуковая панель недоступна"),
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
    if (QWidget *quota = buildQuotaHeader())
        _layout->addWidget(quota);
    if (_provider->uploadStage())
        _layout->addWidget(buildUploadBanner());
    if (_provider->errorMessage())
        _layout->addWidget(buildInlineError(*_provider->errorMessage()));
    if (status == SoundboardManagementStatus::empty) {
        const QString message = _provider->isCustomSoundLimitReached()
            ? QStringLiteral("Достигнут лимит звуков для этого пространства.")
            : QStringLiteral("Добавьте первый звук для звонков пространства.");
        QWidget *empty
            = buildCenteredState(QStringLiteral("music_note"), QStringLiteral("Звуков пока нет"), message, false);
        // Index 3 below relies on the child order of buildCenteredState without retry: stretch,
        // title, message, stretch. The button goes in before the last stretch; a widget added
        // earlier in that column would shift it.
        if (canAdd) {
            auto *button = new AppButton(QStringLiteral("Добавить звук"), AppButton::Variant::filled);
            button->setObjectName(QStringLiteral("addFirstSound"));
            button->setIconName(QStringLiteral("add"));
            connect(button, &AppButton::clicked, this,
                [this] { launchTask(this, openEditor(std::nullopt), "soundboard management add"); });
            // Under the message, inside the centred column.
            static_cast<QVBoxLayout *>(empty->layout())->insertWidget(3, button, 0, Qt::AlignCenter);
        }
        _layout->addWidget(empty);
        return;
    }
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("soundboardList"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (const SoundboardSound &sound : _provider->catalog().custom)
        rows->addWidget(buildRow(sound));
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    rows->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    _layout->addWidget(scroll, 1);
}

// The stretches above and below centre the column. rebuild inserts a button by index into this
// layout, so the order of the children matters to it.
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

QWidget *SoundboardManagementScreen::buildQuotaHeader()
{
    const std::optional<qint64> max = _provider->maxCustomSounds();
    // No maximum means no header; the caller tests for null.
    if (!max)
        return nullptr;
    const bool reached = _provider->isCustomSoundLimitReached();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("soundboardQuota"));
    auto *row = new QHBoxLayout(box);
    // Shows the provider's active count and not the number of rows, for example 3 of 10.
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

QWidget *SoundboardManagementScreen::buildUploadBanner()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("soundboardUploadBanner"));
    auto *row = new QHBoxLayout(box);
    row->addWidget(new Spinner);
    const QString stage = uploadStageLabel(_provider->uploadStage());
    QString text = stage;
    // Progress is a fraction: 0.456 reads as 46%. At zero the percent is left out and only the
    // stage is shown. The accessible name set below holds the stage without the percent.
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

// Builds one row: emoji, name and subtitle, then buttons by status. A pending sound gets a
// spinner, a failed one a retry button, a ready one preview and edit, and delete follows in all
// three cases. While a save runs the buttons are disabled.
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
    // A sound being deleted gets a spinner in place of all buttons, so no second action can start
    // on it from this row.
    if (_provider->isDeleting(sound.id)) {
        row->addWidget(new Spinner);
        return rowWidget;
    }
    const ColorScheme &scheme = appTheme(this).colorScheme;
    const bool saving = _provider->isSaving();
    switch (sound.status) {
    case SoundboardSoundStatus::pending:
        row->addWidget(new Spinner);
        break;
    case SoundboardSoundStatus::failed: {
        auto *retry = rowButton(QStringLiteral("retrySound"), QStringLiteral("drop_cloud_upload"),
            QStringLiteral("Загрузить заново"), scheme.onSurfaceVariant);
        retry->setEnabled(!saving);
        // Captures a copy of the sound: the parameter refers to the provider's catalog, which may
        // have changed by the time of the click. The other handlers of this row copy the sound or
        // its id for the same reason.
        connect(retry, &QToolButton::clicked, this,
            [this, sound] { launchTask(this, openEditor(sound), "soundboard management retry upload"); });
        row->addWidget(retry);
        sub->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.error.name()));
        break;
    }
    case SoundboardSoundStatus::ready: {
        // Read from the preview map at build time, so the icon changes only through a rebuild;
        // previewSound and the player signals therefore call it after changing the flag.
        const bool playing = isPreviewing(sound.id);
        auto *preview = rowButton(QStringLiteral("previewSound"),
            playing ? QStringLiteral("stop") : QStringLiteral("audio_card_play"), QStringLiteral("Прослушать"),
            scheme.onSurfaceVariant);
        preview->setEnabled(!saving);
        connect(preview, &QToolButton::clicked, this, [this, sound] { previewSound(sound); });
        row->addWidget(preview);
        auto *edit = rowButton(QStringLiteral("editSound"), QStringLiteral("edit"), QStringLiteral("Редактировать"),
            scheme.onSurfaceVariant);
        edit->setEnabled(!saving);
        connect(edit, &QToolButton::clicked, this,
            [this, sound] { launchTask(this, editSound(sound), "soundboard management edit"); });
        row->addWidget(edit);
        break;
    }
    }
    auto *remove
        = rowButton(QStringLiteral("deleteSound"), QStringLiteral("delete"), QStringLiteral("Удалить"), scheme.error);
    remove->setEnabled(!saving);
    const QString id = sound.id;
    connect(remove, &QToolButton::clicked, this,
        [this, id] { launchTask(this, deleteSound(id), "soundboard management delete"); });
    row->addWidget(remove);
    return rowWidget;
}

// The id is taken by value because the coroutine outlives the call that started it, and a
// reference could dangle after the first co_await.
QCoro::Task<> SoundboardManagementScreen::deleteSound(QString soundId)
{
    QPointer<SoundboardManagementScreen> self(this);
    QCoro::Task<bool> asking
        = AppDialog::ask({ .title = QStringLiteral("Удалить звук?"),
                             .message = QStringLiteral("Звук исчезнет из звонков этого пространства."),
                             .confirm = QStringLiteral("Удалить"),
                             .destructive = true },
            this);
    const bool confirmed = co_await std::move(asking);
    // The screen may have been closed while the question was open, so self is tested before the
    // provider is touched, and again after the request.
    if (!self || !confirmed)
        co_return;
    QCoro::Task<bool> deleting = _provider->deleteSound(soundId);
    const bool ok = co_await std::move(deleting);
    if (!self)
        co_return;
    announce(ok ? QStringLiteral("Звук удалён")
                : _provider->errorMessage().value_or(QStringLiteral("Не удалось удалить звук")));
}

// Runs the editor in a loop until an upload succeeds, the editor returns nothing, the file can't
// be read or the screen goes away. With a sound given, it replaces that failed one; without, it
// adds a new one. After a failed upload the editor opens again with the last result as its draft
// and the error as its first message.
QCoro::Task<> SoundboardManagementScreen::openEditor(std::optional<SoundboardSound> replacing)
{
    QPointer<SoundboardManagementScreen> self(this);
    std::optional<SoundEditorResult> draft;
    std::optional<QString> initialError;
    while (true) {
        SoundEditorScreen::Input input;
        input.sound = replacing;
        input.replace = replacing.has_value();
        // Read again on each round, as the catalog may have been reloaded while the upload ran.
        input.limits = _provider->catalog().limits;
        input.draft = draft;
        input.initialError = initialError;
        // A local copy of the shared pointer: if the screen dies while the editor is open, _editor
        // is gone too, but the returned upload must still be released.
        const std::shared_ptr<SoundboardAudioProvider> audio = _editor.audio;
        QCoro::Task<std::optional<SoundEditorResult>> editing = SoundEditorScreen::run(this, input, _editor);
        const std::optional<SoundEditorResult> result = co_await std::move(editing);
        // No result means there is nothing to release or send. This test needs no member, so it
        // can stand before the one on self.
        if (!result)
            co_return;
        if (!self) {
            if (audio)
                audio->release(result->upload());
            co_return;
        }
        const std::optional<QByteArray> bytes = readSelectedFile(*result);
        // Ends the loop: the editor is not opened again for a file that can't be read.
        if (!bytes) {
            announce(QStringLiteral("Не удалось прочитать выбранный файл"));
            co_return;
        }
        bool ok = false;
        // Only the replacing call carries the id of the old sound; the other arguments are the
        // same in both.
        if (replacing) {
            QCoro::Task<bool> uploading
                = _provider->replaceFailedSound(result->emoji, *bytes, result->fileName.value_or(QString()),
                    result->mimeType.value_or(QString()), result->name, replacing->id, result->volumeOffsetDb);
            ok = co_await std::move(uploading);
        } else {
            QCoro::Task<bool> uploading
                = _provider->uploadSound(result->emoji, *bytes, result->fileName.value_or(QString()),
                    result->mimeType.value_or(QString()), result->name, result->volumeOffsetDb);
            ok = co_await std::move(uploading);
        }
        if (!self)
            co_return;
        // Used only when the provider gives no error text of its own.
        const QString fallback
            = replacing ? QStringLiteral("Не удалось загрузить звук") : QStringLiteral("Не удалось сохранить звук");
        const QString message
            = ok ? QStringLiteral("Звук отправлен на обработку") : _provider->errorMessage().value_or(fallback);
        announce(message);
        if (ok)
            co_return;
        // Carried into the next round, so the user's entries are not lost and the cause is shown
        // in the editor.
        draft = result;
        initialError = message;
    }
}

// Loads the picked file into memory. A missing path or a file that won't open gives nullopt, while
// an empty file gives an empty array, which the caller treats as a successful read. The upload is
// released in either case, so the file must not be needed after this call.
std::optional<QByteArray> SoundboardManagementScreen::readSelectedFile(const SoundEditorResult &result)
{
    std::optional<QByteArray> bytes;
    QFile file(result.filePath.value_or(QString()));
    if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // Closed first, so that no handle of this function is open on the file when it is released.
    file.close();
    // The bytes are in memory now; a trimmed copy is not needed any more.
    if (_editor.audio)
        _editor.audio->release(result.upload());
    return bytes;
}

// Changes only the emoji, the name and the volume offset; no file is read or sent. Unlike
// openEditor it runs once: after a failure the message is shown and the editor stays closed.
QCoro::Task<> SoundboardManagementScreen::editSound(SoundboardSound sound)
{
    QPointer<SoundboardManagementScreen> self(this);
    SoundEditorScreen::Input input;
    input.sound = sound;
    input.limits = _provider->catalog().limits;
    QCoro::Task<std::optional<SoundEditorResult>> editing = SoundEditorScreen::run(this, input, _editor);
    const std::optional<SoundEditorResult> result = co_await std::move(editing);
    if (!self || !result)
        co_return;
    QCoro::Task<bool> saving = _provider->updateSound(result->emoji, result->name, sound.id, result->volumeOffsetDb);
    const bool ok = co_await std::move(saving);
    if (!self)
        co_return;
    announce(ok ? QStringLiteral("Звук обновлён")
                : _provider->errorMessage().value_or(QStringLiteral("Не удалось обновить звук")));
}

// Uses find and not the index operator, so that drawing a row does not add an entry for it.
bool SoundboardManagementScreen::isPreviewing(const QString &soundId) const
{
    const auto found = _previews.find(soundId);
    return found != _previews.end() && found->second.playing;
}

// Starts a row's preview, or stops it if it is playing. The entry is made on the first click and
// keeps its player for later ones, so the signals are connected once per player.
void SoundboardManagementScreen::previewSound(const SoundboardSound &sound)
{
    RowPreview &preview = _previews[sound.id];
    // Busy covers the time in which the player is set up. A player signal in that time can reach
    // rebuild and so syncPreviews, which would otherwise be free to erase the entry that the
    // preview reference points to.
    if (preview.busy)
        return;
    preview.busy = true;
    const QString id = sound.id;
    // Looks the entry up again, because stopPreview may have erased it by then; in that case there
    // is no flag left to clear.
    const auto done = [this, id] {
        const auto found = _previews.find(id);
        if (found != _previews.end())
            found->second.busy = false;
    };
    if (!sound.audioUrl || sound.audioUrl->isEmpty()) {
        SnackBarHost::of(this)->show(QStringLiteral("Нет ссылки для прослушивания"));
        done();
        return;
    }
    // A second click on a playing row. stopPreview erases the entry, so preview must not be used
    // after it; the rebuild brings the play icon back.
    if (preview.playing) {
        stopPreview(id);
        done();
        rebuild();
        return;
    }
    if (!preview.player && _editor.players) {
        preview.player = _editor.players();
        if (SoundboardPlayer *player = preview.player.get()) {
            // Takes the id and not a reference to the entry, which may be gone when a signal
            // arrives. An unchanged flag returns early, so a player that repeats its state, or
            // confirms what was set below, causes no extra rebuild.
            const auto setPlaying = [this, id](bool playing) {
                const auto found = _previews.find(id);
                if (found == _previews.end() || found->second.playing == playing)
                    return;
                found->second.playing = playing;
                rebuild();
            };
            connect(player, &SoundboardPlayer::playingChanged, this, setPlaying);
            connect(player, &SoundboardPlayer::completed, this, [setPlaying] { setPlaying(false); });
            connect(player, &SoundboardPlayer::errorOccurred, this, [setPlaying] { setPlaying(false); });
        }
    }
    SoundboardPlayer *player = preview.player.get();
    // The entry is erased, so the next click begins from nothing and asks for a player again.
    if (!player) {
        stopPreview(id);
        SnackBarHost::of(this)->show(QStringLiteral("Не удалось прослушать звук"));
        done();
        return;
    }
    // The default output, straight from the address: no cache, not the call's device.
    preview.audioUrl = *sound.audioUrl;
    player->setVolumePercent(soundboardVolumePercent(1.0, sound.volumeOffsetDb));
    // The player may be left over from an earlier preview, so it is stopped before it opens the
    // address, and it starts from zero.
    player->stop();
    player->open(*sound.audioUrl, false);
    player->seek(0);
    player->play();
    // Set without waiting for the player's signal, so the icon changes with the click. Busy is
    // cleared before the rebuild, so that syncPreviews checks this entry like the others.
    preview.playing = true;
    done();
    rebuild();
}

// Stops a row's player and erases its entry; an unknown id does nothing. It does not redraw,
// because syncPreviews calls it from within rebuild; other callers see to that themselves.
void SoundboardManagementScreen::stopPreview(const QString &soundId)
{
    const auto found = _previews.find(soundId);
    if (found == _previews.end())
        return;
    // release() takes the player out of the entry, so that erasing the entry does not delete it on
    // the spot.
    if (SoundboardPlayer *player = found->second.player.release()) {
        // Disconnected before stop(), or a signal sent by stop() could run setPlaying and rebuild
        // while found is still in use.
        player->disconnect(this);
        player->stop();
        // Not at once: this may run inside one of the player's own signals.
        player->deleteLater();
    }
    _previews.erase(found);
}

// Drops the previews that no longer match the catalog: the sound is gone, is not ready, or has
// another audio address than the one last opened. A sound that got a new file thus loses its old
// player.
void SoundboardManagementScreen::syncPreviews()
{
    // Collected first and stopped afterwards, as stopPreview erases from the map that the loop
    // walks.
    QStringList stale;
    for (const auto &[id, preview] : _previews) {
        const std::optional<SoundboardSound> sound = _provider->catalog().find(id);
        if (preview.busy)
            continue;
        if (!sound || !sound->isReady() || sound->audioUrl.value_or(QString()) != preview.audioUrl)
            stale << id;
    }
    for (const QString &id : stale)
        stopPreview(id);
}

// Reports a result in two ways: as the page's accessible description, with an event that tells
// screen readers about the change, and as a snack bar for the eye.
void SoundboardManagementScreen::announce(const QString &message)
{
    setAccessibleDescription(message);
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
    SnackBarHost::of(this)->show(message);
}

#include "moc_soundboard_management_screen.cpp"
