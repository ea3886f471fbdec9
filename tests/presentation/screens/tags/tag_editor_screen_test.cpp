// The tag editor through its widgets: what it sends, what it refuses unsent,
// how it closes, and the faults it must not repeat.
#include "tag_screens_fixture.h"

#include "presentation/widgets/common/check_list_selector.h"
#include "presentation/widgets/tags/permission_toggle_list.h"
#include "presentation/widgets/tags/tag_color_palette.h"
#include "presentation/widgets/tags/tag_icon_selector.h"
#include "presentation/widgets/tags/tag_management_panel.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/theme_controller.h"

#include "screenshot.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>

namespace {

using namespace tag_screens_test;

// Drives the tag editor through real clicks while a fake socket records the requests and a clock
// moved by the test releases the replies. Each test scripts rights, held tags and answers first,
// then calls open(), then openEditor(), and clicks; a reply scripted after the click could come
// too late. After the clock has settled, it reads the recorded requests by type and checks which
// page is current: the list screen means the editor closed, the editor means it stayed.
class TagEditorScreenTest : public TagScreensTest
{
protected:
    // Looked up afresh on each call, because tests that loop call open() again and a kept pointer
    // could belong to an earlier screen.
    TagManagementPanel *panel() const { return screen->findChild<TagManagementPanel *>(); }

    // An empty id takes the "+" path to a new tag; any other id clicks that tag's row. Returns
    // null when the row does not exist, so callers assert on the result before using it.
    TagEditorScreen *openEditor(const QString &tagId = {})
    {
        if (tagId.isEmpty()) {
            panel()->addButton()->click();
        } else {
            QWidget *row = panel()->rowFor(tagId);
            // EXPECT with a separate null check, since an ASSERT macro returns void and does not
            // compile in a function that returns a pointer.
            EXPECT_TRUE(row);
            if (!row)
                return nullptr;
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        }
        // The page opens as a result of the click, so the clock settles before editor() is read.
        time.clock.settle();
        return editor();
    }

    // Null both when no modal is open and when the top one is of another kind, as qobject_cast
    // passes null through.
    AppDialog *dialog() const { return qobject_cast<AppDialog *>(ModalHost::topModal(window.get())); }
    void answer(const QString &button)
    {
        // A failed ASSERT here leaves this helper alone; the calling test goes on to its own
        // expectations.
        AppDialog *shown = dialog();
        ASSERT_TRUE(shown);
        for (AppButton *b : shown->buttons()) {
            // Buttons are matched by their exact visible text. A label that matches none clicks
            // nothing, and the expectations after answer() then show it.
            if (b->text() == button)
                b->click();
        }
        time.clock.settle();
    }
};

// Walks one new tag from a refused save to an accepted one on the same page, so the first attempt
// must leave the form usable.
TEST_F(TagEditorScreenTest, CreatingATagSendsItsLookAndCodesThenReloads)
{
    open();
    TagEditorScreen *page = openEditor();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Новый тег"));
    EXPECT_EQ(page->tabs()->count(), 2);
    EXPECT_FALSE(page->deleteButton());
    EXPECT_FALSE(page->unsavedBar()->isVisible());

    // A colour alone shows the bar; saving without a name sends nothing.
    static_cast<QAbstractButton *>(page->palette()->swatchAt(3))->click();
    EXPECT_TRUE(page->unsavedBar()->isVisible());
    page->saveButton()->click();
    time.clock.settle();
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("Введите название тега"));
    // No request at all, which shows that the empty name was caught on the page and not by a
    // server answer.
    EXPECT_TRUE(sent("space.tag.manage").empty());

    // The blanks on both sides are deliberate: the request below must carry "Ревью" without them.
    page->nameField()->setText(QStringLiteral(" Ревью "));
    ASSERT_TRUE(page->previewChip());
    static_cast<QAbstractButton *>(page->iconSelector()->optionFor(QStringLiteral("star")))->click();
    // One click gives is_mentionable false in the request, so a new tag starts out mentionable.
    page->mentionSwitch()->click();
    PermissionToggleList *rights = page->permissionList();
    // The click goes to the list itself, at the centre of the rectangle it reports for this code.
    QTest::mouseClick(rights, Qt::LeftButton, {}, rights->switchRect(QStringLiteral("space:invite_users")).center());
    // Opening the screen has requested the list already, so the reload after saving is checked as
    // a difference of one and not as a total.
    const int reloads = int(sent("space.tags.list").size());
    replyManage({ { "tag", fixtureTag("t-new", "Ревью") } });
    page->saveButton()->click();
    time.clock.settle();

    ASSERT_EQ(sent("space.tag.manage").size(), 1u);
    // The whole object is compared, so an extra or absent field fails too; the order of keys does
    // not matter. Swatch 3 of the palette must come out as "#22C55E".
    EXPECT_EQ(sent("space.tag.manage").front(),
        (QJsonObject { { "space_id", kTagSpace }, { "action", "CREATE" },
            { "tag",
                QJsonObject { { "name", "Ревью" }, { "permissions", QJsonArray { "space:invite_users" } },
                    { "is_mentionable", false }, { "color", "#22C55E" }, { "icon", "star" } } } }));
    EXPECT_EQ(int(sent("space.tags.list").size()), reloads + 1);
    EXPECT_EQ(window->currentPage(), screen.data());
}

TEST_F(TagEditorScreenTest, RightsTabFillsInWhenTheCatalogueArrivesAfterTheEditorOpened)
{
    // The last argument holds the answer back by 800 ms, so the editor opens before the catalogue
    // of rights is there.
    scriptRights(true, { "space:manage_tags", "space:manage" }, 20, 32, 800);
    open();
    TagEditorScreen *page = openEditor();
    ASSERT_TRUE(page);
    // The rights tab is brought to the front while still without its list, so the list has to
    // appear in a tab that is already showing.
    page->tabs()->setCurrentIndex(1);
    ASSERT_FALSE(page->permissionList()) << "the catalogue is still on its way";
    // Typed before the catalogue arrives, to prove that filling in the rights does not reset the
    // rest of the form.
    page->nameField()->setText(QStringLiteral("Ревью"));

    // 1000 ms passes the 800 ms delay, so the catalogue is delivered here.
    time.clock.advance(1000);
    time.clock.settle();
    ASSERT_TRUE(page->permissionList());
    EXPECT_TRUE(page->permissionList()->isVisible());
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("Ревью")) << "what was typed meanwhile stays";
}

// Of the two assigned members Юлия is taken out while Игорь is put in. The save has two stages:
// the tag's update first, and the member changes once it is answered.
TEST_F(TagEditorScreenTest, AnEditOfOneMemberInAndOneOutSendsTheUpdateThenBothChangesTogether)
{
    open();
    TagEditorScreen *page = openEditor(QStringLiteral("t-mod"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Модератор"));
    ASSERT_TRUE(page->deleteButton());
    EXPECT_EQ(page->assignedCount()->text(), QStringLiteral("2 назначено"));
    // Sorted by name: Alice, Борис, Игорь, Юлия.
    EXPECT_EQ(page->memberList()->listedIds(), (QStringList { "u-alice", "u-boris", "u-igor", "u-julia" }));
    // Each row opens with its tick.
    QLayout *igorRow = page->memberList()->rowFor(QStringLiteral("u-igor"))->layout();
    ASSERT_TRUE(igorRow);
    EXPECT_EQ(igorRow->itemAt(0)->widget(), page->memberList()->checkBoxFor(QStringLiteral("u-igor")));

    page->memberList()->checkBoxFor(QStringLiteral("u-igor"))->click();
    page->memberList()->checkBoxFor(QStringLiteral("u-julia"))->click();
    EXPECT_TRUE(page->unsavedBar()->isVisible());
    // The 50 ms delay keeps the update in flight, which is what makes the saving state below
    // observable.
    replyManage({}, 50);
    page->saveButton()->click();
    time.clock.settle();
    // Exactly one request so far: the member changes wait for the update's answer.
    ASSERT_EQ(sent("space.tag.manage").size(), 1u);
    EXPECT_EQ(sent("space.tag.manage").at(0).value("action").toString(), QStringLiteral("UPDATE"));
    // The name was not edited, yet the update carries it.
    EXPECT_EQ(
        sent("space.tag.manage").at(0).value("tag").toObject().value("name").toString(), QStringLiteral("Модератор"));
    EXPECT_TRUE(page->isSaving());
    // The disabled button keeps a second click from sending the same save twice while the first is
    // running.
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // The update's reload, then both member changes leave before either answer.
    time.clock.advance(60);
    // The 60 ms just passed exceed the update's 50 ms, so its answer is in. Entry 0 is the update,
    // entries 1 and 2 the two member changes.
    const auto manage = sent("space.tag.manage");
    ASSERT_EQ(manage.size(), 3u);
    EXPECT_EQ(manage.at(1),
        (QJsonObject { { "space_id", kTagSpace }, { "action", "ADD_MEMBER" },
            { "tag", QJsonObject { { "id", "t-mod" } } }, { "target_user_ids", QJsonArray { "u-igor" } } }));
    EXPECT_EQ(manage.at(2),
        (QJsonObject { { "space_id", kTagSpace }, { "action", "REMOVE_MEMBER" },
            { "tag", QJsonObject { { "id", "t-mod" } } }, { "target_user_ids", QJsonArray { "u-julia" } } }));
    time.clock.advance(200);
    // The page closes once the remaining answers have had time to arrive.
    EXPECT_EQ(window->currentPage(), screen.data());
}

// A picker of another space loading while the editor is open must not turn
// the editor's save into a change of that space.
TEST_F(TagEditorScreenTest, AnotherSpaceLoadedMidEditCreatesNothingAnywhere)
{
    open();
    TagEditorScreen *page = openEditor();
    ASSERT_TRUE(page);
    page->nameField()->setText(QStringLiteral("Ревью"));
    // Scripted after the editor has opened, so it is the load of the other space below that
    // receives this foreign tag.
    socket.reply("space.tags.list",
        FakeWebSocketClient::frame(
            "space.tags.list.response", { { "tags", QJsonArray { fixtureTag("x", "Чужой") } } }));
    // From here on the shared tags holder has the tags of "s-orbit", while the open editor still
    // belongs to the first space.
    runNow(tags->loadTagsOnly(QStringLiteral("s-orbit")));
    page->saveButton()->click();
    time.clock.settle();
    EXPECT_TRUE(sent("space.tag.manage").empty());
    // The text is taken from the provider itself, so this checks which error is shown and not its
    // wording.
    EXPECT_EQ(page->errorLabel()->text(), SpaceTagsProvider::otherSpaceHeldText());
    EXPECT_EQ(window->currentPage(), page);
}

TEST_F(TagEditorScreenTest, NamesAndColoursAreCheckedBeforeSending)
{
    // U+1F600 lies outside the basic plane and takes two QChar units. The string is 64 units long
    // but 32 characters, so it passes a limit of 32 only if characters are counted.
    QString emoji32;
    for (int i = 0; i < 32; ++i)
        emoji32 += QString::fromUcs4(U"\U0001F600", 1);
    struct Case
    {
        const char *name;
        int maxName; // 0: limits not loaded
        QString tagName;
        std::optional<QString> serverError;
        QString shown; // empty: sent and accepted
        // Kept apart from the shown text because a server refusal has both: an error on the page
        // and a request that was sent.
        bool sentAtAll;
    };
    const std::vector<Case> cases {
        { "32 emoji pass a limit of 32", 32, emoji32, std::nullopt, {}, true },
        { "33 characters stop unsent", 32, QString(33, QLatin1Char('x')), std::nullopt,
            "Название тега слишком длинное (максимум: 32)", false },
        { "without limits the server's refusal shows", 0, QString(33, QLatin1Char('x')), "tag name is too long",
            "Слишком длинное название тега", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests pile up across the cases; without clearing them the exact counts of 0 or 1
        // would include earlier saves.
        socket.requests.clear();
        // Drops the answer scripted by the case before, so that each case gets its own.
        socket.dropReplies("space.tag.manage");
        // A case without limits passes 0 for both the number of tags and the name length; the
        // others use 20 tags and their own length.
        scriptRights(true, { "space:manage_tags" }, c.maxName > 0 ? 20 : 0, c.maxName);
        open();
        TagEditorScreen *page = openEditor();
        ASSERT_TRUE(page);
        page->nameField()->setText(c.tagName);
        // The 33-character case gets an accepting reply although it must send nothing: a request
        // that slipped out would then succeed and show in the count.
        if (c.serverError)
            refuseManage(*c.serverError);
        else
            replyManage({ { "tag", fixtureTag("t-new", c.tagName) } });
        page->saveButton()->click();
        time.clock.settle();
        EXPECT_EQ(sent("space.tag.manage").size(), c.sentAtAll ? 1u : 0u);
        if (c.shown.isEmpty()) {
            EXPECT_EQ(window->currentPage(), screen.data());
        } else {
            EXPECT_EQ(window->currentPage(), page);
            EXPECT_EQ(page->errorLabel()->text(), c.shown);
            // After a refusal the page must leave its saving state, or the user could not correct
            // the name and try again.
            EXPECT_FALSE(page->isSaving());
        }
    }

    // A server colour that is not "#RRGGBB" stops the save of that tag unsent.
    heldTags.append(fixtureTag("t-bad", "Битый", {}, "#12345G"));
    // The bad colour "#12345G" has the right length of seven but ends in a letter that is no hex
    // digit, so a check of length alone would let it through.
    socket.requests.clear();
    scriptRights(true, { "space:manage_tags" });
    open();
    TagEditorScreen *page = openEditor(QStringLiteral("t-bad"));
    ASSERT_TRUE(page);
    // Only the name is edited. The colour stays as the server gave it, and the save still checks
    // it.
    page->nameField()->setText(QStringLiteral("Целый"));
    page->saveButton()->click();
    time.clock.settle();
    EXPECT_TRUE(sent("space.tag.manage").empty());
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("Цвет тега должен быть в формате #RRGGBB"));
}

// Takes one tag through a cancelled, a refused and an accepted delete in turn, on the same open
// page.
TEST_F(TagEditorScreenTest, DeletingAsksFirstAndProtectedTagsCannotBe)
{
    open();
    TagEditorScreen *owner = openEditor(QStringLiteral("t-owner"));
    ASSERT_TRUE(owner);
    // The button does not exist for this tag; it is not merely hidden or disabled.
    EXPECT_FALSE(owner->deleteButton());
    // Nothing was edited, so going back closes the page without a question.
    owner->backButton()->click();
    time.clock.settle();
    EXPECT_EQ(window->currentPage(), screen.data());

    // With no members the question leaves out the sentence about them: 0 gives the short text
    // here, while the dialog for two members below gives the long one.
    EXPECT_EQ(
        TagEditorScreen::deleteQuestion(QStringLiteral("дизайн"), 0), QStringLiteral("Тег \"дизайн\" будет удалён."));
    TagEditorScreen *page = openEditor(QStringLiteral("t-mod"));
    ASSERT_TRUE(page);
    page->deleteButton()->click();
    time.clock.settle();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->title(), QStringLiteral("Удалить тег?"));
    EXPECT_EQ(dialog()->message(),
        QStringLiteral("Тег \"Модератор\" назначен 2 участникам. Удаление снимет тег и связанные права."));
    answer(QStringLiteral("Отмена"));
    EXPECT_TRUE(sent("space.tag.manage").empty());

    // A refused delete keeps the page and says why.
    refuseManage(QStringLiteral("permission denied"));
    page->deleteButton()->click();
    time.clock.settle();
    answer(QStringLiteral("Удалить"));
    // One request in all: the cancelled attempt added none and the refused one is this entry.
    ASSERT_EQ(sent("space.tag.manage").size(), 1u);
    EXPECT_EQ(window->currentPage(), page);
    // A refused delete reports in the snack bar, whereas a refused save writes to the page's error
    // label.
    ASSERT_TRUE(SnackBarHost::of(page)->current());
    EXPECT_EQ(
        SnackBarHost::of(page)->current()->text(), QStringLiteral("Недостаточно прав для этого действия"));

    replyManage();
    page->deleteButton()->click();
    time.clock.settle();
    answer(QStringLiteral("Удалить"));
    // The refused delete is still in the record, so the accepted one is read from the end. Nothing
    // but the id describes the tag.
    EXPECT_EQ(sent("space.tag.manage").back(),
        (QJsonObject {
            { "space_id", kTagSpace }, { "action", "DELETE" }, { "tag", QJsonObject { { "id", "t-mod" } } } }));
    EXPECT_EQ(window->currentPage(), screen.data());
}

// Covers each way out of an edited page: Escape, a dismissed dialog, reset, and the back button
// with a confirmed exit.
TEST_F(TagEditorScreenTest, LeavingWithChangesAsksAndResetRestores)
{
    open();
    TagEditorScreen *page = openEditor(QStringLiteral("t-design"));
    ASSERT_TRUE(page);
    // Blanks around the name alone are no change.
    page->nameField()->setText(QStringLiteral(" дизайн  "));
    EXPECT_FALSE(page->hasUnsavedChanges());
    // A difference in case alone counts as a change, unlike the blanks above.
    page->nameField()->setText(QStringLiteral("Дизайн"));
    EXPECT_TRUE(page->unsavedBar()->isVisible());

    // sendEvent delivers at once and does not take ownership, so an event on the stack is fine. It
    // goes straight to the page and needs no keyboard focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(page, &escape);
    time.clock.settle();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->title(), QStringLiteral("Несохранённые изменения"));
    // Dismissed without a choice: the page and its edits stay.
    dialog()->dismiss();
    time.clock.settle();
    EXPECT_EQ(window->currentPage(), page);
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("Дизайн"));

    // Reset puts the stored name back without asking, and the page then counts as unchanged.
    page->resetButton()->click();
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("дизайн"));
    EXPECT_FALSE(page->unsavedBar()->isVisible());
    // Edited again, because after the reset the back button would leave without a question.
    page->nameField()->setText(QStringLiteral("x"));
    page->backButton()->click();
    time.clock.settle();
    answer(QStringLiteral("Выйти"));
    EXPECT_EQ(window->currentPage(), screen.data());
    EXPECT_TRUE(sent("space.tag.manage").empty());
}

TEST_F(TagEditorScreenTest, OnlyAManagerGetsAnEditorPage)
{
    scriptRights(false, { "space:manage_chat_access" });
    open();
    // Both ways in are tried: building the page directly yields null, and the screen's own method
    // reports false and leaves the current page in place.
    EXPECT_EQ(TagEditorScreen::build({ *tags, *members, holders.images }, kTagSpace, std::nullopt), nullptr);
    EXPECT_FALSE(screen->openTagEditor(std::nullopt));
    EXPECT_EQ(window->currentPage(), screen.data());
}

TEST_F(TagEditorScreenTest, Screenshots)
{
    // Replaced before open() so that the page loads it. The name carries markup and a line break
    // to show how the title treats them.
    heldTags[1] = fixtureTag("t-mod", "<b>Модератор</b>\nночной", { "voice:moderate" }, "#22C55E", "shield");
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        // Set before the screen is opened, so the page is built under the theme it is shot in.
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        scriptRights(true, { "space:manage_tags" });
        open();
        TagEditorScreen *page = openEditor(QStringLiteral("t-mod"));
        ASSERT_TRUE(page);
        page->resize(600, 640);
        // A name from the server stays plain text on one line.
        EXPECT_EQ(page->titleLabel()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(page->titleLabel()->text().contains(QLatin1Char('\n')));
        const char *tabs[] = { "tag_editor_look", "tag_editor_rights", "tag_editor_members" };
        for (int i = 0; i < 3; ++i) {
            page->tabs()->setCurrentIndex(i);
            time.clock.settle();
            saveScreenshot(window.get(), QString::fromLatin1(tabs[i]) + suffix);
        }
        // Back to the first tab, since the loop above ended on the members tab.
        page->tabs()->setCurrentIndex(0);
        page->nameField()->setText(QStringLiteral("Модератор смены"));
        refuseManage(QStringLiteral("tag with this name already exists"));
        page->saveButton()->click();
        time.clock.settle();
        saveScreenshot(window.get(), QStringLiteral("tag_editor_unsaved_error") + suffix);
        page->deleteButton()->click();
        time.clock.settle();
        saveScreenshot(window.get(), QStringLiteral("tag_editor_delete_dialog") + suffix);
        // Closes the dialog so that the next theme starts without a modal on top.
        answer(QStringLiteral("Отмена"));
    }
    // The controller is shared by the whole process, so the light theme is put back for the tests
    // that follow.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
