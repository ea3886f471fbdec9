// A space's bots, incoming and outgoing webhooks for its owners and admins.
// Tokens and secrets are random, kept only as SHA-256 digests and handed out
// once, by a create or a rotation. An incoming webhook takes a POST on the
// local server's HTTP side; outgoing deliveries are recorded, never sent.
#include "messaging/messaging_model.h"
#include "messaging/messaging_payload.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace messaging_server {

// All integration state of the model. In each entry the record is the JSON that clients receive,
// while digests and signing secrets sit beside it. Lists, events and replies copy the record, so
// anything put into it becomes visible to every admin of the space.
struct Model::Integrations
{
    struct Bot
    {
        QJsonObject record;
        // Replaced as a whole by botRegenerate; the token itself cannot be read back from it.
        QByteArray tokenDigest;
    };
    struct Hook
    {
        QJsonObject record;
        // Compared by deliverToWebhook with the digest of the token it is given.
        QByteArray tokenDigest;
        QString signingSecret; // the HMAC key must stay readable to check signatures
        QList<QJsonObject> logs; // newest first
    };
    struct Outgoing
    {
        QJsonObject record;
        QString signingSecret; // readable: deliveries are signed with it
        QList<QJsonObject> deliveries; // newest first
    };
    QHash<QString, QList<Bot>> bots; // per space, in creation order
    // Keyed by space, so deliverToWebhook, which knows only a webhook id, has to search every
    // list.
    QHash<QString, QList<Hook>> hooks;
    QHash<QString, QList<Outgoing>> outgoing;
    // Spaces that already got their sample bot. It is kept apart from bots so that deleting the
    // sample does not bring it back.
    QSet<QString> seeded;
    // Put in front of "/hooks/<id>/<token>" when a create or a rotation builds the address.
    QString addressBase;
    // Called for loopback targets only; while it is empty, those targets are treated like other
    // hosts.
    std::function<void(const OutgoingPost &)> poster;
};

namespace {

const QString kSpaceManage = QStringLiteral("space:manage");

// Hex doubles the length, so the default 24 bytes give 48 characters holding 192 random bits.
QString randomSecret(int bytes = 24)
{
    // The bytes may start uninitialized because generate fills the whole range before anything
    // reads it.
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toHex());
}

// Gives the 32 raw bytes, not hex. Stored and presented tokens must both go through here to be
// comparable.
QByteArray digestOf(const QString &secret)
{
    return QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256);
}

// Always UTC with milliseconds. settleOutgoingRetries parses next_attempt_at back with the same
// format, so the two must change together.
QString iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Returns a pointer into the list, or null when no record has the id. The pointer lasts only until
// the list gains or loses an item. Callers pass the list from operator[] rather than value(),
// since a copy would swallow their edits.
template <typename Item> Item *findIn(QList<Item> &items, const QString &id)
{
    for (Item &item : items) {
        if (item.record.value(QStringLiteral("id")).toString() == id)
            return &item;
    }
    return nullptr;
}

// Stops at the first match, as removing an item shifts the indexes behind it. False lets the
// caller answer "not found" before any event goes out.
template <typename Item> bool removeFrom(QList<Item> &items, const QString &id)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).record.value(QStringLiteral("id")).toString() == id) {
            items.removeAt(i);
            return true;
        }
    }
    return false;
}

// Takes the record alone, which keeps digests and signing secrets out of the list replies.
template <typename Item> QJsonArray recordsOf(const QList<Item> &items)
{
    QJsonArray out;
    for (const Item &item : items)
        out.append(item.record);
    return out;
}

// The members a create or update may set, copied when present.
void copyMembers(QJsonObject &record, const QJsonObject &payload, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = payload.value(QLatin1String(key));
        // A missing member and an explicit null both leave the old value, so null cannot clear
        // anything. An empty string is copied, and that is how a client empties a text.
        if (!value.isUndefined() && !value.isNull())
            record.insert(QLatin1String(key), value);
    }
}

bool isHttpsAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Used in both directions: to check what an incoming webhook was sent and to sign outgoing bodies.
// The result is "sha256=" and 64 lower-case hex digits, 71 characters in all.
QByteArray signatureOf(const QByteArray &body, const QString &secret)
{
    return "sha256=" + QMessageAuthenticationCode::hash(body, secret.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(const QString &host)
{
    return host == QLatin1String("localhost") || host == QLatin1String("::1")
        || QRegularExpression(QStringLiteral("^127(\\.\\d{1,3}){3}$")).match(host).hasMatch();
}

// Counts a delivery's outcome on the outgoing webhook; true when this
// failure is the one that switches it off.
bool countOutgoingOutcome(QJsonObject &record, bool ok, const QString &at)
{
    // Set for failures as well as successes, so it marks the last attempt and not the last one
    // that worked.
    record.insert(QStringLiteral("last_delivery_at"), at);
    if (ok) {
        record.insert(QStringLiteral("consecutive_failures"), 0);
        return false;
    }
    // Were the limit 3, the first two failures would return false, the third would switch the
    // webhook off and return true, and a fourth would count to 4 but return false because
    // is_active is already false.
    const int failures = record.value(QStringLiteral("consecutive_failures")).toInt() + 1;
    record.insert(QStringLiteral("consecutive_failures"), failures);
    if (failures < Model::kOutgoingFailuresBeforeSwitchOff || !record.value(QStringLiteral("is_active")).toBool())
        return false;
    // Both members must be set before returning true, since the caller then passes this record to
    // publishOutgoingSwitchOff, which reads disabled_reason from it.
    record.insert(QStringLiteral("is_active"), false);
    record.insert(QStringLiteral("disabled_reason"), QStringLiteral("auto_outgoing_consecutive_failures"));
    return true;
}

// Whether a sent message passes the webhook's trigger. `botNames` gives a
// bot's handle by id, for a mention written as "@handle".
bool passesTrigger(const QJsonObject &record, const MessageRecord &message,
    const std::function<QString(const QString &botId)> &botNames)
{
    const QString trigger = record.value(QStringLiteral("trigger")).toString();
    // The config is stored as JSON text. Empty or malformed text parses to an empty object, so a
    // mention trigger then has no bot id and a keywords trigger has no words, and neither lets a
    // message pass.
    const QJsonObject config
        = QJsonDocument::fromJson(record.value(QStringLiteral("trigger_config_json")).toString().toUtf8()).object();
    if (trigger == QLatin1String("mention")) {
        const QString botId = config.value(QStringLiteral("bot_id")).toString();
        const QString handle = botNames(botId);
        // A bot counts as mentioned when its id is among the message's mentions or its handle
        // appears in the text. With the handle release-bot, "ping @Release-Bot" passes because
        // case is ignored. An empty handle is excluded, as otherwise a lone "@" would match.
        return !botId.isEmpty()
            && (message.mentions.contains(botId)
                || (!handle.isEmpty() && message.text.contains(QLatin1Char('@') + handle, Qt::CaseInsensitive)));
    }
    if (trigger == QLatin1String("keywords")) {
        const Qt::CaseSensitivity sensitivity
            = config.value(QStringLiteral("case_sensitive")).toBool() ? Qt::CaseSensitive : Qt::CaseInsensitive;
        for (const QJsonValue &keyword : config.value(QStringLiteral("keywords")).toArray()) {
            // Blank keywords are skipped because every text contains the empty string, which would
            // let all messages through. The keyword is then searched for untrimmed, so spaces
            // around it count.
            if (!keyword.toString().trimmed().isEmpty() && message.text.contains(keyword.toString(), sensitivity))
                return true;
        }
        return false;
    }
    // Reached for "all" and for any trigger value not handled above, so an unknown trigger lets
    // messages pass.
    return true;
}

} // namespace

// The handlers named here share one pattern: check the caller with integrationRefusal, find the
// entry within the given space, change it, tell the admins and reply.
const QHash<QString, Model::Handler> &Model::integrationRoutes()
{
    static const QHash<QString, Handler> table {
        { QStringLiteral("integration.bot.list"), &Model::botList },
        { QStringLiteral("integration.bot.create"), &Model::botCreate },
        { QStringLiteral("integration.bot.update"), &Model::botUpdate },
        { QStringLiteral("integration.bot.delete"), &Model::botDelete },
        { QStringLiteral("integration.bot.regenerate_token"), &Model::botRegenerate },
        { QStringLiteral("integration.bot.invite"), &Model::botInvite },
        { QStringLiteral("integration.webhook.list"), &Model::hookList },
        { QStringLiteral("integration.webhook.create"), &Model::hookCreate },
        { QStringLiteral("integration.webhook.update"), &Model::hookUpdate },
        { QStringLiteral("integration.webhook.toggle"), &Model::hookToggle },
        { QStringLiteral("integration.webhook.test"), &Model::hookTest },
        { QStringLiteral("integration.webhook.rotate_token"), &Model::hookRotate },
        { QStringLiteral("integration.webhook.delete"), &Model::hookDelete },
        { QStringLiteral("integration.webhook.logs"), &Model::hookLogs },
        { QStringLiteral("integration.outgoing.list"), &Model::outList },
        { QStringLiteral("integration.outgoing.get"), &Model::outGet },
        { QStringLiteral("integration.outgoing.create"), &Model::outCreate },
        { QStringLiteral("integration.outgoing.update"), &Model::outUpdate },
        { QStringLiteral("integration.outgoing.delete"), &Model::outDelete },
        { QStringLiteral("integration.outgoing.rotate_signing_secret"), &Model::outRotate },
        { QStringLiteral("integration.outgoing.test"), &Model::outTest },
        { QStringLiteral("integration.outgoing.list_deliveries"), &Model::outDeliveries },
    };
    return table;
}

// Creates the state on first use. Code that only wants to know whether there is any, such as
// deliverToOutgoing, tests _integrations directly and so avoids creating it.
Model::Integrations &Model::integrations()
{
    if (!_integrations)
        _integrations = std::make_shared<Integrations>();
    return *_integrations;
}

void Model::setWebhookAddressBase(const QString &base)
{
    // Addresses are built only when a webhook is created or rotated and are not stored, so a new
    // base shows up in later replies alone.
    integrations().addressBase = base;
}

// An empty result means the caller may go on. Handlers run this before looking up bots or
// webhooks, so an outsider is refused before learning whether an id exists.
std::optional<Model::Outcome> Model::integrationRefusal(const QString &userId, const QString &spaceId) const
{
    if (spaceId.isEmpty())
        return refuse(QStringLiteral("space_id is required"));
    // Membership is tested before the permission, which gives an outsider a different message from
    // a member who lacks the right.
    if (!_directory.isSpaceMember(spaceId, userId))
        return refuse(QStringLiteral("not a member of this space"));
    if (!hasPermission(spaceId, userId, kSpaceManage))
        return denied();
    return std::nullopt;
}

// The permission is asked for at each event, so the set of receivers follows the current rights
// and needs no separate list.
void Model::publishToAdmins(const QString &spaceId, const QString &type, const QJsonObject &payload)
{
    for (const QString &member : _directory.spaceMembers(spaceId)) {
        if (hasPermission(spaceId, member, kSpaceManage))
            publish(member, type, payload);
    }
}

// Bots.

Model::Outcome Model::botList(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    Integrations &state = integrations();
    // The first list request of a space adds a sample bot. A space that already has created bots
    // gets it too, after them, because the test looks at seeded and not at the length of the list.
    if (!state.seeded.contains(spaceId)) {
        state.seeded.insert(spaceId);
        const QString at = iso(now());
        // The sample's token is dropped as soon as it is hashed, so nobody holds a valid one until
        // botRegenerate issues a new token.
        state.bots[spaceId].append(
            { QJsonObject { { "id", newId(QStringLiteral("bot")) }, { "space_id", spaceId }, { "name", "release-bot" },
                  { "display_name", "Release Bot" }, { "description", "Сообщает о выкладке сборок" },
                  { "is_active", true }, { "message_count", 0 }, { "created_by", "" }, { "created_at", at },
                  { "updated_at", at }, { "event_delivery_mode", "none" }, { "event_types", QJsonArray {} },
                  { "channel_ids", QJsonArray {} } },
                digestOf(randomSecret()) });
    }
    // value() returns an empty list for a space without an entry and does not add one, unlike
    // operator[].
    return Outcome { true, { { QStringLiteral("bots"), recordsOf(state.bots.value(spaceId)) } } };
}

Model::Outcome Model::botCreate(const QString &userId, const QJsonObject &payload)
{
    // The fields are read first and problem() is tested once after them, so a malformed request is
    // refused before rights are looked at.
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    const QString name = f.text("name");
    // Delivery mode is optional; left out, it counts as "none" and the webhook_url check below
    // does not apply.
    const QString mode = f.optionalText("event_delivery_mode").value_or(QStringLiteral("none"));
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    if (name.isEmpty())
        return refuse(QStringLiteral("name is required"));
    // The address matters only in webhook mode, where a missing webhook_url reads as an empty
    // string and is refused as well.
    if (mode == QLatin1String("webhook") && !isHttpsAddress(payload.value(QStringLiteral("webhook_url")).toString()))
        return refuse(QStringLiteral("webhook_url must be an https address"));
    const QString at = iso(now());
    // These are the server's own values and the defaults. copyMembers runs afterwards and can
    // replace only the members it lists, so a request cannot set id, space_id or created_by.
    QJsonObject record { { "id", newId(QStringLiteral("bot")) }, { "space_id", spaceId }, { "name", name },
        { "description", "" }, { "is_active", true }, { "message_count", 0 }, { "created_by", userId },
        { "created_at", at }, { "updated_at", at } };
    copyMembers(record, payload,
        { "display_name", "description", "avatar_url", "event_delivery_mode", "event_types", "channel_ids",
            "webhook_url" });
    // The plain token exists only in this call and its reply; the list keeps the digest.
    const QString token = randomSecret();
    integrations().bots[spaceId].append({ record, digestOf(token) });
    QJsonObject reply { { "bot", record }, { "token", token } };
    if (mode == QLatin1String("webhook"))
        reply.insert(QStringLiteral("webhook_signing_secret"), randomSecret());
    // The event carries the record alone, so the other admins learn of the bot but not of its
    // token.
    publishToAdmins(spaceId, QStringLiteral("integration.bot.created"), { { "bot", record } });
    return Outcome { true, reply };
}

Model::Outcome Model::botUpdate(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    // operator[] gives the stored list itself, so changes through the pointer last. For a space
    // without bots it adds an empty list, which findIn answers with null.
    Integrations::Bot *bot = findIn(integrations().bots[spaceId], payload.value(QStringLiteral("bot_id")).toString());
    if (!bot)
        return refuse(QStringLiteral("bot not found"));
    copyMembers(bot->record, payload,
        { "name", "display_name", "description", "avatar_url", "event_delivery_mode", "event_types", "channel_ids",
            "webhook_url" });
    // copyMembers cannot remove a member, so an empty string is the way to drop the address: the
    // member disappears instead of staying as "".
    if (bot->record.value(QStringLiteral("webhook_url")).toString().isEmpty())
        bot->record.remove(QStringLiteral("webhook_url"));
    // Stamped before publishing, so the event and the reply show the same time.
    bot->record.insert(QStringLiteral("updated_at"), iso(now()));
    publishToAdmins(spaceId, QStringLiteral("integration.bot.updated"), { { "bot", bot->record } });
    return Outcome { true, { { "bot", bot->record } } };
}

Model::Outcome Model::botDelete(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    const QString botId = payload.value(QStringLiteral("bot_id")).toString();
    // The search stays within the space whose rights were checked, so a bot of another space is
    // "not found" here.
    if (!removeFrom(integrations().bots[spaceId], botId))
        return refuse(QStringLiteral("bot not found"));
    // Only the id is sent, as the record is already gone.
    publishToAdmins(spaceId, QStringLiteral("integration.bot.deleted"), { { "bot_id", botId } });
    return Outcome { true, {} };
}

// Issues a new token for an existing bot. The id and the settings stay, and the record changes
// only in updated_at.
Model::Outcome Model::botRegenerate(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    Integrations::Bot *bot = findIn(integrations().bots[spaceId], payload.value(QStringLiteral("bot_id")).toString());
    if (!bot)
        return refuse(QStringLiteral("bot not found"));
    const QString token = randomSecret();
    // Overwriting the digest leaves nothing for the old token to match; there is no period in
    // which both are valid.
    bot->tokenDigest = digestOf(token);
    bot->record.insert(QStringLiteral("updated_at"), iso(now()));
    publishToAdmins(spaceId, QStringLiteral("integration.bot.token_rotated"), { { "bot", bot->record } });
    return Outcome { true, { { "bot", bot->record }, { "token", token } } };
}

// Checks that the bot and the conversation both belong to the space and then answers success. It
// changes no state and publishes nothing.
Model::Outcome Model::botInvite(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    if (!findIn(integrations().bots[spaceId], payload.value(QStringLiteral("bot_id")).toString()))
        return refuse(QStringLiteral("bot not found"));
    const ConversationRecord *conversation
        = _store->conversation(payload.value(QStringLiteral("conversation_id")).toString());
    // A conversation of another space is reported like a missing one.
    if (!conversation || conversation->spaceId != spaceId)
        return refuse(QStringLiteral("conversation not found"));
    return Outcome { true, {} };
}

// Incoming webhooks.

Model::Outcome Model::hookList(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    // Signing secrets and logs stay out of this list; the logs have their own request, hookLogs.
    return Outcome { true, { { QStringLiteral("webhooks"), recordsOf(integrations().hooks.value(spaceId)) } } };
}

Model::Outcome Model::hookCreate(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    const QString name = f.text("name");
    const QString channelId = f.text("channel_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    // Trimming is for the test only: a name of spaces is refused, while " CI " is stored with its
    // spaces.
    if (name.trimmed().isEmpty())
        return refuse(QStringLiteral("name is required"));
    const ConversationRecord *channel = _store->conversation(channelId);
    // Ties the webhook to a channel of the space whose rights were just checked, so it cannot be
    // created for a channel elsewhere.
    if (!channel || channel->spaceId != spaceId)
        return refuse(QStringLiteral("conversation not found"));
    const QString token = randomSecret();
    const QString secret = randomSecret();
    const QString at = iso(now());
    // token_prefix keeps 6 of the token's 48 characters, enough to tell tokens apart in a list.
    // error_count only grows, while consecutive_failures returns to 0 on a successful delivery.
    // Signatures are required unless the request says otherwise.
    QJsonObject record { { "id", newId(QStringLiteral("hook")) }, { "space_id", spaceId }, { "name", name },
        { "description", "" }, { "channel_id", channelId }, { "is_active", true }, { "error_count", 0 },
        { "consecutive_failures", 0 }, { "created_by", userId }, { "token_prefix", token.left(6) },
        { "created_at", at }, { "updated_at", at },
        { "require_signature", payload.value(QStringLiteral("require_signature")).toBool(true) } };
    // require_signature is not copied here or in hookUpdate, so the value worked out above stays
    // for the life of the webhook.
    copyMembers(record, payload, { "description", "icon_url", "icon_emoji" });
    // The list gets a copy of the record, so it must be complete by now; later edits to the local
    // one would not be stored.
    integrations().hooks[spaceId].append({ record, digestOf(token), secret, {} });
    publishToAdmins(spaceId, QStringLiteral("integration.webhook.created"), { { "webhook", record } });
    // The address holds the id and the plain token, the two values deliverToWebhook checks. It is
    // sent in the reply and left out of the event.
    const QString url = integrations().addressBase + QStringLiteral("/hooks/") + record.value("id").toString()
        + QLatin1Char('/') + token;
    return Outcome { true, { { "webhook", record }, { "webhook_url", url }, { "signing_secret", secret } } };
}

Model::Outcome Model::hookUpdate(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    Integrations::Hook *hook
        = findIn(integrations().hooks[spaceId], payload.value(QStringLiteral("webhook_id")).toString());
    if (!hook)
        return refuse(QStringLiteral("webhook not found"));
    // is_active is left out on purpose of the list: switching goes through hookToggle, which keeps
    // disabled_reason and the failure count in step with it.
    copyMembers(
        hook->record, payload, { "name", "channel_id", "description", "icon_url", "icon_emoji", "default_push" });
    hook->record.insert(QStringLiteral("updated_at"), iso(now()));
    publishToAdmins(spaceId, QStringLiteral("integration.webhook.updated"), { { "webhook", hook->record } });
    return Outcome { true, { { "webhook", hook->record } } };
}

Model::Outcome Model::hookToggle(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    Integrations::Hook *hook
        = findIn(integrations().hooks[spaceId], payload.value(QStringLiteral("webhook_id")).toString());
    if (!hook)
        return refuse(QStringLiteral("webhook not found"));
    // A request without is_active reads as false and so switches the webhook off.
    const bool active = payload.value(QStringLiteral("is_active")).toBool();
    hook->record.insert(QStringLiteral("is_active"), active);
    if (active) {
        hook->record.remove(QStringLiteral("disabled_reason"));
        // Without this reset, a webhook that was switched off at the failure limit would be
        // switched off again by its very next failure.
        hook->record.insert(QStringLiteral("consecutive_failures"), 0);
    } else {
        // "manual" sets this case apart from "auto_failures", which deliverToWebhook writes when
        // failures pile up.
        hook->record.insert(QStringLiteral("disabled_reason"), QStringLiteral("manual"));
    }
    hook->record.insert(QStringLiteral("updated_at"), iso(now()));
    publishToAdmins(spaceId, QStringLiteral("integration.webhook.updated"), { { "webhook", hook->record } });
    return Outcome { true, { { "webhook", hook->record } } };
}

// Posts a real message into the webhook's channel, by a shorter way than deliverToWebhook: no
// token, signature or is_active check, and no change to the failure counters.
Model::Outcome Model::hookTest(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    Integrations::Hook *hook
        = findIn(integrations().hooks[spaceId], payload.value(QStringLiteral("webhook_id")).toString());
    if (!hook)
        return refuse(QStringLiteral("webhook not found"));
    // Looked up again at each use, because the channel may have gone since the webhook was
    // created.
    ConversationRecord *channel = _store->conversation(hook->record.value(QStringLiteral("channel_id")).toString());
    if (!channel)
        return refuse(QStringLiteral("conversation not found"));
    // The same author id form as in deliverToWebhook, so test messages and real ones share an
    // author.
    const QString authorId = QStringLiteral("webhook:") + hook->record.value(QStringLiteral("id")).toString();
    MessageRecord &message = appendMessage(*channel, authorId, QStringLiteral("Проверка webhook: сообщения доходят."));
    // appendMessage returns a reference to the message. The copy holds the values for the events
    // and the reply, whatever happens to the stored message meanwhile.
    const MessageRecord sent = message;
    changed();
    // The JSON is built anew for each viewer because messageJson takes the viewer into account.
    publishToViewers(*channel, QStringLiteral("message.new"), [&](const QString &viewer) {
        return QJsonObject { { "conversation_id", channel->id }, { "space_id", channel->spaceId },
            { "msg_index", sent.msgIndex }, { "message", messageJson(sent, *channel, viewer) } };
    });
    // Logged as a success so that the test shows up in hookLogs, with a fixed response time since
    // no request was made.
    hook->logs.prepend({ { "timestamp", iso(now()) }, { "http_status", 200 }, { "response_ms", 1 } });
    hook->record.insert(QStringLiteral("last_delivery_at"), iso(now()));
    return Outcome { true, { { "message_id", sent.id }, { "webhook", hook->record } } };
}

// Replaces the token and the signing secret together, so a sender has to take over both the new
// address and the new secret.
Model::Outcome Model::hookRotate(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    Integrations::Hook *hook
        = findIn(integrations().hooks[spaceId], payload.value(QStringLiteral("webhook_id")).toString());
    if (!hook)
        return refuse(QStringLiteral("webhook not found"));
    const QString token = randomSecret();
    // From here on the old address gets a 404 from deliverToWebhook, as its token no longer
    // matches the digest.
    hook->tokenDigest = digestOf(token);
    hook->signingSecret = randomSecret();
    // Must follow the new token, or lists would go on showing the start of the old one.
    hook->record.insert(QStringLiteral("token_prefix"), token.left(6));
    hook->record.insert(QStringLiteral("updated_at"), iso(now()));
    publishToAdmins(spaceId, QStringLiteral("integration.webhook.token_rotated"), { { "webhook", hook->record } });
    const QString url = integrations().addressBase + QStringLiteral("/hooks/")
        + hook->record.value(QStringLiteral("id")).toString() + QLatin1Char('/') + token;
    // The one reply that carries the new address and secret; the event above holds the record
    // only.
    return Outcome { true,
        { { "webhook", hook->record }, { "webhook_url", url }, { "signing_secret", hook->signingSecret } } };
}

Model::Outcome Model::hookDelete(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    const QString hookId = payload.value(QStringLiteral("webhook_id")).toString();
    // The logs, digest and secret go with the entry, so a later POST to the address gets the same
    // 404 as an unknown webhook.
    if (!removeFrom(integrations().hooks[spaceId], hookId))
        return refuse(QStringLiteral("webhook not found"));
    publishToAdmins(spaceId, QStringLiteral("integration.webhook.deleted"), { { "webhook_id", hookId } });
    return Outcome { true, {} };
}

Model::Outcome Model::hookLogs(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    Integrations::Hook *hook
        = findIn(integrations().hooks[spaceId], payload.value(QStringLiteral("webhook_id")).toString());
    if (!hook)
        return refuse(QStringLiteral("webhook not found"));
    const QString filter = payload.value(QStringLiteral("filter")).toString();
    QJsonArray logs;
    // as_const keeps the range loop from detaching the shared list, which would copy it for a mere
    // read.
    for (const QJsonObject &log : std::as_const(hook->logs)) {
        const int status = log.value(QStringLiteral("http_status")).toInt();
        const bool ok = status >= 200 && status < 300;
        // With "failed" a 200 is skipped and a 401 is kept; with "success" it is the other way
        // round. Any other filter, or none, keeps everything.
        if ((filter == QLatin1String("success") && !ok) || (filter == QLatin1String("failed") && ok))
            continue;
        logs.append(log);
    }
    return Outcome { true, { { "logs", logs } } };
}

// Takes one POST. It finds the webhook by id and token, checks state, size, signature and JSON in
// that order, then appends the message and publishes it. Once the token has matched, every way out
// is logged and counted through the record lambda.
Model::HookAnswer Model::deliverToWebhook(
    const QString &webhookId, const QString &token, const QByteArray &body, const QByteArray &signatureHeader)
{
    Integrations &state = integrations();
    Integrations::Hook *hook = nullptr;
    QString spaceId;
    // The space is not part of the address, so all lists are searched. spaceId is taken inside the
    // body because the iterator moves on once more before the loop sees that hook is set.
    for (auto it = state.hooks.begin(); it != state.hooks.end() && !hook; ++it) {
        hook = findIn(it.value(), webhookId);
        spaceId = it.key();
    }
    // An unknown id and a wrong token get the same 404. Neither is logged or counted, so a caller
    // without the token cannot push a webhook towards its failure limit.
    if (!hook || digestOf(token) != hook->tokenDigest)
        return { 404, { { "error", "webhook not found" } } };
    // Books one delivery: log entry, time, counters and events. It follows hook without a null
    // test, so it may only be called below the check above.
    const auto record = [&](int status, const QString &error) {
        QJsonObject log { { "timestamp", iso(now()) }, { "http_status", status }, { "response_ms", 1 } };
        if (!error.isEmpty())
            log.insert(QStringLiteral("error"), error);
        hook->logs.prepend(log);
        hook->record.insert(QStringLiteral("last_delivery_at"), iso(now()));
        // The lists show the latest delivery and the failures in a row.
        const auto tellAdmins = [&] {
            publishToAdmins(spaceId, QStringLiteral("integration.webhook.updated"), { { "webhook", hook->record } });
        };
        if (status >= 200 && status < 300) {
            // One success wipes the whole run of failures; error_count stays as it was.
            hook->record.insert(QStringLiteral("consecutive_failures"), 0);
            tellAdmins();
            return;
        }
        const int failures = hook->record.value(QStringLiteral("consecutive_failures")).toInt() + 1;
        hook->record.insert(QStringLiteral("consecutive_failures"), failures);
        hook->record.insert(
            QStringLiteral("error_count"), hook->record.value(QStringLiteral("error_count")).toInt() + 1);
        // Sent before the switch-off below, so this event still shows is_active as true; the
        // separate disabled event then reports the change.
        tellAdmins();
        // The is_active test keeps the disabled event to one. A switched-off webhook goes on
        // counting its 410 answers but is not announced again.
        if (failures >= kHookFailuresBeforeSwitchOff && hook->record.value(QStringLiteral("is_active")).toBool()) {
            hook->record.insert(QStringLiteral("is_active"), false);
            hook->record.insert(QStringLiteral("disabled_reason"), QStringLiteral("auto_failures"));
            publishToAdmins(spaceId, QStringLiteral("integration.webhook.disabled"),
                { { "webhook_id", webhookId }, { "disabled_reason", "auto_failures" } });
        }
    };
    // Pairs the log entry with the answer, so the status in the log and the one returned cannot
    // differ.
    const auto fail = [&](int status, const QString &error) {
        record(status, error);
        return HookAnswer { status, { { "error", error } } };
    };
    if (!hook->record.value(QStringLiteral("is_active")).toBool())
        return fail(410, QStringLiteral("webhook is switched off"));
    // Tested before the signature, so an oversized body is never hashed or parsed.
    if (body.size() > kMaxHookBodyBytes)
        return fail(413, QStringLiteral("payload too large"));
    // A record without the member is treated as requiring a signature.
    if (hook->record.value(QStringLiteral("require_signature")).toBool(true)) {
        // The signature covers the raw bytes as received, so JSON that was reformatted on the way
        // fails even with equal content. Blanks around the header value are ignored, but the rest
        // must match exactly, prefix included.
        if (signatureHeader.trimmed() != signatureOf(body, hook->signingSecret))
            return fail(401, QStringLiteral("invalid signature"));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject message = document.object();
    const QString text = message.value(QStringLiteral("text")).toString();
    // Three inputs end here: broken JSON, valid JSON that is not an object, such as [1], and an
    // object whose text is missing, blank or not a string.
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || text.trimmed().isEmpty())
        return fail(400, QStringLiteral("a JSON object with \"text\" is required"));
    ConversationRecord *channel = _store->conversation(hook->record.value(QStringLiteral("channel_id")).toString());
    if (!channel)
        return fail(404, QStringLiteral("conversation not found"));
    // Text over the limit is cut, not refused, so the sender still gets a 200.
    MessageRecord &appended
        = appendMessage(*channel, QStringLiteral("webhook:") + webhookId, text.left(kMaxTextLength));
    // The channel sees the webhook as it was named, its emoji in front.
    const QString emoji = hook->record.value(QStringLiteral("icon_emoji")).toString().trimmed();
    const QString hookName = hook->record.value(QStringLiteral("name")).toString();
    // senderName and botMetadataJson must be set on the stored message before it is copied into
    // sent, or the events would lack them.
    appended.senderName = emoji.isEmpty() ? hookName : emoji + QLatin1Char(' ') + hookName;
    QJsonObject rich;
    // Only these members are kept, as they were sent; others in the body are dropped. With none
    // present, botMetadataJson is left alone.
    for (const char *key : { "attachments", "blocks", "buttons", "files" }) {
        if (message.contains(QLatin1String(key)))
            rich.insert(QLatin1String(key), message.value(QLatin1String(key)));
    }
    if (!rich.isEmpty())
        appended.botMetadataJson = QString::fromUtf8(QJsonDocument(rich).toJson(QJsonDocument::Compact));
    const MessageRecord sent = appended;
    changed();
    publishToViewers(*channel, QStringLiteral("message.new"), [&](const QString &viewer) {
        return QJsonObject { { "conversation_id", channel->id }, { "space_id", channel->spaceId },
            { "msg_index", sent.msgIndex }, { "message", messageJson(sent, *channel, viewer) } };
    });
    // Booked last, so admins get the webhook update after the channel's viewers have got the
    // message.
    record(200, QString());
    return { 200, { { "message_id", sent.id } } };
}

// Outgoing webhooks.

Model::Outcome Model::outList(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    // Overdue retries are settled before reading, so the list shows their failures and any
    // switch-off they cause.
    settleOutgoingRetries(spaceId);
    return Outcome { true, { { QStringLiteral("webhooks"), recordsOf(integrations().outgoing.value(spaceId)) } } };
}

Model::Outcome Model::outGet(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    // Must come before findIn, so that the record returned already includes the settled failures.
    settleOutgoingRetries(spaceId);
    Integrations::Outgoing *out
        = findIn(integrations().outgoing[spaceId], payload.value(QStringLiteral("webhook_id")).toString());
    if (!out)
        return refuse(QStringLiteral("webhook not found"));
    return Outcome { true, { { "webhook", out->record } } };
}

Model::Outcome Model::outCreate(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    const QString name = f.text("name");
    const QString url = f.text("url");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    if (name.trimmed().isEmpty())
        return refuse(QStringLiteral("name is required"));
    if (!isHttpsAddress(url))
        return refuse(QStringLiteral("url must be an https address"));
    const QString at = iso(now());
    // The defaults contain no event_types. deliverToOutgoing wants MESSAGE_CREATED in that list,
    // so a webhook created without it receives no messages although its trigger is "all".
    QJsonObject record { { "id", newId(QStringLiteral("out")) }, { "space_id", spaceId }, { "name", name },
        { "description", "" }, { "url", url }, { "trigger", "all" }, { "trigger_config_json", "" },
        { "include_context", false }, { "context_size", 0 }, { "is_active", true }, { "consecutive_failures", 0 },
        { "created_by", userId }, { "created_at", at }, { "updated_at", at } };
    copyMembers(record, payload,
        { "description", "event_types", "channel_ids", "trigger", "trigger_config_json", "include_context",
            "context_size" });
    const QString secret = randomSecret();
    // The secret is stored readable beside the record and leaves the server only in this reply or
    // in that of outRotate.
    integrations().outgoing[spaceId].append({ record, secret, {} });
    publishToAdmins(spaceId, QStringLiteral("integration.outgoing.created"), { { "webhook", record } });
    return Outcome { true, { { "webhook", record }, { "signing_secret", secret } } };
}

Model::Outcome Model::outUpdate(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    Integrations::Outgoing *out
        = findIn(integrations().outgoing[spaceId], payload.value(QStringLiteral("webhook_id")).toString());
    if (!out)
        return refuse(QStringLiteral("webhook not found"));
    // Checked before anything is copied, so a bad address leaves the whole record untouched. An
    // explicit null is refused too, since it reads as an empty string.
    if (payload.contains(QStringLiteral("url")) && !isHttpsAddress(payload.value(QStringLiteral("url")).toString()))
        return refuse(QStringLiteral("url must be an https address"));
    // Unlike hookUpdate, this list includes is_active, so an update can also switch the webhook on
    // or off.
    copyMembers(out->record, payload,
        { "name", "description", "url", "event_types", "channel_ids", "trigger", "trigger_config_json",
            "include_context", "context_size", "is_active" });
    // Applies whenever the webhook is active after the copy. Switching it back on clears the
    // automatic reason and gives it the full allowance of failures again; an edit to an already
    // active webhook also restarts the count.
    if (out->record.value(QStringLiteral("is_active")).toBool()) {
        out->record.remove(QStringLiteral("disabled_reason"));
        out->record.insert(QStringLiteral("consecutive_failures"), 0);
    }
    out->record.insert(QStringLiteral("updated_at"), iso(now()));
    publishToAdmins(spaceId, QStringLiteral("integration.outgoing.updated"), { { "webhook", out->record } });
    return Outcome { true, { { "webhook", out->record } } };
}

Model::Outcome Model::outDelete(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    const QString id = payload.value(QStringLiteral("webhook_id")).toString();
    // The recorded deliveries go with the webhook. If one is still in flight, recordOutgoingAnswer
    // later finds no match and does nothing.
    if (!removeFrom(integrations().outgoing[spaceId], id))
        return refuse(QStringLiteral("webhook not found"));
    publishToAdmins(spaceId, QStringLiteral("integration.outgoing.deleted"), { { "webhook_id", id } });
    return Outcome { true, {} };
}

Model::Outcome Model::outRotate(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    Integrations::Outgoing *out
        = findIn(integrations().outgoing[spaceId], payload.value(QStringLiteral("webhook_id")).toString());
    if (!out)
        return refuse(QStringLiteral("webhook not found"));
    // Bodies are signed at delivery time, so the next one uses the new secret; those already
    // handed to the poster keep their old signature.
    out->signingSecret = randomSecret();
    out->record.insert(QStringLiteral("updated_at"), iso(now()));
    publishToAdmins(
        spaceId, QStringLiteral("integration.outgoing.signing_secret_rotated"), { { "webhook", out->record } });
    return Outcome { true, { { "webhook", out->record }, { "signing_secret", out->signingSecret } } };
}

// Records a made-up delivery whose outcome depends on the host name alone. It ignores is_active,
// the trigger and the channel list.
Model::Outcome Model::outTest(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    Integrations::Outgoing *out
        = findIn(integrations().outgoing[spaceId], payload.value(QStringLiteral("webhook_id")).toString());
    if (!out)
        return refuse(QStringLiteral("webhook not found"));
    // Nothing is sent anywhere: a target under ".invalid" stands for one that never answers.
    const bool unreachable = QUrl(out->record.value(QStringLiteral("url")).toString()).host().endsWith(".invalid");
    const QString at = iso(now());
    // Event type "TEST" tells this entry from real messages in the delivery list.
    QJsonObject delivery { { "id", newId(QStringLiteral("dlv")) }, { "webhook_id", out->record.value("id") },
        { "event_type", "TEST" }, { "attempt_count", 1 }, { "created_at", at } };
    // Status 0 stands for no HTTP answer at all; 200 and 12 ms are fixed values.
    QJsonObject reply { { "http_status", unreachable ? 0 : 200 }, { "duration_ms", unreachable ? 0 : 12 } };
    if (unreachable) {
        const QString error = QStringLiteral("could not resolve host");
        // A failed test goes straight to dead_letter and is never retried, while a failed message
        // first waits as "retrying".
        delivery.insert(QStringLiteral("status"), QStringLiteral("dead_letter"));
        delivery.insert(QStringLiteral("error_reason"), error);
        reply.insert(QStringLiteral("error"), error);
    } else {
        delivery.insert(QStringLiteral("status"), QStringLiteral("delivered"));
        delivery.insert(QStringLiteral("http_status"), 200);
        delivery.insert(QStringLiteral("duration_ms"), 12);
    }
    out->deliveries.prepend(delivery);
    // A test counts like a real delivery: success clears the run of failures, and a failure can be
    // the one that switches the webhook off.
    if (countOutgoingOutcome(out->record, !unreachable, at))
        publishOutgoingSwitchOff(spaceId, out->record);
    // Added after the counting, so the caller sees the new counter and a possible switch-off.
    reply.insert(QStringLiteral("webhook"), out->record);
    return Outcome { true, reply };
}

Model::Outcome Model::outDeliveries(const QString &userId, const QJsonObject &payload)
{
    const QString spaceId = payload.value(QStringLiteral("space_id")).toString();
    if (const auto refusal = integrationRefusal(userId, spaceId))
        return *refusal;
    settleOutgoingRetries(spaceId);
    Integrations::Outgoing *out
        = findIn(integrations().outgoing[spaceId], payload.value(QStringLiteral("webhook_id")).toString());
    if (!out)
        return refuse(QStringLiteral("webhook not found"));
    const QString filter = payload.value(QStringLiteral("filter")).toString();
    // A missing limit gives 50, 0 gives 1 and 200 gives 50.
    const int limit = qBound(1, payload.value(QStringLiteral("limit")).toInt(50), 50);
    QJsonArray deliveries;
    for (const QJsonObject &delivery : std::as_const(out->deliveries)) {
        // Everything not delivered counts as failed for the filter, including entries still
        // retrying or in flight.
        const bool ok = delivery.value(QStringLiteral("status")).toString() == QLatin1String("delivered");
        if ((filter == QLatin1String("success") && !ok) || (filter == QLatin1String("failed") && ok))
            continue;
        // The limit applies to entries that passed the filter, and as the list is newest first,
        // the oldest fall away.
        if (deliveries.size() >= limit)
            break;
        deliveries.append(delivery);
    }
    return Outcome { true, { { "deliveries", deliveries } } };
}

} // namespace messaging_server

namespace messaging_server {

// The poster receives the signed body of a loopback delivery. Whoever sets it has to report the
// result through recordOutgoingAnswer, or the delivery stays "in_flight".
void Model::setOutgoingPoster(std::function<void(const OutgoingPost &post)> poster)
{
    integrations().poster = std::move(poster);
}

// Call it only after countOutgoingOutcome returned true, because it reads the disabled_reason
// written there.
void Model::publishOutgoingSwitchOff(const QString &spaceId, const QJsonObject &record)
{
    publishToAdmins(spaceId, QStringLiteral("integration.outgoing.disabled"),
        { { "webhook_id", record.value(QStringLiteral("id")) },
            { "disabled_reason", record.value(QStringLiteral("disabled_reason")) } });
}

// Offers one new message to each outgoing webhook of its space. A webhook that wants it gets a
// delivery entry: loopback targets go to the poster, hosts under ".invalid" wait for a retry, and
// others are marked delivered with no network use.
void Model::deliverToOutgoing(const ConversationRecord &conversation, const MessageRecord &message)
{
    // Leaves early for spaces without outgoing webhooks, without creating the state or an empty
    // list.
    if (!_integrations || !_integrations->outgoing.contains(conversation.spaceId))
        return;
    // Settling first means that a webhook whose overdue retries reach the limit is already
    // switched off when this message is considered.
    settleOutgoingRetries(conversation.spaceId);
    Integrations &state = integrations();
    // Returns the bot's name as its handle, or an empty string for an unknown id, which
    // passesTrigger takes as no handle.
    const auto botHandle = [&](const QString &botId) {
        for (const Integrations::Bot &bot : state.bots.value(conversation.spaceId)) {
            if (bot.record.value(QStringLiteral("id")).toString() == botId)
                return bot.record.value(QStringLiteral("name")).toString();
        }
        return QString();
    };
    const QString at = iso(now());
    for (Integrations::Outgoing &out : state.outgoing[conversation.spaceId]) {
        const QJsonObject &record = out.record;
        const QJsonArray channels = record.value(QStringLiteral("channel_ids")).toArray();
        // All four conditions must hold. An empty channel list means every channel of the space,
        // whereas an empty event list means no events.
        if (!record.value(QStringLiteral("is_active")).toBool()
            || !record.value(QStringLiteral("event_types")).toArray().contains(QStringLiteral("MESSAGE_CREATED"))
            || (!channels.isEmpty() && !channels.contains(conversation.id))
            || !passesTrigger(record, message, botHandle))
            continue;
        // The id goes into both the body and the stored entry, which lets recordOutgoingAnswer
        // match an answer to its delivery.
        const QString deliveryId = newId(QStringLiteral("dlv"));
        const QJsonObject event { { "type", "MESSAGE_CREATED" }, { "delivery_id", deliveryId },
            { "webhook_id", record.value(QStringLiteral("id")) }, { "space_id", conversation.spaceId },
            { "timestamp", at },
            { "data",
                QJsonObject { { "conversation_id", conversation.id },
                    { "message",
                        QJsonObject { { "id", message.id }, { "author_id", message.authorId }, { "text", message.text },
                            { "created_at", iso(message.sentAt) } } } } } };
        // Serialized once, since the signature must cover exactly the bytes that are sent.
        const QByteArray body = QJsonDocument(event).toJson(QJsonDocument::Compact);
        QJsonObject delivery { { "id", deliveryId }, { "webhook_id", record.value(QStringLiteral("id")) },
            { "conversation_id", conversation.id }, { "event_type", "MESSAGE_CREATED" }, { "attempt_count", 1 },
            { "created_at", at } };
        const QString url = record.value(QStringLiteral("url")).toString();
        const QString host = QUrl(url).host();
        if (isLoopbackHost(host) && state.poster) {
            delivery.insert(QStringLiteral("status"), QStringLiteral("in_flight"));
            // Stored before the poster runs, so that an answer arriving during the call already
            // finds its entry.
            out.deliveries.prepend(delivery);
            state.poster({ deliveryId, url, body, signatureOf(body, out.signingSecret) });
            continue;
        }
        // Nothing leaves the machine: a target under ".invalid" stands for one that never answers.
        if (host.endsWith(QLatin1String(".invalid"))) {
            // No failure is counted yet; settleOutgoingRetries does that once next_attempt_at has
            // passed.
            delivery.insert(QStringLiteral("status"), QStringLiteral("retrying"));
            delivery.insert(QStringLiteral("error_reason"), QStringLiteral("could not resolve host"));
            delivery.insert(QStringLiteral("next_attempt_at"), iso(now().addSecs(kOutgoingRetrySecs)));
            out.deliveries.prepend(delivery);
            continue;
        }
        delivery.insert(QStringLiteral("status"), QStringLiteral("delivered"));
        delivery.insert(QStringLiteral("http_status"), 200);
        out.deliveries.prepend(delivery);
        if (countOutgoingOutcome(out.record, true, at))
            publishOutgoingSwitchOff(conversation.spaceId, out.record);
    }
}

// Turns retries whose time has come into final failures. It works from the clock at the moment of
// the call, so callers run it before they read or use a space's outgoing webhooks.
void Model::settleOutgoingRetries(const QString &spaceId)
{
    if (!_integrations || !_integrations->outgoing.contains(spaceId))
        return;
    const QDateTime at = now();
    for (Integrations::Outgoing &out : integrations().outgoing[spaceId]) {
        // This local hides the changed() call used elsewhere in the class.
        bool changed = false;
        // Oldest first, so the failures count in the order they happened.
        for (auto delivery = out.deliveries.rbegin(); delivery != out.deliveries.rend(); ++delivery) {
            // Skips entries that are not waiting and those due later. One due exactly now is
            // settled, as only a later time is skipped.
            if (delivery->value(QStringLiteral("status")).toString() != QLatin1String("retrying")
                || QDateTime::fromString(delivery->value(QStringLiteral("next_attempt_at")).toString(), Qt::ISODateWithMs)
                    > at)
                continue;
            delivery->insert(QStringLiteral("status"), QStringLiteral("dead_letter"));
            // Jumps to the full number of attempts at once; the attempts in between are not
            // recorded one by one.
            delivery->insert(QStringLiteral("attempt_count"), kOutgoingAttempts);
            delivery->remove(QStringLiteral("next_attempt_at"));
            changed = true;
            // The switch-off is published inside the loop, at the failure that caused it; later
            // ones in the same run only raise the count.
            if (countOutgoingOutcome(out.record, false, iso(at)))
                publishOutgoingSwitchOff(spaceId, out.record);
        }
        // One update per webhook is enough: three overdue entries raise the count by 3 but send a
        // single event with the final record.
        if (changed)
            publishToAdmins(spaceId, QStringLiteral("integration.outgoing.updated"), { { "webhook", out.record } });
    }
}

// Completes an "in_flight" entry once the poster's request has ended. Only the delivery id is
// known, so every space and webhook is searched, and an id without a match is ignored.
void Model::recordOutgoingAnswer(
    const QString &deliveryId, int httpStatus, qint64 durationMs, const QString &error, const QByteArray &responseBody)
{
    if (!_integrations)
        return;
    for (auto space = _integrations->outgoing.begin(); space != _integrations->outgoing.end(); ++space) {
        for (Integrations::Outgoing &out : space.value()) {
            for (QJsonObject &delivery : out.deliveries) {
                if (delivery.value(QStringLiteral("id")).toString() != deliveryId)
                    continue;
                const bool ok = httpStatus >= 200 && httpStatus < 300;
                // "failed" is final here: unlike "retrying", it is not picked up by
                // settleOutgoingRetries.
                delivery.insert(QStringLiteral("status"), ok ? "delivered" : "failed");
                delivery.insert(QStringLiteral("http_status"), httpStatus);
                delivery.insert(QStringLiteral("duration_ms"), durationMs);
                // The given error wins; without one the status is used, so 500 becomes "HTTP 500".
                if (!ok) {
                    delivery.insert(QStringLiteral("error_reason"),
                        error.isEmpty() ? QStringLiteral("HTTP %1").arg(httpStatus) : error);
                }
                // Keeps at most the first 512 bytes, cut before the text is decoded.
                if (!responseBody.isEmpty())
                    delivery.insert(QStringLiteral("body_preview"), QString::fromUtf8(responseBody.left(512)));
                // Counted before publishing, so the update below carries the new counter and, at
                // the limit, is_active as false. The disabled event then follows it.
                const bool switchedOff = countOutgoingOutcome(out.record, ok, iso(now()));
                publishToAdmins(
                    space.key(), QStringLiteral("integration.outgoing.updated"), { { "webhook", out.record } });
                if (switchedOff)
                    publishOutgoingSwitchOff(space.key(), out.record);
                // Ends the search at the first match, so one answer is counted once.
                return;
            }
        }
    }
}

} // namespace messaging_server
