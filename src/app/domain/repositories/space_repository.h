#pragma once

#include "domain/entities/space.h"
#include "domain/entities/space_member.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// "space.update": the space is always named explicitly, never taken from the
// current selection.
struct SpaceUpdate
{
    QString spaceId {};
    std::optional<QString> avatarFileId {};
    bool clearAvatar = false; // sends an empty avatar file id, which removes the avatar
    std::optional<QString> description {};
    std::optional<QString> name {};
    std::optional<QString> slug {};
};

// "space.members": either a filter of user ids or a cursor, plus an optional search.
struct SpaceMembersQuery
{
    QString spaceId {};
    std::optional<QString> afterUserId {};
    std::optional<QStringList> filterUserIds {};
    int limit = 100;
    std::optional<QString> searchQuery {};
};

// The server's space requests. Operations throw an ApiException kind (or, for
// a malformed reply, whatever the implementation documents).
class SpaceRepository
{
public:
    virtual ~SpaceRepository() = default;

    [[nodiscard]] virtual QCoro::Task<QList<Space>> loadSpaces() = 0;
    [[nodiscard]] virtual QCoro::Task<Space> createSpace(QString name, QString description) = 0;
    [[nodiscard]] virtual QCoro::Task<Space> updateSpace(SpaceUpdate update) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<SpaceMember>> getSpaceMembers(SpaceMembersQuery query) = 0;
    // E-mail invitation; the status of the invitation ("pending", "instant_join").
    [[nodiscard]] virtual QCoro::Task<QString> inviteMember(QString spaceId, QString email) = 0;
};
