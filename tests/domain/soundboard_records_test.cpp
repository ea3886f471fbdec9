// The soundboard's records: sounds, patches, limits, the catalogue's changes
// and the server's refusals with their codes and default texts.
#include "core/json/json_read.h"
#include "domain/entities/soundboard_sound.h"
#include "domain/errors/soundboard_exception.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Uses the id as the name too and leaves the rest at its defaults, so a test sets just the fields
// it is about.
SoundboardSound sound(const QString &id, SoundboardSoundType type = SoundboardSoundType::custom)
{
    SoundboardSound s;
    s.id = id;
    s.name = id;
    s.type = type;
    return s;
}

} // namespace

TEST(SoundboardRecords, ASoundReadsItsKeysAndRefusesWrongTypes)
{
    // The duration loses its fraction, 1500.9 becoming 1500, and the whole number -3 is accepted
    // for the volume offset.
    const SoundboardSound read
        = SoundboardSound::fromJson({ { "sound_id", "s1" }, { "name", "Гонг" }, { "sound_type", "custom" },
            { "duration_ms", 1500.9 }, { "status", "weird" }, { "volume_offset_db", -3 }, { "checksum", "abc" } });
    EXPECT_EQ(read.id, "s1");
    EXPECT_EQ(read.type, SoundboardSoundType::custom);
    EXPECT_EQ(read.durationMs, 1500);
    EXPECT_EQ(read.status, SoundboardSoundStatus::ready) << "an unknown status reads as ready";
    EXPECT_EQ(read.volumeOffsetDb, -3.0);
    // The type is matched with case, so "CUSTOM" is not recognised and reads as bundled. No id or
    // name is given either, and the parse still succeeds.
    EXPECT_EQ(SoundboardSound::fromJson({ { "sound_type", "CUSTOM" } }).type, SoundboardSoundType::bundled);
    EXPECT_THROW(SoundboardSound::fromJson({ { "name", 3 } }), json::TypeError);

    // The client's own form reads back to the same sound.
    SoundboardSound full = read;
    // The status is still ready here, so the round trip carries a fail reason beside it, a pair
    // that a patch to ready breaks up in the next test.
    full.spaceId = "sp";
    full.failReason = "bad";
    EXPECT_EQ(SoundboardSound::fromJson(full.toJson()), full);
    // The input had no address, and the written object leaves the key out instead of writing null.
    EXPECT_FALSE(read.toJson().contains("audio_url"));
    EXPECT_EQ(read.toJson().keys().contains("volume_offset_db"), true);
}

TEST(SoundboardRecords, APatchReplacesPresentKeysAndClearsTheReasonWhenReady)
{
    // Starts with a reason, an emoji and a checksum set, so the comparison shows both what the
    // patch clears and what it must leave alone.
    SoundboardSound failed = sound("s1");
    failed.status = SoundboardSoundStatus::failed;
    failed.failReason = "decode";
    failed.emoji = "🔔";
    failed.checksum = "c1";
    // The patch never mentions the reason: the change of status to ready is what drops it.
    const SoundboardSound ready = SoundboardSound::fromJsonPatch({ { "id", "s1" }, { "status", "ready" } }, failed);
    SoundboardSound expected = failed;
    expected.status = SoundboardSoundStatus::ready;
    expected.failReason.reset();
    EXPECT_EQ(ready, expected);

    // Absent and null differ in a patch. A missing checksum key would keep "c1", as in the patch
    // above, while null removes it. The id is the exception to plain replacement, as an empty one
    // is ignored.
    const SoundboardSound renamed = SoundboardSound::fromJsonPatch(
        { { "id", "" }, { "name", "Новое" }, { "checksum", QJsonValue::Null } }, failed);
    EXPECT_EQ(renamed.id, "s1") << "an empty id keeps the known one";
    EXPECT_EQ(renamed.name, "Новое");
    EXPECT_FALSE(renamed.checksum) << "a null value is a value";
    EXPECT_EQ(renamed.failReason, failed.failReason) << "kept while not ready";
    // With no known sound to start from, the patch alone builds one.
    EXPECT_EQ(SoundboardSound::fromJsonPatch({ { "id", "n" } }, std::nullopt).id, "n");
}

TEST(SoundboardRecords, TheCacheKeyFollowsTheSoundsKind)
{
    struct Case
    {
        SoundboardSoundType type;
        std::optional<QString> checksum;
        std::optional<QString> asset;
        const char *key;
    };
    // A custom sound uses its checksum if that is not empty, then its asset key, then its id: an
    // empty checksum with "a.wav" gives "a.wav", and without an asset gives "s1". A bundled sound
    // with an asset key uses it even when a checksum is set, and falls back to the id when it has
    // neither.
    const Case cases[] = {
        { SoundboardSoundType::custom, QString("sum"), QString("a.wav"), "sum" },
        { SoundboardSoundType::custom, QString(""), std::nullopt, "s1" },
        { SoundboardSoundType::custom, QString(""), QString("a.wav"), "a.wav" },
        { SoundboardSoundType::bundled, QString("sum"), QString("a.wav"), "a.wav" },
        { SoundboardSoundType::bundled, std::nullopt, std::nullopt, "s1" },
    };
    for (const Case &c : cases) {
        SoundboardSound s = sound("s1", c.type);
        s.checksum = c.checksum;
        s.audioAssetKey = c.asset;
        EXPECT_EQ(s.cacheKey(), c.key);
    }
}

TEST(SoundboardRecords, LimitsReadEitherKeyAndOnlyNumbers)
{
    // Limits skip what they cannot use instead of throwing as a sound does. The null under
    // max_file_size_bytes lets file_size_max_bytes supply 1000, 5.9 becomes 5, and the empty text
    // and the number 3 drop out of the type list.
    const SoundboardLimits limits = SoundboardLimits::fromJson({ { "custom_max_count", 5.9 },
        { "max_file_size_bytes", QJsonValue::Null }, { "file_size_max_bytes", 1000 }, { "max_duration_ms", "5000" },
        { "mime_types", QJsonArray { "audio/mpeg", "", 3 } }, { "min_volume_offset_db", -20.5 } });
    EXPECT_EQ(limits.maxCustomSounds, 5);
    EXPECT_EQ(limits.maxFileSizeBytes, 1000);
    EXPECT_FALSE(limits.maxDurationMs) << "a text is not a number";
    EXPECT_EQ(limits.allowedMimeTypes, QStringList { "audio/mpeg" });
    EXPECT_EQ(limits.volumeOffsetDbMin, -20.5);
    // A single text is not taken as a list of one.
    EXPECT_TRUE(SoundboardLimits::fromJson({ { "allowed_mime_types", "audio/mpeg" } }).allowedMimeTypes.isEmpty());
}

TEST(SoundboardRecords, TheCatalogueDropsBadItemsAndChangesIntoANewOne)
{
    // Of the three bundled items, "x" is not an object and the second has no id, so just b1 is
    // kept.
    const SoundboardCatalog catalog = SoundboardCatalog::fromJson(
        { { "bundled", QJsonArray { "x", QJsonObject { { "name", "n" } }, QJsonObject { { "id", "b1" } } } },
            { "custom", QJsonArray { QJsonObject { { "id", "c1" }, { "sound_type", "custom" } } } } });
    EXPECT_EQ(catalog.bundled.size(), 1);
    EXPECT_FALSE(catalog.limits);
    EXPECT_EQ(catalog.find("c1")->id, "c1");
    EXPECT_EQ(catalog.all().size(), 2);

    // A custom sound with a built-in's id joins the custom list; the built-in stays.
    const SoundboardCatalog upserted = catalog.upsert(sound("b1"));
    EXPECT_EQ(upserted.bundled.size(), 1);
    EXPECT_EQ(upserted.custom.size(), 2);
    EXPECT_EQ(catalog.custom.size(), 1) << "the old catalogue is unchanged";
    SoundboardSound renamed = sound("c1");
    renamed.name = "Новое";
    // c1 was first in the custom list and must still be first after the change, so position is
    // kept as well as content.
    EXPECT_EQ(upserted.upsert(renamed).custom.first().name, "Новое") << "replaced in place";
    // Removal works by id across both lists: bundled goes from one to none and custom from two to
    // one, leaving c1.
    EXPECT_TRUE(upserted.remove("b1").bundled.isEmpty());
    EXPECT_EQ(upserted.remove("b1").custom.size(), 1);
    EXPECT_TRUE(SoundboardCatalog().isEmpty());
}

TEST(SoundboardRecords, RefusalsCarryCodesRetryAndAvailability)
{
    struct Case
    {
        const char *what;
        QJsonObject payload;
        const char *message;
        std::optional<qint64> retryMs;
        bool unavailable;
        bool retryable;
    };
    // The message comes from "error", then "message", then a default chosen by the code, with
    // "Soundboard error" for codes that have no text of their own. Unavailable and retryable are
    // separate answers: an internal error can be retried without the soundboard counting as
    // unavailable. A cooldown carries a wait, 2500.7 cut to 2500, yet is not retryable.
    const Case cases[] = {
        { "cooldown", { { "code", "SOUNDBOARD_COOLDOWN" }, { "retry_after_ms", 2500.7 } }, "Подожди немного.", 2500,
            false, false },
        { "disabled without text", { { "code", "SOUNDBOARD_DISABLED" } }, "Soundboard error", std::nullopt, true,
            true },
        { "precondition with text", { { "code", "FailedPrecondition" }, { "message", "нет" } }, "нет", std::nullopt,
            true, true },
        { "error before message", { { "code", "SOUNDBOARD_NOT_FOUND" }, { "error", "e" }, { "message", "m" } }, "e",
            std::nullopt, false, false },
        { "room context", { { "code", "ROOM_CONTEXT_UNAVAILABLE" } }, "Контекст звонка временно недоступен.",
            std::nullopt, false, true },
        { "internal", { { "code", "INTERNAL" } }, "Soundboard error", std::nullopt, false, true },
        { "chat", { { "code", "CHAT_UNAVAILABLE" } }, "Сервис временно недоступен.", std::nullopt, true, true },
    };
    for (const Case &c : cases) {
        try {
            SoundboardException::throwIfError(c.payload);
            // Reached only when the payload was wrongly accepted, since the call above must throw.
            ADD_FAILURE() << c.what;
        } catch (const SoundboardException &e) {
            EXPECT_EQ(e.message(), c.message) << c.what;
            // Compares the millisecond count as an optional, so a missing wait stays distinct from
            // a wait of zero.
            EXPECT_EQ(e.retryAfter() ? std::optional<qint64>(e.retryAfter()->count()) : std::nullopt, c.retryMs)
                << c.what;
            EXPECT_EQ(e.unavailable(), c.unavailable) << c.what;
            EXPECT_EQ(e.isRetryable(), c.retryable) << c.what;
        }
    }
    EXPECT_TRUE(SoundboardException("m", "SOUNDBOARD_COOLDOWN").isCooldown());
    EXPECT_TRUE(SoundboardException("m", "SOUNDBOARD_ROOM_BUSY").isRoomBusy());

    // A text with a sound is a success; without one, a failure of no code.
    EXPECT_NO_THROW(SoundboardException::throwIfError({ { "sound", QJsonObject {} }, { "message", "ok" } }));
    // A catalogue list does not excuse a message the way a sound does. The same list with no
    // message passes on the last line.
    EXPECT_THROW(
        SoundboardException::throwIfError({ { "bundled", QJsonArray {} }, { "message", "нет" } }), UnknownApiException);
    EXPECT_NO_THROW(SoundboardException::throwIfError({ { "bundled", QJsonArray {} } }));
}
