// The profile page's danger zone: one deletion flow at a time.
#include "../auth/auth_screen_harness.h"

#include "domain/use_cases/users/update_profile_use_case.h"
#include "domain/use_cases/users/upload_avatar_use_case.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/screens/account/edit_profile_screen.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "stub_file_repository.h"

using namespace auth_screens_test;

namespace {

// Presses the delete button twice around one open dialog, then dismisses that dialog. Backing out
// must free the button for another try and leave the user signed in.
TEST(EditProfileScreenTest, DeleteButtonRunsOneDeletionFlowAndComesBackWhenItEnds)
{
    FakeAuthStack stack;
    stack.signedInAs(alice());
    NavigatorWindow ui { QSize(900, 700) };
    DeleteAccountFlowDependencies deps;
    // Both are plain pointers into the stack, so it must outlive the page that receives them.
    deps.deletion = stack.deletion.get();
    deps.auth = stack.provider.get();
    EditProfileScreen::ProfileDependencies profile { .holder
        = std::make_unique<ProfileProvider>(
            ProfileProvider::Dependencies { stack.bus, std::make_shared<GetCurrentUserProfileUseCase>(stack.profiles),
                std::make_shared<UpdateProfileUseCase>(stack.profiles),
                std::make_shared<UploadAvatarUseCase>(std::make_shared<StubFileRepository>()) },
            stack.provider->user()) };
    auto *page = new EditProfileScreen(deps, std::move(profile));
    ui.navigator->push(page);
    ui.show();
    EXPECT_EQ(page->deleteButton()->text(), EditProfileScreen::kDeleteText);
    EXPECT_NE(labelWithText(page, EditProfileScreen::kDangerHeading), nullptr);
    EXPECT_NE(labelWithText(page, EditProfileScreen::kDangerText), nullptr);

    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    // Moves no time. It only lets work already due run, and the dialog is looked up after that.
    stack.clock.advance(0);
    AppDialog *confirmation = ui.openDialog();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(page->isDeletionFlowOpen());
    EXPECT_FALSE(page->deleteButton()->isEnabled());
    // A second press while the flow is open starts nothing.
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    stack.clock.advance(0);
    // The count covers the whole window, so a dialog opened by the second press would make it 2.
    EXPECT_EQ(ModalHost::openModals(&ui.window).size(), 1);

    confirmation->dismiss();
    stack.clock.settle();
    EXPECT_FALSE(page->isDeletionFlowOpen());
    EXPECT_TRUE(page->deleteButton()->isEnabled());
    EXPECT_EQ(stack.provider->state(), AuthState::authenticated);

    // A blank label takes the page's place and the deferred deletes run here, while the stack the
    // page points into is still alive.
    ui.navigator->pushAndRemoveAll(new QLabel());
    flushDeletes();
}

} // namespace
