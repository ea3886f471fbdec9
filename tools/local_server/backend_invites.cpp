// The joiner's side of invite links and the review of join requests.
#include "local_server/backend.h"

#include "local_server/credentials.h"
#include "local_server/payload_fields.h"

#include <QJsonArray>

namespace local_server {

// Brings an account into a space through an invite link, at once or after a review. linkForToken
// finds the link and the reason it cannot be used; joinViaLink and requestJoinViaLink apply the
// same checks and part only on whether the link requires approval. A request begins as pending and
// leaves that state once, through decide or a cancellation. Direct joins and approvals both end in
// admit, which leaves the call to changed() to its caller. invitePreview needs no caller identity
// and is held to a rate limit instead.
QString inviteAddress(const InviteLink &link);

namespace {

// Counts the ids sent in one call, not the ones that end up approved.
constexpr int kMaxRequestsPerBulk = 50;
// Serves as both the default and the largest page size.
constexpr int kMaxRequestPage = 50;
constexpr int kMaxPendingPerSpace = 100;

// The conversion to UTC makes the text end in Z, so it does not depend on the server's time zone.
QString isoOf(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// "link_revoked" for a revoked link; nothing for a live one.
QString refusalOfStatus(const QString &status)
{
    if (status == QLatin1String("active"))
        return QString();
    // Other statuses are appended as they are, so a new value from liveStatus reaches clients
    // without a change here.
    return QStringLiteral("link_") + status;
}

} // namespace

// space and link are set whenever the token is found, even if refusal says that the link cannot be
// used; they stay null only for an unknown token. Both point into the lists in _state, so they
// must be used before those lists grow or shrink.
Backend::LinkUse Backend::linkForToken(const QString &token)
{
    LinkUse use;
    // Refused before the search, so that a link with an empty token could not be matched.
    if (token.isEmpty()) {
        use.refusal = QStringLiteral("link_not_found");
        return use;
    }
    for (Space &space : _state.spaces) {
        for (InviteLink &link : space.inviteLinks) {
            if (link.token != token)
                continue;
            use.space = &space;
            use.link = &link;
            // The space's switch outranks the link's own state: with links turned off, even a
            // revoked link reports link_disabled.
            if (!space.allowInviteLinks)
                use.refusal = QStringLiteral("link_disabled");
            else
                use.refusal = refusalOfStatus(liveStatus(link));
            return use;
        }
    }
    use.refusal = QStringLiteral("link_not_found");
    return use;
}

// One window of 60 seconds is shared by all previews, whoever asks. Unknown tokens use it up as
// well, because the request is counted before the lookup.
Backend::HttpAnswer Backend::invitePreview(const QString &token)
{
    HttpAnswer answer;
    const QDateTime at = now();
    // The first call ever, or one that comes 60 seconds or more after the start, opens a new
    // window with a count of zero.
    if (!_previewWindow.start.isValid() || _previewWindow.start.secsTo(at) >= 60)
        _previewWindow = Window { at, 0 };
    ++_previewWindow.count;
    // The current request is already counted, so the last one allowed reports 0 remaining and the
    // next one gets 429.
    const int remaining = std::max(0, kPreviewsPerMinute - _previewWindow.count);
    if (_previewWindow.count > kPreviewsPerMinute) {
        // The time left in the window: 45 seconds after its start the answer is 15. Requests over
        // the limit do not move the start, so waiting that long is enough.
        const qint64 wait = std::max<qint64>(1, 60 - _previewWindow.start.secsTo(at));
        answer.status = 429;
        answer.body = { { QStringLiteral("error"), QStringLiteral("rate limit exceeded") } };
        answer.headers = { { "retry-after", QByteArray::number(wait) }, { "x-ratelimit-remaining", "0" } };
        return answer;
    }
    answer.headers = { { "x-ratelimit-remaining", QByteArray::number(remaining) } };
    const LinkUse use = linkForToken(token);
    // Tests the link and not the refusal, so a dead link still gets a preview that shows its
    // status.
    if (!use.link) {
        answer.status = 404;
        answer.body = { { QStringLiteral("status"), QStringLiteral("not_found") } };
        return answer;
    }
    // Keeps the same precedence as linkForToken, with the space's switch before the link's state.
    const QString status = use.space->allowInviteLinks ? liveStatus(*use.link) : QStringLiteral("disabled");
    answer.body = { { QStringLiteral("status"), status },
        { QStringLiteral("require_approval"), use.link->requireApproval },
        { QStringLiteral("space"),
            QJsonObject { { QStringLiteral("id"), use.space->spaceId }, { QStringLiteral("name"), use.space->name },
                { QStringLiteral("description"), use.space->description },
                { QStringLiteral("avatar_url"), use.space->avatarUrl },
                { QStringLiteral("member_count"), use.space->members.size() } } } };
    return answer;
}

// Returns lines for a person to read, one for each active link. If there is none it changes the
// state: it creates a link that requires approval and returns that, so an existing space never
// yields an empty list.
QStringList Backend::inviteAddresses(const QString &spaceId)
{
    Space *space = _state.space(spaceId);
    if (!space)
        return { QStringLiteral("no space ") + spaceId };
    QStringList lines;
    for (const InviteLink &link : space->inviteLinks) {
        if (liveStatus(link) == QLatin1String("active"))
            lines << QStringLiteral("%1 %2 (%3)")
                         .arg(inviteAddress(link), link.label.isEmpty() ? QStringLiteral("без названия") : link.label,
                             link.requireApproval ? QStringLiteral("по заявке") : QStringLiteral("сразу"));
    }
    if (!lines.isEmpty())
        return lines;
    InviteLink link;
    link.linkId = credentials::newId(QStringLiteral("link-"));
    link.createdBy = space->ownerId;
    link.createdAt = now();
    link.label = QStringLiteral("Основная ссылка");
    link.requireApproval = true;
    link.isDefault = true;
    link.token = credentials::newToken();
    // A space keeps one default link. The old marks are cleared before the new link goes in, or
    // its own mark would be cleared too.
    for (InviteLink &other : space->inviteLinks)
        other.isDefault = false;
    // prepend() stores a copy, so the local link can still be used for the address below.
    space->inviteLinks.prepend(link);
    changed();
    return { inviteAddress(link) + QStringLiteral(" Основная ссылка (по заявке, новая)") };
}

// default_tag_ids are the tags noted when the request was made; applied_tag_ids repeats them only
// after approval and is empty in every other state.
QJsonObject Backend::joinRequestJson(const Space &space, const JoinRequest &request) const
{
    return { { QStringLiteral("id"), request.requestId }, { QStringLiteral("space_id"), space.spaceId },
        { QStringLiteral("link_id"), request.linkId }, { QStringLiteral("user_id"), request.userId },
        { QStringLiteral("display_name"), request.displayName }, { QStringLiteral("status"), request.status },
        { QStringLiteral("created_at"), isoOf(request.createdAt) },
        { QStringLiteral("default_tag_ids"), QJsonArray::fromStringList(request.tagIds) },
        { QStringLiteral("applied_tag_ids"),
            request.status == QLatin1String("approved") ? QJsonArray::fromStringList(request.tagIds) : QJsonArray() } };
}

// Makes the user a member with the link's tags and counts the use.
void Backend::admit(Space &space, InviteLink &link, const QString &userId, const QString &requestId)
{
    // Someone may have become a member by another way while the request was waiting. The checks
    // here and for the tags prevent double entries, yet the use is still counted and the events
    // still go out.
    if (!space.member(userId))
        space.members.append(Member { userId, QStringLiteral("member"), now() });
    for (const QString &tagId : link.tagIds) {
        // A tag that the link names but the space no longer has gives null and is passed over.
        if (Tag *tag = space.tag(tagId); tag && !tag->memberIds.contains(userId))
            tag->memberIds.append(userId);
    }
    ++link.usesCount;
    // May be null for an unknown account; the event then carries an empty username.
    const Account *account = _state.account(userId);
    publishToMembers(space, QStringLiteral("space.member_joined"),
        QJsonObject { { QStringLiteral("space_id"), space.spaceId }, { QStringLiteral("user_id"), userId },
            { QStringLiteral("request_id"), requestId },
            { QStringLiteral("join_type"), QStringLiteral("invite_link") } });
    // The event about the link goes only to those who hold the invite permission, while the one
    // above is meant for the members at large.
    publishToPermitted(space, QStringLiteral("space:invite_users"), QStringLiteral("space.invite_link.used"),
        QJsonObject { { QStringLiteral("space_id"), space.spaceId }, { QStringLiteral("link_id"), link.linkId },
            { QStringLiteral("request_id"), requestId },
            { QStringLiteral("joined_user"),
                QJsonObject { { QStringLiteral("user_id"), userId },
                    { QStringLiteral("username"), account ? account->username : QString() } } } });
}

// Returns an empty string on success and an error code otherwise. reasonCode is used only for a
// rejection.
QString Backend::decide(Space &space, JoinRequest &request, bool approve, const QString &reasonCode)
{
    // This check makes a decision final: a second approval would count the link's use again and
    // publish the events twice.
    if (request.status != QLatin1String("pending"))
        return QStringLiteral("already_decided");
    if (approve) {
        // The request stores only the link's id, so the link is searched for now and may have been
        // deleted in the meantime.
        auto link = std::find_if(space.inviteLinks.begin(), space.inviteLinks.end(),
            [&request](const InviteLink &l) { return l.linkId == request.linkId; });
        request.status = QStringLiteral("approved");
        if (link != space.inviteLinks.end()) {
            admit(space, *link, request.userId, request.requestId);
        } else {
            // admit needs a link to read from and count on. A temporary one with the old id keeps
            // link_id correct in the event, and its use count disappears with it.
            InviteLink gone;
            gone.linkId = request.linkId;
            admit(space, gone, request.userId, request.requestId);
        }
        publish(request.userId, QStringLiteral("space.join_approved"),
            QJsonObject { { QStringLiteral("space_id"), space.spaceId }, { QStringLiteral("space_name"), space.name },
                { QStringLiteral("request_id"), request.requestId },
                { QStringLiteral("applied_tag_ids"), QJsonArray::fromStringList(request.tagIds) } });
    } else {
        request.status = QStringLiteral("rejected");
        // reason stays empty; the cause travels in reason_code.
        publish(request.userId, QStringLiteral("space.join_rejected"),
            QJsonObject { { QStringLiteral("space_id"), space.spaceId }, { QStringLiteral("space_name"), space.name },
                { QStringLiteral("request_id"), request.requestId }, { QStringLiteral("reason"), QString() },
                { QStringLiteral("reason_code"), reasonCode } });
    }
    // Reached only when the status has moved, so a refused decision does not report a change.
    changed();
    return QString();
}

// An empty linkId means every pending request of the space; otherwise only those made through that
// link. Each one goes through decide, so its author gets the rejection event.
void Backend::rejectPending(Space &space, const QString &reasonCode, const QString &linkId)
{
    // The loop can hold references because a rejection edits the entry in place and does not add
    // to or remove from the list.
    for (JoinRequest &request : space.joinRequests) {
        if (request.status == QLatin1String("pending") && (linkId.isEmpty() || request.linkId == linkId))
            decide(space, request, false, reasonCode);
    }
}

Backend::Outcome Backend::joinViaLink(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    // Trimmed so that a token pasted with spaces or a line break around it still matches.
    const QString token = fields.text("token").trimmed();
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    const LinkUse use = linkForToken(token);
    // A dead link is dead for members too: they learn that, not that they belong.
    if (!use.refusal.isEmpty())
        return refuse(use.refusal);
    // Comes before the account check, so a member gets this answer even with an unverified email.
    if (use.space->member(caller.userId))
        return Outcome { true,
            QJsonObject { { QStringLiteral("status"), QStringLiteral("ALREADY_MEMBER") },
                { QStringLiteral("space_id"), use.space->spaceId } } };
    const Account *account = _state.account(caller.userId);
    if (!account || !account->emailVerified)
        return refuse(QStringLiteral("email verification required"));
    // Tells the client to go through requestJoinViaLink, which in turn refuses links that do not
    // need approval. A usable link is thus accepted by exactly one of the two.
    if (use.link->requireApproval)
        return refuse(QStringLiteral("approval_required"));
    // The empty request id shows in the events that no request came before this join.
    admit(*use.space, *use.link, caller.userId, QString());
    // admit does not call this itself; here its caller has to, and for approvals decide does.
    changed();
    _console(QStringLiteral("%1 joined %2 through a link").arg(account->email, use.space->spaceId));
    return Outcome { true,
        QJsonObject { { QStringLiteral("status"), QStringLiteral("JOINED") },
            { QStringLiteral("space_id"), use.space->spaceId },
            { QStringLiteral("assigned_tag_ids"), QJsonArray::fromStringList(use.link->tagIds) } } };
}

Backend::Outcome Backend::requestJoinViaLink(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString token = fields.text("token").trimmed();
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    const LinkUse use = linkForToken(token);
    // A dead link is dead for members too: they learn that, not that they belong.
    if (!use.refusal.isEmpty())
        return refuse(use.refusal);
    if (use.space->member(caller.userId))
        return Outcome { true,
            QJsonObject { { QStringLiteral("status"), QStringLiteral("ALREADY_MEMBER") },
                { QStringLiteral("space_id"), use.space->spaceId } } };
    const Account *account = _state.account(caller.userId);
    if (!account || !account->emailVerified)
        return refuse(QStringLiteral("email verification required"));
    if (!use.link->requireApproval)
        return refuse(QStringLiteral("approval_not_required"));
    Space &space = *use.space;
    // One waiting request per person and space: asking again returns it.
    for (const JoinRequest &held : space.joinRequests) {
        // The match is on the person, not the link: asking through another link of the same space
        // returns the first request. A rejected or cancelled one does not match, so a new request
        // can follow it.
        if (held.userId == caller.userId && held.status == QLatin1String("pending"))
            return Outcome { true,
                QJsonObject { { QStringLiteral("status"), QStringLiteral("PENDING") },
                    { QStringLiteral("space_id"), space.spaceId }, { QStringLiteral("request_id"), held.requestId } } };
    }
    // Counted after the search above, so someone who is already waiting gets their request back
    // even when the limit is reached. The count covers all links of the space.
    const auto pending = std::count_if(space.joinRequests.cbegin(), space.joinRequests.cend(),
        [](const JoinRequest &r) { return r.status == QLatin1String("pending"); });
    // With 99 waiting one more is taken; with 100 the next is refused. Decided and cancelled
    // requests take up no room.
    if (pending >= kMaxPendingPerSpace)
        return refuse(QStringLiteral("pending_limit_exceeded"));
    JoinRequest request;
    request.requestId = credentials::newId(QStringLiteral("jr-"));
    request.linkId = use.link->linkId;
    request.userId = caller.userId;
    // The name is copied at the time of asking, so a later change of the account does not show in
    // the request.
    request.displayName = account->displayName.isEmpty() ? account->username : account->displayName;
    request.createdAt = now();
    // Copied as well, so later edits of the link do not alter what this request lists.
    request.tagIds = use.link->tagIds;
    // append() stores a copy, so request is still good for the event and the answer. The pointer
    // use.link goes into another list and is not affected.
    space.joinRequests.append(request);
    changed();
    publishToPermitted(space, QStringLiteral("space:invite_users"), QStringLiteral("space.join_requested"),
        QJsonObject { { QStringLiteral("space_id"), space.spaceId }, { QStringLiteral("link_id"), request.linkId },
            { QStringLiteral("request_id"), request.requestId }, { QStringLiteral("user_id"), request.userId },
            { QStringLiteral("display_name"), request.displayName },
            { QStringLiteral("link_label"), use.link->label } });
    _console(QStringLiteral("%1 asks to join %2 (request %3)").arg(account->email, space.spaceId, request.requestId));
    return Outcome { true,
        QJsonObject { { QStringLiteral("status"), QStringLiteral("PENDING") },
            { QStringLiteral("space_id"), space.spaceId }, { QStringLiteral("request_id"), request.requestId } } };
}

// The payload names no space, so all of them are searched. The id must also belong to the caller:
// someone else's request looks the same as one that does not exist.
Backend::Outcome Backend::cancelJoinRequest(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString requestId = fields.text("request_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    for (Space &space : _state.spaces) {
        for (JoinRequest &request : space.joinRequests) {
            if (request.requestId != requestId || request.userId != caller.userId)
                continue;
            if (request.status != QLatin1String("pending"))
                return refuse(QStringLiteral("already_decided"));
            // The entry stays in the list with its new status, so it can still be listed and frees
            // its place among the pending ones.
            request.status = QStringLiteral("cancelled");
            changed();
            return Outcome { true, QJsonObject { { QStringLiteral("request"), joinRequestJson(space, request) } } };
        }
    }
    return refuse(QStringLiteral("request_not_found"));
}

Backend::Outcome Backend::listJoinRequests(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const QString status = fields.text("status");
    const QString cursor = fields.text("cursor");
    // A missing limit gives 50, a limit of 0 becomes 1, and 500 becomes 50.
    const qint64 limit
        = std::clamp<qint64>(fields.optionalInteger("limit").value_or(kMaxRequestPage), 1, kMaxRequestPage);
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    const Space *space = memberSpace(caller, spaceId);
    if (!space)
        return refuse(QStringLiteral("space not found"));
    if (!effectivePermissions(*space, caller.userId).contains(QStringLiteral("space:invite_users")))
        return refuse(QStringLiteral("permission denied"));
    // Newest first; the cursor is the position of the next page.
    QList<const JoinRequest *> matching;
    // New requests are appended at the end, so walking backwards puts the newest first. An empty
    // status matches all. The pointers remain valid because nothing here changes the list.
    for (auto it = space->joinRequests.crbegin(); it != space->joinRequests.crend(); ++it) {
        if (status.isEmpty() || it->status == status)
            matching.append(&*it);
    }
    // toLongLong() gives 0 for an empty or unreadable cursor, which means the first page. A
    // position past the end is pulled back to the end and yields an empty page.
    const qsizetype from = std::clamp<qsizetype>(cursor.toLongLong(), 0, matching.size());
    QJsonArray page;
    for (qsizetype i = from; i < matching.size() && page.size() < limit; ++i)
        page.append(joinRequestJson(*space, *matching.at(i)));
    // With 120 matches and a limit of 50 the cursors are "50", then "100", and after the last 20
    // an empty one that ends the listing.
    const qsizetype next = from + page.size();
    return Outcome { true,
        QJsonObject { { QStringLiteral("requests"), page },
            { QStringLiteral("next_cursor"), next < matching.size() ? QString::number(next) : QString() } } };
}

// Despite its general name this one always approves; rejections come in through rejectJoinRequest.
Backend::Outcome Backend::decideJoinRequest(const Caller &caller, const QJsonObject &payload)
{
    return reviewJoinRequest(caller, payload, true);
}

Backend::Outcome Backend::rejectJoinRequest(const Caller &caller, const QJsonObject &payload)
{
    return reviewJoinRequest(caller, payload, false);
}

// Both directions share one path, so membership and permission are checked the same way before any
// request is looked up.
Backend::Outcome Backend::reviewJoinRequest(const Caller &caller, const QJsonObject &payload, bool approve)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const QString requestId = fields.text("request_id");
    const std::optional<QStringList> requestIds = fields.optionalTextList("request_ids");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    Space *space = memberSpace(caller, spaceId);
    if (!space)
        return refuse(QStringLiteral("space not found"));
    if (!effectivePermissions(*space, caller.userId).contains(QStringLiteral("space:invite_users")))
        return refuse(QStringLiteral("permission denied"));
    // The pointer leads into the space's own list and stays valid through decide, which changes
    // entries and members but does not resize joinRequests.
    auto find = [space](const QString &id) -> JoinRequest * {
        for (JoinRequest &request : space->joinRequests) {
            if (request.requestId == id)
                return &request;
        }
        return nullptr;
    };
    // A list of ids is taken for approvals only; a rejection goes by request_id.
    if (requestIds && approve) {
        // The size is checked before the first decision, so a list that is too long changes
        // nothing. Exactly 50 ids still pass.
        if (requestIds->size() > kMaxRequestsPerBulk)
            return refuse(QStringLiteral("bulk_too_large"));
        QJsonArray approved;
        QJsonArray skipped;
        for (const QString &id : *requestIds) {
            JoinRequest *request = find(id);
            // Each id is decided on its own and a failure does not stop the rest. If an id is sent
            // twice, the first is approved and the second is skipped with already_decided.
            const QString problem
                = request ? decide(*space, *request, true, QString()) : QStringLiteral("request_not_found");
            if (problem.isEmpty())
                approved.append(id);
            else
                skipped.append(
                    QJsonObject { { QStringLiteral("request_id"), id }, { QStringLiteral("reason"), problem } });
        }
        // The outcome counts as a success even if every id was skipped, so the client has to read
        // both lists.
        return Outcome { true,
            QJsonObject { { QStringLiteral("approved_ids"), approved }, { QStringLiteral("skipped"), skipped } } };
    }
    JoinRequest *request = find(requestId);
    if (!request)
        return refuse(QStringLiteral("request_not_found"));
    // The reason code has no effect when approve is true.
    const QString problem = decide(*space, *request, approve, QStringLiteral("rejected"));
    if (!problem.isEmpty())
        return refuse(problem);
    // Built after the decision, so the client sees the new status.
    return Outcome { true, QJsonObject { { QStringLiteral("request"), joinRequestJson(*space, *request) } } };
}

} // namespace local_server
