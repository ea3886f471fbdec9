/*
 * Runs a popup that gathers one sound's file, trim range, name, emoji and volume, and returns them
 * from run() without sending anything. Picking a file starts a probe, which supplies the length,
 * the waveform and the first selection. State changes end in refresh(), which redraws the views
 * and works out whether submitting is allowed. submitTask() checks the input, has the audio
 * service prepare the file, and finish() stores the result before closing. The editor can be
 * closed during any wait, so the coroutines check that it still exists before touching it.
 */
#include "presentation/screens/calls/soundboard_management/editor/sound_editor_screen.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "core/utils/mime_type_resolver.h"
#include "domain/services/soundboard_audio.h"
#include "presentation/providers/soundboard_audio_provider.h"
#include "presentation/screens/calls/soundboard_management/editor/sound_editor_fields.h"
#include "presentation/screens/calls/soundboard_management/editor/sound_file_picker.h"
#include "presentation/screens/calls/soundboard_management/editor/soundboard_requirements_panel.h"
#include "presentation/screens/calls/soundboard_management/editor/soundboard_trim_editor.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Stands in for an unknown type when the file is prepared.
const QString kOctetStream = QStringLiteral("application/octet-stream");
// A cut fragment is checked against the allowed types as this type, whatever the source file was.
const QString kTrimmedType = QStringLiteral("audio/mp4");
// The shown preview position moves in steps of at least this much.
constexpr qint64 kPositionStepMs = 80;
// The volume slider's steps per dB.
constexpr int kVolumeSteps = 10;

// Starts hidden; refresh() shows it when there is a text for it.
QLabel *inlineError(QWidget *parent, const QString &objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    const ColorScheme &scheme = appTheme(parent).colorScheme;
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 8px; }")
                             .arg(scheme.error.name(), withAlpha(scheme.error, 0.08).name(QColor::HexArgb)));
    label->hide();
    return label;
}

// A live region: a small progress indicator and a text spoken when it shows.
QWidget *infoBanner(QWidget *parent, const QString &objectName, const QString &text)
{
    auto *box = new QWidget(parent);
    box->setObjectName(objectName);
    box->setAccessibleName(text);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new Spinner(box));
    row->addWidget(new QLabel(text, box), 1);
    box->hide();
    return box;
}

void showBanner(QWidget *banner, bool shown)
{
    // refresh() runs many times during a preview, so an unchanged banner returns here and is not
    // announced again. Visibility is asked relative to the parent, which works before the editor
    // itself is on screen.
    if (banner->isVisibleTo(banner->parentWidget()) == shown)
        return;
    banner->setVisible(shown);
    if (shown) {
        QAccessibleEvent event(banner, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace

// Absent values become empty strings or zero, so a result from edit mode, which has no file, gives
// an empty path. The temporary flag is passed on so that the receiver knows whether the file is a
// disposable copy.
PreparedSoundboardAudio SoundEditorResult::upload() const
{
    return PreparedSoundboardAudio { filePath.value_or(QString()), fileName.value_or(QString()),
        mimeType.value_or(QString()), sizeBytes.value_or(0), fileIsTemporary };
}

SoundEditorScreen::SoundEditorScreen(Input input, SoundEditorServices services, QWidget *parent)
    : ModalPopup(parent)
    , _input(std::move(input))
    , _services(std::move(services))
    , _stopTimer(new Timer(this))
{
    setObjectName(QStringLiteral("soundEditor"));
    setBarrierTransparent(true);
    _stopTimer->setSingleShot(true);
    connect(_stopTimer, &Timer::timeout, this, &SoundEditorScreen::stopPreview);
    const std::optional<SoundEditorResult> &draft = _input.draft;
    const std::optional<SoundboardSound> &sound = _input.sound;
    // The views have to exist before the lines below fill them. A draft, meaning an earlier answer
    // of this editor, takes precedence over the stored sound.
    buildViews();
    _name->setText(draft ? draft->name : sound ? sound->name : QString());
    _emoji->setText(draft ? draft->emoji : sound ? sound->emoji : QString());
    // The draft's offset comes first, then the stored sound's, then 0 dB. A draft without an
    // offset therefore still falls back to the sound.
    _volumeOffsetDb = draft && draft->volumeOffsetDb ? *draft->volumeOffsetDb : sound ? sound->volumeOffsetDb : 0.0;
    if (draft) {
        // The picked source, not the trimmed copy: it is probed and cut again.
        const std::optional<QString> path = draft->sourcePath ? draft->sourcePath : draft->filePath;
        if (path && !path->isEmpty()) {
            // Each missing source field falls back on its own to the matching field of the
            // prepared file.
            _picked = PickedFile { *path, draft->sourceFileName.value_or(draft->fileName.value_or(QString())),
                draft->sourceMimeType.value_or(draft->mimeType.value_or(QString())),
                draft->sourceSizeBytes ? draft->sourceSizeBytes : draft->sizeBytes };
        }
        // Both ends are needed to restore a cut. The selection is passed through ensureRange()
        // once the probe has found the file's length.
        if (draft->trimStartMs && draft->trimEndMs)
            _selection = SoundboardSelection { double(*draft->trimStartMs), double(*draft->trimEndMs) };
    }
    _error = _input.initialError;
    refresh();
    // Edit mode does not show or send a file, so there is nothing to probe.
    if (_picked && !isEdit())
        launchTask(this, probeSelectedFile(_picked->path), "probe sound");
}

SoundEditorScreen::~SoundEditorScreen()
{
    // Position updates are cut off and the player destroyed while the editor is still whole, so
    // its signals cannot reach members that are already gone.
    disconnect(_positionConnection);
    _player.reset();
}

// Opens the editor and waits for it to close. The result is empty unless finish() stored one, so
// closing the popup any other way reads as a cancel.
QCoro::Task<std::optional<SoundEditorResult>> SoundEditorScreen::run(
    QWidget *anchor, Input input, SoundEditorServices services)
{
    auto *editor = new SoundEditorScreen(std::move(input), std::move(services));
    // The popup goes soon after it closes; its answer is kept here.
    auto answer = std::make_shared<std::optional<SoundEditorResult>>();
    // The answer is copied as the popup reports that it has finished; the shared pointer lets it
    // outlive the editor.
    connect(editor, &ModalPopup::finished, editor, [editor, answer](int) { *answer = editor->submitted(); });
    editor->open(anchor);
    QCoro::Task<int> closing = editor->result();
    co_await std::move(closing);
    co_return std::optional<SoundEditorResult>(*answer);
}

QString SoundEditorScreen::title() const
{
    if (isEdit())
        return QStringLiteral("Редактировать звук");
    return _input.replace ? QStringLiteral("Загрузить заново") : QStringLiteral("Добавить звук");
}

// Creates the widgets once and connects them. Texts and visibility that depend on the state are
// left to refresh().
void SoundEditorScreen::buildViews()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 8, 16, 8);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeSoundEditor"));
    close->setToolTip(QStringLiteral("Закрыть"));
    close->setAccessibleName(QStringLiteral("Закрыть"));
    close->setAutoRaise(true);
    close->setIcon(appIcon(QStringLiteral("close"), 24, appTheme(this).colorScheme.onSurface));
    // Closes without a stored result, so run() returns nothing.
    connect(close, &QToolButton::clicked, this, [this] { done(Rejected); });
    header->addWidget(close);
    _title = new QLabel(title(), this);
    _title->setObjectName(QStringLiteral("soundEditorTitle"));
    QFont titleFont = _title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    _title->setFont(titleFont);
    header->addWidget(_title, 1);
    root->addLayout(header);

    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    _topError = inlineError(form, QStringLiteral("soundEditorError"));
    column->addWidget(_topError);
    _fileTile = new SoundboardFilePickerTile(form);
    connect(_fileTile, &SoundboardFilePickerTile::pickRequested, this, &SoundEditorScreen::pickFile);
    connect(_fileTile, &SoundboardFilePickerTile::previewRequested, this, &SoundEditorScreen::previewSelectedFile);
    column->addWidget(_fileTile);
    _requirements = new SoundboardRequirementsPanel(form);
    column->addWidget(_requirements);
    _probingBanner = infoBanner(form, QStringLiteral("soundEditorProbing"), QStringLiteral("Читаем аудиофайл"));
    column->addWidget(_probingBanner);
    _probeFailedText = new QLabel(QStringLiteral("Не удалось показать обрезку для этого файла."), form);
    _probeFailedText->setObjectName(QStringLiteral("soundEditorProbeFailed"));
    _probeFailedText->setStyleSheet(
        QStringLiteral("color: %1;").arg(appTheme(this).colorScheme.onSurfaceVariant.name()));
    column->addWidget(_probeFailedText);
    _trimEditor = new SoundboardTrimEditor(form);
    connect(_trimEditor, &SoundboardTrimEditor::selectionChanged, this, &SoundEditorScreen::changeSelection);
    // The trim editor and the file tile share one preview handler, so either of them can stop what
    // the other started.
    connect(_trimEditor, &SoundboardTrimEditor::previewRequested, this, &SoundEditorScreen::previewSelectedFile);
    column->addWidget(_trimEditor);
    _validationError = inlineError(form, QStringLiteral("soundEditorValidation"));
    column->addWidget(_validationError);
    _trimmingBanner = infoBanner(form, QStringLiteral("soundEditorTrimming"), QStringLiteral("Обрезаем аудиофайл"));
    column->addWidget(_trimmingBanner);
    column->addWidget(new QLabel(QStringLiteral("Название"), form));
    _name = new AppTextField(form);
    _name->setObjectName(QStringLiteral("soundName"));
    _name->lineEdit()->setAccessibleName(QStringLiteral("Название"));
    column->addWidget(_name);
    _emoji = new SoundboardEmojiField(form);
    column->addWidget(_emoji);

    _volumeRow = new QWidget(form);
    auto *volumeColumn = new QVBoxLayout(_volumeRow);
    volumeColumn->setContentsMargins(0, 0, 0, 0);
    volumeColumn->addWidget(new QLabel(QStringLiteral("Громкость звука"), _volumeRow));
    auto *volumeLine = new QHBoxLayout;
    _volume = new QSlider(Qt::Horizontal, _volumeRow);
    _volume->setObjectName(QStringLiteral("soundVolume"));
    _volume->setAccessibleName(QStringLiteral("Громкость звука"));
    volumeLine->addWidget(_volume, 1);
    _volumeValue = new QLabel(_volumeRow);
    _volumeValue->setObjectName(QStringLiteral("soundVolumeValue"));
    volumeLine->addWidget(_volumeValue);
    volumeColumn->addLayout(volumeLine);
    column->addWidget(_volumeRow);
    if (hasVolumeRange()) {
        const SoundboardLimits &limits = *_input.limits;
        // The slider holds whole steps of 0.1 dB: a range of -12.0 to 6.5 dB becomes -120 to 65.
        _volume->setRange(int(std::lround(*limits.volumeOffsetDbMin * kVolumeSteps)),
            int(std::lround(*limits.volumeOffsetDbMax * kVolumeSteps)));
    }
    // Connected after setRange(), which may move the value into the range and would otherwise
    // report that as a change by the user. A slider value of 35 means 3.5 dB, and a running
    // preview takes the new volume at once.
    connect(_volume, &QSlider::valueChanged, this, [this](int value) {
        _volumeOffsetDb = double(value) / kVolumeSteps;
        _volumeValue->setText(QString::number(_volumeOffsetDb, 'f', 1) + QStringLiteral(" dB"));
        if (_previewing && _player)
            _player->setVolumePercent(soundboardVolumePercent(1.0, _volumeOffsetDb));
    });

    const bool edit = isEdit();
    _submit = new AppButton(
        edit ? QStringLiteral("Сохранить") : QStringLiteral("Отправить"), AppButton::Variant::filled, form);
    _submit->setObjectName(QStringLiteral("submitSound"));
    _submit->setIconName(edit ? QStringLiteral("edit") : QStringLiteral("drop_cloud_upload"));
    connect(_submit, &AppButton::clicked, this, &SoundEditorScreen::submit);
    column->addWidget(_submit, 0, Qt::AlignRight);
    column->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);
    root->addWidget(scroll, 1);
}

void SoundEditorScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), appTheme(this).colorScheme.surface);
}

// True only when the limits hold both ends of the range, so callers may dereference them after
// this check. Otherwise the slider is hidden, the result carries no offset and the preview plays
// at 100 percent.
bool SoundEditorScreen::hasVolumeRange() const
{
    return _input.limits && _input.limits->volumeOffsetDbMin && _input.limits->volumeOffsetDbMax;
}

std::optional<qint64> SoundEditorScreen::selectedStartMs() const
{
    return _selection ? std::optional<qint64>(_selection->rounded().startMs) : std::nullopt;
}

std::optional<qint64> SoundEditorScreen::selectedEndMs() const
{
    return _selection ? std::optional<qint64>(_selection->rounded().endMs) : std::nullopt;
}

// A selection from 1500 to 4000 gives 2500. Without a selection, or with an empty or reversed one,
// the probed length of the whole file is returned, which may itself be unknown.
std::optional<qint64> SoundEditorScreen::selectedDurationMs() const
{
    const std::optional<qint64> start = selectedStartMs();
    const std::optional<qint64> end = selectedEndMs();
    if (start && end && *start < *end)
        return *end - *start;
    return _probedMs;
}

// A cut is needed only for a probed file whose rounded selection differs from its full length;
// otherwise the file is prepared whole.
bool SoundEditorScreen::selectedRangeNeedsProcessing() const
{
    return !isEdit() && _probedMs && _selection && _selection->rounded().differsFromFull(*_probedMs);
}

// Gives the type the sound will have when sent. An unknown type gives nothing, and the type check
// is then skipped.
std::optional<QString> SoundEditorScreen::effectiveMimeType() const
{
    if (selectedRangeNeedsProcessing())
        return kTrimmedType;
    if (!_picked || _picked->mimeType.isEmpty())
        return std::nullopt;
    return _picked->mimeType;
}

// Returns the first rule that is broken, or nothing when all pass. A limit or a file property that
// is unknown skips its rule and does not fail it.
std::optional<QString> SoundEditorScreen::localValidationMessage() const
{
    if (isEdit() || !_picked || _picked->path.isEmpty() || !_input.limits)
        return std::nullopt;
    const SoundboardLimits &limits = *_input.limits;
    const bool trimming = selectedRangeNeedsProcessing();
    const std::optional<QString> type = effectiveMimeType();
    // An empty list of allowed types means that no type is refused here.
    if (!limits.allowedMimeTypes.isEmpty() && type
        && !soundboard_requirements::mimeAllowed(limits.allowedMimeTypes, *type))
        return trimming ? QStringLiteral("Формат M4A после обрезки пока не поддерживается")
                        : QStringLiteral("Формат не поддерживается сервером");
    const std::optional<qint64> size = _picked->size;
    // The source size limit applies whether or not the file will be cut.
    if (limits.sourceMaxFileSizeBytes && size && *size > *limits.sourceMaxFileSizeBytes)
        return QStringLiteral("Исходный файл слишком большой");
    // Applies only to a file that is sent whole; with a cut, the selected length is checked just
    // below.
    if (!trimming && limits.sourceMaxDurationMs && _probedMs && *_probedMs > *limits.sourceMaxDurationMs)
        return QStringLiteral("Исходный файл слишком длинный");
    const std::optional<qint64> selected = selectedDurationMs();
    // Measures the selection, not the file: with a limit of 10000 ms, a file of 30000 ms cut to
    // 5000-12000 counts as 7000 and passes.
    if (limits.maxDurationMs && selected && *selected > *limits.maxDurationMs)
        return QStringLiteral("Аудиофайл слишком длинный");
    // The size of a fragment is not known until it has been cut, so in that case submitTask()
    // makes this check on the prepared file.
    if (!trimming && limits.maxFileSizeBytes && size && *size > *limits.maxFileSizeBytes)
        return QStringLiteral("Готовый звук больше допустимого размера");
    return std::nullopt;
}

// Redraws all the views from the current fields. It can be called at any time after buildViews()
// and does not change the editor's own state.
void SoundEditorScreen::refresh()
{
    const bool edit = isEdit();
    const std::optional<QString> validation = localValidationMessage();
    _title->setText(title());
    _topError->setText(_error.value_or(QString()));
    _topError->setVisible(_error.has_value());
    _fileTile->setVisible(!edit);
    _fileTile->setFile(
        _picked ? _picked->name : QString(), _picked ? _picked->mimeType : QString(), _picked.has_value(), _previewing);
    _requirements->setVisible(!edit);
    if (!edit) {
        _requirements->setInputs({ _input.limits, _probedMs, selectedDurationMs(),
            _picked ? _picked->size : std::nullopt, selectedRangeNeedsProcessing(), effectiveMimeType() });
    }
    showBanner(_probingBanner, !edit && _probing);
    _probeFailedText->setVisible(!edit && _probeFailed);
    // Trimming needs a positive length and a selection, so the trim editor stays hidden until a
    // probe has succeeded.
    const bool trimShown = !edit && _probedMs && *_probedMs > 0 && _selection;
    _trimEditor->setVisible(trimShown);
    if (trimShown) {
        _trimEditor->setContent(*_probedMs, *_selection, _waveform,
            _input.limits ? _input.limits->maxDurationMs : std::nullopt, _previewing, _previewPositionMs,
            validation.has_value());
    }
    _validationError->setText(validation.value_or(QString()));
    _validationError->setVisible(validation.has_value());
    showBanner(_trimmingBanner, _trimming);
    _volumeRow->setVisible(hasVolumeRange());
    if (hasVolumeRange()) {
        // Without the blocker, setValue() would run the slider's handler and overwrite the stored
        // offset. A stored 8 dB with a maximum of 6 shows as 6.0 here while _volumeOffsetDb stays
        // 8; submitTask() clamps it for the result.
        const QSignalBlocker quiet(_volume);
        const double clamped
            = std::clamp(_volumeOffsetDb, *_input.limits->volumeOffsetDbMin, *_input.limits->volumeOffsetDbMax);
        _volume->setValue(int(std::lround(clamped * kVolumeSteps)));
        _volumeValue->setText(QString::number(clamped, 'f', 1) + QStringLiteral(" dB"));
    }
    // An empty name or emoji does not disable the button; submitTask() reports those under their
    // fields.
    _submit->setEnabled(!validation && !_trimming);
}

void SoundEditorScreen::showNotice(const QString &text)
{
    SnackBarHost::of(this)->show(text);
}

void SoundEditorScreen::changeSelection(double startMs, double endMs)
{
    // The range from the trim editor is fitted to the probed length and the limits, with the
    // previous selection as a reference.
    _selection = soundboard_trim::coerce(
        double(_probedMs.value_or(0)), _input.limits, SoundboardSelection { startMs, endMs }, _selection);
    _previewPositionMs = 0;
    // The player's end and the stop timer were set from the old range, so a running preview cannot
    // simply go on.
    if (_previewing)
        stopPreview();
    refresh();
}

void SoundEditorScreen::pickFile()
{
    launchTask(this, pickFileTask(), "pick sound file");
}

QCoro::Task<> SoundEditorScreen::pickFileTask()
{
    QPointer<SoundEditorScreen> self(this);
    // Held by the coroutine itself, because the picker is used after the wait even if the editor,
    // and _services with it, has been deleted.
    const std::shared_ptr<SoundFilePicker> picker = _services.picker;
    std::optional<SoundFilePicker::Picked> picked;
    bool opened = true;
    try {
        QCoro::Task<std::optional<SoundFilePicker::Picked>> picking = picker->pickFile(this);
        picked = co_await std::move(picking);
    } catch (const std::exception &) {
        // Only noted here; the message has to wait until the keyboard state is synced and the
        // editor is known to exist.
        opened = false;
    }
    // Runs after every outcome, including a failure, a cancel and a closed editor.
    picker->syncKeyboardState();
    if (!self)
        co_return;
    if (!opened) {
        showNotice(QStringLiteral("Не удалось открыть выбор файла"));
        co_return;
    }
    // The choice was cancelled, so the file picked earlier and its selection stay as they were.
    if (!picked)
        co_return;
    if (!picked->path || picked->path->isEmpty()) {
        showNotice(QStringLiteral("Не удалось открыть выбранный файл"));
        co_return;
    }
    // A name without a dot is typed by the whole name.
    const qsizetype dot = picked->name.lastIndexOf(QLatin1Char('.'));
    // Only the part after the last dot counts: "kick.final.wav" gives "wav".
    const QString extension = dot < 0 ? picked->name : picked->name.mid(dot + 1);
    // The player still has the old file open, so it stops before the file is replaced. Everything
    // derived from the old file is then cleared, or the new one would be checked against the old
    // length and selection.
    stopPreview();
    _picked = PickedFile { *picked->path, picked->name, MimeTypeResolver::fromExtension(extension), picked->size };
    _probedMs.reset();
    _waveform.clear();
    _selection.reset();
    _previewPositionMs = 0;
    _probeFailed = false;
    _error.reset();
    refresh();
    co_await probeSelectedFile(*picked->path);
}

// Reads the length and waveform of a file and sets the first selection. The path is taken by value
// so that the coroutine keeps its own copy across the wait.
QCoro::Task<> SoundEditorScreen::probeSelectedFile(QString path)
{
    QPointer<SoundEditorScreen> self(this);
    // Each probe gets its own number. If A is picked and then B before A has answered, A returns
    // with 1 while the counter is at 2, and its answer is dropped.
    const int generation = ++_probeGeneration;
    _probing = true;
    _probeFailed = false;
    refresh();
    const std::shared_ptr<SoundboardAudioProvider> audio = _services.audio;
    const Result<SoundboardAudioInfo> result = co_await audio->probe(path);
    // A stale probe leaves without clearing _probing, because the newer one is still running and
    // its banner must stay.
    if (!self || generation != _probeGeneration || !_picked || _picked->path != path)
        co_return;
    _probing = false;
    if (result.isSuccess()) {
        _probedMs = result.data()->durationMs;
        _waveform = result.data()->waveform;
        _probeFailed = false;
        // A selection restored from a draft goes in as the starting point; after a fresh pick
        // there is none.
        _selection = soundboard_trim::ensureRange(double(*_probedMs), _input.limits, _selection);
    } else {
        // A failed probe does not block sending. With no length and no selection the duration
        // checks are skipped and the file is prepared whole.
        _probedMs.reset();
        _waveform.clear();
        _selection.reset();
        _probeFailed = true;
    }
    refresh();
}

// Works as a toggle: a second press during playback only stops it.
void SoundEditorScreen::previewSelectedFile()
{
    if (!_picked)
        return;
    if (_previewing) {
        stopPreview();
        return;
    }
    // The player is created on the first preview and then kept. Its signals are connected in this
    // branch alone, so later previews do not connect them twice.
    if (!_player && _services.players) {
        _player = _services.players();
        if (_player) {
            // The fragment's end, or the end of a file whose length is not known.
            connect(_player.get(), &SoundboardPlayer::completed, this, [this] {
                if (_previewing)
                    stopPreview();
            });
            connect(_player.get(), &SoundboardPlayer::errorOccurred, this, [this] {
                if (!_previewing)
                    return;
                stopPreview();
                showNotice(QStringLiteral("Не удалось прослушать файл. Загрузку это не блокирует."));
            });
        }
    }
    // Reached when there is no factory or it returned no player; the file can still be sent.
    if (!_player) {
        showNotice(QStringLiteral("Не удалось прослушать файл. Загрузку это не блокирует."));
        return;
    }
    _player->stop();
    _player->setVolumePercent(hasVolumeRange() ? soundboardVolumePercent(1.0, _volumeOffsetDb) : 100.0);
    // Without a selection playback starts at 0, and an absent end lets it run to the end of the
    // file.
    _player->open(_picked->path, false, selectedStartMs().value_or(0), selectedEndMs());
    // Any earlier connection is dropped first, so that one position update does not call
    // onPosition() twice.
    disconnect(_positionConnection);
    _positionConnection
        = connect(_player.get(), &SoundboardPlayer::positionChanged, this, &SoundEditorScreen::onPosition);
    _player->play();
    _previewing = true;
    _previewPositionMs = 0;
    _lastShownPositionMs = 0;
    _stopTimer->stop();
    // Without a known length the preview plays to the end of the media.
    if (const std::optional<qint64> length = selectedDurationMs(); length && *length > 0) {
        // A second way to end the preview next to the player's own completed signal; whichever
        // comes first calls stopPreview(). A selection from 1500 to 4000 sets 2500 ms.
        _stopTimer->setInterval(*length);
        _stopTimer->start();
    }
    refresh();
}

void SoundEditorScreen::onPosition(qint64 positionMs)
{
    if (!_previewing)
        return;
    const qint64 start = selectedStartMs().value_or(0);
    // A position before the selection's start is taken as already counted from that start. With a
    // start of 5000, a position of 5600 gives 600 and a position of 200 stays 200.
    qint64 elapsed = positionMs >= start ? positionMs - start : positionMs;
    const std::optional<qint64> length = selectedDurationMs();
    elapsed = std::max<qint64>(elapsed, 0);
    if (length)
        elapsed = std::min(elapsed, *length);
    const bool atEnd = length && elapsed == *length;
    // Small moves are skipped to spare a full refresh(): after 600 is shown, 650 is ignored and
    // 690 is drawn. The end is let through whatever the step, so the marker reaches it.
    if (std::llabs(elapsed - _lastShownPositionMs) < kPositionStepMs && !atEnd)
        return;
    _lastShownPositionMs = elapsed;
    _previewPositionMs = elapsed;
    refresh();
}

// Can be called when nothing is playing: the timer, connection and player are stopped in any case,
// but the views are redrawn only if a preview or a position was showing.
void SoundEditorScreen::stopPreview()
{
    _stopTimer->stop();
    disconnect(_positionConnection);
    if (_player)
        _player->stop();
    // Read before the fields are reset below, or the redraw would never happen.
    const bool was = _previewing || _previewPositionMs != 0;
    _previewing = false;
    _previewPositionMs = 0;
    _lastShownPositionMs = 0;
    if (was)
        refresh();
}

void SoundEditorScreen::submit()
{
    launchTask(this, submitTask(), "submit sound");
}

QCoro::Task<> SoundEditorScreen::submitTask()
{
    QPointer<SoundEditorScreen> self(this);
    const QString name = _name->text().trimmed();
    const QString emoji = _emoji->text().trimmed();
    // Both fields are marked before returning, so the user sees both problems at once. An empty
    // text clears an earlier error.
    _name->setErrorText(name.isEmpty() ? QStringLiteral("Введите название") : QString());
    _emoji->setErrorText(emoji.isEmpty() ? QStringLiteral("Введите эмодзи") : QString());
    if (name.isEmpty() || emoji.isEmpty())
        co_return;
    if (const std::optional<QString> validation = localValidationMessage()) {
        showNotice(*validation);
        co_return;
    }
    SoundEditorResult result;
    result.name = name;
    result.emoji = emoji;
    // Without a range the result has no offset at all, which differs from an offset of 0 dB.
    if (hasVolumeRange())
        result.volumeOffsetDb
            = std::clamp(_volumeOffsetDb, *_input.limits->volumeOffsetDbMin, *_input.limits->volumeOffsetDbMax);
    // Edit mode returns only the name, emoji and volume; the file fields stay unset.
    if (isEdit()) {
        finish(std::move(result));
        co_return;
    }
    if (!_picked || _picked->path.isEmpty() || _picked->name.isEmpty()) {
        showNotice(QStringLiteral("Выберите файл"));
        co_return;
    }
    // Decided once, before the wait, so the request and the result describe the same cut even if
    // the selection changes meanwhile.
    const bool trimming = selectedRangeNeedsProcessing();
    std::optional<SoundboardTrimRange> range;
    if (trimming)
        range = SoundboardTrimRange { selectedStartMs().value_or(0), selectedEndMs().value_or(_probedMs.value_or(0)) };
    _trimming = trimming;
    _error.reset();
    // Shows the trimming banner and disables the button while a cut is being made.
    refresh();
    // Copied because _picked may be replaced during the wait; the result must name the file that
    // was really prepared.
    const PickedFile picked = *_picked;
    // The local pointer keeps the service usable after the wait, when it may have to release the
    // copy for an editor that is gone.
    const std::shared_ptr<SoundboardAudioProvider> audio = _services.audio;
    const Result<PreparedSoundboardAudio> prepared = co_await audio->prepare(_probedMs.value_or(0), picked.name,
        picked.size.value_or(0), picked.mimeType.isEmpty() ? kOctetStream : picked.mimeType, picked.path, range);
    if (!self || isFinished()) {
        // Closed meanwhile: nobody will send the copy.
        if (prepared.isSuccess())
            audio->release(*prepared.data());
        co_return;
    }
    _trimming = false;
    // The editor stays open with the message at the top, so the user can change something and
    // submit again.
    if (prepared.isFailure()) {
        _error = prepared.error().message();
        refresh();
        co_return;
    }
    const PreparedSoundboardAudio &file = *prepared.data();
    // Here the real size of the prepared file is known, including that of a fragment. A file over
    // the limit is released at once, since no result will carry it.
    if (_input.limits && _input.limits->maxFileSizeBytes && file.sizeBytes > *_input.limits->maxFileSizeBytes) {
        audio->release(file);
        _error = QStringLiteral("Готовый звук больше допустимого размера");
        refresh();
        co_return;
    }
    // The result describes two files: the prepared one to send and the original source. The
    // constructor prefers the source when this result comes back as a draft.
    result.filePath = file.path;
    result.fileName = file.fileName;
    result.mimeType = file.mimeType;
    result.sizeBytes = file.sizeBytes;
    result.fileIsTemporary = file.temporary;
    result.sourcePath = picked.path;
    result.sourceFileName = picked.name;
    result.sourceMimeType = picked.mimeType;
    result.sourceSizeBytes = picked.size;
    // The range is set exactly when trimming is true, so it can be dereferenced here. An uncut
    // file leaves both ends empty.
    if (trimming) {
        result.trimStartMs = range->startMs;
        result.trimEndMs = range->endMs;
    }
    finish(std::move(result));
}

void SoundEditorScreen::finish(SoundEditorResult result)
{
    stopPreview();
    // Must be stored before done(), because the handler in run() reads it as soon as the popup
    // reports that it has finished.
    _submitted = std::move(result);
    done(Accepted);
}

#include "moc_sound_editor_screen.cpp"
