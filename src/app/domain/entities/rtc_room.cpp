/*
 * Turns the JSON of call rooms, producers, media presets, guest links and moderation replies into
 * value objects, and writes producers and rooms back to JSON. The fromJson methods read key by key
 * through the json helpers and fill in fallbacks, and larger replies pass nested objects down: a
 * join reply builds its media presets, two transport offers and a list of producers. Producers,
 * rooms and guest links have no setters; a change copies the fields, alters some and returns a new
 * object, so holders of the old one are unaffected. Parsed times are converted to local time, and
 * the clock supplies a time where none can be read.
 */
#include "domain/entities/rtc_room.h"

#include "core/json/json_read.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "core/utils/date_time_parser.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The room's times: {"seconds": N} after the epoch, or an ISO-8601 text;
// anything else reads as now.
QDateTime roomTime(const QJsonValue &value)
{
    if (value.isObject()) {
        // When no number comes back the result is second 0, the epoch itself, and not the current
        // time that other unusable values give.
        const qint64 seconds = json::optionalWholeNumber(value.toObject(), QStringLiteral("seconds")).value_or(0);
        return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    }
    if (value.isString()) {
        if (const auto parsed = DateTimeParser::parseIso(value.toString()))
            return parsed->toLocalTime();
    }
    return Clock::instance().now();
}

// A guest link's times: whole seconds after the epoch, or an ISO-8601 text.
std::optional<QDateTime> inviteLinkTime(const QJsonValue &value)
{
    // The whole-number check comes first so that the cast to qint64 drops no fraction: 1700000000
    // is taken as seconds, while 1700000000.5 is neither branch's kind and ends as no value.
    if (json::isWholeNumber(value))
        return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(value.toDouble())).toLocalTime();
    if (value.isString()) {
        if (const auto parsed = DateTimeParser::parseIso(value.toString()))
            return parsed->toLocalTime();
    }
    // Unlike roomTime, this leaves the fallback to the caller, because the two link times need
    // different ones: an expiry lies in the future, a creation time does not.
    return std::nullopt;
}

} // namespace

RtcProducer::RtcProducer(Fields fields)
    : _f(std::move(fields))
{
}

// The plain fields go through the checking json helpers, while "app_data" is inspected by hand, so
// metadata that can't be parsed costs only the metadata and the producer is still returned. Each
// outcome of that step is logged.
RtcProducer RtcProducer::fromJson(const QJsonObject &json)
{
    Fields f;
    f.producerId = json::string(json, QStringLiteral("producer_id"));
    f.userId = json::string(json, QStringLiteral("user_id"));
    f.kind = json::string(json, QStringLiteral("kind"), QStringLiteral("video"));
    f.paused = json::boolean(json, QStringLiteral("paused"), false);
    const QJsonValue raw = json.value(QStringLiteral("app_data"));
    consolePrint(lcDomain(),
        QStringLiteral("RtcProducer.fromJson: producer_id=%1, kind=%2, app_data_raw=%3")
            .arg(f.producerId, f.kind, json::textForm(raw)));
    // "app_data" may arrive as JSON text or as an object; both end up as the same object in
    // appData, so isScreenShare() and rotation() need not know which form was sent.
    if (raw.isString()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(raw.toString().toUtf8(), &error);
        // Both checks are needed: the text "[1]" parses without an error but is an array, so it
        // takes the failure branch and appData stays unset.
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            f.appData = doc.object();
            consolePrint(
                lcDomain(), QStringLiteral("RtcProducer: Parsed app_data from string: ") + json::compact(*f.appData));
        } else {
            // For well-formed text that is no object the parser has no error to report, so the log
            // gets its own wording.
            const QString reason
                = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
            consolePrint(lcDomain(), QStringLiteral("RtcProducer: Failed to parse app_data string: ") + reason);
        }
    } else if (raw.isObject()) {
        f.appData = raw.toObject();
        consolePrint(lcDomain(), QStringLiteral("RtcProducer: Parsed app_data from map: ") + json::compact(*f.appData));
    } else {
        // Reached for an absent key, for null, and for numbers, booleans and arrays alike.
        consolePrint(lcDomain(), QStringLiteral("RtcProducer: No app_data in producer"));
    }
    return RtcProducer(std::move(f));
}

QJsonObject RtcProducer::toJson() const
{
    // Unset app data is written as null, which fromJson reads as neither text nor object, so it
    // comes back unset.
    return QJsonObject { { QStringLiteral("producer_id"), _f.producerId }, { QStringLiteral("user_id"), _f.userId },
        { QStringLiteral("kind"), _f.kind }, { QStringLiteral("paused"), _f.paused },
        { QStringLiteral("app_data"), _f.appData ? QJsonValue(*_f.appData) : QJsonValue() } };
}

bool RtcProducer::isScreenShare() const
{
    // The optional is tested before it is dereferenced. A missing "source" yields an undefined
    // value, which equals no string, so such a producer does not count as a screen share.
    return _f.appData && _f.appData->value(QStringLiteral("source")) == QStringLiteral("screen");
}

int RtcProducer::rotation() const
{
    if (!_f.appData)
        return 0;
    const QJsonValue value = _f.appData->value(QStringLiteral("rotation"));
    // toInt() returns 0 for a number with a fraction, so 90 gives 90 while 90.5 gives 0; the text
    // "90" is not a number and gives 0 as well.
    return value.isDouble() ? value.toInt() : 0;
}

// The merge is one level deep. Laying {"rotation": 90} over {"source": "screen", "rotation": 0}
// keeps "source" and replaces "rotation"; a nested object in the patch replaces the old one whole.
RtcProducer RtcProducer::withAppDataMerged(const QJsonObject &patch) const
{
    Fields f = _f;
    // A producer without app data starts from an empty object, so the result has app data set even
    // when the patch is empty.
    QJsonObject merged = f.appData.value_or(QJsonObject());
    for (auto it = patch.begin(); it != patch.end(); ++it)
        merged.insert(it.key(), it.value());
    f.appData = merged;
    return RtcProducer(std::move(f));
}

RtcProducer RtcProducer::withPaused(bool paused) const
{
    Fields f = _f;
    f.paused = paused;
    return RtcProducer(std::move(f));
}

// Uses the key that rotation() reads, so passing this object to withAppDataMerged() changes the
// rotation and leaves the other keys, such as "source", alone.
QJsonObject RtcProducer::rotationAppData(int rotation)
{
    return QJsonObject { { QStringLiteral("rotation"), rotation } };
}

RtcRoom::RtcRoom(Fields fields)
    : _f(std::move(fields))
{
}

// The two call thread fields are not read from this object; they stay unset until withCallThread()
// supplies them.
RtcRoom RtcRoom::fromJson(const QJsonObject &json)
{
    Fields f;
    f.roomId = json::string(json, QStringLiteral("room_id"));
    f.conversationId = json::string(json, QStringLiteral("conversation_id"));
    f.createdBy = json::string(json, QStringLiteral("created_by"));
    f.startedAt = roomTime(json.value(QStringLiteral("started_at")));
    // An absent key leaves endedAt unset. The test is on the key because roomTime() itself has no
    // way to answer "no time".
    if (json.contains(QStringLiteral("ended_at")))
        f.endedAt = roomTime(json.value(QStringLiteral("ended_at")));
    f.maxParticipants = json::wholeNumber(json, QStringLiteral("max_participants"), 20);
    f.currentParticipants = json::wholeNumber(json, QStringLiteral("current_participants"));
    for (const QJsonObject &participant : json::objectList(json, QStringLiteral("participants")))
        f.participants.append(RtcParticipant::fromJson(participant));
    return RtcRoom(std::move(f));
}

// The call thread fields are not written, so they don't survive a trip through toJson() and
// fromJson() and must be set again with withCallThread().
QJsonObject RtcRoom::toJson() const
{
    QJsonArray participants;
    for (const RtcParticipant &participant : _f.participants)
        participants.append(participant.toJson());
    return QJsonObject { { QStringLiteral("room_id"), _f.roomId },
        { QStringLiteral("conversation_id"), _f.conversationId }, { QStringLiteral("created_by"), _f.createdBy },
        { QStringLiteral("started_at"), DateTimeParser::toIsoString(_f.startedAt) },
        { QStringLiteral("ended_at"),
            _f.endedAt ? QJsonValue(DateTimeParser::toIsoString(*_f.endedAt)) : QJsonValue() },
        { QStringLiteral("max_participants"), _f.maxParticipants },
        { QStringLiteral("current_participants"), _f.currentParticipants },
        { QStringLiteral("participants"), participants } };
}

// Both values are overwritten together: passing an empty optional clears that field and does not
// keep the old value.
RtcRoom RtcRoom::withCallThread(std::optional<QString> anchorId, std::optional<QString> conversationId) const
{
    Fields f = _f;
    f.callThreadAnchorId = std::move(anchorId);
    f.callThreadConversationId = std::move(conversationId);
    return RtcRoom(std::move(f));
}

MediaQualityLevel qualityLevelFromWire(const std::optional<QString> &value)
{
    // An empty optional compares unequal to any string, so an absent value needs no check of its
    // own and falls through to medium.
    if (value == QStringLiteral("high"))
        return MediaQualityLevel::high;
    if (value == QStringLiteral("low"))
        return MediaQualityLevel::low;
    return MediaQualityLevel::medium;
}

// Fallbacks are filled in per field and equal the built-in medium preset, whatever the level.
// {"quality": "high"} alone therefore gives level high with 640x360 at 500000, not the 1280x720 of
// the built-in high preset.
VideoQualityPreset VideoQualityPreset::fromJson(const QJsonObject &json)
{
    VideoQualityPreset p;
    p.level = qualityLevelFromWire(json::optionalString(json, QStringLiteral("quality")));
    p.width = json::wholeNumber(json, QStringLiteral("width"), 640);
    p.height = json::wholeNumber(json, QStringLiteral("height"), 360);
    p.maxBitrate = json::wholeNumber(json, QStringLiteral("max_bitrate"), 500000);
    return p;
}

// As with video, the fallbacks are those of the built-in medium preset, here 32000 and mono, even
// when the level read is another one.
AudioQualityPreset AudioQualityPreset::fromJson(const QJsonObject &json)
{
    AudioQualityPreset p;
    p.level = qualityLevelFromWire(json::optionalString(json, QStringLiteral("quality")));
    p.maxBitrate = json::wholeNumber(json, QStringLiteral("max_bitrate"), 32000);
    p.stereo = json::boolean(json, QStringLiteral("stereo"), false);
    return p;
}

MediaConfig::MediaConfig()
    : MediaConfig(defaultVideoPresets(), defaultAudioPresets())
{
}

// Replacing an empty list here guarantees that neither list is empty after construction.
// videoPreset() and audioPreset() rely on this, since they call first() without checking.
MediaConfig::MediaConfig(QList<VideoQualityPreset> video, QList<AudioQualityPreset> audio)
    : _video(video.isEmpty() ? defaultVideoPresets() : std::move(video))
    , _audio(audio.isEmpty() ? defaultAudioPresets() : std::move(audio))
{
}

QList<VideoQualityPreset> MediaConfig::defaultVideoPresets()
{
    // The values are positional: level, width, height, maximum bitrate. Reordering the struct's
    // members would change their meaning without a compile error, as the last three are all int.
    return { { MediaQualityLevel::high, 1280, 720, 1000000 }, { MediaQualityLevel::medium, 640, 360, 500000 },
        { MediaQualityLevel::low, 320, 180, 150000 } };
}

QList<AudioQualityPreset> MediaConfig::defaultAudioPresets()
{
    return { { MediaQualityLevel::high, 64000, true }, { MediaQualityLevel::medium, 32000, false },
        { MediaQualityLevel::low, 16000, false } };
}

// Given presets replace the built-in ones of their kind as a whole and are not merged level by
// level. The two kinds are independent: a reply with only "video" still gets the built-in audio
// presets.
MediaConfig MediaConfig::fromJson(const QJsonObject &json)
{
    QList<VideoQualityPreset> video;
    for (const QJsonObject &preset : json::objectList(json, QStringLiteral("video")))
        video.append(VideoQualityPreset::fromJson(preset));
    QList<AudioQualityPreset> audio;
    for (const QJsonObject &preset : json::objectList(json, QStringLiteral("audio")))
        audio.append(AudioQualityPreset::fromJson(preset));
    return MediaConfig(std::move(video), std::move(audio));
}

// The fallback follows list order, not closeness in quality. If the server sent only low and
// medium, in that order, asking for high returns low.
VideoQualityPreset MediaConfig::videoPreset(MediaQualityLevel level) const
{
    for (const VideoQualityPreset &preset : _video) {
        if (preset.level == level)
            return preset;
    }
    return _video.first();
}

AudioQualityPreset MediaConfig::audioPreset(MediaQualityLevel level) const
{
    for (const AudioQualityPreset &preset : _audio) {
        if (preset.level == level)
            return preset;
    }
    return _audio.first();
}

GuestPermissions GuestPermissions::fromJson(const QJsonObject &json)
{
    // The optionals keep "not stated" apart from an explicit false. They are filled by position
    // and share one type, so the order here must match the member order in the struct.
    return { json::optionalBool(json, QStringLiteral("can_audio")),
        json::optionalBool(json, QStringLiteral("can_video")),
        json::optionalBool(json, QStringLiteral("can_screen_share")),
        json::optionalBool(json, QStringLiteral("can_chat")) };
}

GuestInviteLinkEntity::GuestInviteLinkEntity(Fields fields)
    : _f(std::move(fields))
{
}

GuestInviteLinkEntity GuestInviteLinkEntity::fromJson(const QJsonObject &json)
{
    Fields f;
    f.inviteToken = json::string(json, QStringLiteral("invite_token"));
    f.joinUrl = json::string(json, QStringLiteral("join_url"));
    // 604800 seconds is 7 * 24 * 3600, seven days from the moment of parsing.
    f.expiresAt
        = inviteLinkTime(json.value(QStringLiteral("expires_at"))).value_or(Clock::instance().now().addSecs(604800));
    f.maxUses = json::wholeNumber(json, QStringLiteral("max_uses"), 1);
    f.usesCount = json::wholeNumber(json, QStringLiteral("uses_count"));
    f.status = json::string(json, QStringLiteral("status"), QStringLiteral("active"));
    // Without the key createdAt stays unset; with a value that can't be read it becomes the
    // current time.
    if (json.contains(QStringLiteral("created_at")))
        f.createdAt = inviteLinkTime(json.value(QStringLiteral("created_at"))).value_or(Clock::instance().now());
    f.label = json::optionalString(json, QStringLiteral("label"));
    // Absent permissions are read as an empty object, so no special case is needed and none of the
    // four is stated.
    f.permissions
        = GuestPermissions::fromJson(json::optionalObject(json, QStringLiteral("permissions")).value_or(QJsonObject()));
    return GuestInviteLinkEntity(std::move(f));
}

// Both arguments are required and replace the old values; the token, URL, expiry, label and
// permissions carry over unchanged.
GuestInviteLinkEntity GuestInviteLinkEntity::copyWith(const QString &status, int usesCount) const
{
    Fields f = _f;
    f.status = status;
    f.usesCount = usesCount;
    return GuestInviteLinkEntity(std::move(f));
}

WaitingGuest WaitingGuest::fromJson(const QJsonObject &json)
{
    WaitingGuest guest;
    guest.guestId = json::string(json, QStringLiteral("guest_id"));
    guest.displayName = json::string(json, QStringLiteral("display_name"));
    // The presence of the key decides, not its value: an unreadable "joined_at" is not replaced by
    // "requested_at".
    const QJsonValue time = json.contains(QStringLiteral("joined_at")) ? json.value(QStringLiteral("joined_at"))
                                                                       : json.value(QStringLiteral("requested_at"));
    std::optional<QDateTime> parsed;
    // Only text is parsed here. A number, which a guest link's times would accept as seconds,
    // gives the current time.
    if (time.isString())
        parsed = DateTimeParser::parseIso(time.toString());
    guest.requestedAt = parsed ? parsed->toLocalTime() : Clock::instance().now();
    guest.inviteLabel = json::optionalString(json, QStringLiteral("invite_label"));
    return guest;
}

QString toWire(ModerationAction action)
{
    // Without a default case a compiler can warn when a new action has no wire text. Kick leaves
    // the switch so that the function still ends in a return.
    switch (action) {
    case ModerationAction::muteAudio:
        return QStringLiteral("mute_audio");
    case ModerationAction::muteVideo:
        return QStringLiteral("mute_video");
    case ModerationAction::muteScreen:
        return QStringLiteral("mute_screen");
    case ModerationAction::kick:
        break;
    }
    return QStringLiteral("kick");
}

ModerationResult ModerationResult::fromJson(const QJsonObject &json)
{
    // Read only to refuse a reply whose fields have the wrong kind.
    for (const char *key : { "room_id", "target_user_id", "action", "lock_expires_at" })
        [[maybe_unused]] const std::optional<QString> checked = json::optionalString(json, QString::fromLatin1(key));
    ModerationResult result;
    const std::optional<QJsonArray> closed = json::optionalArray(json, QStringLiteral("closed_producer_ids"));
    // An entry that is not a string turns into an empty string and is still appended, so the list
    // is as long as the array.
    for (const QJsonValue &id : closed.value_or(QJsonArray()))
        result.closedProducerIds.append(id.toString());
    return result;
}

RtcTransportOffer RtcTransportOffer::fromJson(const QJsonObject &json)
{
    return { json::string(json, QStringLiteral("id")), json::string(json, QStringLiteral("ice_parameters")),
        json::string(json, QStringLiteral("ice_candidates")), json::string(json, QStringLiteral("dtls_parameters")) };
}

RtcJoinReply RtcJoinReply::fromJson(const QJsonObject &json)
{
    RtcJoinReply reply;
    reply.roomId = json::string(json, QStringLiteral("room_id"));
    reply.conversationId = json::optionalString(json, QStringLiteral("conversation_id"));
    // Unset means the server sent no configuration; an empty object instead gives a MediaConfig
    // with the built-in presets.
    if (const std::optional<QJsonObject> config = json::optionalObject(json, QStringLiteral("media_config")))
        reply.mediaConfig = MediaConfig::fromJson(*config);
    reply.rtpCapabilities = json::string(json, QStringLiteral("rtp_capabilities"));
    // A missing transport is not an error at this point: it becomes an offer whose texts are
    // empty, so the caller has to check before using it.
    reply.sendTransport = RtcTransportOffer::fromJson(
        json::optionalObject(json, QStringLiteral("send_transport")).value_or(QJsonObject()));
    reply.recvTransport = RtcTransportOffer::fromJson(
        json::optionalObject(json, QStringLiteral("recv_transport")).value_or(QJsonObject()));
    for (const QJsonObject &item : json::objectList(json, QStringLiteral("existing_producers")))
        reply.existingProducers.append(RtcProducer::fromJson(item));
    return reply;
}

RtcConsumeReply RtcConsumeReply::fromJson(const QJsonObject &json)
{
    // The parameters start empty and are filled below. An object is serialized to compact JSON, so
    // callers get text in either case.
    RtcConsumeReply reply { json::string(json, QStringLiteral("consumer_id")), {} };
    // Some servers send the parameters as an object rather than its text.
    if (const std::optional<QJsonObject> object = json::objectIfAny(json, QStringLiteral("rtp_parameters")))
        reply.rtpParameters = json::compact(*object);
    else
        reply.rtpParameters = json::string(json, QStringLiteral("rtp_parameters"));
    return reply;
}
