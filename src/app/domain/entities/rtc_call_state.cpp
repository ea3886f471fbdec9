/*
 * Implements the call-state record, the roster's participants and producers, and the names their
 * enums print. Records are built by filling a Fields struct and moving it into the constructor,
 * and are read through const accessors, so a change means a new record. RtcParticipant::fromJson
 * reads the nested producers through RtcParticipantProducer::fromJson, which hands "app_data" to
 * appDataFrom. Errors thrown by the strict json readers are not caught here and reach the caller.
 */
#include "domain/entities/rtc_call_state.h"

#include "core/json/json_read.h"
#include "core/time/clock.h"
#include "core/utils/date_time_parser.h"
#include "domain/entities/person_name.h"

#include <QJsonArray>
#include <QJsonDocument>

QString toString(RtcCallStatus status)
{
    // Indexed by the enum's numeric value, so the names must keep the order of RtcCallStatus. A
    // status added there needs its name at the same place here, or the lookup picks a wrong name
    // or runs past the end.
    static const char *const names[] = { "idle", "incoming", "outgoing", "connecting", "active", "ended" };
    return QStringLiteral("RtcCallStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

// The enum has a single value, so the argument is not looked at; a second value would need a real
// choice here.
QString toString(MediaInteractionType)
{
    return QStringLiteral("MediaInteractionType.incomingCall");
}

QString toString(ScreenShareEndReason reason)
{
    return QStringLiteral("ScreenShareEndReason.")
        + (reason == ScreenShareEndReason::userStopped ? QStringLiteral("userStopped")
                                                       : QStringLiteral("permissionRevoked"));
}

QString levelName(MediaQualityLevel level)
{
    switch (level) {
    case MediaQualityLevel::high:
        return QStringLiteral("high");
    case MediaQualityLevel::medium:
        return QStringLiteral("medium");
    case MediaQualityLevel::low:
        // Leaves the switch for the shared return below, which also gives a value outside the enum
        // a name.
        break;
    }
    return QStringLiteral("low");
}

QString toString(MediaQualityLevel level)
{
    return QStringLiteral("MediaQualityLevel.") + levelName(level);
}

RtcCallState::RtcCallState(Fields fields)
    : _f(std::move(fields))
{
}

const RtcCallState &RtcCallState::initial()
{
    // Built once, on first use, and shared by every caller for the rest of the program; the
    // defaults in Fields define the resting state.
    static const RtcCallState state;
    return state;
}

// Works on a copy, so the record it is called on stays as it was. For example, a change that sets
// only the status to active keeps a muted microphone muted. A new member has to be added to
// Fields, Changes and this list; left out here, its change would be silently lost.
RtcCallState RtcCallState::copyWith(const Changes &c) const
{
    Fields f = _f;
    f.status = c.status.value_or(f.status);
    // Texts need applyTo because "keep" and "clear" are different requests, which a plain optional
    // could not tell apart; flags and status have just "keep" and "set", so value_or is enough.
    f.roomId = c.roomId.applyTo(f.roomId);
    f.conversationId = c.conversationId.applyTo(f.conversationId);
    f.callerId = c.callerId.applyTo(f.callerId);
    f.callerName = c.callerName.applyTo(f.callerName);
    f.callerAvatarUrl = c.callerAvatarUrl.applyTo(f.callerAvatarUrl);
    f.isAudioOnly = c.isAudioOnly.value_or(f.isAudioOnly);
    f.isMicMuted = c.isMicMuted.value_or(f.isMicMuted);
    f.isCameraPaused = c.isCameraPaused.value_or(f.isCameraPaused);
    f.isSpeakerOn = c.isSpeakerOn.value_or(f.isSpeakerOn);
    f.isBackCamera = c.isBackCamera.value_or(f.isBackCamera);
    f.isScreenSharing = c.isScreenSharing.value_or(f.isScreenSharing);
    f.isMicUnavailable = c.isMicUnavailable.value_or(f.isMicUnavailable);
    f.selectedAudioInputId = c.selectedAudioInputId.applyTo(f.selectedAudioInputId);
    f.selectedAudioOutputId = c.selectedAudioOutputId.applyTo(f.selectedAudioOutputId);
    f.selectedVideoInputId = c.selectedVideoInputId.applyTo(f.selectedVideoInputId);
    f.error = c.error.applyTo(f.error);
    return RtcCallState(std::move(f));
}

// Never reports why it gave nothing: a wrong kind, an empty text, broken JSON and a text holding
// an array all end as no value. A text such as "{}" does give an object, an empty one.
std::optional<QJsonObject> appDataFrom(const QJsonValue &value)
{
    if (value.isObject())
        return value.toObject();
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

RtcParticipantProducer::RtcParticipantProducer(Fields fields)
    : _f(std::move(fields))
{
}

RtcParticipantProducer RtcParticipantProducer::fromJson(const QJsonObject &json)
{
    Fields f;
    // "id" is looked at only when "producer_id" is absent, so a wrong kind in an unused "id" does
    // no harm.
    f.id = json::isAbsent(json, QStringLiteral("producer_id")) ? json::string(json, QStringLiteral("id"))
                                                               : json::string(json, QStringLiteral("producer_id"));
    f.kind = json::string(json, QStringLiteral("kind"), QStringLiteral("audio"));
    f.userId = json::optionalString(json, QStringLiteral("user_id"));
    f.paused = json::boolean(json, QStringLiteral("paused"), false);
    // Passed on as a raw value, since either an object or a text is acceptable; bad app data costs
    // only itself, not the producer.
    f.appData = appDataFrom(json.value(QStringLiteral("app_data")));
    return RtcParticipantProducer(std::move(f));
}

RtcParticipant::RtcParticipant(Fields fields)
    : _f(std::move(fields))
{
}

RtcParticipant RtcParticipant::fromJson(const QJsonObject &json)
{
    Fields f;
    f.userId = json::string(json, QStringLiteral("user_id"));
    f.username = json::string(json, QStringLiteral("username"));
    f.firstName = json::optionalString(json, QStringLiteral("first_name"));
    f.lastName = json::optionalString(json, QStringLiteral("last_name"));
    f.avatarUrl = json::optionalString(json, QStringLiteral("avatar_url"));
    const QJsonValue joined = json.value(QStringLiteral("joined_at"));
    std::optional<QDateTime> joinedAt;
    if (joined.isString())
        joinedAt = DateTimeParser::parseIso(joined.toString());
    // The time is held as local time in both cases. The fallback is taken at the moment of
    // reading, so reading the same entry again later gives a different time.
    f.joinedAt = joinedAt ? joinedAt->toLocalTime() : Clock::instance().now();
    f.isGuest = json::boolean(json, QStringLiteral("is_guest"), false);
    const std::optional<QJsonArray> producers = json::optionalArray(json, QStringLiteral("producers"));
    for (const QJsonValue &entry : producers.value_or(QJsonArray())) {
        if (!entry.isObject())
            continue;
        // A producer with a member of the wrong kind throws from here and the whole participant
        // fails, unlike a non-object entry, which is just skipped.
        RtcParticipantProducer producer = RtcParticipantProducer::fromJson(entry.toObject());
        // The id is tested after reading, once both of its possible keys have been tried.
        if (!producer.id().isEmpty())
            f.producers.append(std::move(producer));
    }
    return RtcParticipant(std::move(f));
}

// Names and avatar that are not set are left out instead of written as null. Each producer is
// written with its id and kind alone, so reading the result back gives producers that are not
// paused and have no user id or app data.
QJsonObject RtcParticipant::toJson() const
{
    QJsonObject json { { QStringLiteral("user_id"), _f.userId }, { QStringLiteral("username"), _f.username } };
    if (_f.firstName)
        json.insert(QStringLiteral("first_name"), *_f.firstName);
    if (_f.lastName)
        json.insert(QStringLiteral("last_name"), *_f.lastName);
    if (_f.avatarUrl)
        json.insert(QStringLiteral("avatar_url"), *_f.avatarUrl);
    json.insert(QStringLiteral("joined_at"), DateTimeParser::toIsoString(_f.joinedAt));
    json.insert(QStringLiteral("is_guest"), _f.isGuest);
    QJsonArray producers;
    for (const RtcParticipantProducer &producer : _f.producers)
        producers.append(
            QJsonObject { { QStringLiteral("id"), producer.id() }, { QStringLiteral("kind"), producer.kind() } });
    json.insert(QStringLiteral("producers"), producers);
    return json;
}

QString RtcParticipant::displayName() const
{
    return joinedPersonName(_f.firstName, _f.lastName, _f.username);
}
