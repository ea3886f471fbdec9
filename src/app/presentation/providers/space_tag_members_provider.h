#pragma once

#include "domain/entities/space_member.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class GetSpaceMembersUseCase;
class GetSpaceTagAssignmentsUseCase;

// The people of a tag mention: who carries the tag in a space, then those
// members. Asks the server each time; nothing is kept.
class SpaceTagMembersProvider : public QObject
{
    Q_OBJECT
public:
    SpaceTagMembersProvider(std::shared_ptr<GetSpaceTagAssignmentsUseCase> assignments,
        std::shared_ptr<GetSpaceMembersUseCase> members, QObject *parent = nullptr);
    ~SpaceTagMembersProvider() override;

    // At most one page of the space's members carrying the tag; none without
    // a space or when a request fails. Runs to its end when the holder goes
    // while it waits.
    [[nodiscard]] QCoro::Task<QList<SpaceMember>> membersWithTag(std::optional<QString> spaceId, QString tagId) const;

private:
    std::shared_ptr<GetSpaceTagAssignmentsUseCase> _assignments;
    std::shared_ptr<GetSpaceMembersUseCase> _members;
};
