/*
 * Builds a signed-in session for view tests. The conversation, thread and information holders
 * share that session's bus, while permission codes travel from a scripted socket reply through the
 * user repository into the tag store. Members use those declared above them, so their declaration
 * order is also the order of construction, with the window and navigator last. A test scripts its
 * data, calls grant() or loaded(), pushes a page built over threadDeps() or the other members,
 * then calls show(). Timed work moves on when the session's clock is advanced.
 */
#pragma once

// The conversation store, the thread and information holders and the tag
// store of a signed-in user over the shared fakes, on virtual time, with a
// window holding a page navigator for the views under test.

#include "../../conversation_store_fixture.h"
#include "console_capture.h"
#include "core/time/clock.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "fake_web_socket_client.h"
#include "presentation/providers/conversation_info_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/screens/threads/thread_views.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "screen_holders.h"
#include "screenshot.h"
#include "task_probe.h"
#include "theme/theme_controller.h"
#include "widget_input.h"

#include <QJsonArray>
#include <QVBoxLayout>

namespace conversation_views_test {

using namespace conversation_store_test;

class ConversationViewsTest : public ::testing::Test
{
protected:
    // Runs after the member initialisers have built the session, the stores and the socket, so the
    // body can wire them together. The tag store is made here from the repositories and the
    // router, and must exist before grant() or threadDeps() dereferences it.
    ConversationViewsTest()
    {
        // The theme is one object for the whole process, so a test that left it dark would
        // otherwise colour the next one.
        ThemeController::instance().setBrightness(Brightness::light, false);
        socket.connected = true;
        router.attach(&socket);
        tags = std::make_unique<SpaceTagsProvider>(std::make_shared<GetSpacePermissionsCatalogUseCase>(spaces),
            std::make_shared<GetSpaceTagAssignmentsUseCase>(spaces), std::make_shared<GetSpaceTagsUseCase>(spaces),
            std::make_shared<GetUserSpaceTagsUseCase>(users), std::make_shared<ManageSpaceTagUseCase>(spaces), router);
        window.resize(500, 700);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new AppNavigator(&window);
        layout->addWidget(navigator);
        // A blank bottom page, so that the pages under test are pushed over something.
        navigator->push(new QWidget());
    }

    ~ConversationViewsTest() override
    {
        // Pages refer to the stores, so they are swapped for a blank one and their deferred
        // deletes are run here, while the members are still alive.
        navigator->pushAndRemoveAll(new QWidget());
        flushDeletes();
        ThemeController::instance().setBrightness(Brightness::light, false);
    }

    AuthProvider *signIn()
    {
        return &session.signedInAs(User(kCsMe, QStringLiteral("me"), QStringLiteral("me@example.com"), true));
    }

    // The user's permission codes in the space, as the server reports them.
    void grant(const QStringList &codes)
    {
        // The reply has to be in place before the load below asks for it.
        socket.reply("user.space_tags",
            FakeWebSocketClient::frame("user.space_tags.response",
                { { "user_id", kCsMe }, { "effective_permissions", QJsonArray::fromStringList(codes) },
                    { "can_manage_tags", false } }));
        auto load = startTask(tags->loadCurrentUserPermissions(kCsSpace, kCsMe));
        clock.advance(0);
        clock.settle();
        // A fatal assertion returns from this helper alone; a caller that must stop as well wraps
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(load.done());
    }

    // Loads (again) the space's lists and pinned threads from the fake.
    void loaded()
    {
        auto load = startTask(store.loadConversations(kCsSpace, true));
        clock.advance(1000);
        ASSERT_TRUE(load.done());
        clock.settle();
    }

    static ThreadInfo pinnedEntry(const QString &threadId, const QString &parentId, const QString &title = {})
    {
        ThreadInfo::Fields fields;
        fields.threadId = threadId;
        fields.title = title;
        fields.parentConversationId = parentId;
        fields.isPinned = true;
        return ThreadInfo(fields);
    }

    static Message rootMessage(const QString &id, const QString &conversationId, const QString &threadId,
        const QString &summaryTitle = {}, const QString &authorId = QStringLiteral("u-ann"))
    {
        Message::Fields fields;
        fields.id = id;
        fields.conversationId = conversationId;
        fields.spaceId = kCsSpace;
        fields.authorId = authorId;
        fields.authorName = QStringLiteral("ann");
        fields.authorFirstName = QStringLiteral("Анна");
        // Cyrillic text with literal tags in it, so a view that treated message text as markup
        // would show it differently.
        fields.text = QStringLiteral("Кто идёт на созвон в <b>пять</b>?");
        fields.sentAt = QDateTime(QDate(2024, 3, 7), QTime(14, 5));
        ThreadInfo::Fields thread;
        thread.threadId = threadId;
        thread.title = summaryTitle;
        thread.replyCount = 2;
        fields.thread = ThreadInfo(thread);
        return Message(fields);
    }

    ThreadViewDependencies threadDeps()
    {
        ThreadViewDependencies deps { .threads = threads,
            .conversations = store,
            .tags = *tags,
            .auth = *auth,
            .calls = *holders.rtc,
            .bus = holders.bus,
            .notifications = holders.notifications };
        deps.drafts = session.drafts;
        return deps;
    }

    void show()
    {
        window.show();
        clock.settle();
    }

    QString notice()
    {
        SnackBar *bar = SnackBarHost::of(&window)->current();
        return bar ? bar->text() : QString();
    }

    SessionStack session;
    VirtualClock &clock = session.clock;
    // signIn() touches only session, which is declared above and already built when this
    // initialiser runs.
    AuthProvider *auth = signIn();
    ConversationStoreStack stack { session.bus, auth };
    ConversationsProvider &store = *stack.store;
    FakeConversationRepository &repository = *stack.repository;
    int builtStores = 0;
    // The factory counts its calls in builtStores, so a test can tell a message store that was
    // kept from one built anew.
    ThreadProvider threads { session.bus, stack.selection,
        std::make_shared<MarkAttentionSeenUseCase>(stack.messageRepository), [this] {
            ++builtStores;
            return std::make_unique<MessagesProvider>(Clock::instance(), stack.messageDependencies(*auth));
        } };
    ConversationInfoProvider info { session.bus };
    FakeWebSocketClient socket;
    ServerEventRouter router;
    std::shared_ptr<SpaceRepositoryImpl> spaces
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::shared_ptr<UserRepositoryImpl> users
        = std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::unique_ptr<SpaceTagsProvider> tags;
    // The session's other holders, for views that read them; they outlive the window.
    ScreenHolders holders { session.bus };
    QWidget window;
    // A child of window, which deletes it; nothing here does.
    AppNavigator *navigator = nullptr;
};

} // namespace conversation_views_test
