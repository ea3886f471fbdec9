#pragma once

#include <memory>

class CrossSpaceActivityProvider;
class GetSpaceMembersUseCase;
class InviteMemberUseCase;
class MemberProfileProvider;
class PresenceProvider;
class SpaceInviteJoinProvider;
class SpaceInvitesProvider;
class SpaceMembersProvider;
class SpaceTagMembersProvider;
class SpacesProvider;
class SpaceTagsProvider;
class UpdateSpaceUseCase;
class UploadSpaceAvatarUseCase;

// The user's spaces and their people: members, profiles, presence, tags and
// invitations.
struct SpacesContext
{
    SpacesProvider &spaces;
    CrossSpaceActivityProvider &activity;
    SpaceMembersProvider &members;
    SpaceTagsProvider &tags;
    SpaceTagMembersProvider &tagMembers;
    SpaceInvitesProvider &invites;
    MemberProfileProvider &profiles;
    PresenceProvider &presence;
    // The joiner's invite flow, laid over every page by the root view.
    SpaceInviteJoinProvider &inviteJoin;

    struct UseCases
    {
        std::shared_ptr<GetSpaceMembersUseCase> getSpaceMembers;
        std::shared_ptr<InviteMemberUseCase> inviteMember;
        std::shared_ptr<UpdateSpaceUseCase> updateSpace;
        std::shared_ptr<UploadSpaceAvatarUseCase> uploadSpaceAvatar;
    } useCases;
};
