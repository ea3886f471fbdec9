/*
 * Builds nine use cases around a single repository object, four for invite links, four for join
 * requests and one for the setting that allows links, so that a change made through one acts on
 * the same repository the others read.
 */
#pragma once

#include "domain/repositories/space_repository.h"
#include "domain/use_cases/invitations/invite_link_use_cases.h"
#include "presentation/providers/space_invites_provider.h"

#include <memory>

// The invitations holder's use cases over one repository, as the spaces
// registration builds them.
inline SpaceInvitesProvider::UseCases invitesUseCases(const std::shared_ptr<SpaceRepository> &repository)
{
    // Fields are set by name, so their order here is free, but a field added to UseCases keeps its
    // default value until it is assigned here too.
    SpaceInvitesProvider::UseCases useCases;
    useCases.generateLink = std::make_shared<GenerateSpaceInviteLinkUseCase>(repository);
    useCases.listLinks = std::make_shared<ListSpaceInviteLinksUseCase>(repository);
    useCases.revokeLink = std::make_shared<RevokeSpaceInviteLinkUseCase>(repository);
    useCases.updateLink = std::make_shared<UpdateSpaceInviteLinkUseCase>(repository);
    useCases.listRequests = std::make_shared<ListSpaceJoinRequestsUseCase>(repository);
    useCases.approveRequest = std::make_shared<ApproveSpaceJoinRequestUseCase>(repository);
    useCases.rejectRequest = std::make_shared<RejectSpaceJoinRequestUseCase>(repository);
    useCases.bulkApproveRequests = std::make_shared<BulkApproveSpaceJoinRequestsUseCase>(repository);
    useCases.updateAllowLinks = std::make_shared<UpdateAllowInviteLinksUseCase>(repository);
    return useCases;
}
