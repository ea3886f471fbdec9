#pragma once

#include "domain/entities/space_invite_preview.h"
#include "domain/entities/space_join_request.h"

#include <QCoro/QCoroTask>
#include <QString>

// The joiner's side of invite links. Operations throw an ApiException kind.
class InviteJoinRepository
{
public:
    virtual ~InviteJoinRepository() = default;

    // The public preview of a token (trimmed by the caller); an unknown token
    // is a "not_found" preview, not a failure.
    [[nodiscard]] virtual QCoro::Task<SpaceInvitePreview> previewInviteLink(QString token) = 0;
    [[nodiscard]] virtual QCoro::Task<SpaceInviteJoinResult> joinInviteLink(QString token) = 0;
    [[nodiscard]] virtual QCoro::Task<SpaceInviteJoinResult> requestInviteJoin(QString token) = 0;
    // Withdraws the user's own pending request.
    [[nodiscard]] virtual QCoro::Task<SpaceJoinRequest> cancelInviteJoinRequest(QString requestId) = 0;
};
