// The conversation forms over the conversation store's fakes, on virtual time:
// creating (public and private), the member picker's search, granting access
// and the settings page's permissions.
#include "conversation_store_stack.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "fake_server_events.h"
#include "fake_space_repository.h"
#include "presentation/providers/conversation_settings_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/screens/conversations/add_members_screen.h"
#include "presentation/screens/conversations/create_conversation_screen.h"
#include "presentation/screens/conversations/edit_conversation_screen.h"
#include "presentation/screens/conversations/manage_conversation_access_screen.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/conversations/app_bar_text_action.h"
#include "presentation/widgets/conversations/conversation_access_picker.h"
#include "presentation/widgets/conversations/conversation_member_selector.h"
#include "presentation/widgets/conversations/conversation_type_selector.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "screen_holders.h"
#include "screenshot.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Drives the conversation forms as a user would, by clicks, typed text and emitted taps, and
// checks both what they show and what they send. The fixture pushes a screen onto an AppNavigator;
// the screen works through the conversation store or a settings provider down to fake
// repositories, and the cases read back the requests those fakes recorded. Nothing moves by
// itself: replies, typing pauses and closing delays wait until settle() runs the event loop and
// steps the virtual clock. Fakes must therefore be filled before a screen is pushed, and a check
// placed between two settle() calls sees the state at that exact moment. The settings and
// screenshot fixtures further down build on the same base.
SpaceMember formsMember(const QString &id, const QString &name)
{
    SpaceMember::Fields f;
    f.userId = id;
    f.username = name.toLower();
    f.serverDisplayName = name;
    return SpaceMember(f);
}

// Holds one window with a navigator, the fakes behind it and helpers that open a form ready for
// use. The user "u-1" is the signed-in one in the context given to the forms, so the member list
// must contain that id for the creator's row to appear.
class ConversationFormsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Carol's name holds markup on purpose: a label that interpreted it would show bold text
        // without the tags, which the plain text checks would catch.
        spaces->members = { formsMember(QStringLiteral("u-1"), QStringLiteral("Alice")),
            formsMember(QStringLiteral("u-2"), QStringLiteral("Bob")),
            formsMember(QStringLiteral("u-3"), QStringLiteral("<b>Carol</b>")) };
        // The reply echoes the requested name, space and visibility, while the id and type are
        // fixed. A case that needs to know what was asked for reads repository->created instead.
        stack.repository->onCreate = [](const NewConversation &request) {
            return Conversation::fromJson({ { "conversation_id", "c-new" }, { "space_id", request.spaceId },
                { "name", request.name }, { "type", "chat" }, { "is_public", request.isPublic } });
        };
        // Ten virtual milliseconds keep a request pending until a case moves the clock, so the
        // busy state can be observed: settle() leaves it pending and settle(100) lets it finish.
        stack.repository->delayMs = 10;
        window.resize(480, 760);
        navigator = new AppNavigator(&window);
        navigator->resize(window.size());
        // A blank page lies at the bottom, so a navigator depth of 1 means that the forms pushed
        // by a case have closed.
        navigator->push(new QWidget());
        window.show();
    }

    void TearDown() override
    {
        // The pages go first, and settle() then runs what they left in the event queue while the
        // clock, the bus and the fakes are still alive. Left to the destructors, that queued work
        // would get no such turn.
        delete navigator;
        settle();
    }

    // Runs the event loop 21 times and moves virtual time by ms once. The many passes let one
    // queued call lead to another, such as a reply, then a store update, then a repaint of the
    // list.
    void settle(qint64 ms = 0)
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            // The whole step is taken after the first event pass, so work already queued can start
            // its timers before time moves. Later passes add 0 ms: settle(100) moves the clock by
            // 100, not by 2000.
            clock.clock.advance(i == 0 ? ms : 0);
        }
        QCoreApplication::processEvents();
    }

    // Returns a factory, not a provider: each call to it makes a new holder with its own state
    // over the same fake space repository. That is why the loads of several selectors add up in
    // one memberQueries list.
    ConversationMemberSelector::MembersFactory holders()
    {
        return [this] {
            return std::make_unique<SpaceMembersProvider>(bus, serverEvents,
                std::make_shared<GetSpaceMembersUseCase>(spaces), std::make_shared<InviteMemberUseCase>(spaces));
        };
    }
    // Both values are callbacks returning an optional, so a form asks for the user and the space
    // when it needs them and can also be told that there is none.
    ConversationFormContext context()
    {
        return { [] { return std::optional<QString>(QStringLiteral("u-1")); },
            [] { return std::optional<QString>(QStringLiteral("s-1")); } };
    }
    // Counts the member queries that reached the repository since the fixture was built, the first
    // load of a pushed page included.
    int memberLoads() const { return int(spaces->memberQueries.size()); }
    // Keeps the recorded calls that contain "access " with its trailing space, for instance
    // "access ADD c-1 u-2 user", and leaves out the other calls made on the same fake.
    QStringList accessCalls() const { return stack.repository->calls.filter(QStringLiteral("access ")); }

    // Opens the second step of private creation directly, with the name and space that the first
    // step would hand over. The 100 ms let the first member load finish, so rows and check boxes
    // exist when the pointer is returned. The navigator holds the page, and the pointer must not
    // be used after the page has closed.
    AddMembersScreen *pushAddMembers()
    {
        AddMembersScreen::Dependencies deps {
            .conversations = *stack.store, .tags = sessionHolders.tags, .makeMembers = holders(), .context = context()
        };
        auto *screen
            = new AddMembersScreen(deps, QStringLiteral("Планы"), QStringLiteral("s-1"), ConversationType::chat);
        navigator->push(screen);
        settle(100);
        return screen;
    }
    // Opens the page that grants access to the existing conversation "c-1". The provider gets null
    // for its update and delete use cases because these cases only grant access; a rename or a
    // deletion through it would have nothing to run on.
    ManageConversationAccessScreen *pushAccess()
    {
        ManageConversationAccessScreen::Dependencies deps { .settings
            = std::make_shared<ConversationSettingsProvider>(
                nullptr, nullptr, std::make_shared<ManageConversationAccessUseCase>(stack.repository)),
            .tags = sessionHolders.tags,
            .makeMembers = holders() };
        ManageConversationAccessScreen::Target target;
        target.conversationId = QStringLiteral("c-1");
        target.spaceId = QStringLiteral("s-1");
        target.conversationName = QStringLiteral("Секрет");
        // People who already have access are left out of the picker, so of the three fake members
        // only u-2 and u-3 are offered.
        target.existingMemberIds = { QStringLiteral("u-1") };
        auto *screen = new ManageConversationAccessScreen(deps, target);
        navigator->push(screen);
        settle(100);
        return screen;
    }

    // Members are destroyed in reverse order, so the clock, declared first, outlives whatever may
    // still hold a timer. The bus likewise has to come before the store stack and the session
    // holders, which are built on it.
    ScopedVirtualClock clock;
    EventBus bus;
    FakeServerEvents serverEvents;
    ConversationStoreStack stack { bus };
    std::shared_ptr<FakeSpaceRepository> spaces = std::make_shared<FakeSpaceRepository>();
    // The tags the forms notice changes of, which the cases do not look at.
    ScreenHolders sessionHolders { bus };
    QWidget window;
    // Created in SetUp() and deleted by hand in TearDown(), ahead of the fixture's other members.
    AppNavigator *navigator = nullptr;
};

// The selector keeps no choice of its own: a tap only calls back, and the highlight moves when the
// owner calls setPublic(). A form can thus ignore a tap, for example while it is busy, without the
// cards showing a wrong state.
TEST_F(ConversationFormsTest, TypeSelectorReportsEveryTapAndShowsOnlyWhatTheFormGivesBack)
{
    QList<bool> reported;
    ConversationTypeSelector selector(true, [&](bool value) { reported << value; });
    // The public card is already the selected one, yet its tap is reported too, which gives the
    // leading true in the list.
    emit selector.publicCard()->tapped();
    emit selector.privateCard()->tapped();
    EXPECT_EQ(reported, (QList<bool> { true, false }));
    EXPECT_TRUE(selector.isPublicShown()); // nothing changes until the form says so
    // A border of 2 in the accent colour marks the selected card, and the other one has a border
    // of 1.
    EXPECT_EQ(selector.publicCard()->borderWidth(), 2);
    EXPECT_EQ(selector.publicCard()->borderColor(), QColor(0x2B, 0xA9, 0xB3));
    selector.setPublic(false);
    EXPECT_EQ(selector.publicCard()->borderWidth(), 1);
    EXPECT_TRUE(selector.privateCard()->isSelected());
}

// Pins the limits of validateName(): empty text is refused, three spaces pass, 100 characters pass
// and 101 do not. The length is taken before trimming, so spaces around a name use up the limit
// although they are not sent.
TEST_F(ConversationFormsTest, NameRuleCountsTheUntrimmedText)
{
    const struct
    {
        QString text;
        // No value means that the text is accepted.
        std::optional<QString> message;
    } cases[] = {
        { QString(), QStringLiteral("Название беседы обязательно") },
        { QStringLiteral("   "), std::nullopt },
        { QString(100, QLatin1Char('a')), std::nullopt },
        { QString(101, QLatin1Char('a')), QStringLiteral("Название беседы должно быть не более 100 символов") },
    };
    for (const auto &c : cases) {
        // The length identifies a failing row better than a hundred equal letters would.
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(CreateConversationScreen::validateName(c.text), c.message);
    }
}

// Follows both routes out of the creation form. A public conversation is created at once and the
// form closes; a private one is not created until its members have been picked on a second page,
// after which both pages close.
TEST_F(ConversationFormsTest, PublicCreateClosesAndPrivateGoesToAddMembers)
{
    CreateConversationScreen::Dependencies deps { .conversations = *stack.store, .context = context() };
    // The form does not know the next page; it calls this factory with the entered name and the
    // space id and pushes what comes back. Only the private route uses it.
    deps.addMembersPage = [this](QString name, QString spaceId) {
        AddMembersScreen::Dependencies next {
            .conversations = *stack.store, .tags = sessionHolders.tags, .makeMembers = holders(), .context = context()
        };
        return new AddMembersScreen(next, name, spaceId, ConversationType::chat);
    };
    auto *form = new CreateConversationScreen(deps);
    navigator->push(form);
    form->nameField()->setText(QStringLiteral("  Общий  "));
    form->actionButton()->click();
    // No time passes here, so the request has gone out but its reply, due after 10 ms, has not
    // arrived. This is the moment at which the form must be locked.
    settle();
    EXPECT_TRUE(form->isLoading());
    EXPECT_FALSE(form->nameField()->isInputEnabled());
    form->actionButton()->click(); // busy: no second creation
    settle(100);
    ASSERT_EQ(stack.repository->created.size(), 1);
    // The spaces around "  Общий  " are cut off before the request is made.
    EXPECT_EQ(stack.repository->created[0].name, QStringLiteral("Общий"));
    EXPECT_TRUE(stack.repository->created[0].isPublic);
    EXPECT_EQ(navigator->depth(), 1);

    auto *privateForm = new CreateConversationScreen(deps);
    navigator->push(privateForm);
    privateForm->nameField()->setText(QStringLiteral("Планы"));
    // The tap reaches the form through the selector's callback, and the changed button text shows
    // that the form has taken up the choice.
    emit privateForm->typeSelector()->privateCard()->tapped();
    EXPECT_EQ(privateForm->actionButton()->text(), QStringLiteral("Далее: добавить участников"));
    emit privateForm->nameField()->submitted(); // Enter does nothing while private
    settle(100);
    // The blank page and the private form: submitting the field has neither opened the next page
    // nor closed this one.
    EXPECT_EQ(navigator->depth(), 2);
    privateForm->actionButton()->click();
    settle(100);
    // The cast doubles as a check that the next page is the member picker. The ASSERT after it
    // keeps a failure from turning into a null dereference.
    auto *add = qobject_cast<AddMembersScreen *>(navigator->currentPage());
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->createAction()->isEnabled()); // only the creator
    EXPECT_TRUE(add->picker()->hintLabel()->isVisibleTo(add));
    add->picker()->memberSelector()->checkBoxFor(QStringLiteral("u-2"))->click();
    // The creator is part of the selection from the start and stands first, so one click gives two
    // ids and a count of 2.
    EXPECT_EQ(add->picker()->selectedUserIds(), (QStringList { QStringLiteral("u-1"), QStringLiteral("u-2") }));
    EXPECT_EQ(add->picker()->countLine()->text(), QStringLiteral("Выбрано (2):"));
    // The ids and the count line are right straight after the click, while the chips are read only
    // after the event loop has run.
    settle();
    EXPECT_EQ(add->picker()->chipLabels(), (QStringList { QStringLiteral("Вы"), QStringLiteral("Bob") }));
    EXPECT_TRUE(add->createAction()->isEnabled());
    add->createAction()->click();
    settle(100);
    ASSERT_EQ(stack.repository->created.size(), 2);
    EXPECT_FALSE(stack.repository->created[1].isPublic);
    // The creator's own id goes out with the request along with the picked one, in the order of
    // selection.
    EXPECT_EQ(stack.repository->created[1].memberIds, (QStringList { QStringLiteral("u-1"), QStringLiteral("u-2") }));
    settle();
    EXPECT_EQ(navigator->depth(), 1); // both pages closed
}

// The creator always stays in the selection, by the list as well as by a direct call. Since the
// creator alone is not enough to create a private conversation, either another member or a tag has
// to enable the action.
TEST_F(ConversationFormsTest, CreatorCannotBeUntickedAndATagAloneEnables)
{
    AddMembersScreen *screen = pushAddMembers();
    ConversationMemberSelector *selector = screen->picker()->memberSelector();
    EXPECT_EQ(selector->checkBoxFor(QStringLiteral("u-1")), nullptr); // "Вы" in its place
    selector->rowFor(QStringLiteral("u-1"))->setFocus();
    // Calls the picker directly, past the missing check box, to show that the picker itself
    // refuses to drop the creator.
    screen->picker()->removeMember(QStringLiteral("u-1"));
    EXPECT_EQ(screen->picker()->selectedUserIds(), QStringList { QStringLiteral("u-1") });
    // The selection still holds just u-1, so it is the tag that enables the action here.
    screen->picker()->setSelectedTagIds({ QStringLiteral("t-1") });
    EXPECT_TRUE(screen->createAction()->isEnabled());
}

// Checks when typing leads to a request. Text of one character sends nothing however long one
// waits, a burst of edits sends its last text once, and falling back below two characters restores
// the unfiltered list without a pause.
TEST_F(ConversationFormsTest, MemberSearchWaitsForTwoCharactersAndABreakInTyping)
{
    AddMembersScreen *screen = pushAddMembers();
    ConversationMemberSelector *selector = screen->picker()->memberSelector();
    ASSERT_EQ(memberLoads(), 1);
    EXPECT_EQ(spaces->memberQueries.back().limit, 50);

    selector->searchField()->setText(QStringLiteral("a"));
    // A full second is longer than the typing pause, so it is the length of the text that holds
    // the request back, not the timer.
    settle(1000);
    EXPECT_EQ(memberLoads(), 1) << "one character sends nothing";
    EXPECT_TRUE(selector->minLengthLine()->isVisibleTo(selector));

    // The edits fall at 0, 150 and 300 ms and each restarts the wait. At 450 ms nothing has been
    // sent yet; after another 450 ms of quiet a single request carries "alic".
    for (const QString &text : { QStringLiteral("al"), QStringLiteral("ali"), QStringLiteral("alic") }) {
        selector->searchField()->setText(text);
        settle(150);
    }
    EXPECT_EQ(memberLoads(), 1);
    settle(450);
    ASSERT_EQ(memberLoads(), 2) << "one request for the burst";
    EXPECT_EQ(spaces->memberQueries.back().searchQuery, QStringLiteral("alic"));

    selector->searchField()->setText(QStringLiteral("a")); // back below two: the full list at once
    settle();
    ASSERT_EQ(memberLoads(), 3);
    // The query is absent, not empty, so the repository is asked for the plain list just as on
    // opening.
    EXPECT_FALSE(spaces->memberQueries.back().searchQuery.has_value());

    // Coming back to the members tab starts afresh, with one more load and an empty search field.
    // The selector is fetched from the picker again below because the pointer taken earlier may
    // belong to the selector that was there before.
    screen->picker()->setActiveTab(ConversationAccessPicker::tagsTab);
    screen->picker()->setActiveTab(ConversationAccessPicker::membersTab);
    settle();
    EXPECT_EQ(memberLoads(), 4);
    EXPECT_TRUE(screen->picker()->memberSelector()->searchField()->text().isEmpty());
}

// Covers the filter on people who already have access, both in the first list and in a search
// result, and the display of names as literal text.
TEST_F(ConversationFormsTest, ExcludedPeopleAreNeverListedAndNamesStayPlainText)
{
    ManageConversationAccessScreen *screen = pushAccess();
    ConversationMemberSelector *selector = screen->picker()->memberSelector();
    EXPECT_EQ(selector->listedUserIds(), (QStringList { QStringLiteral("u-2"), QStringLiteral("u-3") }));
    const QList<QLabel *> labels = selector->rowFor(QStringLiteral("u-3"))->findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first()->text(), QStringLiteral("<b>Carol</b>"));
    EXPECT_EQ(labels.first()->textFormat(), Qt::PlainText);

    // The only person the search returns is the excluded u-1. The reply is thus not empty but the
    // list is, and the "nobody found" line has to go by what is left after the exclusion.
    spaces->members = { formsMember(QStringLiteral("u-1"), QStringLiteral("Alice")) };
    selector->searchField()->setText(QStringLiteral("al"));
    // The 450 ms carry the search past its typing pause, and the second settle() gives the list
    // further event passes to rebuild itself.
    settle(450);
    settle();
    ASSERT_NE(selector->placeholder(), nullptr);
    EXPECT_EQ(selector->placeholder()->text(), QStringLiteral("Участники не найдены"));
}

// A refusal does not stop the batch: the remaining grants still go out, the failure is shown, and
// the page closes after a delay that leaves time to read it. During that delay the same grants
// must not be sent again.
TEST_F(ConversationFormsTest, OneRefusedGrantShowsTheFailureAndClosesAfterTwoSecondsSendingNothingMore)
{
    stack.repository->accessRefusals.insert(QStringLiteral("u-3"), QStringLiteral("permission denied"));
    ManageConversationAccessScreen *screen = pushAccess();
    QList<bool> results;
    QObject::connect(screen, &ManageConversationAccessScreen::finished, [&](bool granted) { results << granted; });
    EXPECT_FALSE(screen->confirmAction()->isEnabled());
    screen->picker()->memberSelector()->checkBoxFor(QStringLiteral("u-2"))->click();
    screen->picker()->memberSelector()->checkBoxFor(QStringLiteral("u-3"))->click();
    screen->picker()->setSelectedTagIds({ QStringLiteral("t-9") });
    screen->confirmAction()->click();
    settle(100);
    // People come first in the order they were ticked, then tags. The tag t-9 is sent although u-3
    // before it was refused.
    EXPECT_EQ(accessCalls(),
        (QStringList { QStringLiteral("access ADD c-1 u-2 user"), QStringLiteral("access ADD c-1 u-3 user"),
            QStringLiteral("access ADD c-1 t-9 tag") }));
    // The message names the person by display name, not by id, and adds the repository's reason
    // after it.
    EXPECT_EQ(screen->error(), QStringLiteral("Не удалось добавить: <b>Carol</b>: permission denied"));
    EXPECT_TRUE(screen->picker()->errorBanner()->isVisibleTo(screen));
    // The page has not reported its result yet, though the replies are in; that comes with the
    // closing.
    EXPECT_TRUE(results.isEmpty());

    EXPECT_FALSE(screen->confirmAction()->isEnabled()) << "the grants must not go out twice";
    // Calls confirm() directly, as a disabled button only stops clicks. The number of calls has to
    // stay at 3, so the method must hold its own guard.
    auto again = screen->confirm();
    Q_UNUSED(again)
    settle(1000);
    EXPECT_EQ(accessCalls().size(), 3);
    EXPECT_EQ(navigator->currentPage(), screen);

    // The clock now stands 2100 ms after the click. At 1100 ms the page was still open, so the two
    // seconds have run out within this step.
    settle(1000);
    // The result is true in spite of the refusal of u-3, as the other two grants went through.
    EXPECT_EQ(results, QList<bool> { true });
    EXPECT_NE(navigator->currentPage(), screen);
}

// Without a refusal there is nothing to read, so the page skips the two-second delay.
TEST_F(ConversationFormsTest, AllGrantsAcceptedCloseAtOnce)
{
    ManageConversationAccessScreen *screen = pushAccess();
    QList<bool> results;
    QObject::connect(screen, &ManageConversationAccessScreen::finished, [&](bool granted) { results << granted; });
    screen->picker()->setSelectedTagIds({ QStringLiteral("t-1") });
    EXPECT_TRUE(screen->confirmAction()->isEnabled()) << "a tag alone is enough";
    screen->confirmAction()->click();
    // Twenty milliseconds cover the 10 ms reply but fall far short of the delay used after a
    // refusal.
    settle(20);
    EXPECT_EQ(results, QList<bool> { true });
    EXPECT_EQ(accessCalls(), QStringList { QStringLiteral("access ADD c-1 t-1 tag") });
}

// Adds the settings page of an existing conversation to the forms fixture, opened with a chosen
// set of permission codes.
class SettingsPermissionsTest : public ConversationFormsTest
{
protected:
    // Opens the settings of "c-1" for a user holding just the given codes. The two members, the
    // user u-1 and another one, are put into the fake before the push because the page loads them
    // on opening; settle(100) waits for that load.
    EditConversationScreen *pushSettings(const QStringList &codes, bool isPublic)
    {
        ConversationMember::Fields me;
        me.userId = QStringLiteral("u-1");
        me.username = QStringLiteral("alice");
        ConversationMember::Fields bob;
        bob.userId = QStringLiteral("u-2");
        bob.username = QStringLiteral("bob");
        stack.repository->members = { ConversationMember(me), ConversationMember(bob) };
        EditConversationScreen::Dependencies deps {
            .settings = std::make_shared<ConversationSettingsProvider>(
                std::make_shared<UpdateConversationUseCase>(stack.repository),
                std::make_shared<DeleteConversationUseCase>(stack.repository),
                std::make_shared<ManageConversationAccessUseCase>(stack.repository)),
            .repository = stack.repository,
            .conversations = *stack.store,
            .tags = sessionHolders.tags,
            .permissions = [codes] { return SpacePermissions(codes); },
            .context = context(),
        };
        Conversation::Fields f;
        f.id = QStringLiteral("c-1");
        f.spaceId = QStringLiteral("s-1");
        f.name = QStringLiteral("Секрет");
        f.isPublic = isPublic;
        // Half an hour before midnight, local time: the page must show 2024-03-07, and a shift of
        // one hour forward would turn it into the 8th.
        f.createdAt = QDateTime(QDate(2024, 3, 7), QTime(23, 30));
        auto *screen = new EditConversationScreen(deps, Conversation(f));
        navigator->push(screen);
        settle(100);
        return screen;
    }
};

// Each code opens its own controls: renaming the name field, access the add and remove buttons,
// deletion the delete button. Access has a second condition, since a public conversation has no
// member list to manage: the same code gives the buttons when private and none when public.
TEST_F(SettingsPermissionsTest, ControlsFollowThePermissionCodes)
{
    const QString rename = QStringLiteral("space:rename_chat");
    const QString access = QStringLiteral("space:manage_chat_access");
    const QString remove = QStringLiteral("space:delete_chat");
    const struct
    {
        // The input is the codes and the visibility; the four flags after them are what the page
        // must then offer.
        QStringList codes;
        bool isPublic;
        bool nameEnabled, addButtons, removeButtons, deleteButton;
    } cases[] = {
        { {}, false, false, false, false, false },
        { { rename }, false, true, false, false, false },
        { { access }, false, false, true, true, false },
        { { access }, true, false, false, false, false },
        { { remove }, true, false, false, false, true },
        { { rename, access, remove }, false, true, true, true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codes.join(QLatin1Char(',')).toStdString() + (c.isPublic ? " public" : " private"));
        EditConversationScreen *screen = pushSettings(c.codes, c.isPublic);
        EXPECT_EQ(screen->nameField()->isEnabled(), c.nameEnabled);
        EXPECT_EQ(screen->addMemberButton()->isVisibleTo(screen), c.addButtons);
        EXPECT_EQ(screen->addTagButton()->isVisibleTo(screen), c.addButtons);
        // Without the permission the remove button does not exist at all, while the add and delete
        // buttons exist but are hidden. Hence the null check here and isVisibleTo() around it.
        EXPECT_EQ(screen->removeButtonFor(QStringLiteral("u-2")) != nullptr, c.removeButtons);
        EXPECT_EQ(screen->deleteButton()->isVisibleTo(screen), c.deleteButton);
        EXPECT_EQ(screen->detailValue(2)->text(), QStringLiteral("2024-03-07"));
        // The new name is compared after trimming, so "  Секрет " still equals "Секрет" and there
        // is nothing to save.
        screen->nameField()->setText(QStringLiteral("  Секрет "));
        EXPECT_FALSE(screen->saveAction()->isVisibleTo(screen)) << "spaces alone are no change";
        // setText() also works on a disabled field, so the text does change without the rename
        // permission. The save action must then stay hidden because of the permission, not for
        // lack of a change.
        screen->nameField()->setText(QStringLiteral("Другое"));
        EXPECT_EQ(screen->saveAction()->isVisibleTo(screen), c.nameEnabled);
        // Closes the page before the next row opens its own, so the pages do not pile up in the
        // navigator.
        navigator->pop();
        settle();
    }
}

// A member's avatar takes its colour from the user id, as in every other view.
TEST_F(SettingsPermissionsTest, MemberAvatarsAreColouredByUserId)
{
    // No codes are needed, as the avatars do not depend on permissions.
    EditConversationScreen *screen = pushSettings({}, false);
    const Brightness brightness = appTheme(screen).brightness();
    QList<QRgb> colours;
    for (const AppAvatar *avatar : screen->findChildren<AppAvatar *>())
        colours << avatar->backgroundColor().rgba();
    // Both lists are sorted because the order in which findChildren() returns the avatars is not
    // the point. Comparing whole lists also catches an extra or a missing avatar.
    std::sort(colours.begin(), colours.end());
    QList<QRgb> expected { AppAvatar::colorForSeed("u-1", brightness).rgba(),
        AppAvatar::colorForSeed("u-2", brightness).rgba() };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(colours, expected);
}

// Taking away another member's access acts at once, while taking away one's own first opens a
// dialog. Both answers are tried: the first button sends nothing and the last one sends the
// removal.
TEST_F(SettingsPermissionsTest, RemovingOnesOwnAccessAsksFirst)
{
    EditConversationScreen *screen = pushSettings({ QStringLiteral("space:manage_chat_access") }, false);
    screen->removeButtonFor(QStringLiteral("u-2"))->click();
    settle(100);
    EXPECT_EQ(accessCalls(), QStringList { QStringLiteral("access REMOVE c-1 u-2 user") });

    // The button is looked up again before each click, since the page may have rebuilt its member
    // rows in the meantime.
    ASSERT_NE(screen->removeButtonFor(QStringLiteral("u-1")), nullptr);
    screen->removeButtonFor(QStringLiteral("u-1"))->click();
    settle(100);
    // The dialog is found through the window that hosts it, not through the screen, and the cast
    // gives null if none is open.
    auto *dialog = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(accessCalls().size(), 1) << "nothing before the answer";
    ASSERT_EQ(dialog->buttons().size(), 2);
    dialog->buttons().first()->click(); // "Отмена"
    settle(100);
    EXPECT_EQ(accessCalls().size(), 1);

    ASSERT_NE(screen->removeButtonFor(QStringLiteral("u-1")), nullptr);
    screen->removeButtonFor(QStringLiteral("u-1"))->click();
    settle(100);
    dialog = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
    ASSERT_NE(dialog, nullptr);
    dialog->buttons().last()->click();
    settle(100);
    EXPECT_EQ(accessCalls().last(), QStringLiteral("access REMOVE c-1 u-1 user"));
}

// Runs each picture once per theme; the parameter is true for dark.
class ConversationFormsScreenshotTest : public ConversationFormsTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        ConversationFormsTest::SetUp();
        // The theme controller is one object for the whole process, so the brightness chosen here
        // reaches every widget built afterwards. It is set before a case creates its page.
        ThemeController::instance().setBrightness(GetParam() ? Brightness::dark : Brightness::light, false);
    }
    void TearDown() override
    {
        // Puts the shared theme back to light, so a dark run does not colour the tests that follow
        // it in the same process.
        ThemeController::instance().setBrightness(Brightness::light, false);
        ConversationFormsTest::TearDown();
    }
    // Adds the theme to the file name, for instance "conversation_create_dark", so the two runs do
    // not overwrite each other's picture.
    QString name(const QString &base) const
    {
        return base + (GetParam() ? QStringLiteral("_dark") : QStringLiteral("_light"));
    }
};

TEST_P(ConversationFormsScreenshotTest, CreateForm)
{
    // No factory for the next page is given, as the form is only drawn and its button is not
    // pressed.
    CreateConversationScreen::Dependencies deps { .conversations = *stack.store, .context = context() };
    navigator->push(new CreateConversationScreen(deps));
    settle();
    saveScreenshot(&window, name(QStringLiteral("conversation_create")));
}

TEST_P(ConversationFormsScreenshotTest, AddMembers)
{
    AddMembersScreen *add = pushAddMembers();
    // Stops the case if the member list has not loaded, since the next line dereferences the check
    // box.
    ASSERT_NE(add->picker()->memberSelector()->checkBoxFor(QStringLiteral("u-2")), nullptr);
    add->picker()->memberSelector()->checkBoxFor(QStringLiteral("u-2"))->click();
    settle();
    saveScreenshot(&window, name(QStringLiteral("conversation_add_members")));
}

TEST_P(ConversationFormsScreenshotTest, AccessWithARefusal)
{
    stack.repository->accessRefusals.insert(QStringLiteral("u-2"), QStringLiteral("permission denied"));
    ManageConversationAccessScreen *access = pushAccess();
    ASSERT_NE(access->picker()->memberSelector()->checkBoxFor(QStringLiteral("u-2")), nullptr);
    access->picker()->memberSelector()->checkBoxFor(QStringLiteral("u-2"))->click();
    access->confirmAction()->click();
    // Long enough for the refusal to arrive and far short of the two seconds after which the page
    // would close, so the picture shows the error banner.
    settle(100);
    saveScreenshot(&window, name(QStringLiteral("conversation_access")));
}

TEST_P(ConversationFormsScreenshotTest, Settings)
{
    ConversationMember::Fields bob;
    bob.userId = QStringLiteral("u-2");
    bob.username = QStringLiteral("bob");
    stack.repository->members = { ConversationMember(bob) };
    // Neither a settings provider nor a context is set, which is enough because the page is only
    // loaded and drawn. Pressing one of its controls in this case would need them.
    EditConversationScreen::Dependencies deps {
        .repository = stack.repository,
        .conversations = *stack.store,
        .tags = sessionHolders.tags,
        .permissions =
            [] {
                // These are the three codes that the permission table tests one by one, granted
                // together here so that their controls can appear in one picture.
                return SpacePermissions({ QStringLiteral("space:rename_chat"),
                    QStringLiteral("space:manage_chat_access"), QStringLiteral("space:delete_chat") });
            },
    };
    Conversation::Fields f;
    f.id = QStringLiteral("c-1");
    f.name = QStringLiteral("Секрет");
    f.createdAt = QDateTime(QDate(2024, 3, 7), QTime(10, 0));
    navigator->push(new EditConversationScreen(deps, Conversation(f)));
    settle(100);
    saveScreenshot(&window, name(QStringLiteral("conversation_settings")));
}

// Shows that a long message breaks into lines instead of being cut off, and that markup inside it
// stays literal.
TEST_P(ConversationFormsScreenshotTest, WrappingErrorBanner)
{
    ErrorMessageBanner banner(QStringLiteral("Не удалось добавить: Очень длинное имя участника, которое не помещается "
                                             "в одну строку: permission denied; <b>Carol</b>: permission denied"));
    banner.setFixedWidth(320);
    banner.show();
    // As a form's column gives it: the height its wrapped text needs at that width.
    banner.setFixedHeight(banner.heightForWidth(320));
    settle();
    // At least twice the height of the font means that the label has room for two lines or more.
    EXPECT_GE(banner.messageLabel()->height(), banner.messageLabel()->fontMetrics().height() * 2);
    EXPECT_EQ(banner.messageLabel()->textFormat(), Qt::PlainText);
    saveScreenshot(&banner, name(QStringLiteral("error_banner_wrapping")));
}

// Bool() yields false and true, and the lambda turns them into the suffixes "light" and "dark" in
// the test names in place of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Themes, ConversationFormsScreenshotTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool> &param) { return param.param ? "dark" : "light"; });

} // namespace
