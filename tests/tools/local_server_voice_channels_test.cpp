// Creating voice channels on the local server: a public one reaches every
// member with its (idle) live state, a private one only the chosen members.
#include "local_server_harness.h"

namespace {

using namespace local_server_test;

// One link creates the channel and the other watches, so each test can compare what the creator
// gets with what another member is told or can list. Both are opened after start() and kept as
// members for the whole test.
class LocalServerVoiceChannelsTest : public LocalServerFixture
{
protected:
    void SetUp() override
    {
        start();
        a = alice();
        b = boris();
    }

    std::unique_ptr<TestLink> a;
    std::unique_ptr<TestLink> b;
};

TEST_F(LocalServerVoiceChannelsTest, APublicVoiceChannelIsAnnouncedWithItsLiveState)
{
    const QJsonObject made = a->call("conversation.create",
        { { "space_id", demo_seed::kNorthSpaceId }, { "name", " Созвон 2 " }, { "type", "voice" },
            { "is_public", true } });
    ASSERT_EQ(made.value("type").toString(), "voice") << QJsonDocument(made).toJson().toStdString();
    // The name was sent with outer spaces and comes back trimmed.
    EXPECT_EQ(made.value("name").toString(), "Созвон 2");
    // Checked as an object first, because a missing voice_runtime would also read as not active.
    ASSERT_TRUE(made.value("voice_runtime").isObject());
    EXPECT_FALSE(made.value("voice_runtime").toObject().value("active").toBool());

    const auto created = b->waitForType("conversation.created");
    ASSERT_TRUE(created);
    const QJsonObject seen = TestLink::payloadOf(*created);
    EXPECT_EQ(seen.value("conversation_id").toString(), made.value("conversation_id").toString());
    EXPECT_TRUE(seen.value("voice_runtime").isObject());

    // Joining it makes it live for the others.
    const QJsonObject joined = a->call("voice.join", { { "conversation_id", made.value("conversation_id") } });
    // A room exists only from this join on; creating the channel gave it no more than an idle
    // state.
    EXPECT_FALSE(joined.value("room_id").toString().isEmpty());
    const auto presence = b->waitForType("voice.presence_updated");
    ASSERT_TRUE(presence);
    EXPECT_EQ(TestLink::payloadOf(*presence).value("participants_count").toInt(), 1);
}

TEST_F(LocalServerVoiceChannelsTest, APrivateVoiceChannelReachesOnlyItsMembers)
{
    // Only the creator is named in member_ids, though Boris belongs to the space.
    const QJsonObject made = a->call("conversation.create",
        { { "space_id", demo_seed::kNorthSpaceId }, { "name", "Штаб" }, { "type", "voice" }, { "is_public", false },
            { "member_ids", QJsonArray { "u-alice" } } });
    ASSERT_EQ(made.value("type").toString(), "voice") << QJsonDocument(made).toJson().toStdString();
    EXPECT_FALSE(made.value("is_public").toBool());
    const QString id = made.value("conversation_id").toString();
    // Stays false unless an entry of Boris's own list carries the id, so one match among the
    // channels is enough to fail the test.
    bool borisSees = false;
    for (const QJsonValue &c :
        b->call("conversation.list", { { "space_id", demo_seed::kNorthSpaceId }, { "types", QJsonArray { "voice" } } })
            .value("conversations")
            .toArray())
        borisSees = borisSees || c.toObject().value("conversation_id").toString() == id;
    EXPECT_FALSE(borisSees);
}

} // namespace
