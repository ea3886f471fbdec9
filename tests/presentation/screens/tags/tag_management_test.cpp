// The tags panel, the "+" of a member row and the member permissions sheet
// through their widgets, and which of them a user's codes allow.
#include "tag_screens_fixture.h"

#include "presentation/screens/conversations/conversation_info_panel.h"
#include "presentation/screens/conversations/edit_conversation_screen.h"
#include "presentation/screens/spaces/space_members_delegate.h"
#include "presentation/screens/spaces/space_members_table_model.h"
#include "presentation/widgets/tags/inline_tag_assigner.h"
#include "presentation/widgets/tags/member_permissions_sheet.h"
#include "presentation/widgets/tags/permission_toggle_list.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/tags/tag_management_panel.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/draggable_sheet.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/theme_controller.h"

#include "screenshot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

namespace {

using namespace tag_screens_test;

// Exercises the tags panel, the choice opened by a member's "+", the permissions sheet and the
// conversation screens, which share one tags holder. Tests script what the server will answer,
// open the screen and act on its widgets. To play a change made on the server, they alter the held
// data, script the rights, push an update and advance the clock, in that order, so that the reload
// finds the new state. They then check that widgets already open have followed.
class TagManagementTest : public TagScreensTest
{
protected:
    TagManagementPanel *panel() const { return screen->findChild<TagManagementPanel *>(); }
    // Null when nothing is open, which lets tests use it as a plain yes or no.
    ModalPopup *top() const { return ModalHost::topModal(window.get()); }

    // The "+" of a member's row, as the table reports a click on it.
    void tapPlus(const QString &userId)
    {
        // The signal carries a row number and not a user, so the member's row is first looked up
        // in the model.
        for (int row = 0; row < screen->model()->memberCount(); ++row) {
            if (screen->model()->memberAt(row)->userId() == userId) {
                // The delegate's signal is emitted directly, with a made-up button rectangle at
                // the height of the row: row 2 gives 20 + 2 * 56 = 132.
                emit screen->delegate()->assignTagClicked(row, QRect(40, 20 + row * 56, 20, 20));
                time.clock.settle();
                return;
            }
        }
        // A member without a row is recorded as a failure and the test goes on, with nothing
        // opened.
        ADD_FAILURE() << "no row for " << userId.toStdString();
    }

    // The ids of the offered tags in the order of their rows. Empty both when no choice is open
    // and when it offers nothing, so tests that expect an empty list check top() first.
    QStringList candidateIds() const
    {
        QStringList ids;
        if (ModalPopup *choice = top()) {
            // Rows are found by object name whether visible or not. A search therefore has to take
            // the rows it filters out from under that name, not just hide them.
            for (QWidget *row : choice->findChildren<QWidget *>(QStringLiteral("tagCandidate")))
                ids << row->property("tagId").toString();
        }
        return ids;
    }

    void chooseCandidate(const QString &tagId)
    {
        ModalPopup *choice = top();
        ASSERT_TRUE(choice);
        for (QWidget *row : choice->findChildren<QWidget *>(QStringLiteral("tagCandidate"))) {
            if (row->property("tagId").toString() == tagId) {
                QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
                time.clock.settle();
                // Leaves the loop at once: choosing closes the popup, so the remaining row
                // pointers may no longer be valid.
                return;
            }
        }
        ADD_FAILURE() << "no candidate " << tagId.toStdString();
    }

    // An empty string stands for no notice, so a test can compare the text without a null check.
    QString notice() const
    {
        SnackBar *current = SnackBarHost::of(window.get())->current();
        return current ? current->text() : QString();
    }

    // The way into a conversation's settings (the info panel's button) and
    // the settings of a private conversation, both reading the tags holder.
    struct ConversationViews
    {
        // The host owns both screens as their Qt parent; the two raw pointers below are valid as
        // long as it lives.
        std::unique_ptr<QWidget> host;
        ConversationInfoPanel *info = nullptr;
        EditConversationScreen *settings = nullptr;

        // isVisible() is true only if every parent is shown too, which is why the host is really
        // shown before these are asked.
        bool entryShown() const { return info->settingsButton()->isVisible(); }
        // The name field is judged by being enabled, since a user without the right may still see
        // the name.
        bool renameShown() const { return settings->nameField()->isEnabled(); }
        // True when both buttons are visible; one hidden button is enough to make it false.
        bool accessShown() const
        {
            return settings->addMemberButton()->isVisible() && settings->addTagButton()->isVisible();
        }
        bool deleteShown() const { return settings->deleteButton()->isVisible(); }
    };

    // Builds both screens for a conversation of the test's space, so the rights loaded for that
    // space apply to it.
    ConversationViews openConversationViews()
    {
        ConversationViews views;
        views.host = std::make_unique<QWidget>();
        auto *row = new QHBoxLayout(views.host.get());
        Conversation::Fields fields;
        fields.id = QStringLiteral("c-design");
        fields.spaceId = kTagSpace;
        fields.name = QStringLiteral("дизайн");
        fields.isPublic = false;
        ConversationInfoPanel::Dependencies info {
            .tags = *tags, .presence = holders.presence, .images = holders.images
        };
        views.info = new ConversationInfoPanel(info, Conversation(fields), {}, true, views.host.get());
        // The permissions are passed as a function that asks the holder on each call, so the
        // screen sees rights that change after it was built. The captured pointer requires the
        // holder to outlive the screen.
        EditConversationScreen::Dependencies settings {
            .conversations = *holders.stores.store,
            .tags = *tags,
            .permissions = [holder = tags.get()] { return holder->permissions(); },
        };
        views.settings = new EditConversationScreen(settings, Conversation(fields), views.host.get());
        row->addWidget(views.info);
        row->addWidget(views.settings);
        views.host->resize(900, 640);
        views.host->show();
        // Gives the freshly shown widgets a moment to process their events before they are
        // inspected.
        time.clock.advance(10);
        return views;
    }
};

TEST_F(TagManagementTest, PanelListsTagsWithCountsCodesAndTheCounter)
{
    open();
    TagManagementPanel *list = panel();
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->bodyState(), QStringLiteral("list"));
    // Sorted by lower-cased name, in code-unit order (Latin before Cyrillic).
    EXPECT_EQ(list->listedTagIds(), (QStringList { "t-owner", "t-design", "t-mod" }));
    QWidget *mod = list->rowFor("t-mod");
    EXPECT_EQ(mod->findChild<QLabel *>(QStringLiteral("tagMembersCount"))->text(), QStringLiteral("2 участн."));
    QWidget *badge = mod->findChild<QWidget *>(QStringLiteral("tagCodesBadge"));
    ASSERT_TRUE(badge);
    // The number of rights is read from the accessible name.
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("2 права"));
    // A tag that grants nothing has no badge at all, not one that says zero.
    EXPECT_EQ(list->rowFor("t-design")->findChild<QWidget *>(QStringLiteral("tagCodesBadge")), nullptr);
    ASSERT_TRUE(list->counterLabel());
    // Three listed tags against the scripted limit of 20.
    EXPECT_EQ(list->counterLabel()->text(), QStringLiteral("Лимит тегов: 3/20"));
    EXPECT_TRUE(list->addButton()->isVisible());
    EXPECT_TRUE(mod->findChild<QLabel *>(QStringLiteral("tagChevron")));

    // Without limits no counter; without tags the empty state.
    heldTags = {};
    // A tag limit of 0 stands for limits that are not known, which removes the counter.
    scriptRights(true, { "space:manage_tags" }, 0);
    // The data and rights must be in place before this push, because the reload it causes reads
    // them.
    pushTagsUpdated();
    time.clock.advance(10);
    EXPECT_EQ(list->bodyState(), QStringLiteral("empty"));
    EXPECT_EQ(list->messageLabel()->text(), QStringLiteral("Создайте первый тег"));
    EXPECT_FALSE(list->counterLabel());
}

// A tags update rebuilds the panel by moving over the rows whose tag and
// count stayed as they were: only a changed tag's row is made anew.
TEST_F(TagManagementTest, ARebuildKeepsTheRowsOfTagsThatDidNotChange)
{
    open();
    TagManagementPanel *list = panel();
    ASSERT_TRUE(list);
    // QPointer turns null when its widget is destroyed. That tells a kept row from a new one even
    // if the new one landed at the same address.
    const QPointer<QWidget> owner = list->rowFor("t-owner");
    const QPointer<QWidget> design = list->rowFor("t-design");
    // Rebuilt with no change in the data, so both rows must come back as the same widgets.
    list->rebuild();
    EXPECT_EQ(list->rowFor("t-owner"), owner.data());
    EXPECT_EQ(list->rowFor("t-design"), design.data());
    // Being alive is not enough: the moved row must also still be shown within the list.
    EXPECT_TRUE(owner && owner->isVisibleTo(list));

    // at() returns a copy, so the changed object has to be put back with replace().
    QJsonObject renamed = heldTags.at(2).toObject();
    renamed.insert("name", "дизайн-2");
    heldTags.replace(2, renamed);
    scriptRights(true, { "space:manage_tags", "space:manage" });
    pushTagsUpdated();
    time.clock.advance(10);
    // The row of the untouched tag survives the very update that replaces the renamed one.
    EXPECT_EQ(list->rowFor("t-owner"), owner.data());
    EXPECT_FALSE(design) << "the renamed tag's old row is gone";
    ASSERT_TRUE(list->rowFor("t-design"));
    EXPECT_EQ(list->rowFor("t-design")->findChild<SpaceTagChip *>()->tag().name, QStringLiteral("дизайн-2"));
}

// Which controls a user's codes allow, and what happens when the server takes
// the right away while the page is open.
TEST_F(TagManagementTest, RightsDecideEveryControlAndFollowTheServer)
{
    struct Case
    {
        const char *name;
        bool canManage;
        QStringList codes;
        // Separate from canManage, as the two rights are independent: the second case has just
        // this one and the third just the other.
        bool editConversation;
    };
    const std::vector<Case> cases {
        { "nothing", false, {}, false },
        { "only managing chat access", false, { "space:manage_chat_access" }, true },
        { "a tag granting tag management", true, { "space:manage_tags" }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rights are scripted before open() so that the screen loads them for this case.
        scriptRights(c.canManage, c.codes);
        open();
        // The user's codes are loaded and settled before any control is checked, since the
        // permissions below depend on them.
        runNow(tags->loadCurrentUserPermissions(kTagSpace, QStringLiteral("u-alice")));
        time.clock.settle();
        TagManagementPanel *list = panel();
        ASSERT_TRUE(list);
        EXPECT_EQ(screen->tagsButton()->isVisible(), c.canManage);
        EXPECT_EQ(list->addButton()->isVisible(), c.canManage);
        // The pointer is turned into a bool, so that having a chevron can be compared with the
        // expected right.
        EXPECT_EQ(bool(list->rowFor("t-mod")->findChild<QLabel *>(QStringLiteral("tagChevron"))), c.canManage);
        EXPECT_EQ(screen->delegate()->canManageTags(), c.canManage);
        // Managing chat access alone is enough to edit a conversation, so both questions share one
        // expected value.
        EXPECT_EQ(tags->permissions().canEditConversation(), c.editConversation);
        EXPECT_EQ(tags->permissions().canManageChatAccess(), c.editConversation);
        // The conversation screens show what the codes allow, and no more.
        const ConversationViews conversation = openConversationViews();
        EXPECT_EQ(conversation.entryShown(), c.editConversation);
        EXPECT_EQ(conversation.accessShown(), c.editConversation);
        // Renaming and deleting stay closed in all three cases: access to the settings does not
        // bring them along.
        EXPECT_FALSE(conversation.renameShown());
        EXPECT_FALSE(conversation.deleteShown());
        if (!c.canManage) {
            EXPECT_EQ(list->counterLabel(), nullptr);
            // A row tap opens nothing; the "+" opens nothing.
            QWidget *row = list->rowFor("t-mod");
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
            tapPlus("u-igor");
            EXPECT_EQ(window->currentPage(), screen.data());
            // Covers both attempts above: neither the row nor the "+" may open a page or a popup.
            EXPECT_FALSE(top());
        }
    }

    // A manager who may also manage chat access opens the editor; meanwhile
    // the server takes the tag away.
    scriptRights(true, { "space:manage_tags", "space:manage_chat_access" });
    open();
    runNow(tags->loadCurrentUserPermissions(kTagSpace, QStringLiteral("u-alice")));
    time.clock.settle();
    // Created while the rights are still held, so that these same widgets have to update
    // themselves once the rights are gone.
    const ConversationViews conversation = openConversationViews();
    ASSERT_TRUE(conversation.entryShown());
    ASSERT_TRUE(conversation.accessShown());
    TagEditorScreen *page = nullptr;
    panel()->addButton()->click();
    time.clock.settle();
    page = editor();
    ASSERT_TRUE(page);
    page->nameField()->setText(QStringLiteral("Ревью"));
    // The refusal takes 30 ms, which leaves time to withdraw the rights while the save is in
    // flight.
    refuseManage(QStringLiteral("permission denied"), 30);
    page->saveButton()->click();
    // From here the server grants nothing. The push makes the client reload, and the 100 ms after
    // it cover both that reload and the delayed refusal.
    scriptRights(false, {});
    pushTagsUpdated();
    time.clock.advance(100);
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("Недостаточно прав для этого действия"));
    // The editor stays open with its error although its user may no longer manage tags, so the
    // typed text is not lost.
    EXPECT_EQ(window->currentPage(), page);
    EXPECT_FALSE(tags->canManageTags());
    EXPECT_FALSE(screen->tagsButton()->isVisible());
    EXPECT_FALSE(panel()->addButton()->isVisible());
    EXPECT_FALSE(panel()->rowFor("t-mod")->findChild<QLabel *>(QStringLiteral("tagChevron")));
    EXPECT_FALSE(screen->delegate()->canManageTags());
    // The conversation screens opened earlier have followed the change without being built again.
    EXPECT_FALSE(conversation.entryShown());
    EXPECT_FALSE(conversation.accessShown());
    // The refused save was sent once and not repeated after the rights changed.
    EXPECT_EQ(sent("space.tag.manage").size(), 1u);
}

TEST_F(TagManagementTest, ThePlusGivesOneMoreTagOrANewOne)
{
    // Wide enough for the floating panel; below 600 the same choice opens as a sheet.
    open(900);
    tapPlus("u-boris");
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->objectName(), QStringLiteral("tagChoicePanel"));
    // Boris carries the other two already; the owner tag follows the role
    // and is never given by hand.
    EXPECT_EQ(candidateIds(), QStringList());
    // Tapping the "+" again closes the panel.
    tapPlus("u-boris");
    EXPECT_FALSE(top());

    tapPlus("u-igor");
    // Игорь has no tags yet, so everything but the owner tag is offered.
    EXPECT_EQ(candidateIds(), (QStringList { "t-design", "t-mod" }));
    // Upper case typed against "Модератор", so the search must ignore case, for Cyrillic too.
    top()->findChild<QLineEdit *>(QStringLiteral("tagChoiceSearch"))->setText(QStringLiteral("МОД"));
    EXPECT_EQ(candidateIds(), (QStringList { "t-mod" }));
    replyManage();
    chooseCandidate("t-mod");
    EXPECT_FALSE(top());
    ASSERT_EQ(sent("space.tag.manage").size(), 1u);
    EXPECT_EQ(sent("space.tag.manage").front(),
        (QJsonObject { { "space_id", kTagSpace }, { "action", "ADD_MEMBER" },
            { "tag", QJsonObject { { "id", "t-mod" } } }, { "target_user_ids", QJsonArray { "u-igor" } } }));

    // A refusal shows its notice.
    refuseManage(QStringLiteral("target user is not a member of this space"));
    tapPlus("u-igor");
    chooseCandidate("t-design");
    // The server's English reason is turned into a text of the app's own before it is shown.
    EXPECT_EQ(notice(), QStringLiteral("Не все выбранные пользователи состоят в этом пространстве"));

    // A new tag the server stores under another name is still given.
    tapPlus("u-igor");
    top()->findChild<AppButton *>(QStringLiteral("tagChoiceCreate"))->click();
    time.clock.settle();
    TagEditorScreen *page = editor();
    ASSERT_TRUE(page);
    page->nameField()->setText(QStringLiteral("ревью"));
    // The server answers with the name "Ревью (2)" where "ревью" was sent. Looking the new tag up
    // by its typed name would fail, so the id in this answer has to be used.
    replyManage({ { "tag", fixtureTag("t-new", "Ревью (2)") } });
    page->saveButton()->click();
    time.clock.settle();
    EXPECT_EQ(window->currentPage(), screen.data());
    // The last request shows that the member chosen before the editor opened was remembered and
    // given "t-new" after the save.
    EXPECT_EQ(sent("space.tag.manage").back(),
        (QJsonObject { { "space_id", kTagSpace }, { "action", "ADD_MEMBER" },
            { "tag", QJsonObject { { "id", "t-new" } } }, { "target_user_ids", QJsonArray { "u-igor" } } }));

    // Leaving the editor without saving gives nothing.
    const size_t before = sent("space.tag.manage").size();
    tapPlus("u-igor");
    top()->findChild<AppButton *>(QStringLiteral("tagChoiceCreate"))->click();
    time.clock.settle();
    ASSERT_TRUE(editor());
    editor()->backButton()->click();
    time.clock.settle();
    EXPECT_EQ(sent("space.tag.manage").size(), before);
}

TEST_F(TagManagementTest, ThePlusOpensAPanelFrom600AndASheetBelow)
{
    // The two widths sit on either side of the boundary: 600 is the narrowest panel, 599 the
    // widest sheet.
    for (const auto &[width, name] : std::vector<std::pair<int, QString>> {
             { 600, QStringLiteral("tagChoicePanel") }, { 599, QStringLiteral("tagChoiceSheet") } }) {
        SCOPED_TRACE(width);
        open(width, false);
        tapPlus("u-igor");
        ASSERT_TRUE(top());
        EXPECT_EQ(top()->objectName(), name);
        const QString suffix = QStringLiteral("_%1").arg(width);
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            ThemeController::instance().setBrightness(brightness, false);
            // Runs past the sliding animation so that the sheet is at rest in the picture.
            time.clock.advance(BottomSheet::kSlideMs + 50);
            saveScreenshot(window.get(),
                QStringLiteral("tag_assigner") + suffix
                    + (brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
        }
        ThemeController::instance().setBrightness(Brightness::light, false);
        // The popup is closed before the next width opens the window again.
        top()->done(ModalPopup::Rejected);
        time.clock.settle();
    }
}

TEST_F(TagManagementTest, PermissionsSheetShowsTagsAndGrantedCodesAndFollowsTheHolder)
{
    open();
    // Points into the member list and is used at once to open the sheet. It is not touched after
    // the later update, when the list might have changed.
    const SpaceMember *boris = nullptr;
    for (const SpaceMember &member : members->members()) {
        if (member.userId() == "u-boris")
            boris = &member;
    }
    ASSERT_TRUE(boris);
    DraggableSheet *sheet = showMemberPermissionsSheet(window.get(), *tags, *boris);
    time.clock.advance(BottomSheet::kSlideMs + 50);
    QList<SpaceTagChip *> chips = sheet->findChildren<SpaceTagChip *>();
    ASSERT_EQ(chips.size(), 2);
    // Tags appear sorted by name, so "дизайн" comes before "Модератор".
    EXPECT_EQ(chips.at(0)->tag().name, QStringLiteral("дизайн"));
    auto *rights = sheet->findChild<PermissionToggleList *>();
    ASSERT_TRUE(rights);
    // Both rights come from the moderator tag, as the design tag grants none; the sheet shows what
    // the member's tags give together.
    EXPECT_TRUE(rights->isOn("voice:moderate"));
    EXPECT_TRUE(rights->isOn("space:pin_thread"));
    EXPECT_FALSE(rights->isOn("space:invite_users"));
    EXPECT_TRUE(rights->isReadOnly());

    // The server takes his tags away while the sheet is open.
    heldAssignments = { fixtureAssignment("u-alice", { "t-owner" }) };
    scriptRights(true, { "space:manage_tags" });
    pushTagsUpdated();
    time.clock.advance(10);
    // The chips are searched for again, because the pointers collected earlier may belong to
    // destroyed widgets.
    EXPECT_TRUE(sheet->findChildren<SpaceTagChip *>().isEmpty());
    // With no rights left the list is removed and a label takes its place, instead of a list with
    // everything switched off.
    EXPECT_FALSE(sheet->findChild<PermissionToggleList *>());
    ASSERT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("noGrantedPermissions")));
    sheet->done(ModalPopup::Rejected);
    time.clock.settle();
}

TEST_F(TagManagementTest, Screenshots)
{
    struct Shot
    {
        const char *name;
        bool canManage;
        bool empty;
    };
    // A copy of the full set, since the empty shot overwrites heldTags and the sheets need the
    // tags back.
    const QJsonArray all = heldTags;
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        for (const Shot &shot : { Shot { "tag_panel_manager", true, false }, Shot { "tag_panel_member", false, false },
                 Shot { "tag_panel_empty", true, true } }) {
            heldTags = shot.empty ? QJsonArray() : all;
            // The manager flag alone decides what these shots show; no codes are granted.
            scriptRights(shot.canManage, {});
            open();
            time.clock.advance(10);
            saveScreenshot(window.get(), QString::fromLatin1(shot.name) + suffix);
        }
        heldTags = all;
        scriptRights(true, { "space:manage_tags" });
        open();
        // One member with tags and one without, to picture both forms of the sheet.
        for (const QString &who : { QStringLiteral("u-boris"), QStringLiteral("u-igor") }) {
            for (const SpaceMember &member : members->members()) {
                if (member.userId() != who)
                    continue;
                DraggableSheet *sheet = showMemberPermissionsSheet(window.get(), *tags, member);
                time.clock.advance(BottomSheet::kSlideMs + 50);
                saveScreenshot(window.get(),
                    QStringLiteral("member_permissions_")
                        + (who == "u-boris" ? QStringLiteral("rights") : QStringLiteral("none")) + suffix);
                // Closed before the next member's sheet opens, so no picture shows two on top of
                // each other.
                sheet->done(ModalPopup::Rejected);
                time.clock.settle();
            }
        }
    }
    // Puts the light theme back, as the controller outlives this test.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
