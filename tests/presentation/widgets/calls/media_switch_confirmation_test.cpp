// The switch question before a new call: its texts by the running activity,
// the answers of both buttons and of a click outside, and screenshots.
#include "presentation/widgets/calls/media_switch_confirmation.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "theme/theme_controller.h"

#include "qstring_printer.h"
#include "screenshot.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Asks the switch question six times over one window, once for each pairing of the two activities
// with the three answers. Each round starts the question as a task, takes the dialog it opened
// from the top of the window's modals, compares the texts, answers, and lets virtual time settle
// before reading the task's result. Window, clock and theme are shared by the rounds, so a round
// has to leave its dialog closed and the theme light for the next one.
TEST(MediaSwitchConfirmationTest, TextsAndAnswers)
{
    // Declared before the window, so virtual time is in place when the window is built and is
    // still there when the window is destroyed.
    ScopedVirtualClock time;
    // The program's theme is in place before any window, as at start-up.
    ThemeController::instance().setBrightness(Brightness::light, false);
    QWidget window;
    window.resize(700, 500);
    window.show();
    const struct
    {
        MediaActivityType activity;
        QString title, body, confirm;
    } texts[] = {
        { MediaActivityType::voiceChannel, "Покинуть голосовой канал?",
            "Для начала звонка необходимо покинуть голосовой канал.", "Покинуть и позвонить" },
        { MediaActivityType::privateCall, "Завершить звонок?", "Для присоединения необходимо завершить текущий звонок.",
            "Завершить и позвонить" },
    };
    const struct
    {
        const char *name;
        std::function<void(AppDialog *)> answer;
        bool result;
    } answers[] = {
        { "confirm", [](AppDialog *d) { d->buttons().at(1)->click(); }, true },
        { "cancel", [](AppDialog *d) { d->buttons().at(0)->click(); }, false },
        { "outside", [](AppDialog *d) { d->dismiss(); }, false },
    };
    for (const auto &t : texts) {
        for (const auto &a : answers) {
            SCOPED_TRACE(t.title.toStdString() + " " + a.name);
            auto asking = startTask(showMediaSwitchConfirmation(&window, t.activity));
            auto *dialog = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->title(), t.title);
            EXPECT_EQ(dialog->message(), t.body);
            EXPECT_EQ(dialog->buttons().at(0)->text(), "Отмена");
            EXPECT_EQ(dialog->buttons().at(1)->text(), t.confirm);
            // Pictures are taken in the confirm round alone, which gives one per activity and
            // theme, four in all, instead of repeating them for the other two answers.
            if (std::string(a.name) == "confirm") {
                for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
                    ThemeController::instance().setBrightness(brightness, false);
                    saveScreenshot(&window,
                        QString(t.activity == MediaActivityType::voiceChannel ? "switch_dialog_voice"
                                                                              : "switch_dialog_call")
                            + (brightness == Brightness::dark ? "_dark" : "_light"));
                }
                // The theme controller is shared by the whole process, so the dark theme would
                // otherwise carry over into the next round.
                ThemeController::instance().setBrightness(Brightness::light, false);
            }
            a.answer(dialog);
            // The task is checked after time settles, and its result is read once it is known to
            // be done.
            time.clock.settle();
            ASSERT_TRUE(asking.done());
            EXPECT_EQ(asking.value(), a.result);
            QApplication::processEvents();
        }
    }
}

} // namespace
