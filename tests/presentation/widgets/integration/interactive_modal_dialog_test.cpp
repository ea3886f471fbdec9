// A bot's form: which schemas read, the checks on submit, the values sent and
// when the dialog closes.
#include "presentation/widgets/integration/interactive_modal_dialog.h"

#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"

#include "screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Text that does not parse gives an empty object, which then reads as a form without a title.
QJsonObject schemaOf(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Seven fields, of which five are usable: "size" has an unsupported type and the only option of
// "region" has an empty value. The others carry near misses: "notes" has a number as its default,
// and "team" has the string "true" where a boolean belongs. The title holds markup that has to
// stay text.
const char *kRelease = R"({"title":"Релиз <b>1</b>","submit_label":"Запустить","fields":[
    {"id":"version","type":"text","label":"Версия","required":true},
    {"id":"notes","type":"text","label":"Заметки","default":5},
    {"id":"notify","type":"checkbox","label":"Сообщить","required":true},
    {"id":"env","type":"select","label":"Окружение","options":[{"value":"prod","label":"Prod"}]},
    {"id":"size","type":"number","label":"Размер"},
    {"id":"region","type":"select","label":"Регион","options":[{"value":"","label":"Пусто"}]},
    {"id":"team","type":"select","label":"Команда","required":"true","options":[{"value":"a","label":"A"}]}]})";

TEST(ModalSchemaTest, UnusableFormsAndFieldsAreDropped)
{
    struct Case
    {
        const char *name;
        const char *json;
        QStringList fieldIds;
    };
    const std::vector<Case> cases {
        { "no title", R"({"fields":[{"id":"a","type":"text","label":"A"}]})", {} },
        { "blank title", R"({"title":"  ","fields":[{"id":"a","type":"text","label":"A"}]})", {} },
        { "fields not a list", R"({"title":"T","fields":{}})", {} },
        { "all fields invalid", R"({"title":"T","fields":[{"id":"a","type":"number","label":"A"},5]})", {} },
        { "mixed", kRelease, { "version", "notes", "notify", "env", "team" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A rejected schema and one without fields both end as an empty id list here; the table
        // does not tell them apart.
        const std::optional<ModalSchema> schema = ModalSchema::tryParse(schemaOf(c.json));
        QStringList ids;
        if (schema) {
            for (const ModalField &field : schema->fields)
                ids << field.id;
        }
        EXPECT_EQ(ids, c.fieldIds);
    }
    const ModalSchema release = *ModalSchema::tryParse(schemaOf(kRelease));
    EXPECT_EQ(release.submitLabel, "Запустить");
    // The JSON names no cancel label, so this is the built-in one, while the submit label above
    // comes from the bot.
    EXPECT_EQ(release.cancelLabel, "Отмена");
    EXPECT_FALSE(release.fields.last().required) << "only a JSON true makes a field required";
    EXPECT_EQ(release.fields.at(1).defaultText, std::nullopt) << "a number is no text default";
}

// A window to open the forms over, on virtual time.
class InteractiveModalWindowTest : public ::testing::Test
{
protected:
    // May be called again with another width: the cases of a table share one window.
    void openWindow(int width)
    {
        window.resize(width, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Looked up anew on each call, since every case opens a popup of its own.
    ModalPopup *popup() const { return ModalHost::topModal(&window); }

    // Declared before the window, so virtual time is in place before any widget exists and
    // outlasts them all.
    ScopedVirtualClock time;
    QWidget window;
};

TEST_F(InteractiveModalWindowTest, AWideWindowGetsADialogANarrowOneASheet)
{
    struct Case
    {
        int width;
        const char *name;
        bool sheet;
    };
    // 600 and 599 are the two sides of the breakpoint; 900 and 360 lie well inside each range.
    const std::vector<Case> cases { { 900, "bot-form-dialog", false }, { 600, "bot-form-dialog", false },
        { 599, "bot-form-sheet", true }, { 360, "bot-form-sheet", true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        openWindow(c.width);
        // A guarded pointer, because the dialog is expected to be deleted along with its popup and
        // is tested for null at the end.
        QPointer<InteractiveModalDialog> dialog = InteractiveModalDialog::open(&window,
            ModalOpenPayload { "f1", ModalSchema::tryParse(schemaOf(kRelease)) },
            [](ModalFormValues) -> QCoro::Task<bool> { co_return true; });
        // Lets the opening animation play out; the geometry checks below need the popup at its
        // resting place.
        time.clock.advance(400);
        ASSERT_NE(popup(), nullptr);
        EXPECT_EQ(popup()->objectName(), c.name);
        EXPECT_EQ(qobject_cast<BottomSheet *>(popup()) != nullptr, c.sheet);
        EXPECT_EQ(dialog->popup(), popup());
        if (c.sheet) {
            EXPECT_EQ(popup()->width(), c.width) << "the sheet spans the narrow window";
        } else {
            EXPECT_LE(popup()->width(), InteractiveModalDialog::kFormMaxWidth + 48);
            EXPECT_GE(popup()->x(), 24);
        }
        if (c.sheet) {
            // QRect::bottom() is the last row inside the rectangle, so a sheet flush with a window
            // 700 px high ends at 699.
            EXPECT_EQ(popup()->geometry().bottom(), window.height() - 1) << "the sheet has slid up";
        }
        // Every field has room: none is squeezed below its own height.
        for (const QLineEdit *field : dialog->findChildren<QLineEdit *>())
            EXPECT_GE(field->height(), field->minimumSizeHint().height());
        dialog->findChild<QPushButton *>("modalCancelButton")->click();
        // Right after the click the popup may already be gone or may still be animating out, but
        // then it has to count as finished.
        EXPECT_TRUE(popup() == nullptr || popup()->isFinished());
        time.clock.advance(400);
        // deleteLater() takes effect only when its event is delivered. No event loop runs here, so
        // the deferred deletions are flushed by hand before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull()) << "the form goes away with its popup";
    }
}

TEST_F(InteractiveModalWindowTest, AnUnreadableFormSaysItIsStale)
{
    for (const int width : { 900, 420 }) {
        SCOPED_TRACE(width);
        openWindow(width);
        // An empty field list makes tryParse return nothing. The popup opens all the same, with a
        // notice and a close button in place of the form, so the user's click does not go
        // unanswered.
        InteractiveModalDialog *dialog = InteractiveModalDialog::open(&window,
            ModalOpenPayload { "f1", ModalSchema::tryParse(schemaOf(R"({"title":"T","fields":[]})")) },
            [](ModalFormValues) -> QCoro::Task<bool> { co_return true; });
        time.clock.advance(400);
        EXPECT_FALSE(dialog->hasForm());
        ASSERT_NE(dialog->findChild<QLabel *>("modalTitle"), nullptr);
        EXPECT_EQ(dialog->findChild<QLabel *>("modalTitle")->text(), "Форма устарела");
        auto *close = dialog->findChild<QPushButton *>("modalCloseButton");
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->text(), "Закрыть");
        // Taken before the click, since the checks below are about this popup after it has
        // finished. Virtual time stands still until they are done.
        ModalPopup *around = dialog->popup();
        close->click();
        EXPECT_TRUE(around->isFinished());
        EXPECT_EQ(around->resultCode(), ModalPopup::Rejected);
        time.clock.advance(400);
    }
}

TEST_F(InteractiveModalWindowTest, ChecksOnSubmitSendsValuesAsTypedAndClosesOnlyOnAnAnswer)
{
    openWindow(420);
    std::vector<ModalFormValues> sent;
    // Read by the callback after its delay, through the reference, so one dialog can be refused
    // first and accepted later.
    bool answer = false;
    InteractiveModalDialog *dialog
        = InteractiveModalDialog::open(&window, ModalOpenPayload { "f1", ModalSchema::tryParse(schemaOf(kRelease)) },
            [&](ModalFormValues values) -> QCoro::Task<bool> {
                sent.push_back(values);
                co_await delay(500);
                co_return answer;
            });
    time.clock.advance(400);
    ModalPopup *around = dialog->popup();
    ASSERT_NE(around, nullptr);
    // The popup goes away once it finishes: its result is read from its signal.
    std::optional<int> result;
    QObject::connect(around, &ModalPopup::finished, [&result](int code) { result = code; });
    ASSERT_TRUE(dialog->hasForm());
    const auto *title = dialog->findChild<QLabel *>("modalTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textFormat(), Qt::PlainText) << "bot markup shows as typed";
    EXPECT_EQ(title->text(), "Релиз <b>1</b>");
    // The fields come in schema order: version first, then notes. Checkboxes and selects are not
    // line edits, hence two.
    const QList<QLineEdit *> texts = dialog->findChildren<QLineEdit *>();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts.at(1)->text().isEmpty()) << "a number default is not a text";

    // Spaces alone do not satisfy a required field, although spaces around a real value are sent
    // untouched further down.
    texts.at(0)->setText("   ");
    dialog->submitForm();
    EXPECT_TRUE(sent.empty());
    QStringList errors;
    // Error labels exist even for fields without an error and are merely hidden, so only the shown
    // ones count. isHidden() looks at the label's own state, whatever its parents do.
    for (const QLabel *label : dialog->findChildren<QLabel *>("modalFieldError")) {
        if (!label->isHidden())
            errors << label->text();
    }
    // Only version complains. The checkbox is marked required too, yet leaving it unticked does
    // not block the form, and "team" is not required because its flag is a string.
    EXPECT_EQ(errors, QStringList { "Заполните поле" });
    // Typing takes the message away; the field is checked again on submit.
    const auto shownErrors = [&] {
        int shown = 0;
        for (const QLabel *label : dialog->findChildren<QLabel *>("modalFieldError"))
            shown += label->isHidden() ? 0 : 1;
        return shown;
    };
    // Real key presses, so the field reacts as it does to a user's typing.
    QTest::keyClicks(texts.at(0), "1");
    EXPECT_EQ(shownErrors(), 0);
    // The hint is fainter than any typed text.
    const QPalette palette = texts.at(0)->palette();
    EXPECT_LT(palette.color(QPalette::PlaceholderText).alphaF(), 0.7);

    texts.at(0)->setText("  x ");
    auto *submit = dialog->findChild<QPushButton *>("modalSubmitButton");
    submit->click();
    ASSERT_EQ(sent.size(), 1u);
    // QJsonObject keeps its keys sorted, so the compact text can be compared whole. The empty
    // notes field is still sent, as an empty string, unlike a select without a choice.
    EXPECT_EQ(QJsonDocument(ModalSubmitRequest::fromForm("f1", sent.front()).values).toJson(QJsonDocument::Compact),
        R"({"notes":"","notify":false,"version":"  x "})")
        << "selects without a choice are left out, the untouched checkbox is false";
    EXPECT_TRUE(dialog->isSubmitting());
    EXPECT_FALSE(submit->isEnabled());
    EXPECT_TRUE(submit->text().isEmpty()) << "a progress circle stands in for the label";
    EXPECT_TRUE(submit->findChild<Spinner *>()->isVisible());
    // Called directly because the button is disabled by now: the form itself has to refuse a
    // second submission while the first is awaited.
    dialog->submitForm();
    EXPECT_EQ(sent.size(), 1u) << "one submission at a time";

    // Exactly the callback's delay, after which it answers false.
    time.clock.advance(500);
    EXPECT_FALSE(dialog->isSubmitting());
    EXPECT_FALSE(around->isFinished()) << "a failed submission keeps the form";
    EXPECT_EQ(texts.at(0)->text(), "  x ");
    EXPECT_EQ(submit->text(), "Запустить");

    // Set before the second attempt. The form is submitted again as it stands, which shows that
    // the refusal left it usable.
    answer = true;
    dialog->submitForm();
    time.clock.advance(500);
    EXPECT_EQ(result, std::optional<int>(ModalPopup::Accepted));
}

TEST_F(InteractiveModalWindowTest, ScreenshotsOfTheFormAndAStaleOneAsDialogAndSheet)
{
    struct Case
    {
        const char *name;
        int width;
        const char *schema;
    };
    const std::vector<Case> cases { { "bot_form_dialog", 900, kRelease }, { "bot_form_sheet", 420, kRelease },
        { "bot_form_stale_dialog", 900, R"({"title":"T"})" }, { "bot_form_stale_sheet", 420, R"({"title":"T"})" } };
    // Each case is saved in both themes, eight pictures in all. Nothing is compared here beyond
    // the popup opening without trouble.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openWindow(c.width);
        InteractiveModalDialog *dialog = InteractiveModalDialog::open(&window,
            ModalOpenPayload { "f1", ModalSchema::tryParse(schemaOf(c.schema)) },
            [](ModalFormValues) -> QCoro::Task<bool> { co_return true; });
        time.clock.advance(400);
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            ThemeController::instance().setBrightness(brightness, false);
            // Lets pending restyling and layout events through, so the picture shows the new theme
            // and not a mix of both.
            QCoreApplication::processEvents();
            saveScreenshot(
                &window, QString::fromLatin1(c.name) + (brightness == Brightness::light ? "_light" : "_dark"));
        }
        // The theme controller is shared by the whole process, so light is restored for whatever
        // runs next.
        ThemeController::instance().setBrightness(Brightness::light, false);
        // The window is reused, so this popup has to be closed and its closing played out before
        // the next case opens over it.
        dialog->popup()->done(ModalPopup::Rejected);
        time.clock.advance(400);
    }
}

} // namespace
