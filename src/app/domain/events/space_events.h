#pragma once

#include "core/events/app_event.h"
#include "domain/entities/space.h"
#include "domain/entities/space_activity_summary.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The current space changed; no id when there is none any more.
class CurrentSpaceChangedEvent : public AppEvent
{
    QV_EVENT(CurrentSpaceChangedEvent)
public:
    explicit CurrentSpaceChangedEvent(std::optional<QString> id)
        : spaceId(std::move(id))
    {
    }
    const std::optional<QString> spaceId;
    QString toString() const override
    {
        return QStringLiteral("CurrentSpaceChangedEvent(spaceId: %1)").arg(spaceId.value_or(QStringLiteral("null")));
    }
};

// A fresh list of the user's spaces.
class SpacesLoadedEvent : public AppEvent
{
    QV_EVENT(SpacesLoadedEvent)
public:
    explicit SpacesLoadedEvent(QList<Space> list)
        : spaces(std::move(list))
    {
    }
    const QList<Space> spaces;
    QString toString() const override { return QStringLiteral("SpacesLoadedEvent(count: %1)").arg(spaces.size()); }
};

// The catch-up after the first connection could not load the spaces; the
// spaces store leaves its first-connection loading state on it.
class SpacesLoadFailedEvent : public AppEvent
{
    QV_EVENT(SpacesLoadFailedEvent)
public:
    explicit SpacesLoadFailedEvent(QString text)
        : message(std::move(text))
    {
    }
    const QString message;
    QString toString() const override { return QStringLiteral("SpacesLoadFailedEvent(message: %1)").arg(message); }
};

class SpaceUpdatedEvent : public AppEvent
{
    QV_EVENT(SpaceUpdatedEvent)
public:
    explicit SpaceUpdatedEvent(Space updated)
        : space(std::move(updated))
    {
    }
    const Space space;
    QString toString() const override
    {
        return QStringLiteral("SpaceUpdatedEvent(spaceId: %1, name: %2)").arg(space.spaceId(), space.name());
    }
};

class SpaceCreatedEvent : public AppEvent
{
    QV_EVENT(SpaceCreatedEvent)
public:
    explicit SpaceCreatedEvent(Space created)
        : space(std::move(created))
    {
    }
    const Space space;
    QString toString() const override
    {
        return QStringLiteral("SpaceCreatedEvent(spaceId: %1, name: %2)").arg(space.spaceId(), space.name());
    }
};

class SpaceAvatarVariantsReadyEvent : public AppEvent
{
    QV_EVENT(SpaceAvatarVariantsReadyEvent)
public:
    explicit SpaceAvatarVariantsReadyEvent(QString id)
        : spaceId(std::move(id))
    {
    }
    const QString spaceId;
    QString toString() const override
    {
        return QStringLiteral("SpaceAvatarVariantsReadyEvent(spaceId: %1)").arg(spaceId);
    }
};

class InvitationsActivatedEvent : public AppEvent
{
    QV_EVENT(InvitationsActivatedEvent)
public:
    InvitationsActivatedEvent(int count, QStringList ids)
        : acceptedCount(count)
        , spaceIds(std::move(ids))
    {
    }
    const int acceptedCount;
    const QStringList spaceIds;
    QString toString() const override
    {
        return QStringLiteral("InvitationsActivatedEvent(acceptedCount: %1, spaceIds: %2)")
            .arg(acceptedCount)
            .arg(spaceIds.size());
    }
};

class SpaceMemberJoinedEvent : public AppEvent
{
    QV_EVENT(SpaceMemberJoinedEvent)
public:
    SpaceMemberJoinedEvent(QString space, QString request, QString type)
        : spaceId(std::move(space))
        , requestId(std::move(request))
        , joinType(std::move(type))
    {
    }
    const QString spaceId;
    const QString requestId;
    const QString joinType;
    QString toString() const override
    {
        return QStringLiteral("SpaceMemberJoinedEvent(spaceId: %1, requestId: %2, joinType: %3)")
            .arg(spaceId, requestId, joinType);
    }
};

class SpaceInvitationReceivedEvent : public AppEvent
{
    QV_EVENT(SpaceInvitationReceivedEvent)
public:
    SpaceInvitationReceivedEvent(QString space, QString inviter, QString name)
        : spaceId(std::move(space))
        , inviterId(std::move(inviter))
        , spaceName(std::move(name))
    {
    }
    const QString spaceId;
    const QString inviterId;
    const QString spaceName;
    QString toString() const override
    {
        return QStringLiteral("SpaceInvitationReceivedEvent(spaceId: %1, inviterId: %2, spaceName: %3)")
            .arg(spaceId, inviterId, spaceName);
    }
};

class SpaceAllowInviteLinksUpdatedEvent : public AppEvent
{
    QV_EVENT(SpaceAllowInviteLinksUpdatedEvent)
public:
    SpaceAllowInviteLinksUpdatedEvent(QString space, bool allowed)
        : spaceId(std::move(space))
        , allow(allowed)
    {
    }
    const QString spaceId;
    const bool allow;
    QString toString() const override
    {
        return QStringLiteral("SpaceAllowInviteLinksUpdatedEvent(spaceId: %1, allow: %2)")
            .arg(spaceId, allow ? QStringLiteral("true") : QStringLiteral("false"));
    }
};

class SpaceActivityUpdatedEvent : public AppEvent
{
    QV_EVENT(SpaceActivityUpdatedEvent)
public:
    explicit SpaceActivityUpdatedEvent(QList<SpaceActivitySummary> list)
        : summaries(std::move(list))
    {
    }
    const QList<SpaceActivitySummary> summaries;
    QString toString() const override
    {
        return QStringLiteral("SpaceActivityUpdatedEvent(count: %1)").arg(summaries.size());
    }
};
