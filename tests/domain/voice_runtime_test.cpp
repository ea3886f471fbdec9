/*
 * Checks the state of a voice channel: how VoiceRuntime is read, written and copied, and how
 * VoiceChannelStateMerger combines a reloaded channel list with the one already held. The time in
 * localUpdatedAt links the two halves. It is set through copyWith or Fields, and the merger uses
 * it to decide which runtime of a channel stays. The helpers build small channels with a chosen
 * participant count, so that the count shows which side won.
 */
#include "core/json/json_read.h"
#include "domain/entities/conversation.h"
#include "domain/entities/voice_runtime.h"
#include "domain/services/voice_channel_state_merger.h"

#include "record_json.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

namespace {
QDateTime minuteUtc(int minute)
{
    return QDateTime(QDate(2024, 3, 5), QTime(10, minute), QTimeZone::utc());
}

// The participant count doubles as a marker in the merger test. Passing no time stands for state
// that came from live events, passing one for state from a snapshot.
VoiceRuntime voiceRuntimeOf(int participants, std::optional<QDateTime> updatedAt)
{
    VoiceRuntime::Fields f;
    f.active = participants > 0;
    f.participantsCount = participants;
    f.localUpdatedAt = updatedAt;
    return VoiceRuntime(f);
}

// The name has a default because a single check, at the end of the merger test, depends on it.
Conversation voiceChannel(const QString &id, std::optional<VoiceRuntime> voice, const QString &name = "room")
{
    Conversation::Fields f;
    f.id = id;
    f.name = name;
    f.type = ConversationType::voice;
    f.voiceRuntime = std::move(voice);
    return Conversation(f);
}
} // namespace

TEST(VoiceRuntimeTest, ReadsDefaultsAndStrictKinds)
{
    const VoiceRuntime idle = VoiceRuntime::fromJson({});
    EXPECT_FALSE(idle.active());
    EXPECT_EQ(idle.roomId(), std::nullopt);
    EXPECT_EQ(idle.participantsCount(), 0);
    EXPECT_TRUE(idle.preview().isEmpty());
    EXPECT_EQ(idle.profile(), "conference");
    EXPECT_EQ(idle.localUpdatedAt(), std::nullopt);
    // Without a room the room_id key is left out altogether, unlike the preview, which is written
    // as an empty array.
    EXPECT_EQ(idle.toJson(),
        (QJsonObject { { "active", false }, { "participants_count", 0 }, { "speakers_count", 0 },
            { "screen_shares_count", 0 }, { "preview", QJsonArray {} }, { "profile", "conference" } }));

    // Holds the room and a complete preview entry, so that the comparison after toJson covers the
    // optional parts as well.
    const QJsonObject full { { "active", true }, { "room_id", "r1" }, { "participants_count", 12000 },
        { "speakers_count", 2 }, { "screen_shares_count", 1 },
        { "preview",
            QJsonArray { QJsonObject { { "user_id", "u1" }, { "username", "ann" }, { "first_name", "Ann" },
                { "last_name", "Lee" }, { "avatar_url", "a.png" } } } },
        { "profile", "webinar" } };
    const VoiceRuntime live = VoiceRuntime::fromJson(full);
    EXPECT_EQ(live.participantsCount(), 12000); // not clamped
    EXPECT_EQ(live.toJson(), full);

    // One wrong kind per object. The checks go down into the preview: a single entry with a number
    // as its username fails the parse of the whole runtime.
    for (const QJsonObject &bad : std::vector<QJsonObject> { { { "active", 1 } }, { { "room_id", 5 } },
             { { "speakers_count", "2" } }, { { "screen_shares_count", 0.5 } }, { { "preview", QJsonObject {} } },
             { { "preview", QJsonArray { QJsonObject { { "username", 1 } } } } }, { { "profile", false } } }) {
        SCOPED_TRACE(compactJson(bad));
        EXPECT_THROW(VoiceRuntime::fromJson(bad), json::TypeError);
    }
}

TEST(VoiceRuntimeTest, PreviewDisplayNameAndCopy)
{
    struct Case
    {
        QJsonObject json;
        QString displayName;
    };
    // First and last name win over the username, which is the fallback when neither is there: ann
    // with Ann and Lee gives "Ann Lee", ann alone gives "ann".
    const std::vector<Case> cases {
        { { { "username", "ann" }, { "first_name", "" }, { "last_name", "Lee" } }, "Lee" },
        { { { "username", "ann" } }, "ann" },
        { { { "username", "ann" }, { "first_name", "Ann" }, { "last_name", "Lee" } }, "Ann Lee" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(compactJson(c.json));
        EXPECT_EQ(VoiceRuntimePreview::fromJson(c.json).displayName(), c.displayName);
    }

    // The local time does not come from the JSON here but is added with copyWith, which leaves the
    // parsed fields alone.
    const VoiceRuntime live
        = VoiceRuntime::fromJson({ { "active", true }, { "room_id", "r1" }, { "participants_count", 3 },
                                     { "preview", QJsonArray { QJsonObject { { "user_id", "u1" } } } } })
              .copyWith({ .localUpdatedAt = minuteUtc(5) });
    EXPECT_EQ(live.localUpdatedAt(), minuteUtc(5));

    // A field set to nullopt is cleared, while a field left out is kept. copyWith has to tell
    // these two apart, or a call could not be ended without losing or keeping the wrong values.
    const VoiceRuntime ended
        = live.copyWith({ .active = false, .roomId = std::nullopt, .localUpdatedAt = std::nullopt });
    EXPECT_FALSE(ended.active());
    EXPECT_EQ(ended.roomId(), std::nullopt);
    EXPECT_EQ(ended.localUpdatedAt(), std::nullopt);
    EXPECT_EQ(ended.participantsCount(), 3); // counts and preview stay
    EXPECT_EQ(ended.preview().size(), 1);

    // The counterpart to the copy above: the same change of active, but the room and the time are
    // not mentioned and therefore stay.
    const VoiceRuntime kept = live.copyWith({ .active = false });
    EXPECT_EQ(kept.roomId(), "r1");
    EXPECT_EQ(kept.localUpdatedAt(), minuteUtc(5));
    EXPECT_EQ(live.copyWith({ .roomId = QString("r2") }).roomId(), "r2");
}

TEST(VoiceChannelStateMergerTest, SnapshotStateSurvivesReloadsUnlessTheReloadIsNewer)
{
    struct Case
    {
        const char *name;
        QList<Conversation> loaded;
        QList<Conversation> held;
        QList<int> participants; // per loaded channel, -1 for no runtime
    };
    // A held runtime replaces the loaded one when it has a time and the loaded one has none or one
    // that is not later. So 10:10 held beats 10:10 loaded but loses to 10:11. A held runtime
    // without a time gives way. The result follows the loaded list: a held channel that is not in
    // it is not added.
    const std::vector<Case> cases {
        { "nothing held", { voiceChannel("a", voiceRuntimeOf(1, std::nullopt)) }, {}, { 1 } },
        { "held state from live events gives way", { voiceChannel("a", voiceRuntimeOf(1, std::nullopt)) },
            { voiceChannel("a", voiceRuntimeOf(5, std::nullopt)) }, { 1 } },
        { "held snapshot state is kept",
            { voiceChannel("a", voiceRuntimeOf(1, std::nullopt)), voiceChannel("b", std::nullopt) },
            { voiceChannel("a", voiceRuntimeOf(5, minuteUtc(10))),
                voiceChannel("b", voiceRuntimeOf(2, minuteUtc(10))) },
            { 5, 2 } },
        { "a newer loaded snapshot wins", { voiceChannel("a", voiceRuntimeOf(1, minuteUtc(11))) },
            { voiceChannel("a", voiceRuntimeOf(5, minuteUtc(10))) }, { 1 } },
        { "an equally old loaded snapshot loses", { voiceChannel("a", voiceRuntimeOf(1, minuteUtc(10))) },
            { voiceChannel("a", voiceRuntimeOf(5, minuteUtc(10))) }, { 5 } },
        { "channels no longer loaded are dropped", { voiceChannel("b", std::nullopt) },
            { voiceChannel("a", voiceRuntimeOf(5, minuteUtc(10))) }, { -1 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded comes first, held second. Both have the same type, so swapping them would compile
        // and turn the rule around.
        const QList<Conversation> merged = VoiceChannelStateMerger::mergeRuntimeFromLocal(c.loaded, c.held);
        // Stops here on a size mismatch, because the loop below uses one index for the merged,
        // loaded and expected lists.
        ASSERT_EQ(merged.size(), c.loaded.size());
        for (qsizetype i = 0; i < merged.size(); ++i) {
            EXPECT_EQ(merged[i].id(), c.loaded[i].id());
            const std::optional<VoiceRuntime> &voice = merged[i].voiceRuntime();
            // -1 cannot be a real count, so it separates "no runtime" from a runtime with nobody
            // in it.
            EXPECT_EQ(voice ? voice->participantsCount() : -1, c.participants[i]) << i;
        }
    }

    // Everything but the runtime comes from the reloaded list.
    const QList<Conversation> merged = VoiceChannelStateMerger::mergeRuntimeFromLocal(
        { voiceChannel("a", std::nullopt, "renamed") }, { voiceChannel("a", voiceRuntimeOf(5, minuteUtc(10)), "old") });
    // The loaded channel has no runtime and takes the held one, but the held name "old" must not
    // come along with it.
    EXPECT_EQ(merged.first().name(), "renamed");
    EXPECT_EQ(merged.first().voiceRuntime()->localUpdatedAt(), minuteUtc(10));
}
