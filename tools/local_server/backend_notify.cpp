// Notification settings, the mute list, push endpoints, do-not-disturb,
// presence changes and the pushes that accompany new messages.
#include "local_server/backend.h"

#include "local_server/payload_fields.h"

#include <QJsonArray>

namespace local_server {

namespace {
// The level that applies when neither the conversation, the space nor the account has one of its
// own.
const QString kAllMessages = QStringLiteral("ALL_MESSAGES");

bool isLevel(const QString &level)
{
    return level == kAllMessages || level == QLatin1String("MENTIONS_ONLY") || level == QLatin1String("NOTHING");
}
} // namespace

// Looks at exactly one scope and does not fall back to a wider one; settingsJson does the falling
// back. Empty means either that no choice is stored or that one is stored with its level cleared,
// for instance a record that only holds the mention flag.
std::optional<QString> Backend::ownLevel(const QString &userId, const QString &scopeId) const
{
    const auto it = _state.notifyChoices.find({ userId, scopeId });
    return it == _state.notifyChoices.end() ? std::nullopt : it->second.level;
}

// Expired mutes stay in the map and are filtered out here, so code that wants to know whether a
// scope is muted should ask this method instead of searching _state.mutes. A mute without an end
// time never lapses, and one whose end equals the current time already counts as over. The result
// points into _state.mutes: do not keep it past a change to that entry.
const Mute *Backend::liveMute(const QString &userId, const QString &scopeId) const
{
    const auto it = _state.mutes.find({ userId, scopeId });
    if (it == _state.mutes.end() || (it->second.mutedUntil && *it->second.mutedUntil <= now()))
        return nullptr;
    return &it->second;
}

QJsonObject Backend::settingsJson(const QString &userId, const QString &spaceId, const QString &conversationId) const
{
    // The nearest own level wins: the conversation's, the space's, the account's.
    const std::optional<QString> conversationLevel
        = conversationId.isEmpty() ? std::nullopt : ownLevel(userId, conversationId);
    // With no conversation level, MENTIONS_ONLY on the space and NOTHING on the account, the
    // result is MENTIONS_ONLY. An empty space id simply looks up the account's choice, which is
    // stored under the empty scope id.
    const QString effective
        = conversationLevel.value_or(ownLevel(userId, spaceId.isEmpty() ? QString() : spaceId)
                                         .value_or(ownLevel(userId, QString()).value_or(kAllMessages)));
    // Unlike the level, the mute is not inherited: "muted" speaks of the conversation if one was
    // named, otherwise of the space. With neither, the scope is the account, which setMute cannot
    // mute, so no lookup is made.
    const QString scopeId = !conversationId.isEmpty() ? conversationId : spaceId;
    const Mute *mute = scopeId.isEmpty() ? nullptr : liveMute(userId, scopeId);
    const auto choice = _state.notifyChoices.find({ userId, scopeId });
    // A live mute decides alone, even when its flag is false and the stored choice says true. Once
    // the mute has ended, the flag of the choice for the same scope counts again, or false if
    // there is none.
    const bool suppress
        = mute ? mute->suppressMentions : choice != _state.notifyChoices.end() && choice->second.suppressMentions;
    // Do-not-disturb is a plain set of users without end times, so whenever it is on it is also
    // indefinite.
    const bool dnd = _state.dndUsers.contains(userId);
    QJsonObject settings {
        { QStringLiteral("effective_level"), effective },
        { QStringLiteral("muted"), mute != nullptr },
        { QStringLiteral("suppress_mentions_when_muted"), suppress },
        { QStringLiteral("preview_enabled"), true },
        { QStringLiteral("call_ring_policy"), QStringLiteral("ALWAYS") },
        { QStringLiteral("allow_break_dnd"), false },
        { QStringLiteral("ring_all_devices"), true },
        { QStringLiteral("dnd"),
            QJsonObject { { QStringLiteral("enabled"), dnd }, { QStringLiteral("indefinite"), dnd } } },
    };
    // "muted" true without "muted_until" stands for a mute with no end.
    if (mute && mute->mutedUntil)
        settings.insert(QStringLiteral("muted_until"), isoTime(*mute->mutedUntil));
    if (!conversationId.isEmpty()) {
        // A conversation that follows the space has no level of its own; a null
        // would read as "all messages" in the client.
        QJsonObject own;
        if (conversationLevel)
            own.insert(QStringLiteral("level"), *conversationLevel);
        settings.insert(QStringLiteral("conversation"), own);
    }
    return settings;
}

Backend::Outcome Backend::getNotifySettings(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const QString conversationId = fields.text("conversation_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    // Without a space id there is nothing to check and the account's settings are the base. An
    // unknown space and one the caller is not in get the same refusal, so the answer does not
    // reveal which spaces exist.
    if (!spaceId.isEmpty()) {
        const Space *space = _state.space(spaceId);
        if (!space || !space->member(caller.userId))
            return refuse(QStringLiteral("space not found"));
    }
    return Outcome { true,
        QJsonObject { { QStringLiteral("settings"), settingsJson(caller.userId, spaceId, conversationId) } } };
}

// Changes the caller's stored choice for one scope, then answers with the settings that result
// from it. Every refusal comes before the first write, so a bad request leaves the stored choice
// as it was.
Backend::Outcome Backend::updateNotifySettings(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString scope = fields.text("scope");
    const QString scopeId = fields.text("scope_id");
    const QString spaceId = fields.text("space_id");
    const std::optional<bool> suppress = fields.optionalBool("suppress_mentions_when_muted");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    const bool global = scope == QLatin1String("GLOBAL");
    if (!global && scope != QLatin1String("SPACE") && scope != QLatin1String("CONVERSATION"))
        return refuse(QStringLiteral("scope must be GLOBAL, SPACE or CONVERSATION"));
    if (!global && scopeId.isEmpty())
        return refuse(QStringLiteral("scope_id is required"));
    // "level": absent keeps it, null clears the scope's own level, a text sets it.
    const QJsonValue level = payload.value(QStringLiteral("level"));
    // QJsonObject::value gives Undefined for a missing key and Null for an explicit null. The two
    // must stay apart, because one keeps the level and the other clears it.
    if (!level.isUndefined() && !level.isNull() && !(level.isString() && isLevel(level.toString())))
        return refuse(QStringLiteral("level must be ALL_MESSAGES, MENTIONS_ONLY, NOTHING or null"));
    // The account's choice lives under the empty scope id, the key settingsJson reads as its last
    // fallback. A scope_id sent along with GLOBAL is ignored.
    const QString key = global ? QString() : scopeId;
    // This creates the record if there was none. A request with neither a level nor a flag leaves
    // an empty record behind, which reads the same as no record.
    NotifyChoice &choice = _state.notifyChoices[{ caller.userId, key }];
    // An absent level matches neither branch and so stays as it was.
    if (level.isString())
        choice.level = level.toString();
    else if (level.isNull())
        choice.level.reset();
    if (suppress)
        choice.suppressMentions = *suppress;
    changed();
    // For a conversation the payload's space_id supplies the level to fall back on. If its level
    // is cleared while the space has NOTHING, the reply says NOTHING; without space_id it would
    // give the account's level.
    const QString settingsSpace = scope == QLatin1String("SPACE") ? scopeId : spaceId;
    const QString settingsConversation = scope == QLatin1String("CONVERSATION") ? scopeId : QString();
    // Built after the write, so the event and the reply both carry the new state.
    const QJsonObject settings = settingsJson(caller.userId, settingsSpace, settingsConversation);
    // The user's other sessions follow the change.
    QJsonObject event { { QStringLiteral("scope"), scope }, { QStringLiteral("settings"), settings } };
    if (!global)
        event.insert(QStringLiteral("scope_id"), scopeId);
    if (!settingsSpace.isEmpty())
        event.insert(QStringLiteral("space_id"), settingsSpace);
    publish(caller.userId, QStringLiteral("notify.settings.updated"), event);
    return Outcome { true, QJsonObject { { QStringLiteral("settings"), settings } } };
}

Backend::Outcome Backend::listMutes(const Caller &caller, const QJsonObject &)
{
    QJsonArray list;
    // The map holds the mutes of all users, with the user id first in the key. Going through
    // liveMute drops those that have expired but are still stored.
    for (const auto &[key, mute] : _state.mutes) {
        if (key.first == caller.userId && liveMute(caller.userId, key.second))
            list.append(muteJson(mute));
    }
    return Outcome { true, QJsonObject { { QStringLiteral("mutes"), list } } };
}

Backend::Outcome Backend::upsertPushEndpoint(const Caller &, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString platform = fields.text("platform");
    const QString transport = fields.text("transport");
    const QString token = fields.text("token");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    // The fields are still demanded although nothing is stored, so an incomplete request is
    // refused and not silently accepted.
    if (platform.isEmpty() || transport.isEmpty() || token.isEmpty())
        return refuse(QStringLiteral("platform, transport and token are required"));
    // Taken and forgotten: this server delivers no remote pushes.
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true } } };
}

// Finds the user by e-mail and returns a line of text for whoever gave the command, also when the
// account is unknown, in which case nothing changes. The event goes out even if the state was
// already the requested one. Unlike the request handlers here, it calls flushEvents itself.
QString Backend::setDnd(const QString &email, bool enabled)
{
    const Account *account = _state.accountByEmail(email);
    if (!account)
        return QStringLiteral("no account for ") + email;
    if (enabled)
        _state.dndUsers.insert(account->userId);
    else
        _state.dndUsers.remove(account->userId);
    publish(account->userId, QStringLiteral("notify.dnd.updated"),
        QJsonObject { { QStringLiteral("dnd"),
            QJsonObject { { QStringLiteral("enabled"), enabled }, { QStringLiteral("indefinite"), enabled } } } });
    flushEvents();
    return QStringLiteral("do not disturb for %1: %2")
        .arg(email, enabled ? QStringLiteral("on") : QStringLiteral("off"));
}

// Publishes a call push to one user on behalf of a freely chosen caller name; no account is looked
// up for that name. Both the account and the conversation must exist, otherwise the returned text
// says which is missing and nothing is published.
QString Backend::ringUser(const QString &email, const QString &conversationId, const QString &callerName)
{
    const Account *account = _state.accountByEmail(email);
    if (!account)
        return QStringLiteral("no account for ") + email;
    const messaging_server::ConversationRecord *conversation = nullptr;
    for (const messaging_server::ConversationRecord &c : _state.messaging.conversations) {
        if (c.id == conversationId)
            conversation = &c;
    }
    if (!conversation)
        return QStringLiteral("no conversation ") + conversationId;
    // No calls are served here: the push only lets the client's call
    // notification be tried.
    const QString roomId = QStringLiteral("room-") + conversationId;
    QJsonObject data { { QStringLiteral("room_id"), roomId }, { QStringLiteral("conversation_id"), conversationId },
        { QStringLiteral("space_id"), conversation->spaceId }, { QStringLiteral("caller_name"), callerName } };
    // The parent is sent only for a thread that has one, so a client can take the key's presence
    // as meaning a thread. pushForMessage follows the same rule.
    if (conversation->isThread() && !conversation->parentId.isEmpty())
        data.insert(QStringLiteral("parent_conversation_id"), conversation->parentId);
    publish(account->userId, QStringLiteral("notification.push.call"),
        QJsonObject { { QStringLiteral("event_type"), QStringLiteral("call") }, { QStringLiteral("title"), callerName },
            { QStringLiteral("body"), QStringLiteral("Входящий звонок") }, { QStringLiteral("data"), data } });
    flushEvents();
    return QStringLiteral("rang %1 in %2 as %3").arg(email, conversationId, callerName);
}

Backend::Outcome Backend::updateLastSeen(const Caller &caller, const QJsonObject &)
{
    // The time is kept per session, not per user: presenceJson works out "last_seen" from the
    // sessions' lastUsedAt.
    touchSession(caller.sessionId);
    return Outcome { true, QJsonObject { { QStringLiteral("success"), true } } };
}

QJsonObject Backend::presenceJson(const QString &userId) const
{
    // Without an online callback everyone counts as offline; testing it first avoids calling an
    // empty one.
    QJsonObject presence { { QStringLiteral("user_id"), userId },
        { QStringLiteral("online"), _isOnline && _isOnline(userId) } };
    // Last seen: the latest use of any of the user's sessions; someone who
    // never signed in has none.
    QDateTime lastSeen;
    for (const Session &session : _state.sessions) {
        // lastSeen starts out invalid, and Qt orders an invalid time before any valid one, so the
        // first valid time is taken and later ones replace it only if newer.
        if (session.userId == userId && session.lastUsedAt.isValid() && session.lastUsedAt > lastSeen)
            lastSeen = session.lastUsedAt;
    }
    if (lastSeen.isValid())
        presence.insert(QStringLiteral("last_seen"), isoTime(lastSeen));
    return presence;
}

// False for a user without spaces, even when both ids are the same, which is why presences lets
// the caller's own id through separately.
bool Backend::sharesSpace(const QString &userId, const QString &otherId) const
{
    for (const Space *space : _state.spacesOf(userId)) {
        if (space->member(otherId))
            return true;
    }
    return false;
}

// Tells everyone who shares a space with the user, but not the user. The presence is computed
// once, at the time of the call, so the online state must already have changed by then.
void Backend::presenceChanged(const QString &userId)
{
    const QJsonObject presence = presenceJson(userId);
    QSet<QString> told;
    for (const Space *space : _state.spacesOf(userId)) {
        for (const Member &member : space->members) {
            // Someone who shares three spaces with the user still gets one event.
            if (member.userId != userId && !told.contains(member.userId)) {
                told.insert(member.userId);
                publish(member.userId, QStringLiteral("user.presence_changed"), presence);
            }
        }
    }
    flushEvents();
}

// Takes the event of a new message that reached userId and sends two kinds of follow-up: a
// delivery receipt to the author, and a "ready" update to userId for each attachment backed by a
// file. It only publishes and leaves flushEvents to others.
void Backend::reportDelivery(const QString &userId, const QJsonObject &event)
{
    const QJsonObject message = event.value(QStringLiteral("message")).toObject();
    const QString authorId = message.value(QStringLiteral("author_id")).toString();
    const QString messageId = message.value(QStringLiteral("message_id")).toString();
    if (authorId.isEmpty() || messageId.isEmpty())
        return;
    const QJsonValue conversationId = event.value(QStringLiteral("conversation_id"));
    // Authors get no receipt for their own copy, but the attachment updates below still go to
    // them.
    if (authorId != userId) {
        publish(authorId, QStringLiteral("message.delivered"),
            QJsonObject { { QStringLiteral("message_id"), messageId },
                { QStringLiteral("conversation_id"), conversationId }, { QStringLiteral("recipient_id"), userId },
                { QStringLiteral("delivered_at"), now().toUTC().toString(Qt::ISODateWithMs) } });
    }
    for (const QJsonValue &value : message.value(QStringLiteral("attachments")).toArray()) {
        const QJsonObject attachment = value.toObject();
        const QString fileId = attachment.value(QStringLiteral("file_id")).toString();
        // Memes and attachments without a file id get no update.
        if (fileId.isEmpty() || attachment.value(QStringLiteral("type")).toString() == QLatin1String("meme"))
            continue;
        QJsonObject update { { QStringLiteral("message_id"), messageId },
            { QStringLiteral("conversation_id"), conversationId }, { QStringLiteral("file_id"), fileId },
            { QStringLiteral("status"), QStringLiteral("ready") } };
        // A size is copied only if it is a number, so a missing or null width leaves the key out
        // of the update.
        for (const QString &key : { QStringLiteral("width"), QStringLiteral("height") }) {
            if (attachment.value(key).isDouble())
                update.insert(key, attachment.value(key));
        }
        publish(userId, QStringLiteral("message.attachment_updated"), update);
    }
}

// Tells the author that the message did not reach the given recipient; the stored message is not
// altered. Returns an empty text on success and the reason otherwise, unlike setDnd and ringUser,
// which return a text either way.
QString Backend::failDelivery(const QString &messageId, const QString &email, const QString &errorText)
{
    const Account *recipient = _state.accountByEmail(email);
    if (!recipient)
        return QStringLiteral("no account for ") + email;
    for (const messaging_server::ConversationRecord &conversation : _state.messaging.conversations) {
        for (const messaging_server::MessageRecord &message : conversation.messages) {
            if (message.id != messageId)
                continue;
            publish(message.authorId, QStringLiteral("message.failed"),
                QJsonObject { { QStringLiteral("message_id"), messageId },
                    { QStringLiteral("conversation_id"), conversation.id },
                    { QStringLiteral("recipient_id"), recipient->userId },
                    { QStringLiteral("failed_at"), now().toUTC().toString(Qt::ISODateWithMs) },
                    { QStringLiteral("error_message"), errorText } });
            flushEvents();
            return {};
        }
    }
    return QStringLiteral("no message ") + messageId;
}

// Publishes the push that goes with a new message, once per call and for one recipient; authors
// get none for their own messages. Levels, mutes and do-not-disturb are not consulted here. Mind
// the key of _state.activity: the space id comes first and the user id second, the reverse of the
// mutes and the notification choices.
void Backend::pushForMessage(const QString &userId, const QJsonObject &event)
{
    const QJsonObject message = event.value(QStringLiteral("message")).toObject();
    const QString authorId = message.value(QStringLiteral("author_id")).toString();
    if (authorId == userId)
        return;
    const QString conversationId = event.value(QStringLiteral("conversation_id")).toString();
    const messaging_server::ConversationRecord *conversation = nullptr;
    for (const messaging_server::ConversationRecord &c : _state.messaging.conversations) {
        if (c.id == conversationId)
            conversation = &c;
    }
    if (!conversation)
        return;
    // Counters the console set are a snapshot: real traffic takes over from them.
    if (_state.activity.erase({ conversation->spaceId, userId }) > 0)
        changed();
    // A mention can come from the plain id list or from the details below, and one hit is enough.
    // "all" and "here" both count for every recipient, whether online or not.
    bool mention = message.value(QStringLiteral("mentions")).toArray().contains(userId);
    for (const QJsonValue &value : message.value(QStringLiteral("mention_details")).toArray()) {
        const QJsonObject detail = value.toObject();
        const QString type = detail.value(QStringLiteral("type")).toString();
        mention = mention || type == QLatin1String("all") || type == QLatin1String("here")
            || (type == QLatin1String("user") && detail.value(QStringLiteral("target_id")).toString() == userId);
    }
    const Account *author = _state.account(authorId);
    // "Anna" with no last name joins to "Anna " and is trimmed to "Anna". Two empty names leave
    // only the space, so the user name is used. An unknown author gives an empty name.
    const QString authorName = !author ? QString()
        : (author->firstName + QLatin1Char(' ') + author->lastName).trimmed().isEmpty()
        ? author->username
        : (author->firstName + QLatin1Char(' ') + author->lastName).trimmed();
    // The mention flag travels as the text "true" or "false", not as a JSON boolean.
    QJsonObject data {
        { QStringLiteral("conversation_id"), conversationId },
        { QStringLiteral("space_id"), conversation->spaceId },
        { QStringLiteral("message_id"), message.value(QStringLiteral("message_id")).toString() },
        { QStringLiteral("mention"), mention ? QStringLiteral("true") : QStringLiteral("false") },
        { QStringLiteral("actor_display_name"), authorName },
        { QStringLiteral("conversation_name"), conversation->name },
    };
    if (conversation->isThread() && !conversation->parentId.isEmpty())
        data.insert(QStringLiteral("parent_conversation_id"), conversation->parentId);
    // Anna writing in "general" gives "Anna в #general"; in a direct or unnamed conversation the
    // title is just "Anna".
    const QString title = conversation->isDirect || conversation->name.isEmpty()
        ? authorName
        : QStringLiteral("%1 в #%2").arg(authorName, conversation->name);
    publish(userId, QStringLiteral("notification.push.message"),
        QJsonObject { { QStringLiteral("event_type"), QStringLiteral("message") }, { QStringLiteral("title"), title },
            { QStringLiteral("body"), message.value(QStringLiteral("text")).toString() },
            { QStringLiteral("data"), data } });
}

} // namespace local_server
