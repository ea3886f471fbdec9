/*
 * Checks what registering the spaces area puts into a service locator and what it needs there
 * beforehand. Each test starts from the shared fixture's locator and adds areas in dependency
 * order: accounts, then users, then spaces. One test leaves the earlier areas out and expects a
 * named failure, one looks up each type twice over, and one publishes an event before asking for
 * the store that should have received it.
 */
#include "core_services_fixture.h"

#include "core/network/connection_manager.h"
#include "domain/events/space_events.h"
#include "domain/repositories/space_repository.h"
#include "domain/use_cases/invitations/get_pending_invitations_use_case.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_space_activity_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/spaces/update_space_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "main/registration/auth_registration.h"
#include "main/registration/spaces_registration.h"
#include "main/registration/users_registration.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "wait.h"

namespace {

using namespace registry_test;

using SpacesRegistrationTest = CoreServicesTest;

TEST_F(SpacesRegistrationTest, NeedsTheSupervisorOfTheAccountsArea)
{
    // FAIL returns from the test, so reaching it means no exception came. An exception of another
    // type is not caught here and is reported by GoogleTest as a failure too.
    try {
        registerSpacesDependencies(locator);
        FAIL() << "registered without a supervisor";
    } catch (const ServiceNotRegistered &e) {
        // The message has to name the missing type, so that a wrong registration order can be
        // traced from the error text alone.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("ConnectionManager"))) << e.what();
    }
}

TEST_F(SpacesRegistrationTest, EveryObjectIsOneInstanceForTheProcess)
{
    registerAuthDependencies(locator);
    // The tags holder takes the user's space tags from the users area.
    registerUserDependencies(locator);
    // Last of the three, since it resolves services of the other two while it registers.
    registerSpacesDependencies(locator);

    // The list is kept by hand: a type newly registered for spaces is covered once it gets its own
    // line here.
    EXPECT_TRUE(sameOnEveryLookup<SpaceRepository>(locator));
    EXPECT_TRUE(sameOnEveryLookup<LoadSpacesUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<CreateSpaceUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<UpdateSpaceUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetSpaceMembersUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<InviteMemberUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetPendingInvitationsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<LoadSpaceActivityUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<CrossSpaceActivityProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SpacesProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SpaceMembersProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetSpaceTagsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<ManageSpaceTagUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<GetUserSpaceTagsUseCase>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SpaceTagsProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<SpaceInvitesProvider>(locator));
}

TEST_F(SpacesRegistrationTest, SpacesStoreListensFromTheMomentItIsRegistered)
{
    registerAuthDependencies(locator);
    registerUserDependencies(locator);
    registerSpacesDependencies(locator);

    Space::Fields fields;
    fields.spaceId = QStringLiteral("s-1");
    fields.name = QStringLiteral("Design");
    // Published on the process-wide bus before this test first looks the store up. A store built
    // on that first lookup would subscribe too late and stay empty.
    EventBus::instance().publish<SpacesLoadedEvent>(QList<Space> { Space(fields) });

    auto *spaces = locator.get<SpacesProvider>();
    // Waits instead of checking at once, so the test doesn't depend on the event being delivered
    // inside publish. The assertion also guards first() below, which must not be called on an
    // empty list.
    ASSERT_TRUE(waitUntil([spaces] { return spaces->spaces().size() == 1; }));
    EXPECT_EQ(spaces->spaces().first().spaceId(), QStringLiteral("s-1"));
}

} // namespace
