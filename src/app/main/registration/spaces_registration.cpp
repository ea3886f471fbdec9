/*
 * Fills the registry for spaces in layers: repositories over the shared socket client, use case
 * builders over the repositories, then state holders created at once from the looked-up use cases.
 * Each layer fetches from the one before it, so the layers cannot change places. A second function
 * later gathers the finished holders, together with some from other areas, into one struct for the
 * screens.
 */
#include "main/registration/spaces_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/network/connection_manager.h"
#include "core/storage/storage_repository.h"
#include "core/time/clock.h"
#include "data/datasources/web_socket_client.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/pending_invitations_repository_impl.h"
#include "data/repositories/space_activity_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "domain/use_cases/invitations/get_pending_invitations_use_case.h"
#include "domain/use_cases/invitations/invite_join_use_cases.h"
#include "domain/use_cases/invitations/invite_link_use_cases.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_space_activity_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/spaces/update_space_use_case.h"
#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "domain/use_cases/users/upload_avatar_use_case.h"
#include "main/contexts/spaces_context.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/space_invite_join_provider.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tag_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"

using registration::keepingAlive;
using registration::registerBuilderOver;

void registerSpacesDependencies(ServiceLocator &locator)
{
    const auto config = locator.getShared<ApiConfig>();
    const auto logger = locator.getShared<ApiLogger>();
    const auto client = locator.getShared<WebSocketClient>();
    EventBus &bus = *locator.get<EventBus>();
    const auto storage = locator.getShared<StorageRepository>();
    const auto supervisor = locator.getShared<ConnectionManager>();
    const auto router = locator.getShared<ServerEventRouter>();
    // The router that receives the space rows is the same object that is handed to several holders
    // below, so the rows are already in it when those holders are constructed.
    addSpaceEventRows(*router);

    // The repository keeps a bare client pointer, and the share of the client in its deleter keeps
    // that pointer valid. Casting to the interface does not lose this deleter, because both shared
    // pointers use the same control block.
    locator.registerSingleton<SpaceRepository>(std::static_pointer_cast<SpaceRepository>(
        keepingAlive(new SpaceRepositoryImpl(client.get(), *config, *logger), client)));
    // Each builder fetches the repository only when it runs. The builders hold the locator by
    // reference, so it has to outlive them.
    registerBuilderOver<LoadSpacesUseCase, SpaceRepository>(locator);
    registerBuilderOver<CreateSpaceUseCase, SpaceRepository>(locator);
    registerBuilderOver<UpdateSpaceUseCase, SpaceRepository>(locator);
    registerBuilderOver<GetSpaceMembersUseCase, SpaceRepository>(locator);
    // A space's avatar goes through the users area's avatar upload.
    locator.registerFactory<UploadSpaceAvatarUseCase>([&locator] {
        // This builder is written out because the constructor takes the result of
        // uploadSpaceAvatarOver and not the registered dependency itself. The avatar upload is
        // fetched when the builder runs, so it need not exist at the time of this registration.
        return std::make_shared<UploadSpaceAvatarUseCase>(
            uploadSpaceAvatarOver(locator.getShared<UploadAvatarUseCase>()));
    });
    registerBuilderOver<InviteMemberUseCase, SpaceRepository>(locator);
    registerBuilderOver<GetSpaceTagsUseCase, SpaceRepository>(locator);
    registerBuilderOver<GetSpaceTagAssignmentsUseCase, SpaceRepository>(locator);
    registerBuilderOver<GetSpacePermissionsCatalogUseCase, SpaceRepository>(locator);
    registerBuilderOver<ManageSpaceTagUseCase, SpaceRepository>(locator);
    registerBuilderOver<GenerateSpaceInviteLinkUseCase, SpaceRepository>(locator);
    registerBuilderOver<ListSpaceInviteLinksUseCase, SpaceRepository>(locator);
    registerBuilderOver<RevokeSpaceInviteLinkUseCase, SpaceRepository>(locator);
    registerBuilderOver<UpdateSpaceInviteLinkUseCase, SpaceRepository>(locator);
    registerBuilderOver<UpdateAllowInviteLinksUseCase, SpaceRepository>(locator);
    registerBuilderOver<ListSpaceJoinRequestsUseCase, SpaceRepository>(locator);
    registerBuilderOver<ApproveSpaceJoinRequestUseCase, SpaceRepository>(locator);
    registerBuilderOver<RejectSpaceJoinRequestUseCase, SpaceRepository>(locator);
    registerBuilderOver<BulkApproveSpaceJoinRequestsUseCase, SpaceRepository>(locator);
    // The joiner's requests go through the same repository object.
    locator.registerSingleton<InviteJoinRepository>(
        std::dynamic_pointer_cast<InviteJoinRepository>(locator.getShared<SpaceRepository>()));
    // These four work on the pointer registered just above, which comes from a run-time cast. It
    // is null unless the object behind SpaceRepository also derives from InviteJoinRepository, so
    // a replacement for SpaceRepositoryImpl has to implement both interfaces.
    registerBuilderOver<PreviewSpaceInviteLinkUseCase, InviteJoinRepository>(locator);
    registerBuilderOver<JoinSpaceInviteLinkUseCase, InviteJoinRepository>(locator);
    registerBuilderOver<RequestSpaceInviteJoinUseCase, InviteJoinRepository>(locator);
    registerBuilderOver<CancelSpaceInviteJoinRequestUseCase, InviteJoinRepository>(locator);
    // The pending e-mail invitations of a new account have their own request object.
    locator.registerSingleton<PendingInvitationsRepository>(std::static_pointer_cast<PendingInvitationsRepository>(
        keepingAlive(new PendingInvitationsRepositoryImpl(client.get(), *config, *logger), client)));
    registerBuilderOver<GetPendingInvitationsUseCase, PendingInvitationsRepository>(locator);

    // This repository and its use case must be registered before the holders, because the first
    // holder below asks for LoadSpaceActivityUseCase straight away.
    locator.registerSingleton<SpaceActivityRepository>(std::static_pointer_cast<SpaceActivityRepository>(
        keepingAlive(new SpaceActivityRepositoryImpl(client.get(), *config, *logger), client)));
    registerBuilderOver<LoadSpaceActivityUseCase, SpaceActivityRepository>(locator);

    // The state holders are built now, so they hear every event from here on.
    locator.registerSingleton<CrossSpaceActivityProvider>(
        keepingAlive(new CrossSpaceActivityProvider(bus, locator.getShared<LoadSpaceActivityUseCase>(),
                         [link = QPointer<WebSocketClient>(client.get())] { return link && link->isConnected(); }),
            client));
    // The supervisor goes in as a bare pointer and the router as a reference, so both are named as
    // owners and outlive the holder. The storage is passed as a shared pointer and needs no such
    // help.
    locator.registerSingleton<SpacesProvider>(
        keepingAlive(new SpacesProvider(supervisor.get(), locator.getShared<CreateSpaceUseCase>(), bus,
                         locator.getShared<LoadSpacesUseCase>(), storage, *router),
            supervisor, router));
    locator.registerSingleton<SpaceMembersProvider>(std::make_shared<SpaceMembersProvider>(
        bus, *router, locator.getShared<GetSpaceMembersUseCase>(), locator.getShared<InviteMemberUseCase>()));
    // The user's space tags come from the users area, registered before this one.
    locator.registerSingleton<SpaceTagsProvider>(keepingAlive(
        new SpaceTagsProvider(locator.getShared<GetSpacePermissionsCatalogUseCase>(),
            locator.getShared<GetSpaceTagAssignmentsUseCase>(), locator.getShared<GetSpaceTagsUseCase>(),
            locator.getShared<GetUserSpaceTagsUseCase>(), locator.getShared<ManageSpaceTagUseCase>(), *router),
        router));
    // This holder takes neither the bus nor the router, just two use cases as shared pointers, so
    // there is nothing more to keep alive for it.
    locator.registerSingleton<SpaceTagMembersProvider>(std::make_shared<SpaceTagMembersProvider>(
        locator.getShared<GetSpaceTagAssignmentsUseCase>(), locator.getShared<GetSpaceMembersUseCase>()));
    // The nine use cases are assigned by field name. A field added to the struct needs a line here
    // as well, or it stays an empty pointer.
    SpaceInvitesProvider::UseCases invites;
    invites.generateLink = locator.getShared<GenerateSpaceInviteLinkUseCase>();
    invites.listLinks = locator.getShared<ListSpaceInviteLinksUseCase>();
    invites.revokeLink = locator.getShared<RevokeSpaceInviteLinkUseCase>();
    invites.updateLink = locator.getShared<UpdateSpaceInviteLinkUseCase>();
    invites.listRequests = locator.getShared<ListSpaceJoinRequestsUseCase>();
    invites.approveRequest = locator.getShared<ApproveSpaceJoinRequestUseCase>();
    invites.rejectRequest = locator.getShared<RejectSpaceJoinRequestUseCase>();
    invites.bulkApproveRequests = locator.getShared<BulkApproveSpaceJoinRequestsUseCase>();
    invites.updateAllowLinks = locator.getShared<UpdateAllowInviteLinksUseCase>();
    // The struct is moved into the holder and its pointers are empty afterwards, so this has to be
    // its last use. The router is passed by reference and is therefore held by the deleter.
    locator.registerSingleton<SpaceInvitesProvider>(
        keepingAlive(new SpaceInvitesProvider(Clock::instance(), bus, *router, std::move(invites)), router));
}

// Call this only when the other areas are registered too: the presence, member profile and invite
// join holders are not created by the function above, yet they are dereferenced here like the
// rest. The holders are handed out without ownership and stay valid only while the registry keeps
// them, whereas the use cases are shared pointers.
SpacesContext spacesContext(ServiceLocator &locator)
{
    // Named initialisers must follow the order in which the struct declares its fields, so a new
    // field goes in the same position here as there.
    return SpacesContext {
        .spaces = *locator.get<SpacesProvider>(),
        .activity = *locator.get<CrossSpaceActivityProvider>(),
        .members = *locator.get<SpaceMembersProvider>(),
        .tags = *locator.get<SpaceTagsProvider>(),
        .tagMembers = *locator.get<SpaceTagMembersProvider>(),
        .invites = *locator.get<SpaceInvitesProvider>(),
        .profiles = *locator.get<MemberProfileProvider>(),
        .presence = *locator.get<PresenceProvider>(),
        .inviteJoin = *locator.get<SpaceInviteJoinProvider>(),
        .useCases = {
            .getSpaceMembers = locator.getShared<GetSpaceMembersUseCase>(),
            .inviteMember = locator.getShared<InviteMemberUseCase>(),
            .updateSpace = locator.getShared<UpdateSpaceUseCase>(),
            .uploadSpaceAvatar = locator.getShared<UploadSpaceAvatarUseCase>(),
        },
    };
}
