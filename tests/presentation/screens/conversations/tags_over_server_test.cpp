// The tag store and the access form over the real WebSocket client and the
// fake server's model: the permission codes a tag grants reach the tag store,
// and a grant the model refuses for want of a code shows in the form's banner.
#include "core/errors/api_exception.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/conversation_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "fake_space_repository.h"
#include "loopback_client_test.h"
#include "presentation/providers/conversation_settings_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/screens/conversations/manage_conversation_access_screen.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/conversations/app_bar_text_action.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "wait.h"

#include <gtest/gtest.h>

namespace {

using messaging_server::Person;
using messaging_server::Tag;

// Connects a real client to the loopback server and puts a tag store and an access form on top of
// it. Tests change what the server grants through model(), then load or click and wait for the
// answer to come over the socket, so results can be checked both in the client's holders and in
// the model's record of handled requests.
class TagsOverServerTest : public VirtualTimeLoopbackClientTest
{
protected:
    void SetUp() override
    {
        server.directory().addPerson(Person { "u-me", "me", "Мария", "Иванова", {}, {}, {}, "user", false });
        server.directory().addSpace("s-1", { "u-me", "u-peer" });
        server.setMessagingUser("u-me");
        // The returned id is what pushAccess() later targets and what the refused grant is checked
        // against.
        secret = model().seedConversation({ "s-1", "Секрет", "chat", false, { "u-me" }, "u-me", {}, {} });

        // A fatal failure inside connectClient() ends only that call, so the macro is what stops
        // SetUp before it wires a client that never connected.
        ASSERT_NO_FATAL_FAILURE(connectClient());
        router.attach(client.get());
        auto spaceRepository = makeRepository<SpaceRepositoryImpl>();
        auto users = makeRepository<UserRepositoryImpl>();
        tags = std::make_unique<SpaceTagsProvider>(std::make_shared<GetSpacePermissionsCatalogUseCase>(spaceRepository),
            std::make_shared<GetSpaceTagAssignmentsUseCase>(spaceRepository),
            std::make_shared<GetSpaceTagsUseCase>(spaceRepository), std::make_shared<GetUserSpaceTagsUseCase>(users),
            std::make_shared<ManageSpaceTagUseCase>(spaceRepository), router);
        conversations = makeRepository<ConversationRepositoryImpl>();
    }

    void TearDown() override
    {
        // The screens under the navigator refer to the tag store, so they go first; left to the
        // window's destructor they would outlive it. In a test that never called pushAccess() the
        // pointer is null and delete does nothing.
        delete navigator;
        tags.reset();
        client.reset();
    }

    messaging_server::Model &model() { return server.messaging(); }

    // True means the load ended in time, not that it succeeded: a refused load is done too, so
    // callers check the outcome on tags.
    bool loadPermissions()
    {
        auto load = startTask(tags->loadCurrentUserPermissions(QStringLiteral("s-1"), QStringLiteral("u-me")));
        return waitUntil([&] { return load.done(); });
    }

    ManageConversationAccessScreen *pushAccess()
    {
        window.resize(480, 760);
        navigator = new AppNavigator(&window);
        // No layout manages the navigator here, so it is given the window's size by hand.
        navigator->resize(window.size());
        navigator->push(new QWidget());
        window.show();
        ManageConversationAccessScreen::Dependencies deps { .settings
            = std::make_shared<ConversationSettingsProvider>(
                nullptr, nullptr, std::make_shared<ManageConversationAccessUseCase>(conversations)),
            .tags = *tags,
            .makeMembers = [this] {
                // Members come from the in-memory fake, so the tests need no member requests
                // answered by the server.
                return std::make_unique<SpaceMembersProvider>(bus, router,
                    std::make_shared<GetSpaceMembersUseCase>(members), std::make_shared<InviteMemberUseCase>(members));
            } };
        ManageConversationAccessScreen::Target target;
        target.conversationId = secret;
        target.spaceId = QStringLiteral("s-1");
        target.conversationName = QStringLiteral("Секрет");
        target.initialTab = ConversationAccessPicker::tagsTab;
        auto *screen = new ManageConversationAccessScreen(deps, target);
        navigator->push(screen);
        return screen;
    }

    ServerEventRouter router;
    std::unique_ptr<SpaceTagsProvider> tags;
    std::shared_ptr<ConversationRepositoryImpl> conversations;
    std::shared_ptr<FakeSpaceRepository> members = std::make_shared<FakeSpaceRepository>();
    QWidget window;
    AppNavigator *navigator = nullptr;
    QString secret;
};

TEST_F(TagsOverServerTest, CurrentUserPermissionsComeFromTheModelsTags)
{
    // The directly granted code and the two from the tag are expected as one list in alphabetical
    // order: create_chat, manage_tags, pin_thread, although the tag names pin_thread first.
    model().setPermissions("u-me", { "space:create_chat" });
    model().seedTag(Tag { "tag-leads", "s-1", { "u-me" }, "Лиды", { "space:pin_thread", "space:manage_tags" } });
    ASSERT_TRUE(loadPermissions());
    EXPECT_TRUE(tags->permissionsLoaded());
    EXPECT_EQ(
        tags->effectivePermissions(), (QStringList { "space:create_chat", "space:manage_tags", "space:pin_thread" }));
    EXPECT_TRUE(tags->permissions().canPinThread());
    EXPECT_FALSE(tags->permissions().canEditConversation());
    EXPECT_TRUE(tags->canManageTags());

    // A refused load keeps the codes it had.
    model().seedTag(Tag { "tag-leads", "s-1", {}, "Лиды", { "space:pin_thread" } });
    // The tag has already lost its member on the server, so a code still there after this load was
    // kept by the store and not fetched again. The refusal covers one request; the next load
    // succeeds.
    model().refuseForPermission("user.space_tags");
    ASSERT_TRUE(loadPermissions());
    EXPECT_EQ(model().handled("user.space_tags").last().outcome.payload.value("error").toString(), "permission denied");
    EXPECT_TRUE(tags->permissions().canPinThread());

    ASSERT_TRUE(loadPermissions());
    EXPECT_FALSE(tags->permissions().canPinThread()) << "the tag was taken away";
    EXPECT_EQ(server.requests("user.space_tags").size(), 3);
}

TEST_F(TagsOverServerTest, AGrantRefusedForWantOfTheCodeShowsInTheBanner)
{
    // With no codes the model refuses the grant by its own rules; no refusal is scripted as in the
    // test above.
    model().setPermissions("u-me", {});
    model().seedTag(Tag { "tag-leads", "s-1", { "u-peer" }, "Лиды", {} });
    ManageConversationAccessScreen *screen = pushAccess();
    auto tagsLoad = startTask(tags->loadTagsOnly(QStringLiteral("s-1")));
    ASSERT_TRUE(waitUntil([&] { return tagsLoad.done(); }));
    ASSERT_EQ(tags->tags().size(), 1) << "the picker's tags come from the model";
    // The picker hears of the loaded tags one loop turn after the load ends
    // (the holder batches its change signal); a user picks a tag only then.
    ASSERT_TRUE(waitUntil([&] { return screen->picker()->resolvedTag(QStringLiteral("tag-leads")).has_value(); }));

    screen->picker()->setSelectedTagIds({ QStringLiteral("tag-leads") });
    ASSERT_TRUE(screen->confirmAction()->isEnabled());
    screen->confirmAction()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->error().has_value(); }));

    const QString expected = QStringLiteral("Не удалось добавить: Лиды: ")
        + PermissionException::insufficientPermissions(QStringLiteral("manage access"), QStringLiteral("conversation"))
              .message();
    // The text is put together from the failed tag's name and the refusal's message.
    EXPECT_EQ(screen->error(), expected);
    // isVisibleTo asks about the widgets up to the screen, whatever the state of the window around
    // it.
    EXPECT_TRUE(screen->picker()->errorBanner()->isVisibleTo(screen));
    EXPECT_EQ(screen->picker()->errorBanner()->message(), expected);
    EXPECT_EQ(model().handled("conversation.access.manage").last().outcome.payload.value("error").toString(),
        "permission denied");
    // The refusal must also leave the server's conversation as it was, not just show an error.
    EXPECT_FALSE(model().conversation(secret)->tagIds.contains("tag-leads"));
}

} // namespace
