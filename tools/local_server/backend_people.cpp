// Mutes, push endpoints, presence and other members' profiles.
#include "local_server/backend.h"

#include "local_server/payload_fields.h"

#include <QJsonArray>

namespace local_server {

namespace {
// The most ids one presence request may ask for; the client sends batches of 100.
constexpr int kPresenceIdsPerRequest = 100;

// Mutes have no GLOBAL scope, unlike the notification levels.
bool isScope(const QString &scope)
{
    return scope == QLatin1String("SPACE") || scope == QLatin1String("CONVERSATION");
}
} // namespace

// Says "muted" without checking the end time, so callers must pass a mute that is still running:
// listMutes filters through liveMute first, and setMute passes the one it has just stored.
QJsonObject Backend::muteJson(const Mute &mute) const
{
    QJsonObject json {
        { QStringLiteral("scope"), mute.scope },
        { QStringLiteral("scope_id"), mute.scopeId },
        { QStringLiteral("muted"), true },
        { QStringLiteral("suppress_mentions_when_muted"), mute.suppressMentions },
    };
    if (mute.mutedUntil)
        json.insert(QStringLiteral("muted_until"), isoTime(*mute.mutedUntil));
    return json;
}

// Stores a mute that replaces any earlier one for the same scope as a whole; nothing is merged.
// Sending no duration over a timed mute makes it endless, and leaving out the mention flag resets
// it to false.
Backend::Outcome Backend::setMute(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString scope = fields.text("scope");
    const QString scopeId = fields.text("scope_id");
    const std::optional<qint64> duration = fields.optionalInteger("duration_seconds");
    const bool suppress = fields.optionalBool("suppress_mentions_when_muted").value_or(false);
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (!isScope(scope))
        return refuse(QStringLiteral("scope must be SPACE or CONVERSATION"));
    if (scopeId.isEmpty())
        return refuse(QStringLiteral("scope_id is required"));
    // An absent duration counts as 0 and passes; only a negative one is refused.
    if (duration.value_or(0) < 0)
        return refuse(QStringLiteral("duration_seconds must not be negative"));
    if (scope == QLatin1String("SPACE")) {
        const Space *space = _state.space(scopeId);
        if (!space || !space->member(caller.userId))
            return refuse(QStringLiteral("space not found"));
    }
    Mute mute { scope, scopeId, std::nullopt, suppress };
    // 3600 ends the mute an hour from now, while 0 or no duration leaves it without an end. The
    // test also guarantees that duration holds a value before it is read.
    if (duration.value_or(0) > 0)
        mute.mutedUntil = now().addSecs(*duration);
    // The key has the scope's id but not its kind, because liveMute looks mutes up by user and id
    // alone.
    _state.mutes[{ caller.userId, scopeId }] = mute;
    changed();
    // The user's other sessions follow the change.
    publish(caller.userId, QStringLiteral("notify.mute.updated"),
        QJsonObject { { QStringLiteral("scope"), scope }, { QStringLiteral("scope_id"), scopeId },
            { QStringLiteral("muted"), true }, { QStringLiteral("mute"), muteJson(mute) } });
    return Outcome { true, QJsonObject { { QStringLiteral("mute"), muteJson(mute) } } };
}

// Clearing a mute that does not exist succeeds too, so a client may repeat the request. Membership
// is not checked, so someone who has left a space can still drop its mute.
Backend::Outcome Backend::clearMute(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString scope = fields.text("scope");
    const QString scopeId = fields.text("scope_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (!isScope(scope))
        return refuse(QStringLiteral("scope must be SPACE or CONVERSATION"));
    if (scopeId.isEmpty())
        return refuse(QStringLiteral("scope_id is required"));
    // State is marked as changed only if an entry went away, and an expired one still stored
    // counts. The event below is sent in either case.
    if (_state.mutes.erase({ caller.userId, scopeId }) > 0)
        changed();
    publish(caller.userId, QStringLiteral("notify.mute.updated"),
        QJsonObject { { QStringLiteral("scope"), scope }, { QStringLiteral("scope_id"), scopeId },
            { QStringLiteral("muted"), false } });
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true } } };
}

Backend::Outcome Backend::deactivatePushEndpoint(const Caller &, const QJsonObject &)
{
    // This server delivers no pushes; there is never an endpoint to switch off.
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true } } };
}

// Answers in the order of the request, but ids may be missing from the reply, so a client has to
// match entries by "user_id" and not by position. No list at all gives an empty reply.
Backend::Outcome Backend::presences(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QStringList ids = fields.optionalTextList("user_ids").value_or(QStringList());
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    // 100 ids pass and 101 are refused outright; the list is not cut short.
    if (ids.size() > kPresenceIdsPerRequest)
        return refuse(QStringLiteral("at most %1 user_ids per request").arg(kPresenceIdsPerRequest));
    QJsonArray list;
    for (const QString &id : ids) {
        // Only people the caller shares a space with (and the caller); others
        // are left out as unknown ids are.
        if (!_state.account(id) || (id != caller.userId && !sharesSpace(caller.userId, id)))
            continue;
        list.append(presenceJson(id));
    }
    return Outcome { true, QJsonObject { { QStringLiteral("presences"), list } } };
}

Backend::Outcome Backend::setFocus(const Caller &, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const std::optional<bool> focused = fields.optionalBool("focused");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    // This tests whether the field was sent, not its value: false is a valid answer and passes.
    if (!focused)
        return refuse(QStringLiteral("focused is required"));
    // Presence here follows the open links alone; the focus is taken and not kept.
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true } } };
}

Backend::Outcome Backend::publicProfile(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const QString userId = fields.text("user_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (spaceId.isEmpty() || userId.isEmpty())
        return refuse(QStringLiteral("space_id and user_id are required"));
    const Space *space = _state.space(spaceId);
    // The caller's own membership is checked before the other user is looked at, so outsiders
    // learn nothing about who is in the space.
    if (!space || !space->member(caller.userId))
        return refuse(QStringLiteral("space not found"));
    const Account *account = _state.account(userId);
    // An unknown user and one outside this space get the same refusal, even if the two share some
    // other space.
    if (!account || !space->member(userId))
        return refuse(QStringLiteral("user not found"));
    // Another member's profile: everything but the e-mail address.
    QJsonObject profile = userJson(*account);
    // userJson builds the full profile and the private fields are taken out afterwards. A private
    // field added there will show up here too unless it is also removed.
    profile.remove(QStringLiteral("email"));
    profile.remove(QStringLiteral("email_verified"));
    return Outcome { true, profile };
}

} // namespace local_server
