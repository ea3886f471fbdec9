// The signed-in shell over the real state holders with scripted repositories,
// on virtual time.
#include "../auth/auth_screen_harness.h"
#include "conversation_store_stack.h"
#include "data/realtime/server_event_router.h"
#include "fake_space_repository.h"
#include "space_selector_probe.h"

#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/account/account_routes.h"
#include "presentation/screens/main/main_screen.h"
#include "presentation/widgets/common/app_bar_title_with_subtitle.h"
#include "presentation/widgets/common/connection_status_banner.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/elided_label.h"

#include "presentation/providers/conversations_provider.h"
#include "task_probe.h"

#include <QMenu>

using namespace auth_screens_test;

namespace {

// Runs MainScreen as a page of a navigator window, over holders that load two scripted spaces, and
// works it through its buttons, menu and dialogs. A user action is mostly followed by advancing
// the virtual clock by zero, which lets work already due finish before the checks. The spaces
// holder and the auth repository write to one shared journal, so the sign-out test can compare the
// order of events across both.
Space space(const QString &id, const QString &name)
{
    Space::Fields fields;
    fields.spaceId = id;
    fields.name = name;
    return Space(fields);
}

// Holders come before the window in the declarations because the screen keeps using them. The
// screen pointer doesn't own: the page belongs to the navigator once pushed.
class MainScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stack.signedInAs(alice());
        stack.repository->journal = journal;
        // The signal may come more than once with an empty list. The contains check keeps one
        // entry, so its index marks the first time the list was seen empty.
        QObject::connect(spaces.get(), &SpacesProvider::changed, [this] {
            if (spaces->spaces().isEmpty() && !journal->contains(QStringLiteral("spaces.cleared")))
                *journal << QStringLiteral("spaces.cleared");
        });
        // The answer must be queued before loadSpaces asks for it. The first space, s1, becomes
        // the current one.
        repository->spaceLists.push_back({ space("s1", "Дизайн"), space("s2", "Инженерия") });
        // Holding the task keeps the load alive until the clock has run it to its end.
        auto load = spaces->loadSpaces();
        stack.clock.advance(0);
        ASSERT_EQ(spaces->spaces().size(), 2);
        *journal << QStringLiteral("loaded");

        MainScreen::AccountMenu menu;
        menu.deletion = stack.deletion.get();
        menu.conversations = conversations;
        // Read from the fixture at this moment, so a derived fixture has to set addEntries before
        // calling this SetUp. Left empty, it adds no entries.
        menu.addEntries = addEntries;
        screen = new MainScreen(stack.provider.get(), spaces.get(), members.get(), &connectionStatus, menu);
        // Plain pages take the place of the two account routes, so the menu test can see where it
        // was led without building the real screens.
        window.standIn(AccountRoutes::security);
        window.standIn(AccountRoutes::debugLogs);
        window.navigator->push(screen);
        window.show();
        stack.clock.advance(0);
    }

    void TearDown() override
    {
        // Pushing a bare label over everything removes MainScreen, and flushDeletes carries out
        // its deferred deletion while the holders it uses are still there.
        window.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
    }

    // Confirms nothing by itself: it presses the sign-out button and returns the question, still
    // unanswered, or null if none came up.
    AppDialog *confirmSignOut()
    {
        QTest::mouseClick(screen->signOutButton(), Qt::LeftButton);
        stack.clock.advance(0);
        return window.openDialog();
    }

    FakeAuthStack stack;
    ConversationStoreStack conversationStack { stack.bus };
    ConversationsProvider *conversations = conversationStack.store.get();
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::shared_ptr<FakeSpaceRepository> repository = std::make_shared<FakeSpaceRepository>();
    ServerEventRouter serverEvents;
    std::unique_ptr<SpacesProvider> spaces
        = std::make_unique<SpacesProvider>(&stack.manager, std::make_shared<CreateSpaceUseCase>(repository), stack.bus,
            std::make_shared<LoadSpacesUseCase>(repository), std::make_shared<InMemoryStorage>(), serverEvents);
    std::unique_ptr<SpaceMembersProvider> members = std::make_unique<SpaceMembersProvider>(stack.bus,
        std::make_shared<GetSpaceMembersUseCase>(repository), std::make_shared<InviteMemberUseCase>(repository));
    ConnectionStatusProvider connectionStatus { stack.bus, [] {} };
    NavigatorWindow window { QSize(1100, 700) };
    MainScreen *screen = nullptr;
    std::function<void(QMenu &)> addEntries;
};

// Built with a later area's entry in the account menu.
class MainScreenWithUpdatesTest : public MainScreenTest
{
protected:
    void SetUp() override
    {
        // Set ahead of the base SetUp, which hands the function to the screen. A later assignment
        // would not reach the menu.
        addEntries = [this](QMenu &menu) {
            QObject::connect(menu.addAction(QStringLiteral("Обновления")), &QAction::triggered, [this] { ++updates; });
        };
        MainScreenTest::SetUp();
    }
    int updates = 0;
};

// Writes a separator as "--", so one list comparison covers the texts, their order and the
// grouping.
QStringList entriesOf(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return texts;
}

TEST_F(MainScreenTest, ListsTheSpacesAndSwitchesTheCurrentOne)
{
    using namespace space_selector_probe;
    ASSERT_FALSE(screen->isShowingProgress());
    SpaceSelector *selector = screen->spaceSelector();
    EXPECT_EQ(listedSpaces(selector), (QStringList { "Дизайн", "Инженерия" }));
    EXPECT_EQ(markedSpace(selector), QStringLiteral("Дизайн"));
    EXPECT_EQ(selector->shownName(), QStringLiteral("Дизайн"));
    EXPECT_EQ(screen->title()->title(), QStringLiteral("Дизайн"));
    // The banner may count as visible while it has no height, so it is taken as shown only when
    // both hold.
    EXPECT_FALSE(screen->connectionBanner()->isVisible() && screen->connectionBanner()->height() > 0);
    saveScreenshot(&window.window, QStringLiteral("main_screen_spaces"));

    ASSERT_TRUE(pickSpace(selector, QStringLiteral("Инженерия")));
    // The choice travels from the selector to the holder and back to the title and the mark, so
    // all of them are checked after it has settled.
    stack.clock.advance(0);
    EXPECT_FALSE(selector->isMenuOpen());
    EXPECT_EQ(spaces->currentSpace()->spaceId(), QStringLiteral("s2"));
    EXPECT_EQ(screen->title()->title(), QStringLiteral("Инженерия"));
    EXPECT_EQ(selector->shownName(), QStringLiteral("Инженерия"));
    EXPECT_EQ(markedSpace(selector), QStringLiteral("Инженерия"));
}

TEST_F(MainScreenTest, SignOutAsksFirstAndClearsTheStoresBeforeTellingTheServer)
{
    // Cancelling, and dismissing the dialog, leave everything as it was.
    for (const bool dismiss : { false, true }) {
        // Each turn asks anew, which also shows that a refused question doesn't block the next
        // one.
        AppDialog *dialog = confirmSignOut();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), QStringLiteral("Выход"));
        EXPECT_EQ(dialog->message(), QStringLiteral("Вы действительно хотите выйти из аккаунта?"));
        if (dismiss)
            dialog->dismiss();
        else
            QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Отмена")), Qt::LeftButton);
        stack.clock.advance(0);
        EXPECT_EQ(spaces->spaces().size(), 2);
        EXPECT_EQ(stack.provider->state(), AuthState::authenticated);
        EXPECT_EQ(stack.repository->count(QStringLiteral("logout")), 0);
    }

    // A chat picked from a member row belongs to this user only.
    conversationStack.repository->delayMs = 0;
    // Gives the conversations holder a chat to lose. Otherwise its emptiness after sign-out would
    // prove nothing.
    runNow(conversations->openDirectChatFromMember(
        {}, QStringLiteral("u-2"), QStringLiteral("Борис"), QStringLiteral("s1")));
    AppDialog *dialog = confirmSignOut();
    ASSERT_NE(dialog, nullptr);
    saveScreenshot(&window.window, QStringLiteral("main_screen_sign_out_dialog"));
    QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Выйти")), Qt::LeftButton);
    stack.clock.advance(0);

    EXPECT_EQ(stack.provider->state(), AuthState::unauthenticated);
    EXPECT_TRUE(spaces->spaces().isEmpty());
    EXPECT_FALSE(members->spaceId());
    EXPECT_FALSE(conversations->selectedConversation());
    EXPECT_TRUE(conversations->directChats().isEmpty());
    const qsizetype cleared = journal->indexOf(QStringLiteral("spaces.cleared"));
    const qsizetype told = journal->indexOf(QStringLiteral("repository.logout"));
    // indexOf gives -1 for a missing entry, which would pass the order check below without the
    // spaces ever being cleared. With the journal "loaded", "spaces.cleared", "repository.logout"
    // the indexes are 1 and 2.
    ASSERT_GE(cleared, 0) << journal->join(QLatin1Char(' ')).toStdString();
    ASSERT_GE(told, 0) << journal->join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(cleared, told);
}

} // namespace

TEST_F(MainScreenTest, AccountMenuOpensTheAccountPagesByRoute)
{
    EXPECT_EQ(screen->accountButton()->text(), QStringLiteral("Аккаунт"));
    EXPECT_EQ(
        entriesOf(screen->accountMenu()), (QStringList { "Безопасность", "Отладочные логи", "--", "Удалить аккаунт" }));
    QTest::mouseClick(screen->accountButton(), Qt::LeftButton);
    // The menu must open without blocking, or the click above would not return while it is up.
    EXPECT_TRUE(screen->accountMenu()->isVisible());

    const struct
    {
        const char *entry;
        QString route;
    } cases[] = { { "Безопасность", AccountRoutes::security }, { "Отладочные логи", AccountRoutes::debugLogs } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        screen->accountAction(QString::fromUtf8(c.entry))->trigger();
        EXPECT_EQ(window.top(), c.route);
        // Back to the main screen, so that the next entry starts from the same page.
        window.navigator->pop();
        EXPECT_EQ(window.navigator->currentPage(), screen);
    }
}

TEST_F(MainScreenTest, DeletingTheAccountRunsOneFlowAtATime)
{
    screen->accountAction(QStringLiteral("Удалить аккаунт"))->trigger();
    stack.clock.advance(0);
    AppDialog *dialog = window.openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Удалить аккаунт?"));

    // Triggered again with the first question still open: the count of modals below must stay at
    // one.
    screen->accountAction(QStringLiteral("Удалить аккаунт"))->trigger();
    stack.clock.advance(0);
    EXPECT_EQ(ModalHost::openModals(&window.window).size(), 1);

    QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Отмена")), Qt::LeftButton);
    stack.clock.advance(0);
    EXPECT_EQ(window.openDialog(), nullptr);
    // Cancelling has to release whatever held back the second trigger, not just close the dialog.
    screen->accountAction(QStringLiteral("Удалить аккаунт"))->trigger();
    stack.clock.advance(0);
    EXPECT_NE(window.openDialog(), nullptr) << "the flow can start again once the last one ended";
}

TEST_F(MainScreenWithUpdatesTest, LaterAreasAddTheirEntriesBeforeTheDeletion)
{
    // The added entry lands between the two built-in pages, not after them, and the deletion stays
    // last behind its separator.
    EXPECT_EQ(entriesOf(screen->accountMenu()),
        (QStringList { "Безопасность", "Обновления", "Отладочные логи", "--", "Удалить аккаунт" }));
    screen->accountAction(QStringLiteral("Обновления"))->trigger();
    EXPECT_EQ(updates, 1);
    // The added action runs its own handler and nothing more; the screen opens no page for it.
    EXPECT_EQ(window.navigator->currentPage(), screen);
}
