/*
 * Covers the poll and reminder command forms at two levels. The first tests call the pure
 * functions that quote arguments and turn field values into either a command text or an error. The
 * later ones open the real forms over a window, drive them by key and click, and collect the
 * awaited answer through a coroutine. Time is virtual there, so a test has to advance the clock
 * after opening, closing or searching before it checks the outcome.
 */
#include "presentation/widgets/bot_content/slash_command_forms.h"

#include "presentation/widgets/ui_kit/bottom_sheet.h"

#include "conversation_store_stack.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using slash_command_form::RemindTimeMode;

TEST(SlashCommandFormsTest, ArgumentsAreQuotedSoTheServerReadsThemBack)
{
    struct Case
    {
        const char *name;
        QString argument;
        QString quoted;
    };
    // Order matters for the backslash row: a\"b first becomes a\\"b and then a\\\"b. Escaping the
    // quote first would double the backslash just added for it, and the argument would read back
    // differently.
    const std::vector<Case> cases {
        { "plain, trimmed", "  где встречаемся? ", "\"где встречаемся?\"" },
        { "quote escaped", "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { "backslash doubled before quotes are escaped", "a\\\"b", "\"a\\\\\\\"b\"" },
        { "line feed becomes a space", "one\ntwo", "\"one two\"" },
        { "tab and carriage return stay", "a\tb\rc", "\"a\tb\rc\"" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slash_command_form::quoteArg(c.argument), c.quoted);
    }
}

// When several inputs are wrong, the first failed check decides the message: attachments, then the
// question, then the number of options.
TEST(SlashCommandFormsTest, PollSubmitChecksInOrderAndKeepsFilledOptions)
{
    struct Case
    {
        const char *name;
        bool attachments;
        QString question;
        QStringList options;
        QString text;
        QString error;
    };
    // Blank options are skipped before counting, so five fields with three filled pass, while "a"
    // plus a space counts as one and is refused. The attachments row also has an empty question
    // and no options, which proves that attachments are checked first. Eleven filled options
    // exceed the limit of 10.
    const std::vector<Case> cases {
        { "three of five filled, in field order", false, " Где? ", { "Дом", " ", "Офис", "", "Кафе" },
            "/poll \"Где?\" \"Дом\" \"Офис\" \"Кафе\"", "" },
        { "attachments refuse first", true, "", {}, "", "Команды нельзя отправлять с вложениями" },
        { "blank question", false, "  ", { "a", "b" }, "", "Введите вопрос" },
        { "one filled option", false, "Q", { "a", " " }, "", "Добавьте минимум 2 варианта" },
        { "eleven options", false, "Q", QString("a b c d e f g h i j k").split(' '), "",
            "Можно добавить не больше 10 вариантов" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const slash_command_form::Outcome outcome
            = slash_command_form::pollOutcome(c.attachments, c.question, c.options);
        EXPECT_EQ(outcome.error, c.error);
        // An expected text stands for success: a row has either a result or an error.
        EXPECT_EQ(outcome.result.has_value(), !c.text.isEmpty());
        if (outcome.result) {
            EXPECT_EQ(outcome.result->text, c.text);
            EXPECT_EQ(outcome.result->mentionDetails, std::nullopt);
        }
    }
}

TEST(SlashCommandFormsTest, RemindSubmitBuildsTheTimePartOrRefuses)
{
    struct Case
    {
        const char *name;
        RemindTimeMode mode;
        QString amount;
        QString unit;
        QString time;
        QString text;
        QString error;
    };
    // The relative amount is trimmed and read as a number, so " 007 " comes out as 7; zero,
    // negatives and letters share one message. A clock time must have two digits on each side and
    // stay within 23:59, so 9:05 is refused while " 09:05 " passes after trimming.
    const std::vector<Case> cases {
        { "defaults", RemindTimeMode::relative, "30", "m", "", "/remind me \"проверить билд\" in 30m", "" },
        { "leading zeros dropped", RemindTimeMode::relative, " 007 ", "h", "", "/remind me \"проверить билд\" in 7h",
            "" },
        { "zero", RemindTimeMode::relative, "0", "d", "", "", "Введите положительное число" },
        { "negative", RemindTimeMode::relative, "-3", "d", "", "", "Введите положительное число" },
        { "letters", RemindTimeMode::relative, "ten", "m", "", "", "Введите положительное число" },
        { "at a time", RemindTimeMode::at, "", "", " 09:05 ", "/remind me \"проверить билд\" at 09:05", "" },
        { "one-digit hour", RemindTimeMode::at, "", "", "9:05", "", "Введите время в формате 14:00" },
        { "hour 24", RemindTimeMode::at, "", "", "24:00", "", "Введите время в формате 14:00" },
        { "minute 60", RemindTimeMode::at, "", "", "12:60", "", "Введите время в формате 14:00" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reminder text carries spaces at both ends, so each successful row also shows that it
        // is trimmed before quoting.
        const slash_command_form::Outcome outcome
            = slash_command_form::remindOutcome(false, " проверить билд ", c.mode, c.amount, c.unit, c.time);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.result ? outcome.result->text : QString(), c.text);
    }
    // These two refusals don't depend on the time part, so they are checked once outside the table
    // with valid time values.
    EXPECT_EQ(slash_command_form::remindOutcome(true, "x", RemindTimeMode::relative, "30", "m", "").error,
        "Команды нельзя отправлять с вложениями");
    EXPECT_EQ(slash_command_form::remindOutcome(false, "  ", RemindTimeMode::relative, "30", "m", "").error,
        "Введите текст напоминания");
}

// With a hook installed, the two show functions get their answer from it and open no dialog, which
// lets other code that awaits a form be tested without a window.
TEST(SlashCommandFormsTest, TheTestHookAnswersInPlaceOfTheDialogs)
{
    struct Call
    {
        SlashCommandFormKind kind;
        bool attachments;
        QString spaceId;
    };
    QList<Call> calls;
    // The hook holds a reference to the local `calls`, so it must be removed before this test
    // returns.
    setSlashCommandFormHookForTesting([&calls](SlashCommandFormKind kind, bool attachments,
                                          const QString &spaceId) -> std::optional<SlashCommandFormResult> {
        calls.append({ kind, attachments, spaceId });
        if (kind == SlashCommandFormKind::remind)
            return std::nullopt;
        return SlashCommandFormResult { "/poll \"a\" \"b\" \"c\"", std::nullopt };
    });
    QWidget context;

    const auto poll = runTask(showPollCommandForm(&context, true));
    const auto remind = runTask(showRemindCommandForm(&context, false, "s1"));
    // Removed before the first ASSERT, since a failed ASSERT leaves the test at once and the hook
    // would stay installed for later tests.
    setSlashCommandFormHookForTesting({});

    ASSERT_TRUE(poll.has_value());
    EXPECT_EQ(*poll, (SlashCommandFormResult { "/poll \"a\" \"b\" \"c\"", std::nullopt }));
    ASSERT_TRUE(remind.has_value());
    // The outer optional says the task finished, the inner one is the form's answer. For the
    // reminder the hook returned nothing, the same as a cancelled form.
    EXPECT_EQ(*remind, std::nullopt);
    // Must hold before the list is indexed below.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].kind, SlashCommandFormKind::poll);
    EXPECT_TRUE(calls[0].attachments);
    EXPECT_EQ(calls[1].kind, SlashCommandFormKind::remind);
    EXPECT_EQ(calls[1].spaceId, "s1");
}

namespace {

using FormOutcome = std::optional<std::optional<SlashCommandFormResult>>;

// Stores the answer only once the form has closed. An empty outer optional therefore means "still
// open", and a filled one with an empty inner value means "closed without a command". `out` has to
// outlive the wait.
QCoro::Task<> collectForm(QCoro::Task<std::optional<SlashCommandFormResult>> form, FormOutcome *out)
{
    std::optional<SlashCommandFormResult> result = co_await std::move(form);
    *out = result;
}

// The display name differs from the plain name, so a command built from the wrong one would be
// noticed.
MentionTarget member(const QString &type, const QString &id, const QString &name)
{
    return MentionTarget(MentionTarget::Fields { type, id, name, name + " display", std::nullopt });
}

// A window to open the forms over, on virtual time.
class CommandFormWindowTest : public ::testing::Test
{
protected:
    void open(int width)
    {
        window.resize(width, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ModalPopup *popup() const { return ModalHost::topModal(&window); }
    // Searches the topmost popup only and gives null when none is open, so a test can also use it
    // to prove that a widget is gone.
    template <typename T> T *find(const QString &name) const
    {
        return popup() ? popup()->findChild<T *>(name) : nullptr;
    }
    // A hidden error label counts as no error, even if it still holds old text.
    QString errorText() const
    {
        auto *error = find<QLabel>("command-form-error");
        return error && !error->isHidden() ? error->text() : QString();
    }
    // Long enough for a form to open or close, and longer than the 300 that the member search
    // waits.
    void settle() { time.clock.advance(400); }

    ScopedVirtualClock time;
    QWidget window;
};

} // namespace

TEST_F(CommandFormWindowTest, PollFormKeepsTwoToTenOptionsAndClosesWithTheQuotedCommand)
{
    open(900);
    FormOutcome outcome;
    // The task is kept in a variable while the test goes on working with the open form; its answer
    // arrives in `outcome` later.
    QCoro::Task<> waiting = collectForm(showPollCommandForm(&window, false), &outcome);
    settle();
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup()->objectName(), "command-form-dialog");
    EXPECT_LE(popup()->width(), slash_command_form::kDialogMaxWidth);

    auto *add = find<QPushButton>("poll-add-option");
    ASSERT_NE(add, nullptr);
    // Collected anew on each call because the rows change. Hidden buttons are skipped, so only the
    // rows on display count.
    const auto removeButtons = [this] {
        QList<QToolButton *> out;
        for (QToolButton *button : popup()->findChildren<QToolButton *>())
            if (button->toolTip() == "Удалить вариант" && !button->isHidden())
                out << button;
        return out;
    };
    for (QToolButton *remove : removeButtons())
        EXPECT_FALSE(remove->isEnabled()) << "two options cannot shrink";
    // The form opens with two options, so eight clicks reach the limit of ten, where adding is
    // switched off.
    for (int i = 2; i < 10; ++i)
        add->click();
    EXPECT_FALSE(add->isEnabled());
    // Option fields are numbered from 0, so number 9 is the tenth.
    EXPECT_NE(find<QLineEdit>("poll-option-field-9"), nullptr);
    // Removing the first of ten leaves nine, named 0 to 8. The clock is advanced before the
    // look-up so the removed row has time to go.
    removeButtons().at(0)->click();
    settle();
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(find<QLineEdit>("poll-option-field-9"), nullptr) << "fields are renumbered";

    auto *submit = find<QPushButton>("command-form-submit");
    submit->click();
    EXPECT_EQ(errorText(), "Введите вопрос");
    // The quotes inside the question have to come out escaped in the final command.
    QTest::keyClicks(find<QLineEdit>("poll-question-field"), "Where \"to\" meet?");
    EXPECT_EQ(errorText(), "") << "typing clears the error";
    QTest::keyClicks(find<QLineEdit>("poll-option-field-0"), "home");
    submit->click();
    EXPECT_EQ(errorText(), "Добавьте минимум 2 варианта");
    add->click();
    EXPECT_EQ(errorText(), "Добавьте минимум 2 варианта") << "adding an option leaves the error";
    // Field 3 is filled while 1 and 2 stay blank. The command must list "home" and "office" side
    // by side, with no empty arguments for the gap.
    QTest::keyClicks(find<QLineEdit>("poll-option-field-3"), "office");
    submit->click();
    settle();
    // Checks that the form closed, then that it gave a command. Both must hold before the text is
    // read.
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->text, "/poll \"Where \\\"to\\\" meet?\" \"home\" \"office\"");
    EXPECT_EQ((*outcome)->mentionDetails, std::nullopt);
}

// Opens the form with attachments present, so the warning shows and submitting is blocked. Both
// ways of leaving the form must finish the wait with an empty answer.
TEST_F(CommandFormWindowTest, ANarrowWindowGetsASheetAndClosingOtherwiseGivesNothing)
{
    struct Case
    {
        const char *name;
        const char *button;
    };
    const std::vector<Case> cases { { "close", "command-form-close" }, { "cancel", "command-form-cancel" } };
    open(420);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FormOutcome outcome;
        QCoro::Task<> waiting = collectForm(showRemindCommandForm(&window, true, "s-1"), &outcome);
        settle();
        ASSERT_NE(popup(), nullptr);
        EXPECT_NE(qobject_cast<BottomSheet *>(popup()), nullptr);
        EXPECT_NE(find<QLabel>("command-form-warning"), nullptr);
        EXPECT_FALSE(find<QPushButton>("command-form-submit")->isEnabled()) << "attachments disable Создать";
        // Looked up by the common base class, since the two buttons need not be of the same type.
        find<QAbstractButton>(c.button)->click();
        settle();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_FALSE(outcome->has_value());
    }
}

TEST_F(CommandFormWindowTest, RemindFormSearchesMembersAfterAPauseAndRemindsTheChosenOne)
{
    EventBus bus;
    ConversationStoreStack stack { bus };
    stack.messages->setCurrentConversation("c-1");
    // The repository's answer mixes a user, a bot and a tag, of which the form should offer only
    // the first two.
    stack.messageRepository->targets
        = { member("user", "u-1", "sue"), member("bot", "b-1", "support"), member("tag", "t-1", "sup") };
    open(900);
    FormOutcome outcome;
    QCoro::Task<> waiting = collectForm(showRemindCommandForm(&window, false, "s-1", stack.messages.get()), &outcome);
    settle();
    ASSERT_NE(popup(), nullptr);
    // Counts the search calls the repository recorded, so the pause can be tested by what reaches
    // it and not by what the form displays.
    const auto searches = [&] {
        int count = 0;
        for (const auto &call : stack.messageRepository->calls)
            count += call.operation == "searchMentions" ? 1 : 0;
        return count;
    };
    auto *userField = find<QLineEdit>("remind-user-field");
    ASSERT_NE(userField, nullptr);
    EXPECT_FALSE(userField->isVisibleTo(popup())) << "the member field shows only for Участнику";
    // The second button of the target switch selects another participant instead of oneself.
    popup()->findChild<QWidget *>("remind-target")->findChildren<QPushButton *>().at(1)->click();
    EXPECT_TRUE(userField->isVisibleTo(popup()));

    QTest::keyClicks(userField, "@s");
    // Waits well past the search delay, so the zero comes from the short query and not from a
    // pending timer.
    time.clock.advance(400);
    EXPECT_EQ(searches(), 0) << "one character after @ searches nothing";
    QTest::keyClicks(userField, "u");
    time.clock.advance(299);
    EXPECT_EQ(searches(), 0);
    // Typing "p" restarts the wait. After the next step 598 have passed since "u" but only 299
    // since "p", so there is still no search; one more makes 300 and triggers exactly one.
    QTest::keyClicks(userField, "p");
    time.clock.advance(299);
    EXPECT_EQ(searches(), 0) << "each change waits afresh";
    time.clock.advance(1);
    EXPECT_EQ(searches(), 1);
    settle();
    EXPECT_EQ(find<QPushButton>("remind-member-t-1"), nullptr) << "tags are not members";
    auto *bot = find<QPushButton>("remind-member-b-1");
    ASSERT_NE(bot, nullptr);
    EXPECT_NE(find<QPushButton>("remind-member-u-1"), nullptr);

    // Choosing writes the name into the field, which is a text change too. The clock then moves
    // 400, past the delay, so a search started by that change would raise the count to 2.
    bot->click();
    settle();
    EXPECT_EQ(userField->text(), "@support");
    EXPECT_EQ(searches(), 1) << "choosing does not search again";
    find<QPlainTextEdit>("remind-text-field")->insertPlainText("проверить билд");
    find<QPushButton>("command-form-submit")->click();
    settle();
    ASSERT_TRUE(outcome.has_value() && outcome->has_value());
    // The time part was never touched, so the form's default of 30 minutes is used.
    EXPECT_EQ((*outcome)->text, "/remind @support \"проверить билд\" in 30m");
    ASSERT_TRUE((*outcome)->mentionDetails.has_value());
    ASSERT_EQ((*outcome)->mentionDetails->size(), 1);
    EXPECT_EQ((*outcome)->mentionDetails->at(0).type(), "user") << "a bot is mentioned as a user";
    EXPECT_EQ((*outcome)->mentionDetails->at(0).targetId(), "b-1");
}

// The chosen member is tied to the exact text put into the field. Typing one more letter breaks
// that tie, and submitting must not remind the earlier choice.
TEST_F(CommandFormWindowTest, EditingTheMemberAfterChoosingForgetsIt)
{
    EventBus bus;
    ConversationStoreStack stack { bus };
    stack.messages->setCurrentConversation("c-1");
    stack.messageRepository->targets = { member("user", "u-1", "sue") };
    open(900);
    FormOutcome outcome;
    QCoro::Task<> waiting = collectForm(showRemindCommandForm(&window, false, "s-1", stack.messages.get()), &outcome);
    settle();
    popup()->findChild<QWidget *>("remind-target")->findChildren<QPushButton *>().at(1)->click();
    auto *userField = find<QLineEdit>("remind-user-field");
    // Two characters without a leading @ are enough to search, and the settle below covers the
    // wait.
    QTest::keyClicks(userField, "su");
    settle();
    ASSERT_NE(find<QPushButton>("remind-member-u-1"), nullptr);
    find<QPushButton>("remind-member-u-1")->click();
    settle();
    QTest::keyClicks(userField, "e");
    QTest::keyClicks(find<QPlainTextEdit>("remind-text-field"), "x");
    find<QPushButton>("command-form-submit")->click();
    EXPECT_EQ(errorText(), "Выберите участника из списка");
    // A refused submit leaves the form open, so nothing has been delivered yet.
    EXPECT_FALSE(outcome.has_value());
    // Closes the form so that its coroutine finishes while `outcome` and the stores it was given
    // still exist.
    find<QAbstractButton>("command-form-cancel")->click();
    settle();
}

// Runs once with room to spare and once in a low window, where the text field is at risk of being
// squeezed.
TEST_F(CommandFormWindowTest, TheReminderTextKeepsALineAndTheSheetsWidthInANarrowWindow)
{
    for (const int height : { 700, 420 }) {
        SCOPED_TRACE(height);
        open(360);
        window.resize(360, height);
        FormOutcome outcome;
        QCoro::Task<> waiting = collectForm(showRemindCommandForm(&window, false, "s-1"), &outcome);
        settle();
        ASSERT_NE(qobject_cast<BottomSheet *>(popup()), nullptr);
        auto *text = find<QPlainTextEdit>("remind-text-field");
        ASSERT_NE(text, nullptr);
        const int line = text->fontMetrics().lineSpacing();
        // The viewport is the part that shows text, without the frame, so it is the one that has
        // to hold a full line.
        EXPECT_GE(text->viewport()->height(), line) << "a whole line shows";
        // As wide as the other fields of the column.
        EXPECT_EQ(text->width(), find<QWidget>("remind-target")->width());
        // Comparing with the other field alone would pass if both had collapsed; more than 180 of
        // the window's 360 rules that out.
        EXPECT_GT(text->width(), 360 / 2);
        find<QAbstractButton>("command-form-cancel")->click();
        settle();
    }
}
