// The administrators' sounds screen: the state by status, the quota and the
// rows' second lines, a delete that waits for the confirmation, adding a sound
// through the editor (again with what was entered when the upload fails),
// previews, edits and a failed sound uploaded again.
#include "domain/errors/soundboard_exception.h"
#include "domain/use_cases/soundboard/soundboard_audio_use_cases.h"
#include "domain/use_cases/soundboard/soundboard_use_cases.h"
#include "presentation/screens/calls/soundboard_management/editor/sound_editor_fields.h"
#include "presentation/screens/calls/soundboard_management/soundboard_management_screen.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "screenshot.h"
#include "sound_editor_doubles.h"
#include "stub_file_repository.h"
#include "stub_soundboard_repository.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using sound_editor_doubles::customSound;

// Runs the real screen and the real use cases over stub repositories, a scripted file picker, fake
// audio processing and a scripted player. Time is virtual, so uploads and loads move on only when
// a test settles or advances the clock. Tests set up the repository first and call open()
// afterwards, because opening starts the load.
class SoundboardManagementScreenTest : public ::testing::Test
{
protected:
    // Shows the screen as a child of the window, at the same size, and settles the clock so that
    // the catalog load has finished, or failed, by the time it returns. The window has to be the
    // parent because the dialogs and notices are looked up through it.
    SoundboardManagementScreen *open(bool canManage = true)
    {
        auto *screen = new SoundboardManagementScreen(QStringLiteral("s1"), canManage,
            SoundboardManagementProvider::UseCases { std::make_shared<DeleteSoundboardSoundUseCase>(repository),
                std::make_shared<LoadSoundboardCatalogUseCase>(repository),
                std::make_shared<UpdateSoundboardSoundUseCase>(repository),
                std::make_shared<UploadSoundboardSoundUseCase>(
                    files, std::make_shared<RegisterSoundboardSoundUseCase>(repository)) },
            doubles.services(), bus, time.clock, &window);
        window.resize(480, 640);
        screen->resize(window.size());
        window.show();
        time.clock.settle();
        return screen;
    }
    // Collects the texts of the labels with this object name in child order, so the expected lists
    // also check the order of the rows. Hidden labels are included.
    static QStringList texts(QWidget *root, const QString &name)
    {
        QStringList out;
        for (auto *label : root->findChildren<QLabel *>(name))
            out << label->text();
        return out;
    }

    // Settles first, so a sheet that is still opening or closing reaches its final state. The
    // result is null when no modal is open or the top one is something else, and tests use that to
    // check that the flow has ended.
    SoundEditorScreen *editor()
    {
        time.clock.settle();
        return qobject_cast<SoundEditorScreen *>(ModalHost::topModal(&window));
    }
    // Picks the ten-second tone, names it and keeps 1..3 s.
    void fillEditor(SoundEditorScreen *editor, const QString &name)
    {
        // The answer has to be queued before pickFile() asks for it.
        picker->answers << SoundFilePicker::Picked { "тон.wav", QStringLiteral("/music/тон.wav"), 900 };
        editor->pickFile();
        // Picking finishes in the event loop, and the selection can be changed only once the sound
        // is loaded.
        time.clock.settle();
        editor->changeSelection(1000, 3000);
        editor->nameField()->setText(name);
        editor->emojiField()->setText(QStringLiteral("🔔"));
    }
    // An empty string stands for no notice, so a comparison with the expected text fails cleanly
    // and nothing null is dereferenced.
    QString notice()
    {
        SnackBar *bar = SnackBarHost::of(&window)->current();
        return bar ? bar->text() : QString();
    }
    // The argument is the quota of custom sounds, seen later as "1 из 3".
    static SoundboardLimits editorLimits() { return sound_editor_doubles::editorLimits(3); }

    // Members are destroyed in reverse order. The clock comes first and the window last, so the
    // window takes its screens down while the bus, the repositories and the clock they use still
    // exist.
    ScopedVirtualClock time;
    EventBus bus;
    std::shared_ptr<StubSoundboardRepository> repository = std::make_shared<StubSoundboardRepository>();
    std::shared_ptr<StubFileRepository> files = std::make_shared<StubFileRepository>();
    sound_editor_doubles::SoundEditorDoubles doubles { QStringLiteral("/music/тон.wav"), 0.4 };
    // This and the next two fields are shorthands for parts of the doubles. They share ownership
    // with it and must be declared after it, because their initializers read it.
    std::shared_ptr<FakeSoundboardAudioProcessing> processing = doubles.processing;
    std::shared_ptr<ScriptedSoundFilePicker> picker = doubles.picker;
    std::shared_ptr<SoundboardPlayerScript> players = doubles.players;
    QWidget window;
};

TEST_F(SoundboardManagementScreenTest, EachStatusShowsItsState)
{
    struct Case
    {
        const char *name;
        bool canManage;
        ApiExceptionPtr failure;
        QString title;
        QString message;
    };
    // The title and message depend on the permission first, then on the failure. The code
    // SOUNDBOARD_DISABLED selects a fixed text and the exception's own "off" is not shown, while
    // another code keeps the server's message.
    const std::vector<Case> cases {
        { "forbidden", false, nullptr, "Нет прав",
            "Управлять звуками звонка могут только администраторы пространства." },
        { "empty", true, nullptr, "Звуков пока нет", "Добавьте первый звук для звонков пространства." },
        { "error", true, std::make_shared<SoundboardException>("Сервер недоступен", "INTERNAL"),
            "Не удалось загрузить звуки", "Сервер недоступен" },
        { "unavailable", true, std::make_shared<SoundboardException>("off", "SOUNDBOARD_DISABLED"),
            "Звуковая панель недоступна", "Настройки звуков сейчас недоступны." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set on each pass, null included, so a failure from one case does not carry over to the
        // next.
        repository->listFailure = c.failure;
        auto *screen = open(c.canManage);
        EXPECT_EQ(texts(screen, "stateTitle"), QStringList { c.title });
        EXPECT_EQ(texts(screen, "stateMessage"), QStringList { c.message });
        EXPECT_TRUE(screen->refreshButton()->isEnabled());
        // All cases share one window, so each screen is removed before the next one is opened in
        // it.
        delete screen;
    }
}

TEST_F(SoundboardManagementScreenTest, QuotaAndRowsReadTheirState)
{
    SoundboardLimits limits;
    // The catalog deliberately exceeds the quota. Ready and pending sounds count and failed ones
    // do not, so r0, r1 and p1 make 3 of 2.
    limits.maxCustomSounds = 2;
    repository->catalog.limits = limits;
    auto failed = customSound("f1", SoundboardSoundStatus::failed);
    failed.failReason = QStringLiteral("битый файл");
    // One sound for each kind of second line: a ready one with no duration falls back to the word
    // "Готов", 1234 ms shows as 1.2 s, and a failed one gives its reason when it has one.
    repository->catalog.custom = { customSound("r0", SoundboardSoundStatus::ready, 0),
        customSound("r1", SoundboardSoundStatus::ready, 1234), customSound("p1", SoundboardSoundStatus::pending),
        failed, customSound("f2", SoundboardSoundStatus::failed) };
    auto *screen = open();
    EXPECT_EQ(texts(screen, "quotaText"), QStringList { "Звуки: 3 из 2" });
    EXPECT_EQ(texts(screen, "quotaLimit"), QStringList { "Достигнут лимит звуков" });
    EXPECT_EQ(texts(screen, "soundSubtitle"),
        (QStringList { "Готов", "1.2 с", "Обрабатывается", "Ошибка: битый файл", "Ошибка обработки" }));
    // The theme is switched on the open screen, so the pictures also show that the rows follow a
    // change of brightness.
    for (const bool dark : { false, true }) {
        ThemeController::instance().setBrightness(dark ? Brightness::dark : Brightness::light, false);
        saveScreenshot(&window, dark ? "soundboard_management_dark" : "soundboard_management_light");
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
}

TEST_F(SoundboardManagementScreenTest, DeletingAsksFirstAndTellsTheOutcome)
{
    // The catalog has to hold the sound before open(), which loads it.
    repository->catalog.custom = { customSound("r1", SoundboardSoundStatus::ready, 2500) };
    auto *screen = open();
    auto *row = screen->findChild<QWidget *>("soundRow_r1");
    ASSERT_NE(row, nullptr);
    // The click only asks. The dialog appears once the event loop has run.
    row->findChild<QToolButton *>("deleteSound")->click();
    time.clock.settle();
    auto *dialog = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
    ASSERT_NE(dialog, nullptr);
    dialog->buttons().first()->click(); // "Отмена"
    time.clock.settle();
    // The whole call log is searched, so a delete request of any form after the refusal would fail
    // the test.
    EXPECT_FALSE(repository->calls.join(' ').contains("delete"));

    // The row is looked up again and the earlier pointer is not reused, so the test does not
    // depend on the row widget outliving the first dialog.
    screen->findChild<QWidget *>("soundRow_r1")->findChild<QToolButton *>("deleteSound")->click();
    time.clock.settle();
    dialog = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
    ASSERT_NE(dialog, nullptr);
    // The confirming button is the last in the dialog.
    dialog->buttons().last()->click();
    time.clock.settle();
    // The row disappears without another load being asked for by the test.
    EXPECT_EQ(screen->findChild<QWidget *>("soundRow_r1"), nullptr);
    ASSERT_NE(SnackBarHost::of(screen)->current(), nullptr);
    EXPECT_EQ(SnackBarHost::of(screen)->current()->text(), QStringLiteral("Звук удалён"));
}

TEST_F(SoundboardManagementScreenTest, AnAddedSoundIsTrimmedUploadedAndShownPending)
{
    // The limits arrive with the catalog, so they must be in place before the screen opens.
    repository->catalog.limits = editorLimits();
    auto *screen = open();
    ASSERT_TRUE(screen->addButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->addButton()->toolTip(), "Добавить звук");
    screen->addButton()->click();
    SoundEditorScreen *sheet = editor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "Добавить звук");
    fillEditor(sheet, QStringLiteral("Тон"));
    for (const bool dark : { false, true }) {
        ThemeController::instance().setBrightness(dark ? Brightness::dark : Brightness::light, false);
        saveScreenshot(&window, dark ? "sound_editor_dark" : "sound_editor_light");
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
    // The upload now takes 1000 ms of virtual time. Settling runs the work that is due without
    // reaching that moment, so the screen stays in the uploading stage long enough to be checked
    // and captured.
    files->uploadDelayMs = 1000;
    sheet->submit();
    time.clock.settle();
    EXPECT_EQ(texts(screen, "uploadStage"), QStringList { "Загружаем файл 40%" });
    // The button stays in place but is disabled until the running upload has ended.
    EXPECT_FALSE(screen->addButton()->isEnabled()) << "one upload at a time";
    for (const bool dark : { false, true }) {
        ThemeController::instance().setBrightness(dark ? Brightness::dark : Brightness::light, false);
        saveScreenshot(
            &window, dark ? "soundboard_management_uploading_dark" : "soundboard_management_uploading_light");
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
    // Reaches the end of the upload delay. The settle after it lets the confirmation, the
    // registration and the row update run.
    time.clock.advance(1000);
    time.clock.settle();

    // The cut takes the bounds chosen in fillEditor, in milliseconds.
    EXPECT_EQ(processing->cuts, QStringList { "1000..3000" });
    // The order matters: a place is reserved under the name of the cut file, the bytes are sent,
    // and only then is the file confirmed.
    EXPECT_EQ(files->calls, (QStringList { "reserve cut.m4a soundboard_sound", "upload", "confirm file" }));
    ASSERT_EQ(files->uploaded.size(), 1);
    EXPECT_EQ(files->uploaded.first(), QByteArray(64, 'm')) << "the trimmed copy's bytes";
    // The temporary copy lives only until its bytes are in memory, so nothing is left behind after
    // the upload.
    EXPECT_TRUE(processing->live.isEmpty()) << "the copy is gone once read";
    EXPECT_EQ(notice(), "Звук отправлен на обработку");
    EXPECT_EQ(texts(screen, "soundSubtitle"), QStringList { "Обрабатывается" });
    // The pending sound already takes one place of the quota.
    EXPECT_EQ(texts(screen, "quotaText"), QStringList { "Звуки: 1 из 3" });
    // After a success the editor stays closed, unlike after a failure.
    EXPECT_EQ(editor(), nullptr);
    for (const bool dark : { false, true }) {
        ThemeController::instance().setBrightness(dark ? Brightness::dark : Brightness::light, false);
        saveScreenshot(&window, dark ? "soundboard_management_pending_dark" : "soundboard_management_pending_light");
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
}

TEST_F(SoundboardManagementScreenTest, AFailedUploadReopensTheEditorWithWhatWasEntered)
{
    repository->catalog.limits = editorLimits();
    // The failure is set on the registration, which follows the file upload, so the sound is
    // refused at the last step and the editor has to come back with everything intact.
    repository->registerFailure = std::make_shared<SoundboardException>("Имя уже занято", "SOUNDBOARD_NAME_TAKEN");
    auto *screen = open();
    screen->addButton()->click();
    // Each call to editor() settles the clock and finds the sheet anew, so no pointer is held
    // across the submit that closes it.
    fillEditor(editor(), QStringLiteral("Тон"));
    editor()->submit();
    time.clock.settle();

    SoundEditorScreen *again = editor();
    ASSERT_NE(again, nullptr) << "reopened";
    // The same server text is shown twice, as a notice on the window and inside the reopened
    // editor.
    EXPECT_EQ(notice(), "Имя уже занято");
    EXPECT_EQ(again->findChild<QLabel *>("soundEditorError")->text(), "Имя уже занято");
    EXPECT_EQ(again->nameField()->text(), "Тон");
    EXPECT_EQ(again->fileTile()->title(), "тон.wav") << "the source, not the trimmed copy";
    // The original file is kept together with the selection. Had the cut copy been put back, the
    // range 1000..3000 would no longer fit its two seconds.
    EXPECT_EQ(again->selection(), (SoundboardSelection { 1000, 3000 }));
    EXPECT_TRUE(processing->live.isEmpty());

    // Rejecting the reopened sheet gives the sound up. The single register call shows that closing
    // does not try again.
    again->done(ModalPopup::Rejected);
    EXPECT_EQ(editor(), nullptr) << "closing ends the flow";
    EXPECT_EQ(repository->calls.filter("register").size(), 1);
}

TEST_F(SoundboardManagementScreenTest, PreviewEditAndUploadAFailedSoundAgain)
{
    // Only r1 gets an audio link, so r2 can show what a preview without one does.
    auto withUrl = customSound("r1", SoundboardSoundStatus::ready, 2500);
    withUrl.audioUrl = QStringLiteral("http://127.0.0.1:9/r1.ogg");
    repository->catalog.limits = editorLimits();
    repository->catalog.custom = { withUrl, customSound("r2", SoundboardSoundStatus::ready, 1000),
        customSound("f1", SoundboardSoundStatus::failed) };
    auto *screen = open();
    // Finds the button afresh on each use, since rows may be rebuilt between steps. It gives null
    // when the row is missing, so it suits only rows the test knows to be there.
    const auto button = [screen](const char *row, const char *name) {
        QWidget *found = screen->findChild<QWidget *>(QStringLiteral("soundRow_") + row);
        return found ? found->findChild<QToolButton *>(name) : nullptr;
    };

    button("r1", "previewSound")->click();
    time.clock.settle();
    EXPECT_TRUE(screen->isPreviewing("r1"));
    // Calls before the first "stop" are left out. A preview first stops what was playing, then
    // opens the link, rewinds and plays.
    EXPECT_EQ(players->calls.mid(players->calls.indexOf("stop")),
        (QStringList { "stop", "open http://127.0.0.1:9/r1.ogg", "seek 0", "play" }));
    // Plays the part of the sound reaching its end, with no second click.
    players->last->finish();
    EXPECT_FALSE(screen->isPreviewing("r1")) << "completion clears the row";
    button("r1", "previewSound")->click();
    time.clock.settle();
    // A click on the row that is already playing stops it.
    button("r1", "previewSound")->click();
    time.clock.settle();
    // Widgets and objects released with deleteLater() go away only when their delete events are
    // delivered. Without this the player would still be counted as alive below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen->isPreviewing("r1"));
    EXPECT_EQ(players->alive, 0) << "a stopped preview lets its player go";
    // No clock step is needed here: the missing link is noticed at once and reported before a
    // player is involved.
    button("r2", "previewSound")->click();
    EXPECT_EQ(notice(), "Нет ссылки для прослушивания");

    button("r1", "editSound")->click();
    SoundEditorScreen *sheet = editor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "Редактировать звук");
    // Only the name is changed, and no file is picked, so this path updates the sound without an
    // upload.
    sheet->nameField()->setText(QStringLiteral("Новое"));
    sheet->submit();
    time.clock.settle();
    EXPECT_TRUE(repository->calls.contains("update Новое -"));
    EXPECT_EQ(notice(), "Звук обновлён");
    EXPECT_TRUE(texts(screen, "soundName").contains("Новое"));

    // A retry registers a new sound and deletes the failed one. The editor starts with the old
    // name, but the file has to be picked again, which fillEditor does.
    button("f1", "retrySound")->click();
    sheet = editor();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "Загрузить заново");
    EXPECT_EQ(sheet->nameField()->text(), "f1");
    fillEditor(sheet, QStringLiteral("f1"));
    sheet->submit();
    time.clock.settle();
    EXPECT_TRUE(repository->calls.contains("delete f1"));
    EXPECT_TRUE(repository->calls.contains("register f1 0"));
    // The old row leaves with its id, and the new attempt is reported like a first upload.
    EXPECT_EQ(screen->findChild<QWidget *>("soundRow_f1"), nullptr);
    EXPECT_EQ(notice(), "Звук отправлен на обработку");
}

} // namespace
