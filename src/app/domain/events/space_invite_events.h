#pragma once

#include "core/events/app_event.h"
#include "domain/entities/space_invite_link.h"

#include <QString>

// Invite-link and join-request events that the spaces store announces from
// the server's "space." frames for the invitations area.

class SpaceInviteLinkCreatedEvent : public AppEvent
{
    QV_EVENT(SpaceInviteLinkCreatedEvent)
public:
    explicit SpaceInviteLinkCreatedEvent(SpaceInviteLink created)
        : link(std::move(created))
    {
    }
    const SpaceInviteLink link;
    QString toString() const override { return QStringLiteral("SpaceInviteLinkCreatedEvent(%1)").arg(link.toString()); }
};

class SpaceInviteLinkUpdatedEvent : public AppEvent
{
    QV_EVENT(SpaceInviteLinkUpdatedEvent)
public:
    explicit SpaceInviteLinkUpdatedEvent(SpaceInviteLink updated)
        : link(std::move(updated))
    {
    }
    const SpaceInviteLink link;
    QString toString() const override { return QStringLiteral("SpaceInviteLinkUpdatedEvent(%1)").arg(link.toString()); }
};

class SpaceInviteLinkUsedEvent : public AppEvent
{
    QV_EVENT(SpaceInviteLinkUsedEvent)
public:
    SpaceInviteLinkUsedEvent(QString space, QString link, QString request)
        : spaceId(std::move(space))
        , linkId(std::move(link))
        , requestId(std::move(request))
    {
    }
    const QString spaceId;
    const QString linkId;
    const QString requestId;
    QString toString() const override
    {
        return QStringLiteral("SpaceInviteLinkUsedEvent(spaceId: %1, linkId: %2, requestId: %3)")
            .arg(spaceId, linkId, requestId);
    }
};

class SpaceInviteLinkRevokedEvent : public AppEvent
{
    QV_EVENT(SpaceInviteLinkRevokedEvent)
public:
    SpaceInviteLinkRevokedEvent(QString space, QString link)
        : spaceId(std::move(space))
        , linkId(std::move(link))
    {
    }
    const QString spaceId;
    const QString linkId;
    QString toString() const override
    {
        return QStringLiteral("SpaceInviteLinkRevokedEvent(spaceId: %1, linkId: %2)").arg(spaceId, linkId);
    }
};

class SpaceJoinRequestedEvent : public AppEvent
{
    QV_EVENT(SpaceJoinRequestedEvent)
public:
    SpaceJoinRequestedEvent(QString space, QString link, QString request, QString user, QString name)
        : spaceId(std::move(space))
        , linkId(std::move(link))
        , requestId(std::move(request))
        , userId(std::move(user))
        , displayName(std::move(name))
    {
    }
    const QString spaceId;
    const QString linkId;
    const QString requestId;
    const QString userId;
    const QString displayName;
    QString toString() const override
    {
        return QStringLiteral("SpaceJoinRequestedEvent(spaceId: %1, requestId: %2, userId: %3)")
            .arg(spaceId, requestId, userId);
    }
};

class SpaceJoinApprovedEvent : public AppEvent
{
    QV_EVENT(SpaceJoinApprovedEvent)
public:
    SpaceJoinApprovedEvent(QString space, QString request)
        : spaceId(std::move(space))
        , requestId(std::move(request))
    {
    }
    const QString spaceId;
    const QString requestId;
    QString toString() const override
    {
        return QStringLiteral("SpaceJoinApprovedEvent(spaceId: %1, requestId: %2)").arg(spaceId, requestId);
    }
};

class SpaceJoinRejectedEvent : public AppEvent
{
    QV_EVENT(SpaceJoinRejectedEvent)
public:
    SpaceJoinRejectedEvent(QString space, QString request, QString why, QString whyCode)
        : spaceId(std::move(space))
        , requestId(std::move(request))
        , reason(std::move(why))
        , reasonCode(std::move(whyCode))
    {
    }
    const QString spaceId;
    const QString requestId;
    const QString reason;
    const QString reasonCode;
    QString toString() const override
    {
        return QStringLiteral("SpaceJoinRejectedEvent(spaceId: %1, requestId: %2, reasonCode: %3)")
            .arg(spaceId, requestId, reasonCode);
    }
};

// An invite link reached the application (launch argument, the host's
// initial link or a later one); the invite flow opens its token.
class SpaceInviteDeepLinkReceivedEvent : public AppEvent
{
    QV_EVENT(SpaceInviteDeepLinkReceivedEvent)
public:
    SpaceInviteDeepLinkReceivedEvent(QString inviteToken, bool initial)
        : token(std::move(inviteToken))
        , isInitial(initial)
    {
    }
    const QString token;
    const bool isInitial;
    QString toString() const override
    {
        // The token admits to a space: never in a log line.
        return QStringLiteral("SpaceInviteDeepLinkReceivedEvent(token: %1, isInitial: %2)")
            .arg(token.isEmpty() ? QString() : QStringLiteral("***"),
                isInitial ? QStringLiteral("true") : QStringLiteral("false"));
    }
};
