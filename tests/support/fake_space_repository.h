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
    std::vector<SpaceUpdate> updates;
    std::vector<SpaceMembersQuery> memberQueries;

    qint64 delayMs = 0;
    // Thrown by the next call when set.
    std::exception_ptr failure;
    std::deque<QList<Space>> spaceLists;
    QList<SpaceMember> members;
    QList<SpaceActivitySummary> summaries;
    QString inviteStatus = QStringLiteral("pending");

    QCoro::Task<QList<Space>> loadSpaces() override
    {
        calls << QStringLiteral("loadSpaces");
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
        co_return Space::fromJson({ { "space_id", "new" }, { "name", name } });
    }
    QCoro::Task<Space> updateSpace(SpaceUpdate update) override
    {
        calls << QStringLiteral("updateSpace:") + update.spaceId;
        updates.push_back(update);
        co_await pause();
        co_return Space::fromJson({ { "space_id", update.spaceId } });
    }
    QCoro::Task<QList<SpaceMember>> getSpaceMembers(SpaceMembersQuery query) override
    {
        calls << QStringLiteral("getSpaceMembers:") + query.spaceId;
        memberQueries.push_back(query);
        co_await pause();
        co_return members;
    }
    QCoro::Task<QString> inviteMember(QString spaceId, QString email) override
    {
        calls << QStringLiteral("inviteMember:") + spaceId + QLatin1Char('|') + email;
        co_await pause();
        co_return inviteStatus;
    }
    QCoro::Task<QList<SpaceActivitySummary>> getActivitySummary() override
    {
        calls << QStringLiteral("getActivitySummary");
        co_await pause();
        co_return summaries;
    }

private:
    QCoro::Task<> pause()
    {
        if (delayMs > 0)
            co_await delay(delayMs);
        if (failure) {
            auto error = std::exchange(failure, nullptr);
            std::rethrow_exception(error);
        }
    }
};
