/*
 * Carries a space invitation between JSON and a value object whose fields are set only on
 * construction.
 */
#include "domain/entities/pending_invitation.h"

#include "core/json/json_read.h"

PendingInvitation::PendingInvitation(QString invitationId, QString spaceId, QString spaceName)
    : _invitationId(std::move(invitationId))
    , _spaceId(std::move(spaceId))
    , _spaceName(std::move(spaceName))
{
}

PendingInvitation PendingInvitation::fromJson(const QJsonObject &json)
{
    using namespace json;
    // The fallbacks replace only an absent value: a name sent as empty text stays empty.
    return PendingInvitation(optionalString(json, QStringLiteral("invitation_id")).value_or(QString()),
                             optionalString(json, QStringLiteral("space_id")).value_or(QString()),
                             optionalString(json, QStringLiteral("space_name")).value_or(QStringLiteral("Unknown Space")));
}

QJsonObject PendingInvitation::toJson() const
{
    return QJsonObject{
        {QStringLiteral("invitation_id"), _invitationId},
        {QStringLiteral("space_id"), _spaceId},
        {QStringLiteral("space_name"), _spaceName},
    };
}

QString PendingInvitation::toString() const
{
    // One call fills the three markers in a single pass, so a "%1" inside a space name is left as
    // it is.
    return QStringLiteral("PendingInvitation(invitationId: %1, spaceId: %2, spaceName: %3)")
        .arg(_invitationId, _spaceId, _spaceName);
}
