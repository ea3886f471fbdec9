#pragma once

#include "core/media/soundboard_player.h"
#include "domain/entities/soundboard_sound.h"
#include "domain/repositories/soundboard_audio_processing_repository.h"
#include "presentation/screens/calls/soundboard_management/editor/soundboard_trim.h"
#include "presentation/widgets/ui_kit/modal_popup.h"

#include <memory>
#include <optional>

class AppButton;
class AppTextField;
class QLabel;
class QSlider;
class SoundFilePicker;
class SoundboardEmojiField;
class SoundboardAudioProvider;
class SoundboardFilePickerTile;
class SoundboardRequirementsPanel;
class SoundboardTrimEditor;
class Timer;

// What the editor closes with: the fields, the file to send (the trimmed copy
// when one was made) and the picked source with the fragment, so a failed
// upload can reopen the editor as it was.
struct SoundEditorResult
{
    QString name;
    QString emoji;
    std::optional<double> volumeOffsetDb;
    std::optional<QString> filePath;
    std::optional<QString> fileName;
    std::optional<QString> mimeType;
    std::optional<qint64> sizeBytes;
    // The file to send is the client's own trimmed copy; the flow removes it.
    bool fileIsTemporary = false;
    std::optional<QString> sourcePath;
    std::optional<QString> sourceFileName;
    std::optional<QString> sourceMimeType;
    std::optional<qint64> sourceSizeBytes;
    std::optional<qint64> trimStartMs;
    std::optional<qint64> trimEndMs;

    // The file to send, as the audio preparation made it.
    PreparedSoundboardAudio upload() const;
};

// What the editor uses besides its fields.
struct SoundEditorServices
{
    std::shared_ptr<SoundboardAudioProvider> audio;
    SoundboardPlayerFactory players;
    std::shared_ptr<SoundFilePicker> picker;
};

// The full-window form of a new sound, a failed sound uploaded again, or a
// ready sound's name, emoji and volume. It never talks to the server: it
// picks, probes, previews and trims a file and closes with a result.
class SoundEditorScreen : public ModalPopup
{
    Q_OBJECT
public:
    struct Input
    {
        std::optional<SoundboardSound> sound; // edited or replaced; none for a new sound
        bool replace = false;
        std::optional<SoundboardLimits> limits;
        std::optional<SoundEditorResult> draft;
        std::optional<QString> initialError;
    };

    SoundEditorScreen(Input input, SoundEditorServices services, QWidget *parent = nullptr);
    ~SoundEditorScreen() override;

    // Opens the editor over the window of `anchor` and answers its result;
    // none when it was closed.
    [[nodiscard]] static QCoro::Task<std::optional<SoundEditorResult>> run(
        QWidget *anchor, Input input, SoundEditorServices services);

    bool isEdit() const { return _input.sound && !_input.replace; }
    QString title() const;
    std::optional<QString> localValidationMessage() const;
    bool selectedRangeNeedsProcessing() const;
    std::optional<qint64> selectedDurationMs() const;
    const std::optional<SoundboardSelection> &selection() const { return _selection; }
    bool isPreviewing() const { return _previewing; }
    bool isProbing() const { return _probing; }
    qint64 previewPositionMs() const { return _previewPositionMs; }
    const std::optional<SoundEditorResult> &submitted() const { return _submitted; }

    // The views, for tests.
    SoundboardFilePickerTile *fileTile() const { return _fileTile; }
    SoundboardTrimEditor *trimEditor() const { return _trimEditor; }
    SoundboardRequirementsPanel *requirements() const { return _requirements; }
    AppTextField *nameField() const { return _name; }
    SoundboardEmojiField *emojiField() const { return _emoji; }
    QSlider *volumeSlider() const { return _volume; }
    AppButton *submitButton() const { return _submit; }

    void pickFile();
    void previewSelectedFile();
    void stopPreview();
    void submit();
    // A new selection from the slider: corrected, and any preview stopped.
    void changeSelection(double startMs, double endMs);

protected:
    QRect placement(const QRect &area) const override { return area; }
    void paintEvent(QPaintEvent *event) override;

private:
    struct PickedFile
    {
        QString path;
        QString name;
        QString mimeType;
        std::optional<qint64> size;
    };

    void buildViews();
    void refresh();
    QCoro::Task<> pickFileTask();
    QCoro::Task<> probeSelectedFile(QString path);
    QCoro::Task<> submitTask();
    void onPosition(qint64 positionMs);
    std::optional<qint64> selectedStartMs() const;
    std::optional<qint64> selectedEndMs() const;
    bool hasVolumeRange() const;
    std::optional<QString> effectiveMimeType() const;
    void showNotice(const QString &text);
    void finish(SoundEditorResult result);

    Input _input;
    SoundEditorServices _services;
    std::unique_ptr<SoundboardPlayer> _player;
    Timer *_stopTimer = nullptr;
    QMetaObject::Connection _positionConnection;
    int _probeGeneration = 0;
    qint64 _lastShownPositionMs = 0;
    bool _previewing = false;
    bool _probing = false;
    bool _trimming = false;
    bool _probeFailed = false;
    std::optional<PickedFile> _picked;
    std::optional<qint64> _probedMs;
    qint64 _previewPositionMs = 0;
    QList<double> _waveform;
    std::optional<SoundboardSelection> _selection;
    std::optional<QString> _error;
    double _volumeOffsetDb = 0;
    std::optional<SoundEditorResult> _submitted;

    QLabel *_title = nullptr;
    QLabel *_topError = nullptr;
    SoundboardFilePickerTile *_fileTile = nullptr;
    SoundboardRequirementsPanel *_requirements = nullptr;
    QWidget *_probingBanner = nullptr;
    QLabel *_probeFailedText = nullptr;
    SoundboardTrimEditor *_trimEditor = nullptr;
    QLabel *_validationError = nullptr;
    QWidget *_trimmingBanner = nullptr;
    AppTextField *_name = nullptr;
    SoundboardEmojiField *_emoji = nullptr;
    QWidget *_volumeRow = nullptr;
    QSlider *_volume = nullptr;
    QLabel *_volumeValue = nullptr;
    AppButton *_submit = nullptr;
};
