// The soundboard: built-in sounds served from the HTTP side, the custom sounds
// of each space (uploaded as "soundboard_sound" files, pending for a moment,
// then ready), and plays in the voice rooms the server knows.
#include "local_server/backend.h"

#include "local_server/credentials.h"
#include "local_server/payload_fields.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace local_server {

namespace {

// Answers the soundboard requests and produces the audio of the built-in sounds. Registering turns
// a confirmed upload into an entry of _customSounds and schedules a timer; finishProcessing later
// settles whether the sound is ready or failed, and only a ready one can be played. Handlers read
// the payload, check the caller, refuse with a code or change the state, then publish an event and
// answer with the same sound JSON. Plays are throttled through _roomPlays, which holds the recent
// plays of each room. The server mixes no audio: a play is an event that carries the sound's
// address to the people in the room.
const QString kUse = QStringLiteral("voice:use_soundboard");
// Needed to register, edit and delete custom sounds. Playing asks for kUse instead, listing a
// space's sounds asks for membership, and stopping asks only for presence in the room.
const QString kManage = QStringLiteral("voice:manage_soundboard");

// One row describes both the JSON entry and the generated file, so the length that clients are
// told and the length of the tone they download agree.
struct BuiltIn
{
    // Clients send this back as "sound_id" to play the sound; the key below is what they ask for
    // over HTTP.
    const char *id;
    const char *key;
    // Name and emoji hold UTF-8 text, so they must go through QString::fromUtf8; id and key are
    // plain ASCII and are read as Latin-1.
    const char *name;
    const char *emoji;
    int frequency;
    int durationMs;
};

// A new row is enough to add a sound: listing, playing and serving all loop over this table.
const BuiltIn kBuiltIns[] = {
    { "b-applause", "applause.wav", "Аплодисменты", "👏", 660, 600 },
    { "b-drum", "drum.wav", "Барабан", "🥁", 220, 400 },
    { "b-bell", "bell.wav", "Колокольчик", "🔔", 880, 800 },
};

// A mono 16-bit WAV tone.
QByteArray toneWav(int frequency, int durationMs)
{
    constexpr int rate = 8000;
    // With the 600 ms of the first sound this gives 8000 * 600 / 1000 = 4800 samples, or 9600
    // bytes of data at two bytes each.
    const int samples = rate * durationMs / 1000;
    QByteArray data(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        // The peak of 8000 is about a quarter of the 16-bit range, so the cast to qint16 cannot
        // overflow.
        const auto value = qint16(8000 * std::sin(2 * M_PI * frequency * i / rate));
        qToLittleEndian<qint16>(value, data.data() + i * 2);
    }
    // The header is written field by field in little-endian order, whatever the byte order of the
    // host. The order and widths must stay as they are, because a reader finds the fields by
    // position.
    QByteArray wav("RIFF");
    const auto put32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        wav.append(b, 4);
    };
    const auto put16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        wav.append(b, 2);
    };
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header less 8 is 36, plus the
    // data. For 9600 bytes of data it is 9636.
    put32(quint32(36 + data.size()));
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    // Bytes per second: 8000 samples of 2 bytes make 16000. wavDurationMs divides by this field to
    // get the length back.
    put32(rate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(quint32(data.size()));
    return wav + data;
}

// The length of a plain PCM WAV, else 0.
qint64 wavDurationMs(const QByteArray &bytes)
{
    // 44 bytes is the whole plain header, so the two fixed-offset reads below stay inside the
    // buffer.
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return 0;
    // Offsets 28 and 40 are where toneWav puts the byte rate and the data size. For its 600 ms
    // tone that is 9600 * 1000 / 16000 = 600.
    const quint32 byteRate = qFromLittleEndian<quint32>(bytes.constData() + 28);
    const quint32 dataSize = qFromLittleEndian<quint32>(bytes.constData() + 40);
    // Widening to 64 bits before multiplying keeps a large data size from overflowing, and a zero
    // byte rate gives 0 instead of a division by zero.
    return byteRate == 0 ? 0 : qint64(dataSize) * 1000 / byteRate;
}

// An M4A's length from its movie header ("moov" > "mvhd"): the duration over
// the time scale. 0 when there is none.
qint64 mp4DurationMs(const QByteArray &bytes)
{
    // Walks the boxes that lie side by side in [from, end) and returns the content range of the
    // first one of the given type, without its 8-byte header. It returns -1 twice when the type is
    // not found or a size makes no sense. Calling it again on a returned range goes one level
    // deeper.
    const auto boxes = [&bytes](qsizetype from, qsizetype end, const char *type) -> std::pair<qsizetype, qsizetype> {
        for (qsizetype at = from; at + 8 <= end;) {
            const quint64 size = qFromBigEndian<quint32>(bytes.constData() + at);
            // A size below 8 would not move past the box's own header, and zero would loop for
            // ever; a size past the end would lead to reads outside the buffer. Either one ends
            // the search.
            if (size < 8 || at + qsizetype(size) > end)
                return { -1, -1 };
            if (bytes.mid(at + 4, 4) == type)
                return { at + 8, at + qsizetype(size) };
            at += qsizetype(size);
        }
        return { -1, -1 };
    };
    const auto [moov, moovEnd] = boxes(0, bytes.size(), "moov");
    if (moov < 0)
        return 0;
    const auto [mvhd, mvhdEnd] = boxes(moov, moovEnd, "mvhd");
    // Version 1 of this box stores its times and duration in 8 bytes instead of 4. The test for
    // mvhd >= 0 must come first, since -1 is not a valid index.
    const bool wide = mvhd >= 0 && bytes.at(mvhd) == 1;
    // Version and flags, two times, then the time scale and the duration.
    const qsizetype scaleAt = mvhd + 4 + (wide ? 16 : 8);
    // Checks that the time scale and the duration both fit in the box before either is read. In
    // the narrow form they take 4 + 4 bytes from scaleAt.
    if (mvhd < 0 || scaleAt + 4 + (wide ? 8 : 4) > mvhdEnd)
        return 0;
    const quint32 scale = qFromBigEndian<quint32>(bytes.constData() + scaleAt);
    const quint64 duration = wide ? qFromBigEndian<quint64>(bytes.constData() + scaleAt + 4)
                                  : qFromBigEndian<quint32>(bytes.constData() + scaleAt + 4);
    // A duration of 88200 at a scale of 44100 units per second gives 88200 * 1000 / 44100 = 2000
    // ms.
    return scale == 0 ? 0 : qint64(duration * 1000 / scale);
}

// Builds a refusal that carries a code for the client to act on, whereas refuse() is used here for
// malformed payloads. The retry time is added only for refusals that pass by themselves, the
// cooldown and the busy room.
Backend::Outcome soundboardRefusal(const QString &code, std::optional<qint64> retryAfterMs = std::nullopt)
{
    QJsonObject payload { { QStringLiteral("code"), code } };
    if (retryAfterMs)
        payload.insert(QStringLiteral("retry_after_ms"), double(*retryAfterMs));
    return Backend::Outcome { false, payload };
}

} // namespace

// Looks the type up in the very list that soundboardList sends to clients, so the accepted and the
// announced types cannot drift apart. The comparison is exact, including letter case.
bool Backend::isSoundboardMime(const QString &mimeType)
{
    return soundboardLimits().value(QStringLiteral("allowed_mime_types")).toArray().contains(mimeType);
}

// Compares the first bytes with what the claimed type should start with. Bytes that are too short
// simply fail to match, and a type without a branch here is refused, so a type added to
// soundboardLimits needs a branch as well.
bool Backend::hasAudioMagic(const QString &mimeType, const QByteArray &bytes)
{
    if (mimeType == QLatin1String("audio/wav") || mimeType == QLatin1String("audio/x-wav"))
        return bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE";
    // An MP4 file opens with the 4-byte size of its first box, so the mark comes after it, at
    // offset 4.
    if (mimeType == QLatin1String("audio/mp4"))
        return bytes.mid(4, 4) == "ftyp";
    // An MP3 starts with an ID3 tag or directly with a frame, whose first eleven bits are all set.
    // For example 0xFF 0xFB passes, as 0xFB & 0xE0 is 0xE0.
    if (mimeType == QLatin1String("audio/mpeg"))
        return bytes.startsWith("ID3")
            || (bytes.size() > 1 && quint8(bytes.at(0)) == 0xFF && (quint8(bytes.at(1)) & 0xE0) == 0xE0);
    if (mimeType == QLatin1String("audio/ogg"))
        return bytes.startsWith("OggS");
    if (mimeType == QLatin1String("audio/webm"))
        return bytes.startsWith("\x1A\x45\xDF\xA3");
    return false;
}

// The limits as clients see them. The volume range of -20 to 6 is written out again in
// soundboardRegister and soundboardUpdate, so the three places must change together.
QJsonObject Backend::soundboardLimits()
{
    return {
        { QStringLiteral("max_custom_sounds"), kMaxCustomSounds },
        { QStringLiteral("max_file_size_bytes"), double(kMaxSoundBytes) },
        { QStringLiteral("max_duration_ms"), 5000 },
        { QStringLiteral("allowed_mime_types"),
            QJsonArray { QStringLiteral("audio/mp4"), QStringLiteral("audio/mpeg"), QStringLiteral("audio/ogg"),
                QStringLiteral("audio/wav"), QStringLiteral("audio/x-wav"), QStringLiteral("audio/webm") } },
        { QStringLiteral("source_max_file_size_bytes"), 10 * 1024 * 1024 },
        { QStringLiteral("source_max_duration_ms"), 60000 },
        { QStringLiteral("volume_offset_db_min"), -20 },
        { QStringLiteral("volume_offset_db_max"), 6 },
    };
}

// Finds the sound by the last part of the address that bundledSoundsJson gives out and generates
// its tone anew on each request. An unknown key gives nullopt, leaving the answer to the caller.
std::optional<Backend::ServedFile> Backend::bundledSoundFile(const QString &key) const
{
    for (const BuiltIn &sound : kBuiltIns) {
        if (key == QLatin1String(sound.key))
            return ServedFile { "audio/wav", toneWav(sound.frequency, sound.durationMs) };
    }
    return std::nullopt;
}

QJsonObject Backend::soundJson(const CustomSound &sound) const
{
    QJsonObject json { { QStringLiteral("id"), sound.soundId }, { QStringLiteral("name"), sound.name },
        { QStringLiteral("emoji"), sound.emoji }, { QStringLiteral("sound_type"), QStringLiteral("custom") },
        { QStringLiteral("duration_ms"), double(sound.durationMs) }, { QStringLiteral("space_id"), sound.spaceId },
        { QStringLiteral("status"), sound.status }, { QStringLiteral("volume_offset_db"), sound.volumeOffsetDb } };
    // The address and checksum are held back until the sound is ready, so a client that sees a
    // pending or failed sound has nothing to download yet.
    if (sound.status == QLatin1String("ready")) {
        json.insert(QStringLiteral("audio_url"), _fileBaseUrl + QStringLiteral("/files/") + sound.fileId);
        json.insert(QStringLiteral("checksum"), sound.checksum);
    }
    if (!sound.failReason.isEmpty())
        json.insert(QStringLiteral("fail_reason"), sound.failReason);
    return json;
}

// Uses the same field names as soundJson, so clients and soundboardPlay can treat both kinds
// alike; "sound_type" tells them apart. Built-in sounds carry no space, checksum or volume offset.
QList<QJsonObject> Backend::bundledSoundsJson() const
{
    QList<QJsonObject> out;
    for (const BuiltIn &sound : kBuiltIns) {
        out << QJsonObject { { QStringLiteral("id"), QLatin1String(sound.id) },
            { QStringLiteral("name"), QString::fromUtf8(sound.name) },
            { QStringLiteral("emoji"), QString::fromUtf8(sound.emoji) },
            { QStringLiteral("sound_type"), QStringLiteral("bundled") },
            { QStringLiteral("duration_ms"), sound.durationMs },
            { QStringLiteral("audio_asset_key"), QLatin1String(sound.key) },
            { QStringLiteral("audio_url"), _fileBaseUrl + QStringLiteral("/soundboard/") + QLatin1String(sound.key) },
            { QStringLiteral("status"), QStringLiteral("ready") } };
    }
    return out;
}

// With neither a space nor a room that leads to one, the answer is still a success, with the
// limits, the built-in sounds and an empty custom list.
Backend::Outcome Backend::soundboardList(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    QString spaceId = fields.text("space_id");
    const QString roomId = fields.text("room_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    // A space named outright wins; the room is only a way to find the space when none was given. A
    // room the server does not know leaves the space empty.
    if (spaceId.isEmpty() && !roomId.isEmpty()) {
        if (const auto people = _voice->people(roomId))
            spaceId = people->spaceId;
    }
    QJsonArray bundled;
    for (const QJsonObject &sound : bundledSoundsJson())
        bundled.append(sound);
    QJsonArray custom;
    if (!spaceId.isEmpty()) {
        // This applies to a space found through the room too, so knowing a room id does not open
        // the custom sounds of a space to someone outside it.
        if (!memberSpace(caller, spaceId))
            return soundboardRefusal(QStringLiteral("SOUNDBOARD_FORBIDDEN"));
        // Pending and failed sounds are listed as well, each with its status. value() gives an
        // empty list for a space without sounds and adds no entry to the map.
        for (const CustomSound &sound : _customSounds.value(spaceId))
            custom.append(soundJson(sound));
    }
    return Outcome { true,
        QJsonObject { { QStringLiteral("limits"), soundboardLimits() }, { QStringLiteral("bundled"), bundled },
            { QStringLiteral("custom"), custom } } };
}

// Every check comes before the sound is appended, so a refused request registers nothing.
Backend::Outcome Backend::soundboardRegister(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const QString fileId = fields.text("media_file_id");
    const QString name = fields.text("name").trimmed();
    const QString emoji = fields.text("emoji").trimmed();
    // A missing volume, or one that is not a number, reads as 0, which means no change in loudness
    // and lies within the range.
    const double volume = payload.value(QStringLiteral("volume_offset_db")).toDouble();
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    Space *space = memberSpace(caller, spaceId);
    if (!space || !effectivePermissions(*space, caller.userId).contains(kManage))
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_FORBIDDEN"));
    if (name.isEmpty() || name.size() > kMaxSoundNameLength)
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_NAME_INVALID"));
    if (emoji.isEmpty())
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_EMOJI_INVALID"));
    if (volume < -20 || volume > 6)
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_VOLUME_OUT_OF_RANGE"));
    // Creates an empty list on a space's first sound. The reference stays good until the append
    // below because nothing in between inserts into or removes from _customSounds.
    QList<CustomSound> &sounds = _customSounds[spaceId];
    if (sounds.size() >= kMaxCustomSounds)
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_LIMIT_REACHED"));
    const auto file = _files.constFind(fileId);
    // A file that does not exist, belongs to another user or was uploaded for another purpose gets
    // one and the same code, so the answer does not tell which it was.
    if (file == _files.constEnd() || file->ownerId != caller.userId
        || file->fileType != QLatin1String("soundboard_sound"))
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_NOT_FOUND"));
    if (!file->confirmed)
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_FILE_NOT_READY"));
    // Looks through the sounds of all spaces, not just this one: a file can back only one sound at
    // a time. Deleting that sound makes the file free to be registered again.
    for (const QList<CustomSound> &list : std::as_const(_customSounds)) {
        for (const CustomSound &other : list) {
            if (other.fileId == fileId)
                return soundboardRefusal(QStringLiteral("SOUNDBOARD_FILE_ALREADY_REGISTERED"));
        }
    }
    CustomSound sound;
    sound.soundId = credentials::newId(QStringLiteral("snd-"));
    sound.spaceId = spaceId;
    sound.fileId = fileId;
    sound.name = name;
    sound.emoji = emoji;
    sound.volumeOffsetDb = volume;
    // Each reader returns 0 for the other's format, so the larger value is the one that understood
    // the file. An MP3, Ogg or WebM file is understood by neither and gets a length of 0.
    sound.durationMs = std::max(wavDurationMs(file->bytes), mp4DurationMs(file->bytes));
    sound.checksum = QString::fromLatin1(QCryptographicHash::hash(file->bytes, QCryptographicHash::Sha256).toHex());
    sounds.append(sound);
    // Taken while the sound is still unprocessed, so the event and the answer carry no address.
    // finishProcessing acts only on the status "pending", so a new CustomSound has to start with
    // it.
    const QJsonObject json = soundJson(sound);
    publishToMembers(*space, QStringLiteral("voice.soundboard.sound_added"),
        QJsonObject { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("sound"), json } });
    // The timer gets ids by value rather than a pointer, because the list may grow, shrink or lose
    // this sound before it fires.
    const QString soundId = sound.soundId;
    _soundboardTimers << _clock.schedule(
        kSoundProcessingMs, [this, spaceId, soundId] { finishProcessing(spaceId, soundId); });
    return Outcome { true, QJsonObject { { QStringLiteral("sound"), json } } };
}

// Ends the wait that soundboardRegister began. It looks the sound up again by id, so one deleted
// in the meantime is simply not found and nothing is published. The name is read now, so a rename
// made while the sound was pending decides the outcome.
void Backend::finishProcessing(const QString &spaceId, const QString &soundId)
{
    Space *space = _state.space(spaceId);
    for (CustomSound &sound : _customSounds[spaceId]) {
        if (sound.soundId != soundId || sound.status != QLatin1String("pending"))
            continue;
        // A name with "fail" in it stands for a file the server cannot decode.
        if (sound.name.contains(QLatin1String("fail"), Qt::CaseInsensitive)) {
            sound.status = QStringLiteral("failed");
            sound.failReason = QStringLiteral("Не удалось декодировать звук");
        } else {
            sound.status = QStringLiteral("ready");
        }
        // The status is settled even if the space is gone; then there is just nobody to tell.
        if (space) {
            publishToMembers(*space, QStringLiteral("voice.soundboard.sound_updated"),
                QJsonObject { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("sound"), soundJson(sound) } });
            // This runs from a timer and not within a request, so it sends the published events on
            // itself; the request handlers here leave that out.
            flushEvents();
        }
    }
}

// The shared gate of soundboardUpdate and soundboardDelete: it checks the right to manage and then
// finds the sound. On nullptr the refusal holds the answer to return; otherwise it is left
// untouched. The pointer leads into the space's list and is good only until that list changes.
// Both callers also rely on success meaning that the space exists.
Backend::CustomSound *Backend::managedSound(
    const Caller &caller, const QString &spaceId, const QString &soundId, Outcome &refusal)
{
    Space *space = memberSpace(caller, spaceId);
    if (!space || !effectivePermissions(*space, caller.userId).contains(kManage)) {
        refusal = soundboardRefusal(QStringLiteral("SOUNDBOARD_FORBIDDEN"));
        return nullptr;
    }
    for (CustomSound &sound : _customSounds[spaceId]) {
        if (sound.soundId == soundId)
            return &sound;
    }
    refusal = soundboardRefusal(QStringLiteral("SOUNDBOARD_NOT_FOUND"));
    return nullptr;
}

// Name and emoji are replaced together, and an empty one is refused rather than read as "keep the
// old one". Only the volume may be left out.
Backend::Outcome Backend::soundboardUpdate(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const QString soundId = fields.text("sound_id");
    const QString name = fields.text("name").trimmed();
    const QString emoji = fields.text("emoji").trimmed();
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    Outcome refusal;
    CustomSound *sound = managedSound(caller, spaceId, soundId, refusal);
    if (!sound)
        return refusal;
    if (name.isEmpty() || name.size() > kMaxSoundNameLength)
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_NAME_INVALID"));
    if (emoji.isEmpty())
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_EMOJI_INVALID"));
    const QJsonValue volume = payload.value(QStringLiteral("volume_offset_db"));
    // Tests the type first, so that a missing volume is not mistaken for a 0 that would overwrite
    // the stored offset.
    if (volume.isDouble() && (volume.toDouble() < -20 || volume.toDouble() > 6))
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_VOLUME_OUT_OF_RANGE"));
    // Nothing is written before this point, so a refused update leaves the sound exactly as it
    // was.
    sound->name = name;
    sound->emoji = emoji;
    if (volume.isDouble())
        sound->volumeOffsetDb = volume.toDouble();
    const QJsonObject json = soundJson(*sound);
    publishToMembers(*_state.space(spaceId), QStringLiteral("voice.soundboard.sound_updated"),
        QJsonObject { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("sound"), json } });
    return Outcome { true, QJsonObject { { QStringLiteral("sound"), json } } };
}

Backend::Outcome Backend::soundboardDelete(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const QString soundId = fields.text("sound_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    Outcome refusal;
    if (!managedSound(caller, spaceId, soundId, refusal))
        return refusal;
    // Only the sound entry goes; the uploaded file stays in _files. A processing timer that is
    // still running needs no cancelling, as it will not find the id.
    _customSounds[spaceId].removeIf([&soundId](const CustomSound &s) { return s.soundId == soundId; });
    publishToMembers(*_state.space(spaceId), QStringLiteral("voice.soundboard.sound_deleted"),
        QJsonObject { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("sound_id"), soundId } });
    return Outcome { true, QJsonObject { { QStringLiteral("sound_id"), soundId } } };
}

// Checks go from presence in the room, through the right and the sound itself, to the two time
// limits. Only a play that passes them all is recorded, so refused attempts do not lengthen
// anyone's wait.
Backend::Outcome Backend::soundboardPlay(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString roomId = fields.text("room_id");
    const QString soundId = fields.text("sound_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    const std::optional<VoiceRooms::People> people = _voice->people(roomId);
    if (!people || !people->userIds.contains(caller.userId))
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_NOT_IN_ROOM"));
    // Plays of rooms that have ended are of no use any more.
    _roomPlays.removeIf([this](const auto &entry) { return !_voice->people(entry.key()); });
    // Taken after the clean-up above, since removing entries could leave an earlier reference
    // dangling.
    RoomPlays &plays = _roomPlays[roomId];
    const Space *space = _state.space(people->spaceId);
    // A room with no known space has no rights to look up, so being in it is enough to play.
    if (space && !effectivePermissions(*space, caller.userId).contains(kUse))
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_FORBIDDEN"));
    QJsonObject sound;
    for (const QJsonObject &builtIn : bundledSoundsJson()) {
        if (builtIn.value(QStringLiteral("id")).toString() == soundId)
            sound = builtIn;
    }
    for (const CustomSound &custom : _customSounds.value(people->spaceId)) {
        if (custom.soundId != soundId)
            continue;
        // Refused with its own code, so the client can tell a sound still in processing or failed
        // from one that does not exist.
        if (custom.status != QLatin1String("ready"))
            return soundboardRefusal(QStringLiteral("SOUNDBOARD_NOT_READY"));
        sound = soundJson(custom);
    }
    if (sound.isEmpty())
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_NOT_FOUND"));
    // Read once, so that both limits and the recorded play use the same moment.
    const QDateTime at = now();
    // The cooldown is per user and sound.
    const QString playKey = caller.userId + QLatin1Char('/') + soundId;
    const QDateTime last = plays.lastPlayBy.value(playKey);
    // The answer says how long is left: if the cooldown were 1000 ms and the last play 300 ms ago,
    // it would be 700.
    if (last.isValid() && last.msecsTo(at) < kSoundCooldownMs)
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_COOLDOWN"), kSoundCooldownMs - last.msecsTo(at));
    // The second limit is for the whole room, whoever plays and whatever the sound. Plays older
    // than the window are dropped first, so the size of the list is the number of plays that still
    // count.
    plays.recentPlays.removeIf([&at](const QDateTime &t) { return t.msecsTo(at) >= kSoundCooldownMs; });
    if (plays.recentPlays.size() >= kRoomPlaysPerCooldown) {
        // Plays are appended in time order, so the first is the oldest and the next to leave the
        // window, which frees a place.
        const qint64 retry = kSoundCooldownMs - plays.recentPlays.first().msecsTo(at);
        // Everyone in the room hears about it, including the caller, who also gets the refusal.
        for (const QString &userId : people->userIds) {
            publish(userId, QStringLiteral("voice.soundboard.room_busy"),
                QJsonObject { { QStringLiteral("room_id"), roomId }, { QStringLiteral("space_id"), people->spaceId },
                    { QStringLiteral("triggered_by_user_id"), caller.userId },
                    { QStringLiteral("retry_after_ms"), double(retry) } });
        }
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_ROOM_BUSY"), retry);
    }
    plays.lastPlayBy.insert(playKey, at);
    plays.recentPlays << at;
    QJsonObject event { { QStringLiteral("room_id"), roomId }, { QStringLiteral("sound_id"), soundId },
        { QStringLiteral("triggered_by_user_id"), caller.userId } };
    if (!people->spaceId.isEmpty())
        event.insert(QStringLiteral("space_id"), people->spaceId);
    // Copies only what the sound has: a custom sound has no asset key, and a built-in one has no
    // checksum or volume offset.
    for (const QString &key : { QStringLiteral("sound_type"), QStringLiteral("name"), QStringLiteral("emoji"),
             QStringLiteral("duration_ms"), QStringLiteral("audio_asset_key"), QStringLiteral("audio_url"),
             QStringLiteral("checksum"), QStringLiteral("volume_offset_db") }) {
        if (sound.contains(key))
            event.insert(key, sound.value(key));
    }
    for (const QString &userId : people->userIds)
        publish(userId, QStringLiteral("voice.soundboard.play"), event);
    return Outcome { true, QJsonObject { { QStringLiteral("sound"), sound } } };
}

// Anyone in the room may stop the sounds, with no further right asked. The server keeps no list of
// what is playing, so it just tells everybody; the cooldowns run on.
Backend::Outcome Backend::soundboardStop(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString roomId = fields.text("room_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    const std::optional<VoiceRooms::People> people = _voice->people(roomId);
    if (!people || !people->userIds.contains(caller.userId))
        return soundboardRefusal(QStringLiteral("SOUNDBOARD_NOT_IN_ROOM"));
    for (const QString &userId : people->userIds) {
        publish(userId, QStringLiteral("voice.soundboard.stop"),
            QJsonObject { { QStringLiteral("room_id"), roomId }, { QStringLiteral("space_id"), people->spaceId },
                { QStringLiteral("stopped_by_user_id"), caller.userId } });
    }
    return Outcome { true, QJsonObject { { QStringLiteral("room_id"), roomId } } };
}

} // namespace local_server
