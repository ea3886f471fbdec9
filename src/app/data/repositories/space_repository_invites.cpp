// The invite-link and join-request requests of the space repository.
#include "data/repositories/space_repository_impl.h"

#include "core/json/json_read.h"
#include "data/repositories/invite_preview_fetch.h"

#include <QJsonArray>

namespace {

// Outside the coroutines: GCC cannot keep a literal's temporary across a suspension.
const QString kLinkList = QStringLiteral("space.invite_link.list");
// The last dotted part of each name is the operation, and each constant is used by exactly one
// repository method below.
const QString kLinkGenerate = QStringLiteral("space.invite_link.generate");
const QString kLinkUpdate = QStringLiteral("space.invite_link.update");
const QString kLinkRevoke = QStringLiteral("space.invite_link.revoke");
const QString kAllowLinksUpdate = QStringLiteral("space.allow_invite_links.update");
const QString kJoinList = QStringLiteral("space.join_request.list");
const QString kJoinApprove = QStringLiteral("space.join_request.approve");
const QString kJoinReject = QStringLiteral("space.join_request.reject");
const QString kJoinBulkApprove = QStringLiteral("space.join_request.bulk_approve");

// Builds the spec for each request here that goes through _requests. One action phrase serves two
// messages: "list invite links" gives the failure text "Failed to list invite links" and also
// names the operation in a permission refusal. Pass failure only when those two wordings have to
// differ.
ServerRequest::Spec inviteSpec(
    const QString &type, QJsonObject payload, const QString &action, const QString &failure = QString())
{
    // The payload was taken by value, so it can be moved into the spec without touching the
    // caller's object.
    ServerRequest::Spec spec { type, std::move(payload),
        failure.isEmpty() ? QStringLiteral("Failed to ") + action : failure };
    // The action is captured by copy because the spec outlives this function, while the parameter
    // refers to a string that may be a temporary of the caller.
    spec.refuse
        = [action](const ServerRefusal &refusal) { return SpaceRepositoryImpl::inviteLinkRefusal(refusal, action); };
    return spec;
}

QJsonObject linkIds(const QString &spaceId, const QString &linkId)
{
    return { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("link_id"), linkId } };
}

// What update and revoke return when the reply carries no link.
SpaceInviteLink minimalLink(const QString &spaceId, const QString &linkId, const QString &status)
{
    // Only these three fields are set and the rest keep their defaults, so such a link tells no
    // more than the request itself already knew.
    SpaceInviteLink::Fields fields;
    fields.linkId = linkId;
    fields.spaceId = spaceId;
    fields.status = status;
    return SpaceInviteLink(std::move(fields));
}

// Makes the reply reader for update and revoke: the server's own link wins, and the given status
// is used only in the fallback. Revoking link "L1" in space "S1" with an empty reply payload gives
// a link with those two ids and status "revoked". The strings are captured by copy, since the
// reader runs after this function has returned.
std::function<SpaceInviteLink(const QJsonObject &)> linkReader(
    const QString &spaceId, const QString &linkId, const QString &status)
{
    return [spaceId, linkId, status](const QJsonObject &payload) {
        // A missing key reads as an undefined value, which is not an object, so absent, null and
        // wrongly typed links all take the fallback.
        const QJsonValue link = payload.value(QStringLiteral("link"));
        return link.isObject() ? SpaceInviteLink::fromJson(link.toObject()) : minimalLink(spaceId, linkId, status);
    };
}

// Makes the reply reader for approve and reject. The fallback carries the two ids only; its status
// stays at the default of SpaceJoinRequest, so callers that need the decided state must get it
// from a reply with a "request" object.
std::function<SpaceJoinRequest(const QJsonObject &)> joinRequestReader(const QString &spaceId, const QString &requestId)
{
    return [spaceId, requestId](const QJsonObject &payload) {
        const QJsonValue request = payload.value(QStringLiteral("request"));
        if (request.isObject())
            return SpaceJoinRequest::fromJson(request.toObject());
        SpaceJoinRequest sent;
        sent.id = requestId;
        sent.spaceId = spaceId;
        return sent;
    };
}

QJsonObject requestIds(const QString &spaceId, const QString &requestId)
{
    return { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("request_id"), requestId } };
}

} // namespace

// Sorts a refusal by its whole text, case-sensitively, in the order permission, rate limit,
// validation, unknown. For example "link_expired" becomes a ValidationException, while
// "link_expired today" matches no entry and becomes an UnknownApiException. A new server code
// therefore stays an unknown failure until it is added to a list here.
ApiExceptionPtr SpaceRepositoryImpl::inviteLinkRefusal(const ServerRefusal &refusal, const QString &action)
{
    // Both lists are built once, on the first call, and shared by later ones.
    static const QStringList permission { QStringLiteral("insufficient permissions"),
        QStringLiteral("permission denied"), QStringLiteral("unauthorized") };
    static const QStringList validation { QStringLiteral("label_too_long"), QStringLiteral("max_uses_negative"),
        QStringLiteral("max_uses_too_high"), QStringLiteral("too_many_tags"), QStringLiteral("invalid_tag_id"),
        QStringLiteral("approval_not_required"), QStringLiteral("approval_required"), QStringLiteral("already_decided"),
        QStringLiteral("not_owner"), QStringLiteral("reason_too_long"), QStringLiteral("bulk_too_large"),
        QStringLiteral("space_id is required"), QStringLiteral("allow is required"),
        QStringLiteral("allow must be a boolean"), QStringLiteral("link_revoked"), QStringLiteral("link_expired"),
        QStringLiteral("link_exhausted"), QStringLiteral("pending_limit_exceeded") };
    // Null comes back only when the refusal has no error text. An empty text that is present still
    // counts as an error and ends as UnknownApiException.
    if (!refusal.error)
        return nullptr;
    const QString &error = *refusal.error;
    // The server's wording is dropped here in favour of the action, whereas the branches below
    // keep the server's text unchanged, so a caller can still compare it with the code.
    if (permission.contains(error))
        return std::make_shared<PermissionException>(
            PermissionException::insufficientPermissions(action, QStringLiteral("space")));
    if (error == QLatin1String("rate limit exceeded"))
        return std::make_shared<RateLimitException>(error);
    if (validation.contains(error))
        return std::make_shared<ValidationException>(error);
    return std::make_shared<UnknownApiException>(error);
}

QCoro::Task<QList<SpaceInviteLink>> SpaceRepositoryImpl::listInviteLinks(QString spaceId)
{
    // One request is the whole listing: it asks for links of every status with a limit of 500, and
    // no cursor is sent or read.
    const QJsonObject request { { QStringLiteral("space_id"), spaceId },
        { QStringLiteral("status"), QStringLiteral("all") }, { QStringLiteral("limit"), 500 } };
    co_return co_await _requests.call<QList<SpaceInviteLink>>(
        inviteSpec(kLinkList, request, QStringLiteral("list invite links")), [](const QJsonObject &payload) {
            QList<SpaceInviteLink> links;
            // Without an array the result is an empty list, not a failure. Entries that are not
            // objects are skipped, so an array of one object and one null gives a single link.
            const std::optional<QJsonArray> array = json::optionalArray(payload, QStringLiteral("links"));
            for (const QJsonValue &entry : array.value_or(QJsonArray())) {
                if (entry.isObject())
                    links.append(SpaceInviteLink::fromJson(entry.toObject()));
            }
            return links;
        });
}

QCoro::Task<GenerateSpaceInviteLinkResult> SpaceRepositoryImpl::generateInviteLink(QString spaceId, InviteLinkSpec spec)
{
    // These keys are sent each time, including when a flag is false or the tag list is empty; only
    // the label is optional.
    QJsonObject request { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("ttl_minutes"), spec.ttlMinutes },
        { QStringLiteral("require_approval"), spec.requireApproval },
        { QStringLiteral("tag_ids"), QJsonArray::fromStringList(spec.tagIds) },
        { QStringLiteral("max_uses"), spec.maxUses }, { QStringLiteral("is_default"), spec.isDefault } };
    // An unset label, an empty one and one of blanks all end up empty here and send no "label"
    // key, while "  Team " is sent as "Team".
    const QString label = spec.label.value_or(QString()).trimmed();
    if (!label.isEmpty())
        request.insert(QStringLiteral("label"), label);
    // The failure text is given explicitly because a permission refusal says "create invite link"
    // while the general failure says "generate".
    co_return co_await _requests.call<GenerateSpaceInviteLinkResult>(
        inviteSpec(kLinkGenerate, request, QStringLiteral("create invite link"),
            QStringLiteral("Failed to generate invite link")),
        [](const QJsonObject &payload) { return GenerateSpaceInviteLinkResult::fromJson(payload); });
}

QCoro::Task<SpaceInviteLink> SpaceRepositoryImpl::updateInviteLink(
    QString spaceId, QString linkId, InviteLinkChange change)
{
    // A partial update: a key is sent only when its optional holds a value. Setting just enabled
    // to false sends the two ids and "enabled": false, and an empty but set tag list is sent as an
    // empty array. Test the optional, not its value, when adding a field.
    QJsonObject request = linkIds(spaceId, linkId);
    if (change.requireApproval)
        request.insert(QStringLiteral("require_approval"), *change.requireApproval);
    if (change.tagIds)
        request.insert(QStringLiteral("tag_ids"), QJsonArray::fromStringList(*change.tagIds));
    if (change.enabled)
        request.insert(QStringLiteral("enabled"), *change.enabled);
    co_return co_await _requests.call<SpaceInviteLink>(
        inviteSpec(kLinkUpdate, request, QStringLiteral("update invite link")),
        linkReader(spaceId, linkId, QStringLiteral("active")));
}

QCoro::Task<SpaceInviteLink> SpaceRepositoryImpl::revokeInviteLink(QString spaceId, QString linkId)
{
    co_return co_await _requests.call<SpaceInviteLink>(
        inviteSpec(kLinkRevoke, linkIds(spaceId, linkId), QStringLiteral("revoke invite link")),
        linkReader(spaceId, linkId, QStringLiteral("revoked")));
}

QCoro::Task<bool> SpaceRepositoryImpl::updateAllowInviteLinks(QString spaceId, bool allow)
{
    // The result is the setting the server reports, with the requested value as the fallback.
    // Asking for true and getting "allow_invite_links": false back returns false, so callers
    // should show the result and not their own argument.
    const QJsonObject request { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("allow"), allow } };
    co_return co_await _requests.call<bool>(
        inviteSpec(kAllowLinksUpdate, request, QStringLiteral("update invite link setting")),
        [allow](const QJsonObject &payload) {
            return json::boolean(payload, QStringLiteral("allow_invite_links"), allow);
        });
}

// Fetches one page. To go on, the caller passes the nextCursor of the page it got as the cursor of
// the next call, with the same status; limit and status are sent as given, without a range check.
QCoro::Task<SpaceJoinRequestsPage> SpaceRepositoryImpl::listJoinRequests(
    QString spaceId, QString cursor, int limit, QString status)
{
    QJsonObject request { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("status"), status },
        { QStringLiteral("limit"), limit } };
    // An empty cursor means the first page and is left out of the request.
    if (!cursor.isEmpty())
        request.insert(QStringLiteral("cursor"), cursor);
    co_return co_await _requests.call<SpaceJoinRequestsPage>(
        inviteSpec(kJoinList, request, QStringLiteral("list join requests")), [](const QJsonObject &payload) {
            SpaceJoinRequestsPage page;
            const std::optional<QJsonArray> array = json::optionalArray(payload, QStringLiteral("requests"));
            for (const QJsonValue &entry : array.value_or(QJsonArray())) {
                if (entry.isObject())
                    page.requests.append(SpaceJoinRequest::fromJson(entry.toObject()));
            }
            // The cursor is read whatever the entries held, so a page whose entries were all
            // skipped can still lead on to the next one.
            page.nextCursor = json::string(payload, QStringLiteral("next_cursor"));
            return page;
        });
}

QCoro::Task<SpaceJoinRequest> SpaceRepositoryImpl::approveJoinRequest(QString spaceId, QString requestId)
{
    co_return co_await _requests.call<SpaceJoinRequest>(
        inviteSpec(kJoinApprove, requestIds(spaceId, requestId), QStringLiteral("approve join request")),
        joinRequestReader(spaceId, requestId));
}

QCoro::Task<SpaceJoinRequest> SpaceRepositoryImpl::rejectJoinRequest(QString spaceId, QString requestId)
{
    co_return co_await _requests.call<SpaceJoinRequest>(
        inviteSpec(kJoinReject, requestIds(spaceId, requestId), QStringLiteral("reject join request")),
        joinRequestReader(spaceId, requestId));
}

QCoro::Task<BulkApproveJoinRequestsResult> SpaceRepositoryImpl::bulkApproveJoinRequests(
    QString spaceId, QStringList requestIds)
{
    // The ids go out in the given order, with duplicates kept and an empty list allowed; limits
    // are left to the server, whose "bulk_too_large" becomes a ValidationException.
    const QJsonObject request { { QStringLiteral("space_id"), spaceId },
        { QStringLiteral("request_ids"), QJsonArray::fromStringList(requestIds) } };
    co_return co_await _requests.call<BulkApproveJoinRequestsResult>(
        inviteSpec(kJoinBulkApprove, request, QStringLiteral("bulk approve join requests")),
        [](const QJsonObject &payload) { return BulkApproveJoinRequestsResult::fromJson(payload); });
}

// The joiner's requests.

namespace {
// None of these three sends a space id: the first two identify the link by its token, the last one
// the request by its own id.
const QString kJoin = QStringLiteral("space.invite_link.join");
const QString kRequestJoin = QStringLiteral("space.invite_link.request_join");
const QString kCancelRequest = QStringLiteral("space.invite_link.cancel_request");
} // namespace

// The preview does not use _requests or inviteSpec; it works from the configuration and logger
// kept by the repository. The token is held by value in the coroutine frame, so it stays valid
// while the fetch is suspended.
QCoro::Task<SpaceInvitePreview> SpaceRepositoryImpl::previewInviteLink(QString token)
{
    co_return co_await invite_preview::fetch(_config, _logger, token);
}

QCoro::Task<SpaceInviteJoinResult> SpaceRepositoryImpl::joinInviteLink(QString token)
{
    const QJsonObject request { { QStringLiteral("token"), token } };
    co_return co_await _requests.call<SpaceInviteJoinResult>(
        inviteSpec(kJoin, request, QStringLiteral("join invite link")),
        [](const QJsonObject &payload) { return SpaceInviteJoinResult::fromJson(payload); });
}

// Differs from joinInviteLink in the request name and the wording only. Should the server answer
// with "approval_required" or "approval_not_required", either one arrives as a ValidationException
// carrying that code.
QCoro::Task<SpaceInviteJoinResult> SpaceRepositoryImpl::requestInviteJoin(QString token)
{
    const QJsonObject request { { QStringLiteral("token"), token } };
    co_return co_await _requests.call<SpaceInviteJoinResult>(
        inviteSpec(kRequestJoin, request, QStringLiteral("request invite join")),
        [](const QJsonObject &payload) { return SpaceInviteJoinResult::fromJson(payload); });
}

QCoro::Task<SpaceJoinRequest> SpaceRepositoryImpl::cancelInviteJoinRequest(QString requestId)
{
    const QJsonObject request { { QStringLiteral("request_id"), requestId } };
    // joinRequestReader does not fit here, because the space id is not known and the resulting
    // status is.
    co_return co_await _requests.call<SpaceJoinRequest>(
        inviteSpec(kCancelRequest, request, QStringLiteral("cancel invite join request")),
        [requestId](const QJsonObject &payload) {
            const QJsonValue record = payload.value(QStringLiteral("request"));
            if (record.isObject())
                return SpaceJoinRequest::fromJson(record.toObject());
            // Without a record in the reply, request "R7" comes back with id "R7" and status
            // "cancelled"; its space id is left at the default.
            SpaceJoinRequest cancelled;
            cancelled.id = requestId;
            cancelled.status = QStringLiteral("cancelled");
            return cancelled;
        });
}
