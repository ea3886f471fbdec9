/*
 * Turns voice channel state between JSON and immutable value objects. Each object is filled
 * through a plain Fields struct and then wrapped, so a parse that throws leaves no half-built
 * object behind. VoiceRuntime parses and writes its preview list by handing each entry to
 * VoiceRuntimePreview. The local update time takes no part in JSON in either direction; it enters
 * through the Fields constructor or copyWith.
 */
#include "domain/entities/voice_runtime.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"
#include "domain/entities/person_name.h"

#include <QJsonArray>

VoiceRuntimePreview::VoiceRuntimePreview(Fields fields)
    : _f(std::move(fields))
{
}

VoiceRuntimePreview VoiceRuntimePreview::fromJson(const QJsonObject &json)
{
    Fields f;
    f.userId = json::string(json, QStringLiteral("user_id"));
    f.username = json::string(json, QStringLiteral("username"));
    f.firstName = json::optionalString(json, QStringLiteral("first_name"));
    f.lastName = json::optionalString(json, QStringLiteral("last_name"));
    f.avatarUrl = json::optionalString(json, QStringLiteral("avatar_url"));
    return VoiceRuntimePreview(std::move(f));
}

QJsonObject VoiceRuntimePreview::toJson() const
{
    QJsonObject json { { QStringLiteral("user_id"), _f.userId }, { QStringLiteral("username"), _f.username } };
    // Absent optionals leave their key out instead of writing null. An empty but present string is
    // still written, so the difference between none and empty survives in the output.
    if (_f.firstName)
        json.insert(QStringLiteral("first_name"), *_f.firstName);
    if (_f.lastName)
        json.insert(QStringLiteral("last_name"), *_f.lastName);
    if (_f.avatarUrl)
        json.insert(QStringLiteral("avatar_url"), *_f.avatarUrl);
    return json;
}

QString VoiceRuntimePreview::displayName() const
{
    // The username goes last because it is the fallback when neither name has text.
    return joinedPersonName(_f.firstName, _f.lastName, _f.username);
}

VoiceRuntime::VoiceRuntime(Fields fields)
    : _f(std::move(fields))
{
}

VoiceRuntime VoiceRuntime::fromJson(const QJsonObject &json)
{
    Fields f;
    f.active = json::boolean(json, QStringLiteral("active"), false);
    f.roomId = json::optionalString(json, QStringLiteral("room_id"));
    f.participantsCount = json::wholeNumber(json, QStringLiteral("participants_count"));
    f.speakersCount = json::wholeNumber(json, QStringLiteral("speakers_count"));
    f.screenSharesCount = json::wholeNumber(json, QStringLiteral("screen_shares_count"));
    // One bad entry fails the whole runtime: an exception from a preview passes straight through,
    // so no shortened list is returned.
    const QList<QJsonObject> preview = json::objectList(json, QStringLiteral("preview"));
    f.preview.reserve(preview.size());
    for (const QJsonObject &entry : preview)
        f.preview.append(VoiceRuntimePreview::fromJson(entry));
    // A missing profile reads as "conference", the same default that Fields gives a new object.
    f.profile = json::string(json, QStringLiteral("profile"), QStringLiteral("conference"));
    return VoiceRuntime(std::move(f));
}

QJsonObject VoiceRuntime::toJson() const
{
    QJsonArray preview;
    for (const VoiceRuntimePreview &entry : _f.preview)
        preview.append(entry.toJson());
    QJsonObject json { { QStringLiteral("active"), _f.active } };
    if (_f.roomId)
        json.insert(QStringLiteral("room_id"), *_f.roomId);
    // The counts are written as held and not derived from the preview, so participants_count can
    // be 12 while the preview lists 3 people.
    json.insert(QStringLiteral("participants_count"), _f.participantsCount);
    json.insert(QStringLiteral("speakers_count"), _f.speakersCount);
    json.insert(QStringLiteral("screen_shares_count"), _f.screenSharesCount);
    json.insert(QStringLiteral("preview"), preview);
    json.insert(QStringLiteral("profile"), _f.profile);
    return json;
}

VoiceRuntime VoiceRuntime::copyWith(const Changes &changes) const
{
    Fields f = _f;
    if (changes.active)
        f.active = *changes.active;
    // These two fields are optional themselves, so a plain optional in Changes could not tell
    // "keep" from "clear". FieldUpdate works out the new value from the held one.
    f.roomId = changes.roomId.applyTo(f.roomId);
    f.localUpdatedAt = changes.localUpdatedAt.applyTo(f.localUpdatedAt);
    return VoiceRuntime(std::move(f));
}

QString VoiceRuntime::toString() const
{
    // The first call fills %1 and %2 together, then each later call fills the lowest number left.
    // The count must therefore come before the time to land in %3.
    return QStringLiteral("VoiceRuntime(active: %1, roomId: %2, participants: %3, updatedAt: %4)")
        .arg(_f.active ? QStringLiteral("true") : QStringLiteral("false"), _f.roomId.value_or(QStringLiteral("null")))
        .arg(_f.participantsCount)
        .arg(_f.localUpdatedAt ? DateTimeParser::toIsoString(*_f.localUpdatedAt) : QStringLiteral("null"));
}
