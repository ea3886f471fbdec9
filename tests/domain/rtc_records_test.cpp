/*
 * Checks the records behind calls: the call state, participants and their producers, rooms, media
 * presets, guest links and moderation results. Each record is built from JSON by its fromJson, or
 * by a copy method that leaves the source as it was, and is then compared through its getters. The
 * readers mostly replace absent values with defaults and skip junk in lists, but throw
 * json::TypeError for several members of the wrong kind. Some times fall back to the current
 * moment, so those tests hold a ScopedVirtualClock to make that moment comparable.
 */
#include "core/json/json_read.h"
#include "domain/entities/rtc_call_state.h"
#include "domain/entities/rtc_room.h"

#include "record_json.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>

TEST(RtcCallStateTest, CopyKeepsOrClearsTextsButNeverClearsFlags)
{
    // copyWith takes a set of changes in which an unnamed member means "keep". Designated
    // initialisers must follow the declaration order of the members, so a new one has to be
    // slotted in at its place here.
    const RtcCallState failed = RtcCallState::initial().copyWith({ .status = RtcCallStatus::ended,
        .roomId = QStringLiteral("r1"),
        .isMicMuted = true,
        .error = QStringLiteral("gone") });

    const RtcCallState kept = failed.copyWith({ .isSpeakerOn = false });
    EXPECT_EQ(kept.error(), "gone");
    EXPECT_EQ(kept.roomId(), "r1");
    EXPECT_EQ(kept.status(), RtcCallStatus::ended);

    // For the texts, naming a member with nullopt is different from not naming it: error is
    // cleared, while the unnamed roomId keeps "r1".
    const RtcCallState cleared = failed.copyWith({ .selectedVideoInputId = std::nullopt, .error = std::nullopt });
    EXPECT_EQ(cleared.error(), std::nullopt);
    EXPECT_EQ(cleared.roomId(), "r1");

    // A flag given as none keeps its value; a copy leaves the old record alone.
    const RtcCallState same = failed.copyWith({ .status = std::nullopt, .isMicMuted = std::optional<bool>() });
    EXPECT_TRUE(same.isMicMuted());
    EXPECT_EQ(same.status(), RtcCallStatus::ended);
    EXPECT_EQ(RtcCallState::initial().status(), RtcCallStatus::idle);
    EXPECT_TRUE(RtcCallState::initial().isSpeakerOn());
    EXPECT_FALSE(RtcCallState::initial().error());
    EXPECT_EQ(toString(RtcCallStatus::connecting), "RtcCallStatus.connecting");
    EXPECT_EQ(toString(ScreenShareEndReason::permissionRevoked), "ScreenShareEndReason.permissionRevoked");
}

TEST(RtcParticipantTest, ReadsRosterEntriesLeniently)
{
    // The clock is set up before the first read, because a joined_at that cannot be read becomes
    // the time of reading and is compared with time.clock.now().
    ScopedVirtualClock time;
    const RtcParticipant bare = RtcParticipant::fromJson({ { "joined_at", "yesterday" } });
    EXPECT_EQ(bare.userId(), QString(""));
    EXPECT_EQ(bare.username(), QString(""));
    EXPECT_EQ(bare.joinedAt(), time.clock.now());
    // A bare number is not taken as seconds here; it falls back to now just as the unreadable text
    // does.
    EXPECT_EQ(RtcParticipant::fromJson({ { "joined_at", 5 } }).joinedAt(), time.clock.now());

    // Of the three producers only p1 is kept: 7 is not an object and the second has an empty id.
    const RtcParticipant roster = RtcParticipant::fromJson(
        { { "user_id", "u1" }, { "username", "ann" }, { "joined_at", "2026-01-02T03:04:05Z" },
            { "producers", QJsonArray { 7, QJsonObject { { "id", "" } }, QJsonObject { { "id", "p1" } } } } });
    EXPECT_EQ(roster.joinedAt(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    ASSERT_EQ(roster.producers().size(), 1);
    EXPECT_EQ(roster.producers().first().id(), "p1");
    // The written producer has an id and a kind only, and the kind is the default, since the input
    // gave none.
    EXPECT_EQ(roster.toJson().value("producers").toArray(),
        (QJsonArray { QJsonObject { { "id", "p1" }, { "kind", "audio" } } }));

    // Junk inside the list is skipped, but a text in place of the list itself is an error.
    EXPECT_THROW(RtcParticipant::fromJson({ { "producers", "p1" } }), json::TypeError);
    EXPECT_THROW(RtcParticipant::fromJson({ { "username", 3 } }), json::TypeError);
}

TEST(RtcParticipantTest, DisplayNameSkipsEmptyNames)
{
    struct Case
    {
        QJsonObject json;
        QString name;
    };
    // First and last name are joined by a space, leaving out an empty one, and the username is
    // used only when neither is there. Names are not trimmed, so " Ann" and "Lee" give " Ann Lee"
    // with its leading space.
    const Case cases[] = {
        { { { "username", "ann" }, { "first_name", "Ann" }, { "last_name", "" } }, "Ann" },
        { { { "username", "ann" } }, "ann" },
        { { { "username", "ann" }, { "first_name", "" }, { "last_name", "Lee" } }, "Lee" },
        { { { "username", "ann" }, { "first_name", " Ann" }, { "last_name", "Lee" } }, " Ann Lee" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(compactJson(c.json));
        EXPECT_EQ(RtcParticipant::fromJson(c.json).displayName(), c.name);
    }
}

TEST(RtcParticipantProducerTest, ReadsIdKindAndMetadata)
{
    const RtcParticipantProducer onlyId = RtcParticipantProducer::fromJson({ { "id", "p1" } });
    EXPECT_EQ(onlyId.id(), "p1");
    EXPECT_EQ(onlyId.kind(), "audio");
    EXPECT_FALSE(onlyId.paused());
    EXPECT_FALSE(onlyId.appData());
    // With both keys present producer_id wins over id.
    EXPECT_EQ(RtcParticipantProducer::fromJson({ { "id", "a" }, { "producer_id", "b" } }).id(), "b");

    struct Case
    {
        QJsonValue appData;
        std::optional<QJsonObject> expected;
    };
    // Metadata may come as an object or as JSON text holding one. An array, broken text, empty
    // text or a number gives none and does not throw.
    const Case cases[] = {
        { "{\"source\":\"screen\"}", QJsonObject { { "source", "screen" } } },
        { QJsonObject { { "source", "camera" } }, QJsonObject { { "source", "camera" } } },
        { "[1,2]", std::nullopt },
        { "{not json", std::nullopt },
        { "", std::nullopt },
        { 5, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json::textForm(c.appData).toStdString());
        EXPECT_EQ(RtcParticipantProducer::fromJson({ { "id", "p" }, { "app_data", c.appData } }).appData(), c.expected);
    }
}

TEST(RtcProducerTest, ScreenShareComesFromTheSourceOfItsMetadata)
{
    struct Case
    {
        QJsonObject json;
        bool screen;
        QString kind;
    };
    // The second case lacks its closing brace, so the metadata is unreadable and the producer is
    // not a screen share. The kind defaults to video here, while a participant's producer defaults
    // to audio.
    const Case cases[] = {
        { { { "producer_id", "p" }, { "app_data", "{\"source\":\"screen\"}" } }, true, "video" },
        { { { "producer_id", "p" }, { "app_data", "{\"source\":\"screen\"" } }, false, "video" },
        { { { "kind", "audio" }, { "app_data", QJsonObject { { "source", "camera" }, { "rotation", 90 } } } }, false,
            "audio" },
        { { { "app_data", QJsonObject { { "source", "screen" } } } }, true, "video" },
        { {}, false, "video" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(compactJson(c.json));
        const RtcProducer producer = RtcProducer::fromJson(c.json);
        EXPECT_EQ(producer.isScreenShare(), c.screen);
        EXPECT_EQ(producer.kind(), c.kind);
    }
    EXPECT_EQ(RtcProducer::fromJson({ { "app_data", "{" } }).appData(), std::nullopt);
    EXPECT_THROW(RtcProducer::fromJson({ { "paused", "yes" } }), json::TypeError);
}

// A camera's turn comes from its metadata only as a number; a metadata update
// lays its keys over the old ones and keeps the rest of the producer.
TEST(RtcProducerTest, RotationIsReadFromMetadataAndUpdatesMergeIntoIt)
{
    struct Case
    {
        const char *name;
        std::optional<QJsonObject> appData;
        int rotation;
    };
    // Only a JSON number sets the rotation; the text "90" gives 0, the same as no metadata at all.
    const Case cases[] = {
        { "no metadata", std::nullopt, 0 },
        { "a number", QJsonObject { { "rotation", 90 } }, 90 },
        { "a text", QJsonObject { { "rotation", "90" } }, 0 },
        { "absent", QJsonObject { { "source", "camera" } }, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RtcProducer({ "p1", "u1", "video", false, c.appData }).rotation(), c.rotation);
    }

    // Merging { rotation: 270 } over { source: camera, rotation: 0 } replaces the rotation and
    // keeps the source. The producer starts out paused so that the test can tell a kept flag from
    // a default one.
    const RtcProducer camera({ "p1", "u1", "video", true, QJsonObject { { "source", "camera" }, { "rotation", 0 } } });
    const RtcProducer turned = camera.withAppDataMerged(RtcProducer::rotationAppData(270));
    EXPECT_EQ(turned.rotation(), 270);
    EXPECT_EQ(turned.appData()->value("source"), "camera");
    EXPECT_TRUE(turned.paused());
    EXPECT_EQ(turned.producerId(), "p1");
    // Merging into a producer without metadata starts from nothing, so the new keys become the
    // whole of it.
    EXPECT_EQ(RtcProducer({ "p2", "u2", "audio", false, std::nullopt }).withAppDataMerged({ { "a", 1 } }).appData(),
        QJsonObject({ { "a", 1 } }));
    EXPECT_FALSE(turned.withPaused(false).paused());
    EXPECT_EQ(turned.withPaused(false).rotation(), 270);
}

TEST(RtcRoomTest, ReadsTimesAndDefaults)
{
    ScopedVirtualClock time;
    // A time may be an object with seconds: 86400 is one day after the epoch.
    const RtcRoom bySeconds = RtcRoom::fromJson({ { "started_at", QJsonObject { { "seconds", 86400 } } } });
    EXPECT_EQ(bySeconds.startedAt(), QDateTime::fromSecsSinceEpoch(86400));
    EXPECT_EQ(bySeconds.maxParticipants(), 20);
    EXPECT_EQ(bySeconds.endedAt(), std::nullopt);

    // An unreadable start becomes the current time, but an empty object still counts as a time
    // with 0 seconds, so ended_at is the epoch and not absent.
    const RtcRoom byText = RtcRoom::fromJson({ { "started_at", "not a time" }, { "ended_at", QJsonObject {} } });
    EXPECT_EQ(byText.startedAt(), time.clock.now());
    EXPECT_EQ(byText.endedAt(), QDateTime::fromSecsSinceEpoch(0));
    EXPECT_EQ(RtcRoom::fromJson({}).startedAt(), time.clock.now());

    const RtcRoom full = RtcRoom::fromJson({ { "room_id", "r" }, { "max_participants", 2 },
        { "participants", QJsonArray { QJsonObject { { "user_id", "u1" } } } } });
    EXPECT_EQ(full.participants().size(), 1);
    // value() gives Undefined for a missing key, which does not equal the null QJsonValue(), so
    // this shows that ended_at is written as null, while an unset call_thread_anchor_id is left
    // out.
    EXPECT_EQ(full.toJson().value("ended_at"), QJsonValue());
    EXPECT_FALSE(full.toJson().contains("call_thread_anchor_id"));
    EXPECT_THROW(RtcRoom::fromJson({ { "room_id", 4 } }), json::TypeError);
}

TEST(MediaConfigTest, EmptyListsKeepTheBuiltInPresets)
{
    // An empty list leaves the three video presets in place, but a list with one entry replaces
    // the audio presets as a whole. Asking for high audio then finds only the low preset and gets
    // that one, with 32000 and no stereo, instead of the built-in high.
    const MediaConfig config = MediaConfig::fromJson(
        { { "video", QJsonArray {} }, { "audio", QJsonArray { QJsonObject { { "quality", "low" } } } } });
    ASSERT_EQ(config.video().size(), 3);
    EXPECT_EQ(config.videoPreset(MediaQualityLevel::high).width, 1280);
    EXPECT_EQ(config.videoPreset(MediaQualityLevel::low).maxBitrate, 150000);
    ASSERT_EQ(config.audio().size(), 1);
    const AudioQualityPreset high = config.audioPreset(MediaQualityLevel::high);
    EXPECT_EQ(high.level, MediaQualityLevel::low);
    EXPECT_EQ(high.maxBitrate, 32000);
    EXPECT_FALSE(high.stereo);

    struct Case
    {
        QJsonValue quality;
        MediaQualityLevel level;
    };
    // The names are matched by exact case, so "HIGH" is as unknown as "best", and both read as
    // medium, as an absent quality does.
    const Case cases[] = { { "high", MediaQualityLevel::high }, { "HIGH", MediaQualityLevel::medium },
        { "low", MediaQualityLevel::low }, { QJsonValue(), MediaQualityLevel::medium },
        { "best", MediaQualityLevel::medium } };
    for (const Case &c : cases) {
        SCOPED_TRACE(json::textForm(c.quality).toStdString());
        EXPECT_EQ(VideoQualityPreset::fromJson({ { "quality", c.quality } }).level, c.level);
    }
    EXPECT_TRUE(MediaConfig().audioPreset(MediaQualityLevel::high).stereo);
}

TEST(GuestRecordsTest, LinksAndWaitingGuestsTakeTheirDefaults)
{
    ScopedVirtualClock time;
    const GuestInviteLinkEntity bare = GuestInviteLinkEntity::fromJson({});
    EXPECT_EQ(bare.expiresAt(), time.clock.now().addDays(7));
    EXPECT_EQ(bare.maxUses(), 1);
    EXPECT_EQ(bare.status(), "active");
    EXPECT_EQ(bare.createdAt(), std::nullopt);
    EXPECT_EQ(
        GuestInviteLinkEntity::fromJson({ { "expires_at", 100 } }).expiresAt(), QDateTime::fromSecsSinceEpoch(100));
    // A number is read as seconds since the epoch, so 100 is a real if long past expiry, while a
    // boolean is no time and gives the default of seven days from now.
    EXPECT_EQ(GuestInviteLinkEntity::fromJson({ { "expires_at", true } }).expiresAt(), time.clock.now().addDays(7));
    const GuestInviteLinkEntity used = bare.copyWith("used", 1);
    EXPECT_EQ(used.status(), "used");
    EXPECT_EQ(used.usesCount(), 1);
    EXPECT_EQ(bare.usesCount(), 0);

    EXPECT_EQ(WaitingGuest::fromJson({ { "requested_at", "2026-03-01T10:00:00Z" } }).requestedAt,
        QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    // When both times are present joined_at wins over requested_at.
    EXPECT_EQ(
        WaitingGuest::fromJson({ { "requested_at", "2026-03-01T10:00:00Z" }, { "joined_at", "2026-03-02T10:00:00Z" } })
            .requestedAt,
        QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC));
    // Unlike the expiry of a link, a number is not read as seconds here, so 12 gives the current
    // time.
    EXPECT_EQ(WaitingGuest::fromJson({ { "joined_at", 12 } }).requestedAt, time.clock.now());
}

TEST(ModerationResultTest, ClosesOnlyTheListedProducers)
{
    // An absent list means that no producers were closed; it is not an error.
    EXPECT_TRUE(ModerationResult::fromJson({ { "room_id", "r" } }).closedProducerIds.isEmpty());
    EXPECT_EQ(ModerationResult::fromJson({ { "closed_producer_ids", QJsonArray { "p1", "p2" } } }).closedProducerIds,
        (QStringList { "p1", "p2" }));
    EXPECT_THROW(ModerationResult::fromJson({ { "lock_expires_at", 5 } }), json::TypeError);
    EXPECT_EQ(toWire(ModerationAction::muteScreen), "mute_screen");
}
