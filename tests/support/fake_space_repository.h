/*
 * Answers for the space and space-activity repositories without a server. Each method takes the
 * same path: it adds an entry to `calls`, awaits pause(), and then returns a scripted or
 * default-built answer. The delay and the failure sit in pause(), after the recording, so a call
 * that throws still shows up in `calls`. Both settings belong to the whole object and not to one
 * method.
 */
#pragma once

#include "core/time/clock.h"
#include "domain/repositories/space_activity_repository.h"
#include "domain/repositories/space_repository.h"

#include <QJsonObject>
#include <QStringList>

#include <deque>
#include <exception>
#include <functional>

// Space repository for use-case tests: records every call and answers from
// scripted outcomes, optionally after a delay on the process clock.
class FakeSpaceRepository : public SpaceRepository, public SpaceActivityRepository
{
public:
    QStringList calls;
    // Whole requests, kept because the entries in `calls` for updateSpace and getSpaceMembers hold
    // just the space id.
    std::vector<SpaceUpdate> updates;
    std::vector<SpaceMembersQuery> memberQueries;

    qint64 delayMs = 0;
    // Thrown by the next call when set.
    std::exception_ptr failure;
    // With lists A and B queued, the first load returns A and removes it, and the second and later
    // loads return B. With none queued a load returns an empty list.
    std::deque<QList<Space>> spaceLists;
    QList<SpaceMember> members;
    SpaceTagAssignmentsData tagAssignments;
    QList<SpaceActivitySummary> summaries;
    QString inviteStatus = QStringLiteral("pending");

    QCoro::Task<QList<Space>> loadSpaces() override
    {
        calls << QStringLiteral("loadSpaces");
        // Waiting comes first, so a load that fails uses up no list, and a list the test sets
        // during the delay still counts.
        co_await pause();
        QList<Space> list = spaceLists.empty() ? QList<Space>() : spaceLists.front();
        if (spaceLists.size() > 1)
            spaceLists.pop_front();
        co_return list;
    }
    QCoro::Task<Space> createSpace(QString name, QString description) override
    {
        calls << QStringLiteral("createSpace:") + name + QLatin1Char('|') + description;
        co_await pause();
        // The id is fixed, so two created spaces share "new"; the description appears in `calls`
        // but not in the reply.
        co_return Space::fromJson({ { "space_id", "new" }, { "name", name } });
    }
    QCoro::Task<Space> updateSpace(SpaceUpdate update) override
    {
        calls << QStringLiteral("updateSpace:") + update.spaceId;
        updates.push_back(update);
        co_await pause();
        // Carries the id alone: the changed fields are not applied, so a test checks them in
        // `updates`.
        co_return Space::fromJson({ { "space_id", update.spaceId } });
    }
    // The query is recorded but not applied: the whole of `members` comes back, whatever it asks
    // for.
    QCoro::Task<QList<SpaceMember>> getSpaceMembers(SpaceMembersQuery query) override
    {
        calls << QStringLiteral("getSpaceMembers:") + query.spaceId;
        memberQueries.push_back(query);
        co_await pause();
        co_return QList<SpaceMember>(members); // a copy: co_return would move the member
    }
    QCoro::Task<QString> inviteMember(QString spaceId, QString email) override
    {
        calls << QStringLiteral("inviteMember:") + spaceId + QLatin1Char('|') + email;
        co_await pause();
        co_return inviteStatus;
    }
    // Tags and invitations: recorded, answered with empty replies.
    QCoro::Task<SpaceTagsData> getSpaceTags(QString spaceId) override
    {
        calls << QStringLiteral("getSpaceTags:") + spaceId;
        co_await pause();
        co_return SpaceTagsData {};
    }
    QCoro::Task<SpaceTagAssignmentsData> getSpaceTagAssignments(QString spaceId, QStringList) override
    {
        calls << QStringLiteral("getSpaceTagAssignments:") + spaceId;
        co_await pause();
        co_return SpaceTagAssignmentsData(tagAssignments);
    }
    QCoro::Task<SpacePermissionsCatalog> getSpacePermissionsCatalog(QString spaceId) override
    {
        calls << QStringLiteral("getSpacePermissionsCatalog:") + spaceId;
        co_await pause();
        co_return SpacePermissionsCatalog {};
    }
    QCoro::Task<std::optional<SpaceTag>> manageSpaceTag(QString spaceId, SpaceTagManageRequest) override
    {
        calls << QStringLiteral("manageSpaceTag:") + spaceId;
        co_await pause();
        co_return std::nullopt;
    }
    QCoro::Task<QList<SpaceInviteLink>> listInviteLinks(QString spaceId) override
    {
        calls << QStringLiteral("listInviteLinks:") + spaceId;
        co_await pause();
        co_return QList<SpaceInviteLink>();
    }
    QCoro::Task<GenerateSpaceInviteLinkResult> generateInviteLink(QString spaceId, InviteLinkSpec) override
    {
        calls << QStringLiteral("generateInviteLink:") + spaceId;
        co_await pause();
        co_return GenerateSpaceInviteLinkResult {};
    }
    // The change itself is neither recorded nor echoed; the entry holds the two ids, as in
    // "updateInviteLink:s1|l1".
    QCoro::Task<SpaceInviteLink> updateInviteLink(QString spaceId, QString linkId, InviteLinkChange) override
    {
        calls << QStringLiteral("updateInviteLink:") + spaceId + QLatin1Char('|') + linkId;
        co_await pause();
        co_return SpaceInviteLink();
    }
    QCoro::Task<SpaceInviteLink> revokeInviteLink(QString spaceId, QString linkId) override
    {
        calls << QStringLiteral("revokeInviteLink:") + spaceId + QLatin1Char('|') + linkId;
        co_await pause();
        co_return SpaceInviteLink();
    }
    QCoro::Task<bool> updateAllowInviteLinks(QString spaceId, bool allow) override
    {
        calls << QStringLiteral("updateAllowInviteLinks:") + spaceId;
        co_await pause();
        // Echoes the requested value and stores nothing; `calls` does not show which value was
        // asked for.
        co_return allow;
    }
    // The unnamed arguments leave no trace, so requests that differ in them look alike in `calls`.
    QCoro::Task<SpaceJoinRequestsPage> listJoinRequests(QString spaceId, QString, int, QString) override
    {
        calls << QStringLiteral("listJoinRequests:") + spaceId;
        co_await pause();
        co_return SpaceJoinRequestsPage {};
    }
    QCoro::Task<SpaceJoinRequest> approveJoinRequest(QString spaceId, QString requestId) override
    {
        calls << QStringLiteral("approveJoinRequest:") + spaceId + QLatin1Char('|') + requestId;
        co_await pause();
        co_return SpaceJoinRequest {};
    }
    QCoro::Task<SpaceJoinRequest> rejectJoinRequest(QString spaceId, QString requestId) override
    {
        calls << QStringLiteral("rejectJoinRequest:") + spaceId + QLatin1Char('|') + requestId;
        co_await pause();
        co_return SpaceJoinRequest {};
    }
    QCoro::Task<BulkApproveJoinRequestsResult> bulkApproveJoinRequests(QString spaceId, QStringList) override
    {
        calls << QStringLiteral("bulkApproveJoinRequests:") + spaceId;
        co_await pause();
        co_return BulkApproveJoinRequestsResult {};
    }
    QCoro::Task<QList<SpaceActivitySummary>> getActivitySummary() override
    {
        calls << QStringLiteral("getActivitySummary");
        co_await pause();
        co_return summaries;
    }

private:
    // With `delayMs` at 50 and a failure set, the call throws after 50 ms on the process clock.
    // The failure is read after the wait, so one set while a call is waiting hits that call.
    QCoro::Task<> pause()
    {
        if (delayMs > 0)
            co_await delay(delayMs);
        if (failure) {
            // Cleared before the throw, so one call fails and later ones succeed until a test sets
            // it again. The exception passes through the caller's co_await, which skips its
            // answer.
            auto error = std::exchange(failure, nullptr);
            std::rethrow_exception(error);
        }
    }
};
