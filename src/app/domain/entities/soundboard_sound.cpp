/*
 * Turns server JSON into soundboard sounds, limits and catalogues, merges partial updates into
 * known sounds, and derives the name under which audio is cached. Catalogue and playback reading
 * both pass through SoundboardSound::fromJson, so one badly typed field in a sound fails the whole
 * read. Limits are more forgiving: a badly typed number in them just reads as absent. The
 * catalogue's change methods edit a copy and match sounds by id.
 */
#include "domain/entities/soundboard_sound.h"

#include "core/json/json_read.h"

#include <QJsonArray>

#include <exception>

namespace {

const QString kId = QStringLiteral("id");
const QString kSoundId = QStringLiteral("sound_id");
const QString kName = QStringLiteral("name");
const QString kEmoji = QStringLiteral("emoji");
const QString kType = QStringLiteral("sound_type");
const QString kDuration = QStringLiteral("duration_ms");
const QString kAssetKey = QStringLiteral("audio_asset_key");
const QString kAudioUrl = QStringLiteral("audio_url");
const QString kSpaceId = QStringLiteral("space_id");
const QString kChecksum = QStringLiteral("checksum");
const QString kStatus = QStringLiteral("status");
const QString kVolume = QStringLiteral("volume_offset_db");
const QString kFailReason = QStringLiteral("fail_reason");

// An unset optional never equals a string, so an absent type needs no check of its own and reads
// as bundled, like an unknown one.
SoundboardSoundType typeOf(const std::optional<QString> &wire)
{
    return wire == QLatin1String("custom") ? SoundboardSoundType::custom : SoundboardSoundType::bundled;
}

// Only "pending" and "failed" are told apart; an absent or unknown status reads as ready.
SoundboardSoundStatus statusOf(const std::optional<QString> &wire)
{
    if (wire == QLatin1String("pending"))
        return SoundboardSoundStatus::pending;
    if (wire == QLatin1String("failed"))
        return SoundboardSoundStatus::failed;
    return SoundboardSoundStatus::ready;
}

QString idOf(const QJsonObject &json)
{
    // The second key is tried only when the first yields no value. Unlike idIn, a value of the
    // wrong type throws here instead of counting as missing.
    const std::optional<QString> id = json::optionalString(json, kId);
    if (id)
        return *id;
    return json::string(json, kSoundId);
}

// A limit from its first key, else its second when the first is absent or null;
// anything but a number reads as absent.
std::optional<double> numberLimit(const QJsonObject &json, const QString &first, const QString &second)
{
    QJsonValue value = json.value(first);
    if (value.isUndefined() || value.isNull())
        value = json.value(second);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<qint64> integerLimit(const QJsonObject &json, const QString &first, const QString &second)
{
    // The value passes through a double, so whole numbers are exact only up to 2^53.
    const std::optional<double> value = numberLimit(json, first, second);
    if (!value)
        return std::nullopt;
    return json::truncateToInteger(*value);
}

} // namespace

QString soundboardSoundTypeWire(SoundboardSoundType type)
{
    return type == SoundboardSoundType::custom ? QStringLiteral("custom") : QStringLiteral("bundled");
}

QString soundboardSoundStatusWire(SoundboardSoundStatus status)
{
    switch (status) {
    case SoundboardSoundStatus::pending:
        return QStringLiteral("pending");
    case SoundboardSoundStatus::failed:
        return QStringLiteral("failed");
    case SoundboardSoundStatus::ready:
        // Ready shares the return below the switch, which also covers a value outside the enum.
        // With no default case, the compiler can warn when a new status is left out.
        break;
    }
    return QStringLiteral("ready");
}

SoundboardSound SoundboardSound::fromJson(const QJsonObject &json)
{
    SoundboardSound sound;
    sound.id = idOf(json);
    sound.name = json::string(json, kName);
    sound.emoji = json::string(json, kEmoji);
    sound.type = typeOf(json::optionalString(json, kType));
    // An absent duration becomes 0, and an absent volume offset below becomes 0.0. The result no
    // longer shows whether the server sent that zero, which is why fromJsonPatch asks the patch
    // itself which keys it holds.
    sound.durationMs = json::optionalInteger(json, kDuration).value_or(0);
    sound.audioAssetKey = json::optionalString(json, kAssetKey);
    sound.audioUrl = json::optionalString(json, kAudioUrl);
    sound.spaceId = json::optionalString(json, kSpaceId);
    sound.checksum = json::optionalString(json, kChecksum);
    sound.status = statusOf(json::optionalString(json, kStatus));
    sound.volumeOffsetDb = json::optionalNumber(json, kVolume).value_or(0.0);
    sound.failReason = json::optionalString(json, kFailReason);
    return sound;
}

QString SoundboardSound::idIn(const QJsonObject &json)
{
    // Nothing here throws, so fromReply can call it on a record that fromJson has just rejected.
    // An empty or non-string "id" gives way to "sound_id", and when that is no string either the
    // result is empty.
    const QJsonValue id = json.value(QStringLiteral("id"));
    if (id.isString() && !id.toString().isEmpty())
        return id.toString();
    return json.value(QStringLiteral("sound_id")).toString();
}

SoundboardSound SoundboardSound::fromReply(const QJsonObject &json)
{
    try {
        return fromJson(json);
    } catch (const std::exception &) {
        // All but the id keeps its default, so this sound counts as bundled and ready whatever the
        // reply said. The id may be empty too.
        SoundboardSound sound;
        sound.id = idIn(json);
        return sound;
    }
}

SoundboardSound SoundboardSound::fromJsonPatch(const QJsonObject &patch, const std::optional<SoundboardSound> &existing)
{
    // With nothing to merge into, the patch is read as a full sound and its missing fields take
    // the defaults.
    if (!existing)
        return fromJson(patch);
    // The whole patch is parsed before anything is merged, so a badly typed field throws and no
    // half-merged sound comes out. The parsed sound supplies the values, and the keys of the patch
    // decide which of them count. With an existing duration of 1200, a patch without "duration_ms"
    // keeps 1200, while one with a null there sets 0.
    const SoundboardSound parsed = fromJson(patch);
    SoundboardSound sound = *existing;
    const auto has = [&patch](const QString &key) { return patch.contains(key); };
    // The id is judged by its value, not by key presence, because it may come under either of two
    // keys. A patch without an id keeps the existing one.
    if (!parsed.id.isEmpty())
        sound.id = parsed.id;
    if (has(kName))
        sound.name = parsed.name;
    if (has(kEmoji))
        sound.emoji = parsed.emoji;
    if (has(kType))
        sound.type = parsed.type;
    if (has(kDuration))
        sound.durationMs = parsed.durationMs;
    if (has(kAssetKey))
        sound.audioAssetKey = parsed.audioAssetKey;
    if (has(kAudioUrl))
        sound.audioUrl = parsed.audioUrl;
    if (has(kSpaceId))
        sound.spaceId = parsed.spaceId;
    if (has(kChecksum))
        sound.checksum = parsed.checksum;
    if (has(kStatus))
        sound.status = parsed.status;
    if (has(kVolume))
        sound.volumeOffsetDb = parsed.volumeOffsetDb;
    // An explicit reason, even null, is taken as sent. Otherwise a sound that is ready after the
    // merge loses its old reason: a failed sound patched with only {"status": "ready"} ends up
    // with none. The test reads the merged status, so it must stay after the status step.
    if (has(kFailReason))
        sound.failReason = parsed.failReason;
    else if (sound.status == SoundboardSoundStatus::ready)
        sound.failReason.reset();
    return sound;
}

QJsonObject SoundboardSound::toJson() const
{
    QJsonObject json {
        { kId, id },
        { kName, name },
        { kEmoji, emoji },
        { kType, soundboardSoundTypeWire(type) },
        { kDuration, double(durationMs) },
    };
    // Unset values are left out, not written as null. The difference matters to fromJsonPatch,
    // where a null clears the field and an absent key keeps the old value.
    const auto optional = [&json](const QString &key, const std::optional<QString> &value) {
        if (value)
            json.insert(key, *value);
    };
    optional(kAssetKey, audioAssetKey);
    optional(kAudioUrl, audioUrl);
    optional(kSpaceId, spaceId);
    optional(kChecksum, checksum);
    json.insert(kStatus, soundboardSoundStatusWire(status));
    json.insert(kVolume, volumeOffsetDb);
    optional(kFailReason, failReason);
    return json;
}

QString SoundboardSound::cacheKey() const
{
    // The checksum counts only for custom sounds; a bundled sound that has one still goes by its
    // asset key or id. A custom sound whose checksum changes gets a new key, so it does not share
    // a name with its earlier audio.
    if (isCustom() && checksum && !checksum->isEmpty())
        return *checksum;
    if (audioAssetKey)
        return *audioAssetKey;
    return id;
}

SoundboardLimits SoundboardLimits::fromJson(const QJsonObject &json)
{
    SoundboardLimits limits;
    // The second key helps only when the first is absent or null. {"max_custom_sounds": null,
    // "custom_max_count": 20} gives 20, but with the text "50" under the first key the limit stays
    // unset, because a wrong type does not trigger the fallback.
    limits.maxCustomSounds
        = integerLimit(json, QStringLiteral("max_custom_sounds"), QStringLiteral("custom_max_count"));
    limits.maxFileSizeBytes
        = integerLimit(json, QStringLiteral("max_file_size_bytes"), QStringLiteral("file_size_max_bytes"));
    limits.maxDurationMs = integerLimit(json, QStringLiteral("max_duration_ms"), QStringLiteral("duration_max_ms"));
    // Same key order as for the numbers: an empty list under the first key is present, so the
    // second is not consulted. A value that is no array yields no types, and entries that are
    // empty or not strings are skipped.
    QJsonValue mimes = json.value(QStringLiteral("allowed_mime_types"));
    if (mimes.isUndefined() || mimes.isNull())
        mimes = json.value(QStringLiteral("mime_types"));
    for (const QJsonValue &mime : mimes.toArray()) {
        if (mime.isString() && !mime.toString().isEmpty())
            limits.allowedMimeTypes << mime.toString();
    }
    limits.sourceMaxFileSizeBytes = integerLimit(
        json, QStringLiteral("source_max_file_size_bytes"), QStringLiteral("source_file_size_max_bytes"));
    limits.sourceMaxDurationMs
        = integerLimit(json, QStringLiteral("source_max_duration_ms"), QStringLiteral("source_duration_max_ms"));
    limits.volumeOffsetDbMin
        = numberLimit(json, QStringLiteral("volume_offset_db_min"), QStringLiteral("min_volume_offset_db"));
    limits.volumeOffsetDbMax
        = numberLimit(json, QStringLiteral("volume_offset_db_max"), QStringLiteral("max_volume_offset_db"));
    return limits;
}

SoundboardCatalog SoundboardCatalog::fromJson(const QJsonObject &payload)
{
    SoundboardCatalog catalog;
    // Without a limits object the field stays unset, which differs from limits that are present
    // but hold no values.
    if (const std::optional<QJsonObject> limits = json::optionalObject(payload, QStringLiteral("limits")))
        catalog.limits = SoundboardLimits::fromJson(*limits);
    // Entries that are not objects, or that have no id, are dropped one by one, since find, remove
    // and upsert could not address them. An object with a badly typed field still throws out of
    // the whole catalogue read.
    const auto read = [&payload](const QString &key) {
        QList<SoundboardSound> sounds;
        const std::optional<QJsonArray> items = json::optionalArray(payload, key);
        for (const QJsonValue &item : items.value_or(QJsonArray())) {
            if (!item.isObject())
                continue;
            SoundboardSound sound = SoundboardSound::fromJson(item.toObject());
            if (!sound.id.isEmpty())
                sounds << std::move(sound);
        }
        return sounds;
    };
    catalog.bundled = read(QStringLiteral("bundled"));
    catalog.custom = read(QStringLiteral("custom"));
    return catalog;
}

QList<SoundboardSound> SoundboardCatalog::all() const
{
    return bundled + custom;
}

std::optional<SoundboardSound> SoundboardCatalog::find(const QString &id) const
{
    // Bundled sounds are searched first, so they win if an id is in both lists. The caller gets a
    // copy, not a reference into the catalogue.
    for (const QList<SoundboardSound> *list : { &bundled, &custom }) {
        for (const SoundboardSound &sound : *list) {
            if (sound.id == id)
                return sound;
        }
    }
    return std::nullopt;
}

SoundboardCatalog SoundboardCatalog::remove(const QString &id) const
{
    SoundboardCatalog next = *this;
    // Each match goes, in both lists, duplicates included. An unknown id simply gives an equal
    // catalogue.
    const auto same = [&id](const SoundboardSound &sound) { return sound.id == id; };
    next.bundled.removeIf(same);
    next.custom.removeIf(same);
    return next;
}

SoundboardCatalog SoundboardCatalog::upsert(const SoundboardSound &sound) const
{
    SoundboardCatalog next = *this;
    // The sound's type picks the one list that is searched and changed; the other is left as it
    // is.
    QList<SoundboardSound> &list = sound.isCustom() ? next.custom : next.bundled;
    bool replaced = false;
    // A match is overwritten in place, so the sound keeps its position. The loop runs on after a
    // hit, so duplicates of the id are all updated; only a new id is appended.
    for (SoundboardSound &entry : list) {
        if (entry.id == sound.id) {
            entry = sound;
            replaced = true;
        }
    }
    if (!replaced)
        list << sound;
    return next;
}

SoundboardPlayback SoundboardPlayback::fromJson(const QJsonObject &payload)
{
    // A missing or non-object "sound" becomes an empty object, so the reply then carries a default
    // sound with an empty id.
    return SoundboardPlayback { SoundboardSound::fromJson(payload.value(QStringLiteral("sound")).toObject()) };
}
