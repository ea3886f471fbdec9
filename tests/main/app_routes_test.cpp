// The route table over the whole registration, as the root view uses it.
#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "data/datasources/auth_token_store.h"
#include "fake_server.h"
#include "main/app_context.h"
#include "main/app_main.h"
#include "main/app_routes.h"
#include "main/service_registry.h"
#include "main/voice_channel_routes.h"
#include "presentation/navigation/account_routes.h"
#include "presentation/navigation/space_routes.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/sessions_provider.h"
#include "presentation/screens/account/edit_profile_screen.h"
#include "presentation/screens/account/security_screen.h"
#include "presentation/screens/calls/soundboard_management/soundboard_management_screen.h"
#include "presentation/screens/debug/debug_logs_screen.h"
#include "presentation/screens/integrations/integrations_screen.h"
#include "presentation/screens/main/main_screen.h"
#include "presentation/screens/notifications/notification_settings_screen.h"
#include "presentation/screens/reactions/reaction_presets_screen.h"
#include "presentation/screens/spaces/edit_space_screen.h"
#include "presentation/widgets/common/app_bar_page.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/users/profile_menu.h"
#include "wait.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

class AppRoutesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registration fills a locator that must be empty, and the routes come last because
        // their contexts are taken from the registered services.
        locator.reset();
        setupDependencies(ApiConfig::production(server.url()));
        registerAppRoutes(navigator, AppContexts::of(locator));
    }
    void TearDown() override
    {
        // A blank label replaces the pages, and the deferred deletions are sent by hand since no
        // event loop is running to do it. The pages are thereby gone before the locator drops the
        // services they refer to.
        navigator.pushAndRemoveAll(new QLabel());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The guard covers a set-up that ended before the token store was registered. Tokens live
        // in the secure store, outside the locator, so resetting alone would leave them for the
        // next test.
        if (locator.isRegistered<AuthTokenStore>())
            runTask(locator.get<AuthTokenStore>()->clearAll());
        locator.reset();
    }

    ServiceLocator &locator = ServiceLocator::instance();
    FakeServer server;
    AppNavigator navigator;
};

} // namespace

TEST_F(AppRoutesTest, AccountPagesOpenByName)
{
    // The cast yields null both for a route that opens nothing and for a page of another type, so
    // the next line covers both.
    auto *security = qobject_cast<SecurityScreen *>(navigator.pushNamed(AccountRoutes::security));
    ASSERT_NE(security, nullptr);
    EXPECT_EQ(security->title(), QStringLiteral("Безопасность"));
    // Every security page has a devices holder of its own.
    auto *another = qobject_cast<SecurityScreen *>(navigator.pushNamed(AccountRoutes::security));
    ASSERT_NE(another, nullptr);
    EXPECT_NE(another->sessions(), security->sessions());
    // Needed beside the comparison above, which a null holder on one of the two pages would also
    // pass.
    EXPECT_NE(another->sessions(), nullptr);

    auto *logs = qobject_cast<DebugLogsScreen *>(navigator.pushNamed(AccountRoutes::debugLogs));
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(logs->title(), QStringLiteral("Отладочные логи"));
    // The page and start-up agree on where the log file lives.
    EXPECT_EQ(DebugLogsScreen::Folders::standard().logs(), defaultLogsDirectory());
    // The note must name the data folder in the same displayed form that the page itself produces.
    EXPECT_TRUE(logs->noteLabel()->text().contains(
        DebugLogsScreen::displayedFolder(DebugLogsScreen::Folders::standard().data)));
}

TEST_F(AppRoutesTest, SpaceSettingsPageIsForTheSpaceItIsGiven)
{
    // By name it is for the current space (none here).
    auto *byName = qobject_cast<EditSpaceScreen *>(navigator.pushNamed(SpaceRoutes::edit));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->title(), QStringLiteral("Настройки пространства"));
    // An empty space id is how the page shows that it was opened without a space.
    EXPECT_TRUE(byName->space().spaceId().isEmpty());

    Space::Fields fields;
    fields.spaceId = QStringLiteral("s-7");
    fields.name = QStringLiteral("Ops");
    // Built directly and not pushed, so the page belongs to no navigator and the test deletes it
    // at the end.
    auto *forSpace = qobject_cast<EditSpaceScreen *>(buildEditSpacePage(AppContexts::of(locator), Space(fields)));
    ASSERT_NE(forSpace, nullptr);
    // The page carries the route's name even when it was not opened by name, so it can be
    // recognised either way.
    EXPECT_EQ(forSpace->objectName(), SpaceRoutes::edit);
    EXPECT_EQ(forSpace->space().spaceId(), QStringLiteral("s-7"));
    // Each page has an editor of its own.
    EXPECT_NE(forSpace->editor(), byName->editor());
    delete forSpace;
}

TEST_F(AppRoutesTest, SpaceToolPagesOpenByNameWithTheirTitles)
{
    // Each row is a route and the title its page must show; the route is also expected as the
    // page's object name.
    struct Case
    {
        QString route;
        QString title;
    };
    for (const Case &c : std::vector<Case> { { ReactionPresetsScreen::route, QStringLiteral("Пресеты реакций") },
             { SoundboardManagementScreen::route, QStringLiteral("Звуки звонка") },
             { IntegrationsScreen::route, QStringLiteral("Интеграции") } }) {
        SCOPED_TRACE(c.route.toStdString());
        // The three pages share this base class, so one loop can read the title without knowing
        // the concrete type.
        auto *page = qobject_cast<AppBarPage *>(navigator.pushNamed(c.route));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->title(), c.title);
        EXPECT_EQ(page->objectName(), c.route);
    }
    // Without a current space they are for none; nothing grants managing sounds yet.
    auto *sounds = qobject_cast<SoundboardManagementScreen *>(navigator.pushNamed(SoundboardManagementScreen::route));
    ASSERT_NE(sounds, nullptr);
    // An empty id again stands for no space, and without one the permission to manage sounds must
    // be refused.
    EXPECT_TRUE(sounds->spaceId().isEmpty());
    EXPECT_FALSE(sounds->canManage());
    // Opened for a space from its settings, the permission is checked there too:
    // the held permissions are no space's, so it may not manage.
    auto *forSpace = qobject_cast<SoundboardManagementScreen *>(
        buildSoundboardManagementPage(AppContexts::of(locator), QStringLiteral("s-7")));
    ASSERT_NE(forSpace, nullptr);
    EXPECT_EQ(forSpace->spaceId(), QStringLiteral("s-7"));
    EXPECT_FALSE(forSpace->canManage());
    // The page never entered the navigator, so the test has to delete it.
    delete forSpace;
}

// Opens each page from the profile menu over a real main screen, then goes back to check that the
// main screen is still the page beneath.
TEST_F(AppRoutesTest, TheProfileMenusPagesAreRouted)
{
    auto *main = qobject_cast<MainScreen *>(buildMainScreen(AppContexts::of(locator)));
    ASSERT_NE(main, nullptr);
    navigator.push(main);
    const struct
    {
        QString route;
        // The page type has to be known when the cast is compiled, so every row brings its own
        // check as a function.
        std::function<bool(QWidget *)> isPage;
    } cases[] = {
        { AccountRoutes::security, [](QWidget *page) { return qobject_cast<SecurityScreen *>(page) != nullptr; } },
        { AccountRoutes::debugLogs, [](QWidget *page) { return qobject_cast<DebugLogsScreen *>(page) != nullptr; } },
        { AccountRoutes::profile, [](QWidget *page) { return qobject_cast<EditProfileScreen *>(page) != nullptr; } },
        { AccountRoutes::notifications,
            [](QWidget *page) { return qobject_cast<NotificationSettingsScreen *>(page) != nullptr; } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.route.toStdString());
        EXPECT_TRUE(c.isPage(navigator.pushNamed(c.route)));
        navigator.pop();
        // The very same main screen must be on top again, which also gives the next row the same
        // starting point.
        EXPECT_EQ(navigator.currentPage(), main);
    }
}

// A voice channel's side chat gets a message store of its own per screen,
// never the main screen's, and panes that can write.
TEST_F(AppRoutesTest, EachSideChatGetsAStoreOfItsOwnAndPanesThatWrite)
{
    AppContexts &contexts = AppContexts::of(locator);
    VoiceChannelSideChat::Dependencies deps = voiceChannelSideChatDependencies(contexts);
    // Addresses are compared because these holders must be the very objects the rest of the
    // program uses; an equal copy would miss later changes.
    EXPECT_EQ(&deps.auth, &contexts.account.auth) << "the verification banner follows the user";
    EXPECT_EQ(&deps.conversations, &contexts.messaging.conversations);
    EXPECT_EQ(&deps.threads, &contexts.messaging.threads);
    EXPECT_EQ(&deps.notifications, &contexts.account.notifications) << "the panes' bells act";
    // The callables are checked first, as makeStore and paneServices are called further down.
    ASSERT_TRUE(deps.makeStore);
    ASSERT_TRUE(deps.threadPage);
    ASSERT_TRUE(deps.paneServices);

    const std::shared_ptr<MessagesProvider> first = deps.makeStore();
    const std::shared_ptr<MessagesProvider> second = deps.makeStore();
    ASSERT_TRUE(first && second);
    // Two calls must give two stores, so that two open side chats do not share a conversation.
    EXPECT_NE(first, second);
    EXPECT_NE(first.get(), &contexts.messaging.messages) << "the main screen's store stays its own";
    // No chat took these two stores over, so the test disposes of them itself.
    first->dispose();
    second->dispose();

    // paneServices fills in the inputs passed to it. All four services must be set afterwards: the
    // composer is what lets a pane write, the others serve its images, attachments and bots.
    MessagesPanel::Inputs inputs;
    deps.paneServices(inputs);
    EXPECT_TRUE(inputs.composer);
    EXPECT_TRUE(inputs.images);
    EXPECT_TRUE(inputs.attachmentViews);
    EXPECT_TRUE(inputs.botViews);

    {
        // The inner block destroys the chat before TearDown resets the locator whose services it
        // uses.
        VoiceChannelSideChat chat(QStringLiteral("voice-1"), deps);
        chat.resize(VoiceChannelSideChat::kColumnWidth, 600);
        chat.openChat(false);
        ASSERT_TRUE(chat.store());
        // Opening the chat has to create its store and point it at the voice channel's own id,
        // here voice-1.
        EXPECT_EQ(chat.store()->currentConversationId(), QStringLiteral("voice-1"));
        // The main screen's store must not be the one switched to this conversation, or the main
        // screen would change along with the side chat.
        EXPECT_NE(chat.store(), &contexts.messaging.messages);
        ASSERT_TRUE(chat.channelPane());
        EXPECT_TRUE(chat.channelPane()->composer()) << "the channel pane has its composer";
    }
}
