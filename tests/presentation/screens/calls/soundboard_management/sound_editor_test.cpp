// The sound editor: picking and probing, the local preview (a file of unknown
// length plays to its end), the checks before submitting, and the trimmed
// copies it makes, which never outlive the flow.
#include "domain/use_cases/soundboard/soundboard_audio_use_cases.h"
#include "presentation/screens/calls/soundboard_management/editor/sound_editor_fields.h"
#include "presentation/screens/calls/soundboard_management/editor/sound_editor_screen.h"
#include "presentation/screens/calls/soundboard_management/editor/soundboard_trim_editor.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/theme_controller.h"

#include "screenshot.h"
#include "sound_editor_doubles.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QLabel>
#include <QSlider>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Drives a real SoundEditorScreen inside a 480 by 900 window, with scripted doubles for the file
// picker, the audio processing and the players, and a virtual clock for time. A test sets limits
// or the doubles' behaviour, opens the editor, acts on it and settles the clock so that pending
// replies arrive before the expectations run. The doubles also record what they were asked to do,
// such as cuts, probes, open calls and copies still live, which shows effects that no widget
// displays.
class SoundEditorTest : public ::testing::Test
{
protected:
    SoundEditorTest()
    {
        window.resize(480, 900);
        window.show();
    }

    SoundEditorServices services() const { return doubles.services(); }
    // Returns a raw pointer. The tests delete an editor that is still open, but not one that
    // closed itself through done() or an accepted submit().
    SoundEditorScreen *open(SoundEditorScreen::Input input = {})
    {
        auto *editor = new SoundEditorScreen(std::move(input), services());
        editor->open(&window);
        time.clock.settle();
        return editor;
    }
    // The answer has to be queued before pickFile() asks for it; settling then lets both the pick
    // and the probe finish. The size is simply what the picker reports, and the size checks work
    // from it.
    void pick(SoundEditorScreen *editor, const QString &name, const QString &path, qint64 size = 2000)
    {
        picker->answers << SoundFilePicker::Picked { name, path, size };
        editor->pickFile();
        time.clock.settle();
    }
    static void fill(SoundEditorScreen *editor, const QString &name, const QString &emoji)
    {
        editor->nameField()->setText(name);
        editor->emojiField()->setText(emoji);
    }
    // With no bar showing this gives an empty string, so a missing notice fails the comparison
    // instead of dereferencing null.
    QString notice()
    {
        SnackBar *bar = SnackBarHost::of(&window)->current();
        return bar ? bar->text() : QString();
    }

    // Members are built in declaration order and destroyed in reverse, so the virtual clock is
    // there before the window and the doubles and outlasts both.
    ScopedVirtualClock time;
    QWidget window;
    sound_editor_doubles::SoundEditorDoubles doubles { QStringLiteral("/music/гонг.wav") };
    // These three pointers are copied from doubles and so must be declared after it. They share
    // its objects, which lets a test script or inspect them directly.
    std::shared_ptr<FakeSoundboardAudioProcessing> processing = doubles.processing;
    std::shared_ptr<ScriptedSoundFilePicker> picker = doubles.picker;
    std::shared_ptr<SoundboardPlayerScript> players = doubles.players;
};

using sound_editor_doubles::editorLimits;

TEST_F(SoundEditorTest, APickedFileIsProbedAndItsFragmentPreviewedUntilItsLength)
{
    SoundEditorScreen::Input input;
    input.limits = editorLimits();
    SoundEditorScreen *editor = open(input);
    EXPECT_EQ(editor->title(), "Добавить звук");
    EXPECT_EQ(editor->fileTile()->title(), "Выберите аудиофайл");

    pick(editor, "гонг.wav", "/music/гонг.wav");
    EXPECT_EQ(picker->keyboardSyncs, 1) << "keys are read again after the native dialog";
    EXPECT_EQ(editor->fileTile()->subtitle(), "audio/wav");
    ASSERT_TRUE(editor->selection());
    EXPECT_EQ(*editor->selection(), (SoundboardSelection { 0, 5000 })) << "the first 5 s, the maximum";
    EXPECT_TRUE(editor->trimEditor()->isVisibleTo(editor));
    EXPECT_TRUE(editor->selectedRangeNeedsProcessing());

    editor->changeSelection(2000, 4000);
    editor->previewSelectedFile();
    EXPECT_TRUE(players->calls.contains("open /music/гонг.wav 2000..4000"));
    EXPECT_TRUE(editor->isPreviewing());
    // The player counts from the start of the file, the preview from the start of the fragment:
    // 3050 - 2000 = 1050.
    emit players->last->positionChanged(3050);
    EXPECT_EQ(editor->previewPositionMs(), 1050);
    // The fragment lasts 4000 - 2000 = 2000 ms. The player never reports an end here, so it is the
    // editor's own timing that stops the preview.
    time.clock.advance(2000);
    EXPECT_FALSE(editor->isPreviewing()) << "stopped after the fragment's length";
    EXPECT_EQ(players->alive, 1) << "the player is kept for the next preview";
    delete editor;
    EXPECT_EQ(players->alive, 0);
}

TEST_F(SoundEditorTest, AFileOfUnknownLengthPlaysToItsEnd)
{
    SoundEditorScreen *editor = open();
    // The probe fails for this path, so there is no length to trim against and the fragment
    // controls stay hidden.
    pick(editor, "запись", "/music/unreadable");
    EXPECT_EQ(editor->fileTile()->subtitle(), "application/octet-stream") << "no dot: typed by the whole name";
    EXPECT_TRUE(editor->findChild<QLabel *>("soundEditorProbeFailed")->isVisibleTo(editor));
    EXPECT_FALSE(editor->trimEditor()->isVisibleTo(editor));

    editor->previewSelectedFile();
    EXPECT_TRUE(players->calls.contains("open /music/unreadable")) << "no fragment: the whole file";
    time.clock.advance(60000);
    EXPECT_TRUE(editor->isPreviewing()) << "no timer cuts it short";
    // Without a fragment there is no start to subtract, so the position passes through unchanged.
    emit players->last->positionChanged(42000);
    EXPECT_EQ(editor->previewPositionMs(), 42000);
    players->last->finish();
    EXPECT_FALSE(editor->isPreviewing());

    // A player that fails ends the preview with a notice; the upload is not blocked.
    editor->previewSelectedFile();
    players->last->fail("no decoder");
    EXPECT_FALSE(editor->isPreviewing());
    EXPECT_EQ(notice(), "Не удалось прослушать файл. Загрузку это не блокирует.");
    delete editor;
}

TEST_F(SoundEditorTest, LocalChecksAndTheModes)
{
    // One row of the table: limit edits a fresh set of limits, size is the picked file's size in
    // bytes, and an empty message means the editor must accept the file.
    struct Case
    {
        const char *name;
        std::function<void(SoundboardLimits &)> limit;
        qint64 size;
        std::optional<SoundboardSelection> selection; // none: as probed
        std::optional<QString> message;
    };
    const std::vector<Case> cases {
        { "trimmed into M4A the space refuses", [](SoundboardLimits &l) { l.allowedMimeTypes = { "audio/wav" }; }, 500,
            SoundboardSelection { 0, 4000 }, QString("Формат M4A после обрезки пока не поддерживается") },
        { "the whole file in a format the server refuses",
            [](SoundboardLimits &l) {
                l.allowedMimeTypes = { "audio/mpeg" };
                // With a maximum duration the probe would preselect only the first 5 s and the
                // file would be cut to M4A. Removing it keeps the whole file, so the source's own
                // format is what gets checked.
                l.maxDurationMs.reset();
            },
            500, std::nullopt, QString("Формат не поддерживается сервером") },
        { "a source too big even to trim", [](SoundboardLimits &l) { l.sourceMaxFileSizeBytes = 1000; }, 5000,
            SoundboardSelection { 0, 4000 }, QString("Исходный файл слишком большой") },
        { "the whole file over the final size", [](SoundboardLimits &l) { l.maxDurationMs.reset(); }, 5000,
            std::nullopt, QString("Готовый звук больше допустимого размера") },
        { "a fragment in the limits, M4A through the AAC alias",
            [](SoundboardLimits &l) {
                // A trimmed copy is audio/mp4, which this list lacks; audio/aac alone is enough
                // for it to pass.
                l.allowedMimeTypes = { "audio/wav", "audio/aac" };
            },
            5000, SoundboardSelection { 0, 4000 }, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SoundEditorScreen::Input input;
        input.limits = editorLimits();
        // The limits must be assigned before this line, since it dereferences them to edit them in
        // place.
        c.limit(*input.limits);
        SoundEditorScreen *editor = open(input);
        pick(editor, "гонг.wav", "/music/гонг.wav", c.size);
        if (c.selection)
            editor->changeSelection(c.selection->startMs, c.selection->endMs);
        EXPECT_EQ(editor->localValidationMessage(), c.message);
        // Name and emoji are still empty at this point, so the button follows the file checks
        // alone; missing fields are reported on submit.
        EXPECT_EQ(editor->submitButton()->isEnabled(), !c.message);
        // Only one row is photographed, and it is found by its message, so this text must stay
        // equal to the one in the table.
        if (c.message == QString("Исходный файл слишком большой")) {
            fill(editor, "Гонг", "🔔");
            for (const bool dark : { false, true }) {
                ThemeController::instance().setBrightness(dark ? Brightness::dark : Brightness::light, false);
                saveScreenshot(&window, dark ? "sound_editor_violated_dark" : "sound_editor_violated_light");
            }
            // The theme controller is shared by the whole process, so light is restored before the
            // next row and the later tests run.
            ThemeController::instance().setBrightness(Brightness::light, false);
        }
        delete editor;
    }

    // Editing a ready sound: no file views; a name and an emoji are all it needs.
    SoundboardSound sound;
    sound.id = "c1";
    sound.name = "Гонг";
    sound.emoji = "🔔";
    SoundEditorScreen::Input edit;
    edit.sound = sound;
    edit.limits = editorLimits();
    SoundEditorScreen *editor = open(edit);
    EXPECT_EQ(editor->title(), "Редактировать звук");
    EXPECT_FALSE(editor->fileTile()->isVisibleTo(editor));
    EXPECT_FALSE(editor->volumeSlider()->isVisibleTo(editor)) << "no volume range in the limits";
    // A name of spaces alone counts as empty: submit() reports it on the field and the editor
    // yields no result.
    editor->nameField()->setText("  ");
    editor->submit();
    time.clock.settle();
    EXPECT_EQ(editor->nameField()->errorText(), "Введите название");
    editor->nameField()->setText(" Колокол ");
    editor->submit();
    time.clock.settle();
    // An assertion rather than an expectation, because the next lines dereference the result.
    ASSERT_TRUE(editor->submitted());
    EXPECT_EQ(editor->submitted()->name, "Колокол");
    EXPECT_FALSE(editor->submitted()->filePath);
}

TEST_F(SoundEditorTest, TrimmedCopiesNeverOutliveTheFlow)
{
    // Too big once trimmed: the copy goes and the editor stays with the message.
    SoundEditorScreen::Input input;
    input.limits = editorLimits();
    // The 800-byte source passes the checks made before the cut; only the 5000-byte copy that
    // comes out of it breaks the size limit.
    processing->trimmedSize = 5000;
    SoundEditorScreen *editor = open(input);
    pick(editor, "гонг.wav", "/music/гонг.wav", 800);
    fill(editor, "Гонг", "🔔");
    editor->submit();
    time.clock.settle();
    EXPECT_EQ(processing->cuts, QStringList { "0..5000" });
    EXPECT_TRUE(processing->live.isEmpty());
    EXPECT_EQ(editor->findChild<QLabel *>("soundEditorError")->text(), "Готовый звук больше допустимого размера");
    EXPECT_TRUE(editor->isOpen());

    // Closed while the cut is being made: the copy that arrives later goes too.
    processing->trimmedSize = 64;
    processing->trimDelayMs = 1000;
    editor->submit();
    // Stops halfway through the 1000 ms cut, so that done() closes the editor while the copy is
    // still on its way.
    time.clock.advance(500);
    editor->done(ModalPopup::Rejected);
    time.clock.settle();
    time.clock.advance(1000);
    time.clock.settle();
    // The first submit made one cut and this one the second, which proves that a cut really was
    // started and the empty live list is not trivial.
    EXPECT_EQ(processing->cuts.size(), 2);
    EXPECT_TRUE(processing->live.isEmpty());

    // A submitted copy belongs to the result; reopening with it as a draft
    // probes the picked source again and keeps the fragment.
    processing->trimDelayMs = 0;
    editor = open(input);
    pick(editor, "гонг.wav", "/music/гонг.wav", 800);
    editor->changeSelection(1000, 3000);
    fill(editor, "Гонг", "🔔");
    editor->submit();
    time.clock.settle();
    ASSERT_TRUE(editor->submitted());
    const SoundEditorResult result = *editor->submitted();
    EXPECT_TRUE(result.fileIsTemporary);
    EXPECT_EQ(result.mimeType, "audio/mp4");
    EXPECT_EQ(result.sourcePath, "/music/гонг.wav");
    EXPECT_EQ(result.trimStartMs, 1000);
    EXPECT_EQ(result.trimEndMs, 3000);
    // Closing after a successful submit leaves the copy alive, unlike the two cases above; whoever
    // takes the result has to release it.
    EXPECT_EQ(processing->live.size(), 1);
    std::make_shared<PrepareSoundboardAudioUseCase>(processing)->release(result.upload());
    EXPECT_TRUE(processing->live.isEmpty());

    SoundEditorScreen::Input again = input;
    again.draft = result;
    again.initialError = "Сервер занят";
    // Cleared before reopening, so that the list holds only the probes made for the draft.
    processing->probes.clear();
    editor = open(again);
    // The probe goes to sourcePath, not to the trimmed copy, which has already been released by
    // now.
    EXPECT_EQ(processing->probes, QStringList { "/music/гонг.wav" });
    EXPECT_EQ(editor->fileTile()->title(), "гонг.wav");
    // The draft's 1000..3000 wins over the 0..5000 that a fresh probe would select.
    EXPECT_EQ(editor->selection(), (SoundboardSelection { 1000, 3000 }));
    EXPECT_EQ(editor->findChild<QLabel *>("soundEditorError")->text(), "Сервер занят");
    delete editor;
}

TEST_F(SoundEditorTest, PickerFailuresAreTold)
{
    SoundEditorScreen *editor = open();
    picker->broken = true;
    editor->pickFile();
    time.clock.settle();
    EXPECT_EQ(notice(), "Не удалось открыть выбор файла");
    // The keyboard is read again even when the dialog fails to open, not just after a successful
    // pick.
    EXPECT_EQ(picker->keyboardSyncs, 1);
    picker->broken = false;
    // A picked file may come with a name but no local path. It is refused with a different notice,
    // and the tile keeps its prompt instead of showing the name.
    picker->answers << SoundFilePicker::Picked { "облако.wav", std::nullopt, 10 };
    editor->pickFile();
    time.clock.settle();
    EXPECT_EQ(notice(), "Не удалось открыть выбранный файл");
    EXPECT_EQ(editor->fileTile()->title(), "Выберите аудиофайл");
    delete editor;
}

} // namespace
