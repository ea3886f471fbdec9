/*
 * Converts the payloads of space frames into the typed events of the server namespace. The
 * registering function gives the router one stateless converter per frame name, and the router
 * gets back a finished event for each payload it passes in. Frames about a space itself are parsed
 * whole by the space model, invite link frames go through a helper that accepts two payload
 * shapes, and the rest are built from single fields.
 */
#include "data/realtime/space_event_rows.h"

#include "core/json/json_read.h"
#include "data/realtime/server_event_router.h"
#include "domain/events/space_server_events.h"

namespace {
// Shortens the many plain text reads below. The key is wrapped as Latin-1 without decoding UTF-8,
// so keys passed here should stay ASCII.
QString field(const QJsonObject &payload, const char *key)
{
    return json::string(payload, QLatin1String(key));
}

// Accepts both shapes: {"link": {...}} parses the inner object, while a payload with no such
// object is parsed whole. The created and updated rows both need this.
SpaceInviteLink inviteLinkOf(const QJsonObject &payload)
{
    // Older servers send the link as the payload itself.
    return SpaceInviteLink::fromJson(json::objectIfAny(payload, QStringLiteral("link")).value_or(payload));
}
} // namespace

void addSpaceEventRows(ServerEventRouter &router)
{
    using namespace server;
    // The payload is itself the space, so it is handed to the parser without unwrapping; the same
    // holds for the updated row.
    router.add<SpaceCreated>(
        QStringLiteral("space.created"), [](const QJsonObject &p) { return SpaceCreated { Space::fromJson(p) }; });
    router.add<SpaceUpdated>(
        QStringLiteral("space.updated"), [](const QJsonObject &p) { return SpaceUpdated { Space::fromJson(p) }; });
    router.add<SpaceAvatarVariantsReady>(QStringLiteral("space.avatar_variants_ready"),
        [](const QJsonObject &p) { return SpaceAvatarVariantsReady { field(p, "space_id") }; });
    router.add<SpaceInvitationsAccepted>(QStringLiteral("space.invitations_accepted"), [](const QJsonObject &p) {
        // The count passes through double on its way to int. A double holds whole numbers exactly
        // up to 2^53, so a count of 3 becomes 3.0 and then 3 again. A missing count becomes 0.
        const qint64 count = json::optionalInteger(p, QStringLiteral("accepted_count")).value_or(0);
        return SpaceInvitationsAccepted { json::truncateToInt(static_cast<double>(count)),
            json::textList(p, QStringLiteral("space_ids")) };
    });
    router.add<SpaceMemberJoined>(QStringLiteral("space.member_joined"), [](const QJsonObject &p) {
        // Fields are matched to the event by position. All three are strings, so swapping two of
        // them would still compile and put the values in the wrong members; the same care is
        // needed in the rows below.
        return SpaceMemberJoined { field(p, "space_id"), field(p, "request_id"), field(p, "join_type") };
    });
    router.add<SpaceInvitationReceived>(QStringLiteral("space.invitation_received"), [](const QJsonObject &p) {
        return SpaceInvitationReceived { field(p, "space_id"), field(p, "inviter_id"), field(p, "space_name") };
    });
    router.add<SpaceInviteLinkCreated>(QStringLiteral("space.invite_link.created"),
        [](const QJsonObject &p) { return SpaceInviteLinkCreated { inviteLinkOf(p) }; });
    router.add<SpaceInviteLinkUpdated>(QStringLiteral("space.invite_link.updated"),
        [](const QJsonObject &p) { return SpaceInviteLinkUpdated { inviteLinkOf(p) }; });
    router.add<SpaceInviteLinkUsed>(QStringLiteral("space.invite_link.used"), [](const QJsonObject &p) {
        return SpaceInviteLinkUsed { field(p, "space_id"), field(p, "link_id"), field(p, "request_id") };
    });
    router.add<SpaceInviteLinkRevoked>(QStringLiteral("space.invite_link.revoked"), [](const QJsonObject &p) {
        return SpaceInviteLinkRevoked { field(p, "space_id"), field(p, "link_id") };
    });
    router.add<SpaceJoinRequested>(QStringLiteral("space.join_requested"), [](const QJsonObject &p) {
        // The name can arrive under two keys. user_display_name is read only when display_name is
        // absent, so display_name wins if a frame carries both.
        const QString displayName = json::isAbsent(p, QStringLiteral("display_name")) ? field(p, "user_display_name")
                                                                                      : field(p, "display_name");
        return SpaceJoinRequested { field(p, "space_id"), field(p, "link_id"), field(p, "request_id"),
            field(p, "user_id"), displayName };
    });
    router.add<SpaceJoinApproved>(QStringLiteral("space.join_approved"), [](const QJsonObject &p) {
        return SpaceJoinApproved { field(p, "space_id"), field(p, "request_id") };
    });
    router.add<SpaceJoinRejected>(QStringLiteral("space.join_rejected"), [](const QJsonObject &p) {
        return SpaceJoinRejected { field(p, "space_id"), field(p, "request_id"), field(p, "reason"),
            field(p, "reason_code") };
    });
    router.add<SpaceAllowInviteLinksUpdated>(
        QStringLiteral("space.allow_invite_links.updated"), [](const QJsonObject &p) {
            // A frame that leaves the flag out counts as allowing invite links, because the
            // fallback is true.
            return SpaceAllowInviteLinksUpdated { field(p, "space_id"),
                json::boolean(p, QStringLiteral("allow_invite_links"), true) };
        });
    router.add<SpaceTagsUpdated>(QStringLiteral("space.tags.updated"), [](const QJsonObject &p) {
        // Without a readable space_id the event still goes out, with an empty id, so a listener
        // has to cope with a tag change that names no space.
        return SpaceTagsUpdated { json::stringOrNone(p, QStringLiteral("space_id")).value_or(QString()) };
    });
}
