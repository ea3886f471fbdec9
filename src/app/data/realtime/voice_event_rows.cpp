/*
 * Converts the payloads of voice call frames into one event type, VoiceEvent, which wraps a
 * different struct for each kind of frame. Having a single type lets a listener subscribe once and
 * then look at what is inside. Each converter reads the keys its struct cannot do without through
 * a strict helper that throws when they are missing, and reads the others with a fallback or as
 * optional values. Some keys are checked for their kind although their values are not passed on.
 */
#include "data/realtime/voice_event_rows.h"

#include "core/json/json_read.h"
#include "data/realtime/server_event_router.h"
#include "domain/events/voice_server_events.h"

#include <QJsonDocument>

namespace {

// A key the row needs: absent drops the frame, a wrong kind fails it.
QString needed(const QJsonObject &payload, const QString &key)
{
    // contains() is true for a key holding null, so this test catches only a key that is really
    // missing: {} throws here, while {"room_id": null} goes on to json::string.
    if (!payload.contains(key))
        throw json::TypeError(key, QStringLiteral("string"), QJsonValue(QJsonValue::Undefined));
    return json::string(payload, key);
}

// Checks a key's kind when present; the value itself carries nothing further.
void checkedText(const QJsonObject &payload, const QString &key)
{
    json::optionalString(payload, key);
}

// Accepts the data as an object or as a string of JSON text. The string "{\"a\":1}" gives an
// object with a = 1. Text that does not parse, text holding an array, and a value of another kind
// all give an empty object instead of an error.
QJsonObject appDataOf(const QJsonValue &value)
{
    if (value.isObject())
        return value.toObject();
    if (value.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        return doc.isObject() ? doc.object() : QJsonObject();
    }
    return QJsonObject();
}

} // namespace

void addVoiceEventRows(ServerEventRouter &router)
{
    using namespace server;
    // The converters below copy these two keys through [=]. A converter run after this function
    // has returned then still owns its keys; capturing by reference would leave it with dangling
    // ones.
    const QString roomId = QStringLiteral("room_id");
    const QString conversationId = QStringLiteral("conversation_id");

    router.add<VoiceEvent>(QStringLiteral("voice.room_created_notification"), [=](const QJsonObject &p) {
        return VoiceEvent(VoiceRoomCreated { needed(p, roomId), needed(p, conversationId),
            needed(p, QStringLiteral("created_by")), json::optionalString(p, QStringLiteral("created_by_username")),
            json::boolean(p, QStringLiteral("is_direct"), false) });
    });
    // A room that is already active is reported with the same struct as a new one, so listeners
    // handle both alike. The difference is created_by, which does not pass through needed() here,
    // so that check does not reject a frame without it.
    router.add<VoiceEvent>(QStringLiteral("voice.room_active_notification"), [=](const QJsonObject &p) {
        return VoiceEvent(VoiceRoomCreated { needed(p, roomId), needed(p, conversationId),
            json::string(p, QStringLiteral("created_by")),
            json::optionalString(p, QStringLiteral("created_by_username")),
            json::boolean(p, QStringLiteral("is_direct"), false) });
    });
    router.add<VoiceEvent>(QStringLiteral("voice.joined"), [=](const QJsonObject &p) {
        return VoiceEvent(VoiceParticipantJoined { needed(p, roomId), needed(p, QStringLiteral("user_id")),
            json::optionalString(p, QStringLiteral("username")), json::optionalString(p, QStringLiteral("avatar_url")),
            json::optionalString(p, QStringLiteral("first_name")), json::optionalString(p, QStringLiteral("last_name")),
            json::boolean(p, QStringLiteral("is_guest"), false) });
    });
    router.add<VoiceEvent>(QStringLiteral("voice.left"), [=](const QJsonObject &p) {
        return VoiceEvent(VoiceParticipantLeft { needed(p, roomId), needed(p, QStringLiteral("user_id")),
            json::optionalString(p, QStringLiteral("username")) });
    });
    router.add<VoiceEvent>(QStringLiteral("voice.room_ended_notification"), [=](const QJsonObject &p) {
        return VoiceEvent(
            VoiceRoomEnded { needed(p, roomId), json::optionalString(p, QStringLiteral("ended_by_username")) });
    });
    router.add<VoiceEvent>(QStringLiteral("voice.new_producer"), [=](const QJsonObject &p) {
        // The producer is parsed from the whole payload, not from a nested object, and the room id
        // stays optional because it is read beside it.
        return VoiceEvent(VoiceNewProducer { RtcProducer::fromJson(p), json::optionalString(p, roomId) });
    });
    router.add<VoiceEvent>(QStringLiteral("voice.producer_closed"), [=](const QJsonObject &p) {
        return VoiceEvent(VoiceProducerClosed { needed(p, QStringLiteral("producer_id")) });
    });
    // Paused and resumed share one struct and differ only in its flag: true here, false in the
    // resumed row.
    router.add<VoiceEvent>(QStringLiteral("voice.producer_paused"), [=](const QJsonObject &p) {
        return VoiceEvent(VoiceProducerPaused { needed(p, QStringLiteral("producer_id")), true });
    });
    router.add<VoiceEvent>(QStringLiteral("voice.producer_resumed"), [=](const QJsonObject &p) {
        return VoiceEvent(VoiceProducerPaused { needed(p, QStringLiteral("producer_id")), false });
    });
    router.add<VoiceEvent>(QStringLiteral("voice.producer_metadata_updated"), [=](const QJsonObject &p) {
        // Only the presence of app_data is enforced. A missing key throws, so a frame that says
        // nothing about the data is not mistaken for one that empties it, whereas a value of an
        // unusable kind goes through appDataOf and arrives as an empty object.
        if (!p.contains(QStringLiteral("app_data")))
            throw json::TypeError(
                QStringLiteral("app_data"), QStringLiteral("object"), QJsonValue(QJsonValue::Undefined));
        return VoiceEvent(VoiceProducerMetadataUpdated {
            needed(p, QStringLiteral("producer_id")), appDataOf(p.value(QStringLiteral("app_data"))) });
    });
    router.add<VoiceEvent>(QStringLiteral("voice.presence_updated"), [=](const QJsonObject &p) {
        // Filled member by member because the counts and the preview list sit in a nested struct.
        // The ids are read without needed(), so unlike most rows here this one does not insist on
        // a room id.
        VoicePresence presence;
        presence.presence.conversationId = json::string(p, conversationId);
        presence.presence.roomId = json::string(p, roomId);
        presence.presence.participantsCount = json::wholeNumber(p, QStringLiteral("participants_count"));
        presence.presence.speakersCount = json::wholeNumber(p, QStringLiteral("speakers_count"));
        presence.presence.screenSharesCount = json::wholeNumber(p, QStringLiteral("screen_shares_count"));
        // Previews are appended in the order the server lists them.
        for (const QJsonObject &item : json::objectList(p, QStringLiteral("preview")))
            presence.presence.preview.append(VoiceRuntimePreview::fromJson(item));
        presence.presence.profile = json::string(p, QStringLiteral("profile"), QStringLiteral("conference"));
        presence.spaceId = json::string(p, QStringLiteral("space_id"));
        return VoiceEvent(presence);
    });
    router.add<VoiceEvent>(QStringLiteral("voice.call_missed_notification"), [=](const QJsonObject &p) {
        return VoiceEvent(
            VoiceCallMissed { needed(p, roomId), needed(p, conversationId), needed(p, QStringLiteral("caller_id")) });
    });
    router.add<VoiceEvent>(QStringLiteral("voice.invite.claimed"), [=](const QJsonObject &p) {
        // The result is dropped on purpose: the call is there for its check of the kind. It runs
        // before the event is built, so a check that throws stops the frame.
        json::optionalWholeNumber(p, QStringLiteral("max_uses"));
        checkedText(p, QStringLiteral("guest_display_name"));
        return VoiceEvent(VoiceInviteClaimed { json::string(p, QStringLiteral("invite_token")),
            json::wholeNumber(p, QStringLiteral("uses_count")),
            json::string(p, QStringLiteral("status"), QStringLiteral("used")) });
    });
    router.add<VoiceEvent>(QStringLiteral("voice.guest.waiting_notification"), [=](const QJsonObject &p) {
        return VoiceEvent(VoiceGuestWaiting { needed(p, roomId), needed(p, QStringLiteral("guest_id")),
            json::string(p, QStringLiteral("display_name")), json::optionalString(p, QStringLiteral("invite_label")) });
    });
    router.add<VoiceEvent>(QStringLiteral("voice.guest.admitted_notification"), [=](const QJsonObject &p) {
        return VoiceEvent(VoiceGuestAdmitted { needed(p, roomId), needed(p, QStringLiteral("guest_id")) });
    });
    // The event carries the room id alone. It says that the lobby changed, not how, so a listener
    // needs another source for the guests.
    router.add<VoiceEvent>(QStringLiteral("voice.guest.lobby_updated_notification"),
        [=](const QJsonObject &p) { return VoiceEvent(VoiceGuestLobbyUpdated { needed(p, roomId) }); });
    router.add<VoiceEvent>(QStringLiteral("voice.moderation_applied"), [=](const QJsonObject &p) {
        // These three values do not reach the event, but a wrong kind in one of them still fails
        // the frame before anything is built.
        checkedText(p, QStringLiteral("lock_expires_at"));
        checkedText(p, QStringLiteral("moderator_id"));
        checkedText(p, QStringLiteral("reason"));
        // The target and the action are required, since the event would mean nothing without them.
        // The moderator's name does not go through needed().
        return VoiceEvent(VoiceModerationApplied { needed(p, roomId), needed(p, QStringLiteral("target_user_id")),
            json::string(p, QStringLiteral("moderator_username")), needed(p, QStringLiteral("action")),
            json::textList(p, QStringLiteral("closed_producer_ids")) });
    });
    // No user id is read, so the event itself does not say who was removed; the reason and the
    // moderator's name are optional.
    router.add<VoiceEvent>(QStringLiteral("voice.kicked"), [=](const QJsonObject &p) {
        return VoiceEvent(VoiceKicked { needed(p, roomId), json::optionalString(p, QStringLiteral("reason")),
            json::optionalString(p, QStringLiteral("moderator_username")) });
    });
}
