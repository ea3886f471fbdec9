// The signed-in user's menu over the real state holders with scripted
// repositories, on virtual time: its entries, the pages it opens, the update
// check and sign-out.
#include "../../screens/auth/auth_screen_harness.h"
#include "conversation_store_stack.h"
#include "core/events/connection_events.h"
#include "core/time/clock.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "fake_app_update_service.h"
#include "fake_space_repository.h"
#include "fake_web_socket_client.h"
#include "screen_holders.h"

#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "domain/use_cases/updates/check_update_use_case.h"
#include "presentation/navigation/account_routes.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/users/profile_menu.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "task_probe.h"

#include <QMenu>

using namespace auth_screens_test;

namespace {

Space space(const QString &id, const QString &name)
{
    Space::Fields fields;
    fields.spaceId = id;
    fields.name = name;
    return Space(fields);
}

// Signs a user in and puts something into five stores (spaces, conversations, messages, members
// and tags) before the menu is built, so that sign-out can be seen to empty each of them. The
// spaces and members come from a fake repository, while the tags go through real repositories over
// a fake socket.
class ProfileMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stack.signedInAs(alice());
        stack.repository->journal = journal;
        socket.connected = true;
        // The answer is queued before loadSpaces asks for it.
        repository->spaceLists.push_back({ space("s1", "Дизайн") });
        // Started here and finished by the settle further down; the local variable keeps the task
        // until then.
        auto load = spaces->loadSpaces();
        auto loadMembers = members->loadMembers(QStringLiteral("s1"));
        // The reply is scripted before loadTagsOnly sends the request it answers.
        socket.reply("space.tags.list",
            FakeWebSocketClient::frame("space.tags.list.response",
                { { "tags", QJsonArray { QJsonObject { { "id", "t-1" }, { "name", "Дизайн" } } } } }));
        auto loadTags = tags->loadTagsOnly(QStringLiteral("s1"));
        // Without a delay, opening the chat does not have to wait for virtual time to pass.
        conversationStack.repository->delayMs = 0;
        runNow(conversations->openDirectChatFromMember(
            {}, QStringLiteral("u-2"), QStringLiteral("Борис"), QStringLiteral("s1")));
        conversationStack.messages->setCurrentConversation(QStringLiteral("c-1"));
        stack.clock.settle();
        // Guards the sign-out test: had nothing been loaded, its check for empty stores would pass
        // without proving anything. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(holdsUserData());

        menu = new ProfileMenu(dependencies(holders.connection));
        for (const QString &route : { AccountRoutes::profile, AccountRoutes::security, AccountRoutes::debugLogs })
            window.standIn(route);
        // A plain QWidget as the start page; the window reports it as "QWidget", which the
        // navigation test takes to mean that nothing was opened.
        auto *host = new QWidget;
        auto *layout = new QVBoxLayout(host);
        layout->addStretch(1);
        layout->addWidget(menu);
        window.navigator->push(host);
        window.show();
        stack.clock.settle();
    }

    void TearDown() override
    {
        // Replaces the page holding the menu with an empty label, so that the menu is deleted
        // while the stores it was given still exist.
        window.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
    }

    // The menu over the test's holders, following `connection`.
    ProfileMenu::Dependencies dependencies(ConnectionStatusProvider &connection, QString supportChatUrl = QString())
    {
        // Only the connection and the support address vary between cases. Opening an external
        // address is replaced by noting it in `opened`, so nothing is launched.
        return ProfileMenu::Dependencies {
            .auth = *stack.provider,
            .connection = connection,
            .spaces = *spaces,
            .conversations = *conversations,
            .messages = *conversationStack.messages,
            .members = *members,
            .tags = *tags,
            .images = holders.images,
            .updates = updates,
            .notifications = holders.notifications,
            .supportChatUrl = std::move(supportChatUrl),
            .openExternal = [this](const QUrl &url) { opened << url.toString(); },
        };
    }

    // True only when all five stores hold something.
    bool holdsUserData() const
    {
        return !spaces->spaces().isEmpty() && !conversations->directChats().isEmpty()
            && !conversationStack.messages->currentConversationId().isEmpty() && members->spaceId()
            && !tags->tags().isEmpty();
    }
    // Not the opposite of holdsUserData: every store has to be empty here. When only some have
    // been emptied, both functions return false, so a partial clean-up fails either check.
    bool holdsNoUserData() const
    {
        return spaces->spaces().isEmpty() && conversations->directChats().isEmpty()
            && conversationStack.messages->currentConversationId().isEmpty() && !members->spaceId()
            && tags->tags().isEmpty();
    }

    // Picks the sign-out entry and returns the confirmation dialog, or null if none opened. The
    // task handle is dropped on return while the dialog is still unanswered; the sign-out
    // nevertheless goes on once the user answers, as the sign-out test relies on.
    AppDialog *chooseSignOut()
    {
        auto task = menu->select(QStringLiteral("logout"));
        stack.clock.advance(0);
        return window.openDialog();
    }

    // The text of the current snack bar, empty when there is none.
    QString notice()
    {
        SnackBar *bar = SnackBarHost::of(&window.window)->current();
        return bar ? bar->text() : QString();
    }

    // Comes first because members below use its bus and manager in their initializers, and members
    // are built in the order of their declaration.
    FakeAuthStack stack;
    ConversationStoreStack conversationStack { stack.bus };
    // A plain pointer into the conversation stack, which owns the store.
    ConversationsProvider *conversations = conversationStack.store.get();
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::shared_ptr<FakeSpaceRepository> repository = std::make_shared<FakeSpaceRepository>();
    // Shared by the spaces, members and tags providers, so it has to be declared before them.
    ServerEventRouter serverEvents;
    std::unique_ptr<SpacesProvider> spaces
        = std::make_unique<SpacesProvider>(&stack.manager, std::make_shared<CreateSpaceUseCase>(repository), stack.bus,
            std::make_shared<LoadSpacesUseCase>(repository), std::make_shared<InMemoryStorage>(), serverEvents);
    std::unique_ptr<SpaceMembersProvider> members = std::make_unique<SpaceMembersProvider>(stack.bus, serverEvents,
        std::make_shared<GetSpaceMembersUseCase>(repository), std::make_shared<InviteMemberUseCase>(repository));
    FakeWebSocketClient socket;
    std::shared_ptr<SpaceRepositoryImpl> spaceRepository
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::shared_ptr<UserRepositoryImpl> userRepository
        = std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::unique_ptr<SpaceTagsProvider> tags
        = std::make_unique<SpaceTagsProvider>(std::make_shared<GetSpacePermissionsCatalogUseCase>(spaceRepository),
            std::make_shared<GetSpaceTagAssignmentsUseCase>(spaceRepository),
            std::make_shared<GetSpaceTagsUseCase>(spaceRepository),
            std::make_shared<GetUserSpaceTagsUseCase>(userRepository),
            std::make_shared<ManageSpaceTagUseCase>(spaceRepository), serverEvents);
    std::shared_ptr<FakeAppUpdateService> updateService = std::make_shared<FakeAppUpdateService>();
    AppUpdateProvider updates { Clock::instance(), std::make_shared<CheckUpdateUseCase>(updateService), updateService };
    // Declared after the providers and therefore destroyed before them, together with the widgets
    // still in it.
    NavigatorWindow window { QSize(900, 700) };
    // The connection state, the images and the push endpoint, which the cases do not look at.
    ScreenHolders holders { stack.bus };
    // Owned by the page it is laid out in, not by the fixture. A test that deletes the menu itself
    // has to reset this pointer.
    ProfileMenu *menu = nullptr;
    QStringList opened;
};

TEST_F(ProfileMenuTest, ListsEveryEntryAndOpensThePagesThatExist)
{
    EXPECT_EQ(menu->shownName(), QStringLiteral("alice"));
    EXPECT_EQ(menu->settingsButton()->toolTip(), QStringLiteral("Настройки"));
    QStringList texts;
    // Separators are written as "--", so the grouping of the entries is compared along with their
    // order.
    for (const QAction *action : menu->menu()->actions())
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    EXPECT_EQ(texts,
        (QStringList { "Профиль", "Безопасность", "Внешний вид", "Уведомления", "Обновления", "Отладочные логи",
            "Связаться с поддержкой", "--", "Выход", "--", "Закрыть меню" }));

    struct Case
    {
        const char *value;
        QString top; // the page on top afterwards
    };
    const QString start = QStringLiteral("QWidget");
    for (const Case &c : std::vector<Case> { { "profile", AccountRoutes::profile },
             { "security", AccountRoutes::security }, { "debug_logs", AccountRoutes::debugLogs },
             // No page answers these yet: nothing opens.
             { "appearance", start }, { "notifications", start }, { "close", start } }) {
        SCOPED_TRACE(c.value);
        // Entries are chosen by their value, not by the text on show.
        auto task = menu->select(QString::fromLatin1(c.value));
        stack.clock.settle();
        EXPECT_EQ(window.top(), c.top);
        // The start page is at depth 1 and has to stay. An entry that opened nothing leaves
        // nothing to pop, and the next case starts from the same page.
        if (window.navigator->depth() > 1)
            window.navigator->pop();
        flushDeletes();
    }
    // "Закрыть меню" changed nothing.
    EXPECT_TRUE(holdsUserData());
    EXPECT_EQ(stack.provider->state(), AuthState::authenticated);
    EXPECT_EQ(window.openDialog(), nullptr);
}

TEST_F(ProfileMenuTest, TheStatusLineSaysOfflineWhileTheBannerTellsOfALostLink)
{
    // Before any news of the connection the user is shown online.
    EXPECT_EQ(menu->statusText(), QStringLiteral("В сети"));

    // A connection provider and a menu of this test's own, both following the stack's bus, so that
    // the events below drive the line being read.
    ConnectionStatusProvider connection(Clock::instance(), stack.bus, [] {});
    ProfileMenu status(dependencies(connection));
    const QColor green = QColor::fromRgb(user_avatar::kOnlineGreen);
    struct Step
    {
        const char *name;
        std::function<void()> act;
        // Time adds up over the steps: 1400 ms after the reconnect begins the line is still
        // online, and the 100 ms of the next step complete the 1500 after which it goes offline.
        qint64 thenMs; // virtual time passing afterwards
        bool online;
    };
    // Each step starts from the state the previous one left, so the order cannot be changed
    // freely.
    const std::vector<Step> steps {
        { "connected", [&] { stack.bus.publish<WebSocketConnectedEvent>(false); }, 0, true },
        // The banner waits 1.5 s before it tells of a reconnect; so does the line.
        { "a reconnect begins", [&] { stack.bus.publish<WebSocketReconnectingEvent>(1, 10); }, 1400, true },
        { "\"Подключение...\" shows", [] {}, 100, false },
        { "back: \"Подключено\" flashes", [&] { stack.bus.publish<WebSocketConnectedEvent>(true); }, 0, true },
        { "the flash ends", [] {}, 1000, true },
        { "the cycle runs out", [&] { stack.bus.publish<WebSocketReconnectExhaustedEvent>(); }, 0, false },
        { "connected again", [&] { stack.bus.publish<WebSocketConnectedEvent>(false); }, 0, true },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // The event is handled first, and only then does the step's waiting time begin.
        stack.clock.settle();
        stack.clock.advance(step.thenMs);
        EXPECT_EQ(status.statusText(), step.online ? QStringLiteral("В сети") : QStringLiteral("Не в сети"));
        // The dot has to agree with the text: green when online, any other colour when offline.
        EXPECT_EQ(status.statusDotColor() == green, step.online);
    }
}

TEST_F(ProfileMenuTest, SupportIsOfferedAndOpensOnlyForWebAddresses)
{
    struct Case
    {
        const char *address;
        bool opens;
    };
    // Of these addresses only the http and https ones are accepted. The empty one and the file,
    // javascript and tg schemes are turned down.
    for (const Case &c : std::vector<Case> { { "", false }, { "https://t.me/quorvelin_support", true },
             { "http://support.example/chat", true }, { "file:///etc/passwd", false }, { "javascript:alert(1)", false },
             { "tg://resolve?domain=x", false } }) {
        SCOPED_TRACE(c.address);
        // The list belongs to the fixture, so addresses noted in the previous case are removed
        // first.
        opened.clear();
        ProfileMenu support(dependencies(holders.connection, QString::fromLatin1(c.address)));
        // An entry that would do nothing is not offered.
        const QList<QAction *> actions = support.menu()->actions();
        // The entry is found by its data, the same value that select takes, so a change of its
        // label does not matter.
        const auto entry = std::find_if(actions.begin(), actions.end(),
            [](const QAction *a) { return a->data().toString() == QLatin1String("support"); });
        ASSERT_NE(entry, actions.end());
        // The entry stays in the list in every case and is only hidden, which is why it must be
        // found first and its visibility checked after.
        EXPECT_EQ((*entry)->isVisible(), c.opens);
        // Chosen even when hidden: the address has to be refused at the moment of opening as well,
        // not merely left out of the menu.
        auto task = support.select(QStringLiteral("support"));
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
    }
}

TEST_F(ProfileMenuTest, UpdatesReportTheInstalledVersionUnlessTheMenuHasGone)
{
    auto task = menu->select(QStringLiteral("updates"));
    stack.clock.settle();
    EXPECT_EQ(notice(), QStringLiteral("Установлена последняя версия (v1.0.0)"));
    // This notice may still be on show when the second part ends, so it is remembered and told
    // apart from a new one.
    SnackBar *first = SnackBarHost::of(&window.window)->current();

    // The menu goes while the check runs: neither the dialog nor the notice.
    updateService->holdChecks = true;
    // This time the check returns an update instead of none, so a missing dialog is not explained
    // by an empty answer.
    updateService->checkResult = AppUpdateInfo {};
    auto pending = menu->select(QStringLiteral("updates"));
    stack.clock.settle();
    // The check is still held at this point, so its answer arrives after the menu has gone.
    delete menu;
    menu = nullptr;
    updateService->releaseCheck();
    stack.clock.settle();
    EXPECT_EQ(ModalHost::topModal(&window.window), nullptr);
    SnackBar *after = SnackBarHost::of(&window.window)->current();
    // Either the first notice is still there or none is; any other would have come from the check
    // whose menu was deleted.
    EXPECT_TRUE(after == nullptr || after == first);
}

TEST_F(ProfileMenuTest, SignOutAsksFirstAndEmptiesTheStoresBeforeTellingTheServer)
{
    // Cancelling, and dismissing the dialog, leave everything as it was.
    for (const bool dismiss : { false, true }) {
        SCOPED_TRACE(dismiss ? "dismissed" : "cancelled");
        AppDialog *dialog = chooseSignOut();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), QStringLiteral("Выход"));
        EXPECT_EQ(dialog->message(), QStringLiteral("Вы действительно хотите выйти из аккаунта?"));
        // Two ways of declining, closing the dialog without a choice and pressing its cancel
        // button, have to end the same.
        if (dismiss)
            dialog->dismiss();
        else
            QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Отмена")), Qt::LeftButton);
        stack.clock.settle();
        EXPECT_TRUE(holdsUserData());
        EXPECT_EQ(stack.provider->state(), AuthState::authenticated);
        // Not a single request went out; the count covers both rounds.
        EXPECT_EQ(stack.repository->count(QStringLiteral("logout")), 0);
    }

    // What the stores held when the server was told.
    std::optional<bool> emptyWhenTold;
    // The hook runs when the repository receives a request, so it sees the stores as they are at
    // that moment. Looking at them after sign-out could not show which came first.
    stack.repository->beforeRequest = [this, &emptyWhenTold](const QString &name) {
        if (name == QLatin1String("logout"))
            emptyWhenTold = holdsNoUserData();
    };
    AppDialog *dialog = chooseSignOut();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Выйти")), Qt::LeftButton);
    stack.clock.settle();

    EXPECT_EQ(stack.provider->state(), AuthState::unauthenticated);
    // Still unset would mean that the server was never told; false would mean that it was told
    // while some store still held data.
    ASSERT_TRUE(emptyWhenTold);
    EXPECT_TRUE(*emptyWhenTold);
    EXPECT_TRUE(holdsNoUserData());
    // The hook refers to a local variable of this test, so it is removed before that variable goes
    // out of scope.
    stack.repository->beforeRequest = nullptr;
}

} // namespace
