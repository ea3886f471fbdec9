// The command list and both command forms, light and dark, wide and narrow.
#include "presentation/widgets/bot_content/slash_command_forms.h"
#include "presentation/widgets/bot_content/slash_command_picker.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "theme/theme_controller.h"

#include "screenshot.h"
#include "virtual_clock.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Awaits a form and drops its answer, which gives both kinds of form the same Task<> type to hold.
// The form's task is taken by value so that it lives in this coroutine's frame while the form is
// open.
QCoro::Task<> keepForm(QCoro::Task<std::optional<SlashCommandFormResult>> form)
{
    const std::optional<SlashCommandFormResult> ignored = co_await std::move(form);
    Q_UNUSED(ignored);
}

// The parameter is true for the dark theme. It selects both the brightness and the suffix of the
// picture's name, so the two runs don't overwrite each other's files.
class CommandPickerScreenshotTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ThemeController::instance().setBrightness(GetParam() ? Brightness::dark : Brightness::light, false);
    }
    void TearDown() override { ThemeController::instance().setBrightness(Brightness::light, false); }
    QString name(const QString &base) const
    {
        return base + (GetParam() ? QStringLiteral("_dark") : QStringLiteral("_light"));
    }
    void showWindow(int width, int height)
    {
        window.resize(width, height);
        window.setAutoFillBackground(true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Mixes commands with and without argument text, so both kinds of row appear in the picture.
    static QList<SlashCommand> commands()
    {
        return { SlashCommand("/poll", "Создать опрос", QString("\"вопрос\" \"вариант 1\" \"вариант 2\""), true),
            SlashCommand("/remind", "Напомнить себе или участнику", QString("me \"текст\" in 30m"), true),
            SlashCommand("/deploy", "Выкатить сборку", QString("staging|production")),
            SlashCommand("/status", "Статус релиза"), SlashCommand("/pause", "Приостановить выкладку"),
            SlashCommand("/help", "Все команды бота") };
    }

    ScopedVirtualClock time;
    QWidget window;
};

TEST_P(CommandPickerScreenshotTest, PickerWideAndNarrow)
{
    for (const int width : { 900, 420 }) {
        QWidget host;
        host.resize(width, 400);
        // Declared after its parent `host`, so it is destroyed first and the host doesn't try to
        // delete an object on the stack.
        SlashCommandPicker picker({}, {}, &host);
        // The wide host gets a picker of 560, narrower than its 900; the narrow one is filled
        // across its 420.
        picker.setFixedWidth(width == 900 ? 560 : width);
        picker.setState({ commands(), 0, "p", false, std::nullopt });
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        saveScreenshot(&picker, name(width == 900 ? "slash_picker_wide" : "slash_picker_narrow"));
    }
}

TEST_P(CommandPickerScreenshotTest, FormsAsDialogAndSheet)
{
    struct Case
    {
        const char *shot;
        int width;
        bool poll;
    };
    // The window width decides the presentation: 900 gives a dialog, 420 a bottom sheet.
    const std::vector<Case> cases { { "command_form_poll_dialog", 900, true }, { "command_form_poll_sheet", 420, true },
        { "command_form_remind_dialog", 900, false }, { "command_form_remind_sheet", 420, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shot);
        showWindow(c.width, 720);
        QCoro::Task<> form
            = keepForm(c.poll ? showPollCommandForm(&window, false) : showRemindCommandForm(&window, false, "s-1"));
        time.clock.advance(400);
        ModalPopup *popup = ModalHost::topModal(&window);
        ASSERT_NE(popup, nullptr);
        // Each form is brought into a more telling state first. The second target button reveals
        // the member field of the reminder; submitting the empty poll brings up its error.
        if (!c.poll)
            popup->findChild<QWidget *>("remind-target")->findChildren<QPushButton *>().at(1)->click();
        else
            popup->findChild<QPushButton *>("command-form-submit")->click(); // shows "Введите вопрос"
        time.clock.advance(400);
        saveScreenshot(&window, name(c.shot));
        // Cancelling ends the awaited form and clears the window, which the next case reuses.
        popup->findChild<QAbstractButton *>("command-form-cancel")->click();
        time.clock.advance(400);
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, CommandPickerScreenshotTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool> &param) { return param.param ? "dark" : "light"; });

} // namespace
