// The voice channel form over the conversation store's fakes, on virtual
// time: a public channel is created and the form closes, a private one goes
// on to the members and the form closes only when they create it; refusals
// land in the banner.
#include "conversation_store_stack.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "fake_server_events.h"
#include "fake_space_repository.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/screens/calls/create_voice_channel_screen.h"
#include "presentation/screens/conversations/add_members_screen.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/conversations/app_bar_text_action.h"
#include "presentation/widgets/conversations/conversation_access_picker.h"
#include "presentation/widgets/conversations/conversation_member_selector.h"
#include "presentation/widgets/conversations/conversation_type_selector.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "screen_holders.h"
#include "screenshot.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"

#include <QCheckBox>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Fills in the form, presses its controls and checks which creation requests reach the fake
// repository and which pages stay open. SetUp() puts an empty page at the bottom of the navigator,
// so depth 1 means the form has closed and depth 2 that it is still there. Creation takes 10 ms of
// virtual time: settle() without an argument leaves it running, settle(100) finishes it.
// pushForm() supplies the user, the space and the factory for the members page that a private
// channel continues to.
class CreateVoiceChannelScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // u-1 is the signed-in user of pushForm(), and u-2 is the other member, the one the
        // private test ticks.
        for (const char *id : { "u-1", "u-2" }) {
            SpaceMember::Fields f;
            f.userId = id;
            f.username = id;
            spaces->members.append(SpaceMember(f));
        }
        // The reply echoes the request but fixes the type to voice, so the tests check the type on
        // the recorded request, where a wrong one would show.
        stack.repository->onCreate = [](const NewConversation &request) {
            return Conversation::fromJson({ { "conversation_id", "v-new" }, { "space_id", request.spaceId },
                { "name", request.name }, { "type", "voice" }, { "is_public", request.isPublic } });
        };
        // A delay above zero gives the tests a moment in which the form is still creating.
        stack.repository->delayMs = 10;
        window.resize(480, 760);
        navigator = new AppNavigator(&window);
        // The navigator is a plain child without a layout, so it has to be given the window's size
        // by hand.
        navigator->resize(window.size());
        navigator->push(new QWidget());
        window.show();
    }
    void TearDown() override
    {
        // Deleted while the clock, the bus and the store still exist, then settled so that work
        // left in the queue runs before they go. A deleted child also leaves its parent's list, so
        // the window does not delete it again.
        delete navigator;
        settle();
    }
    void settle(qint64 ms = 0)
    {
        // One event can queue another, so the loop makes several rounds. All of the time passes in
        // the first: settle(100) advances 100 ms once and then 19 times by 0, which runs what has
        // become due without moving the clock further.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            clock.clock.advance(i == 0 ? ms : 0);
        }
        QCoreApplication::processEvents();
    }

    // With signedIn false the user id is an empty optional while the space stays s-1, so the
    // missing user is the one thing that differs.
    CreateVoiceChannelScreen *pushForm(bool signedIn = true)
    {
        CreateVoiceChannelScreen::Dependencies deps { .conversations = *stack.store };
        deps.context.currentUserId
            = [signedIn] { return signedIn ? std::optional<QString>("u-1") : std::optional<QString>(); };
        deps.context.currentSpaceId = [] { return std::optional<QString>("s-1"); };
        // Called by the form when a private channel moves on to its members. The name and space
        // come from the form, and the page works on the same store, so its creation lands in the
        // same repository list.
        deps.addMembersPage = [this](QString name, QString spaceId) {
            AddMembersScreen::Dependencies next { .conversations = *stack.store, .tags = screenHolders.tags };
            // Each members page gets a provider of its own, so going back and forward again starts
            // with a fresh one.
            next.makeMembers = [this] {
                return std::make_unique<SpaceMembersProvider>(bus, serverEvents,
                    std::make_shared<GetSpaceMembersUseCase>(spaces), std::make_shared<InviteMemberUseCase>(spaces));
            };
            next.context.currentUserId = [] { return std::optional<QString>("u-1"); };
            next.context.currentSpaceId = [] { return std::optional<QString>("s-1"); };
            // The members page sends the creation itself, so it must be told the type or the
            // private channel would not be a voice one.
            return new AddMembersScreen(next, name, spaceId, ConversationType::voice);
        };
        auto *form = new CreateVoiceChannelScreen(deps, "s-1");
        navigator->push(form);
        settle();
        return form;
    }

    // Declared first so that the later members are built under virtual time and are gone before it
    // ends.
    ScopedVirtualClock clock;
    EventBus bus;
    FakeServerEvents serverEvents;
    ConversationStoreStack stack { bus };
    std::shared_ptr<FakeSpaceRepository> spaces = std::make_shared<FakeSpaceRepository>();
    ScreenHolders screenHolders { bus };
    QWidget window;
    AppNavigator *navigator = nullptr;
};

TEST_F(CreateVoiceChannelScreenTest, APublicChannelIsCreatedOnceAsVoiceAndTheFormCloses)
{
    CreateVoiceChannelScreen *form = pushForm();
    form->nameField()->setText("  Созвон 2  ");
    emit form->nameField()->submitted(); // Enter creates while public
    // No time passes here, so the 10 ms reply is still due and the running state can be seen.
    settle();
    EXPECT_TRUE(form->isCreating());
    EXPECT_TRUE(form->actionButton()->isLoading());
    form->actionButton()->click(); // running: nothing more
    settle(100);
    // Enter and the click together made one request, and the spaces around the typed name are
    // gone.
    ASSERT_EQ(stack.repository->created.size(), 1);
    EXPECT_EQ(stack.repository->created[0].name, "Созвон 2");
    EXPECT_EQ(stack.repository->created[0].type, ConversationType::voice);
    EXPECT_TRUE(stack.repository->created[0].isPublic);
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(CreateVoiceChannelScreenTest, RefusalsShowInTheBannerAndTheFormStaysEditable)
{
    CreateVoiceChannelScreen *form = pushForm();
    // Two characters typed, but one is left once the trailing space is trimmed.
    form->nameField()->setText("a ");
    form->actionButton()->click();
    settle(100);
    EXPECT_TRUE(stack.repository->created.isEmpty()) << "a refused name sends nothing";

    // Stays in force to the end of this test, so the anonymous form below is told apart by its
    // exact text and not just by having an error.
    stack.repository->failingWrites.insert("create");
    form->nameField()->setText("Созвон");
    form->actionButton()->click();
    settle(100);
    EXPECT_FALSE(form->isCreating());
    ASSERT_TRUE(form->error().has_value());
    EXPECT_TRUE(form->errorBanner()->isVisibleTo(form));
    EXPECT_TRUE(form->nameField()->isInputEnabled());
    EXPECT_EQ(navigator->depth(), 2);

    // A second form is pushed over the first, which is still open after its refusal.
    CreateVoiceChannelScreen *anonymous = pushForm(false);
    anonymous->nameField()->setText("Созвон");
    anonymous->actionButton()->click();
    settle(100);
    EXPECT_EQ(anonymous->error(), QString("Пользователь не авторизован"));
}

TEST_F(CreateVoiceChannelScreenTest, APrivateChannelGoesToMembersAndCloseOnlyWhenCreated)
{
    CreateVoiceChannelScreen *form = pushForm();
    form->nameField()->setText("Штаб");
    // The card's signal is emitted directly, so the test does not depend on where the card lies.
    emit form->typeSelector()->privateCard()->tapped();
    EXPECT_EQ(form->actionButton()->text(), "Далее: добавить участников");
    emit form->nameField()->submitted(); // Enter does nothing while private
    settle(100);
    EXPECT_EQ(navigator->depth(), 2);

    form->actionButton()->click();
    settle(100);
    ASSERT_NE(qobject_cast<AddMembersScreen *>(navigator->currentPage()), nullptr);
    navigator->pop(); // back without creating
    settle(100);
    // The same form object is back with its text, so returning from the members loses nothing.
    EXPECT_EQ(navigator->currentPage(), form);
    EXPECT_EQ(form->nameField()->text(), "Штаб");

    form->actionButton()->click();
    settle(100);
    auto *add = qobject_cast<AddMembersScreen *>(navigator->currentPage());
    ASSERT_NE(add, nullptr);
    add->picker()->memberSelector()->checkBoxFor("u-2")->click();
    // Lets the tick reach the page before its create action is pressed.
    settle();
    add->createAction()->click();
    settle(100);
    ASSERT_EQ(stack.repository->created.size(), 1);
    EXPECT_EQ(stack.repository->created[0].type, ConversationType::voice);
    EXPECT_FALSE(stack.repository->created[0].isPublic);
    // Just u-2 was ticked; the signed-in user u-1 is put in front by the code under test.
    EXPECT_EQ(stack.repository->created[0].memberIds, (QStringList { "u-1", "u-2" }));
    settle();
    // From depth 3 both the members page and the form have closed, leaving the empty page.
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(CreateVoiceChannelScreenTest, Screenshots)
{
    CreateVoiceChannelScreen *form = pushForm();
    const auto shoot = [&](const QString &name) {
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            ThemeController::instance().setBrightness(brightness, false);
            settle();
            saveScreenshot(&window, name + (brightness == Brightness::dark ? "_dark" : "_light"));
        }
        // Puts the shared theme back to light after each pair, so the next step and later tests
        // start from it.
        ThemeController::instance().setBrightness(Brightness::light, false);
    };
    form->nameField()->setText("Созвон 2");
    shoot("voice_create_public");
    // The error picture needs a refused creation; the form stays open after it, which lets the
    // private state be taken from the same form.
    stack.repository->failingWrites.insert("create");
    form->actionButton()->click();
    settle(100);
    shoot("voice_create_error");
    emit form->typeSelector()->privateCard()->tapped();
    settle();
    shoot("voice_create_private");
}

} // namespace
