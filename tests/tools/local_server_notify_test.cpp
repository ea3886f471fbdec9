// Notification settings, mutes, do-not-disturb, presence changes and the
// pushes beside new messages, over a real socket, read back with the
// client's parsers.
#include "local_server_harness.h"

#include "domain/entities/mute_state.h"
#include "domain/entities/notification_settings.h"
#include "domain/entities/space_activity_summary.h"
#include "domain/entities/user_presence.h"

namespace {

using namespace local_server_test;

// Tests what a user's sessions are told about settings, mutes, do-not-disturb, calls, presence and
// new messages. A change is made through one link or by a console command, and the frames of
// another session of the same user or of another member are then searched for the matching event.
// Payloads mostly go through the client's own parsers, so the checks also cover the form the
// client reads. SetUp starts the server, which lets each test open its links at once.
class LocalServerNotifyTest : public LocalServerFixture
{
protected:
    void SetUp() override { start(); }

    // Replies and notify.settings.updated events carry the settings under the same key, so this
    // reads both.
    static NotificationSettings settingsOf(const QJsonObject &reply)
    {
        return NotificationSettings::fromJson(TestLink::payloadOf(reply).value(QStringLiteral("settings")).toObject());
    }
};

TEST_F(LocalServerNotifyTest, LevelsInheritFromTheAccountToTheSpaceToTheConversationAndANullClears)
{
    auto alice = this->alice();
    auto otherSession = this->alice();
    const QString north = demo_seed::kNorthSpaceId;
    const QString general = demo_seed::kNorthGeneralId;
    // The level is passed as a JSON value and not as text, because clearing a level means sending
    // an explicit null.
    const auto update = [&](const char *scope, const QString &scopeId, const QJsonValue &level) {
        return alice->request(QStringLiteral("notify.settings.update"),
            { { "scope", scope }, { "scope_id", scopeId }, { "space_id", north }, { "level", level } });
    };
    // Asks the server again at each use, so a step is judged by the level the server works out and
    // not by what was sent.
    const auto conversation = [&] {
        return settingsOf(alice->request(
            QStringLiteral("notify.settings.get"), { { "space_id", north }, { "conversation_id", general } }));
    };

    const NotificationSettings fresh = conversation();
    EXPECT_EQ(fresh.level(), NotificationLevel::allMessages);
    EXPECT_EQ(fresh.conversationLevel(), std::nullopt); // follows the space
    EXPECT_FALSE(fresh.dnd().enabled());

    struct Step
    {
        const char *name;
        const char *scope;
        QString scopeId;
        QJsonValue level;
        NotificationLevel effective;
    };
    // The steps build on each other and have to stay in this order. The account's level counts
    // until the space sets its own, and the conversation's own level then wins over NOTHING.
    // Clearing it brings NOTHING back from the space, not MENTIONS_ONLY from the account.
    const std::vector<Step> steps {
        { "the account: mentions only", "GLOBAL", "", "MENTIONS_ONLY", NotificationLevel::mentionsOnly },
        { "the space: nothing", "SPACE", north, "NOTHING", NotificationLevel::nothing },
        { "the conversation's own level", "CONVERSATION", general, "ALL_MESSAGES", NotificationLevel::allMessages },
        { "cleared: back to the space's", "CONVERSATION", general, QJsonValue::Null, NotificationLevel::nothing },
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(typeOf(update(s.scope, s.scopeId, s.level)), QStringLiteral("notify.settings.update.response"));
        EXPECT_EQ(conversation().level(), s.effective);
    }
    // Cleared: the conversation follows the space again.
    EXPECT_EQ(conversation().conversationLevel(), std::nullopt);
    // Both refusals name the accepted words, and the texts are compared in full.
    EXPECT_EQ(errorOf(update("CONVERSATION", general, "loud")),
        QStringLiteral("level must be ALL_MESSAGES, MENTIONS_ONLY, NOTHING or null"));
    EXPECT_EQ(
        errorOf(update("ROOM", general, "NOTHING")), QStringLiteral("scope must be GLOBAL, SPACE or CONVERSATION"));

    // The other session hears of each change with the scope's settings.
    const auto told = otherSession->waitFor([&](const QJsonObject &f) {
        // The steps above cause updates for other scopes as well, so the type alone would not pick
        // out the one for the space.
        return typeOf(f) == QLatin1String("notify.settings.updated")
            && TestLink::payloadOf(f).value(QStringLiteral("scope")).toString() == QLatin1String("SPACE");
    });
    ASSERT_TRUE(told);
    EXPECT_EQ(TestLink::payloadOf(*told).value(QStringLiteral("space_id")).toString(), north);
    EXPECT_EQ(settingsOf(*told).level(), NotificationLevel::nothing);
}

TEST_F(LocalServerNotifyTest, MutesAreListedAndFollowedByTheOtherSessionsDndByTheConsole)
{
    auto alice = this->alice();
    auto otherSession = this->alice();
    // A duration of 0 stands for a mute with no end time.
    const QJsonObject mute { { "scope", "CONVERSATION" }, { "scope_id", demo_seed::kNorthGeneralId },
        { "duration_seconds", 0 }, { "suppress_mentions_when_muted", false } };
    ASSERT_EQ(
        typeOf(alice->request(QStringLiteral("notify.mute.set"), mute)), QStringLiteral("notify.mute.set.response"));
    const auto muted = otherSession->waitForType(QStringLiteral("notify.mute.updated"));
    ASSERT_TRUE(muted);
    EXPECT_TRUE(TestLink::payloadOf(*muted).value(QStringLiteral("muted")).toBool());

    const QJsonArray listed = alice->call(QStringLiteral("notify.mute.list")).value(QStringLiteral("mutes")).toArray();
    // The list belongs to the account, and one mute has been set, so exactly one entry is
    // expected.
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(MuteState::fromJson(listed.first().toObject()).scopeId(), demo_seed::kNorthGeneralId);

    EXPECT_EQ(command(QStringLiteral("dnd alice@example.com on")),
        QStringList { QStringLiteral("do not disturb for alice@example.com: on") });
    // The command names an address and not a session, so Alice's second link has to hear of the
    // change too.
    const auto dnd = otherSession->waitForType(QStringLiteral("notify.dnd.updated"));
    ASSERT_TRUE(dnd);
    EXPECT_TRUE(DndState::fromJson(TestLink::payloadOf(*dnd).value(QStringLiteral("dnd")).toObject()).enabled());
    // Asked without a space or a conversation, the settings still carry the do-not-disturb state.
    EXPECT_TRUE(settingsOf(alice->request(QStringLiteral("notify.settings.get"))).dnd().enabled());
    EXPECT_EQ(command(QStringLiteral("dnd alice@example.com maybe")),
        QStringList { QStringLiteral("usage: dnd EMAIL on|off") });

    // A call push for trying the client's call notification.
    EXPECT_EQ(command(QStringLiteral("ring alice@example.com %1 Борис Петров").arg(demo_seed::kNorthGeneralId)),
        QStringList { QStringLiteral("rang alice@example.com in %1 as Борис Петров").arg(demo_seed::kNorthGeneralId) });
    const auto ring = otherSession->waitForType(QStringLiteral("notification.push.call"));
    ASSERT_TRUE(ring);
    const QJsonObject ringData = TestLink::payloadOf(*ring).value(QStringLiteral("data")).toObject();
    // The conversation, the caller and the room are read from the data object inside the payload.
    EXPECT_EQ(ringData.value(QStringLiteral("conversation_id")).toString(), demo_seed::kNorthGeneralId);
    // The caller's name is everything after the conversation id, so a name of two words arrives
    // whole.
    EXPECT_EQ(ringData.value(QStringLiteral("caller_name")).toString(), QStringLiteral("Борис Петров"));
    EXPECT_FALSE(ringData.value(QStringLiteral("room_id")).toString().isEmpty());
    EXPECT_EQ(command(QStringLiteral("ring alice@example.com nowhere Боб")),
        QStringList { QStringLiteral("no conversation nowhere") });

    // The two requests differ in the token alone: without it the endpoint is refused, with it
    // accepted.
    EXPECT_EQ(errorOf(alice->request(
                  QStringLiteral("notify.push.endpoint.upsert"), { { "platform", "MACOS" }, { "transport", "APNS" } })),
        QStringLiteral("platform, transport and token are required"));
    EXPECT_EQ(typeOf(alice->request(QStringLiteral("notify.push.endpoint.upsert"),
                  { { "platform", "MACOS" }, { "transport", "APNS" }, { "token", "abc" } })),
        QStringLiteral("notify.push.endpoint.upsert.response"));
}

TEST_F(LocalServerNotifyTest, ASecondLinkComingAndGoingIsToldToSharedMembersOnly)
{
    // Alice has to be connected first, or she would not be there to hear Boris come online.
    auto alice = this->alice();
    {
        auto boris = this->boris();
        const auto online = alice->waitForType(QStringLiteral("user.presence_changed"));
        ASSERT_TRUE(online);
        const UserPresence presence = UserPresence::fromJson(TestLink::payloadOf(*online));
        EXPECT_EQ(presence.userId(), QStringLiteral("u-boris"));
        EXPECT_TRUE(presence.online());
        boris->close();
    }
    // Going online and going offline use the same event type, so the search has to begin after the
    // online event already seen.
    const qsizetype seen = alice->frames.size();
    const auto offline = alice->waitForType(QStringLiteral("user.presence_changed"), seen);
    ASSERT_TRUE(offline);
    EXPECT_FALSE(UserPresence::fromJson(TestLink::payloadOf(*offline)).online());

    // Someone she shares no space with is left out, as an unknown id is.
    const QString stranger
        = registerAccount(QStringLiteral("zoe"), QStringLiteral("zoe@example.com"), QStringLiteral("quorvelin-zoe-1"))
              .value(QStringLiteral("user_id"))
              .toString();
    ASSERT_FALSE(stranger.isEmpty());
    // Both ids go in one request: the stranger's is dropped from the answer without an error, and
    // the entry for Boris still comes back.
    const QJsonArray presences
        = alice->call(QStringLiteral("presence.get_multiple"), { { "user_ids", QJsonArray { "u-boris", stranger } } })
              .value(QStringLiteral("presences"))
              .toArray();
    ASSERT_EQ(presences.size(), 1);
    EXPECT_EQ(presences.first().toObject().value(QStringLiteral("user_id")).toString(), QStringLiteral("u-boris"));
    EXPECT_EQ(typeOf(alice->request(QStringLiteral("presence.update_last_seen"))),
        QStringLiteral("presence.update_last_seen.response"));
}

TEST_F(LocalServerNotifyTest, ANewMessagePushesToEveryoneButItsAuthorAndCountsAsUnread)
{
    auto alice = this->alice();
    auto boris = this->boris();
    // Finds the unread count of the North space in the summary. It gives -1 when the space is not
    // listed, which the check for a count above 0 then catches.
    const auto unreadOf = [](TestLink &link) {
        for (const QJsonValue &entry :
            link.call(QStringLiteral("space.activity_summary")).value(QStringLiteral("spaces")).toArray()) {
            const SpaceActivitySummary summary = SpaceActivitySummary::fromJson(entry.toObject());
            if (summary.spaceId() == demo_seed::kNorthSpaceId)
                return summary.unreadCount();
        }
        return -1;
    };
    const qsizetype seen = alice->frames.size();
    ASSERT_EQ(command(QStringLiteral("say boris@example.com %1 Привет").arg(demo_seed::kNorthGeneralId)).size(), 1);
    const auto push = alice->waitForType(QStringLiteral("notification.push.message"), seen);
    ASSERT_TRUE(push);
    const QJsonObject payload = TestLink::payloadOf(*push);
    EXPECT_EQ(payload.value(QStringLiteral("body")).toString(), QStringLiteral("Привет"));
    const QJsonObject data = payload.value(QStringLiteral("data")).toObject();
    EXPECT_EQ(data.value(QStringLiteral("conversation_id")).toString(), demo_seed::kNorthGeneralId);
    EXPECT_EQ(data.value(QStringLiteral("space_id")).toString(), demo_seed::kNorthSpaceId);
    // The flag travels as the text "false" and not as a JSON boolean, so toBool() would not read
    // it.
    EXPECT_EQ(data.value(QStringLiteral("mention")).toString(), QStringLiteral("false"));
    // From the first message on the space counts her unread messages, and each new one adds one.
    const int counted = unreadOf(*alice);
    EXPECT_GT(counted, 0);
    command(QStringLiteral("say boris@example.com %1 Ещё").arg(demo_seed::kNorthGeneralId));
    // Compared with the count just read and not with a fixed number, so the check holds however
    // many messages the demo data leaves unread.
    EXPECT_EQ(unreadOf(*alice), counted + 1);
    // That a push did not come can't be waited for. The link is synced first, so that the loop
    // looks at the frames the server has sent Boris so far.
    boris->sync();
    for (const QJsonObject &frame : boris->frames)
        EXPECT_NE(typeOf(frame), QStringLiteral("notification.push.message"));

    // A join decision comes with its push.
    const qsizetype decided = alice->frames.size();
    // The command takes the space, the address and a reason that may hold spaces. The mark noted
    // before it keeps the search to what follows the decision.
    command(QStringLiteral("join reject %1 alice@example.com Места нет").arg(demo_seed::kOrbitSpaceId));
    const auto rejected = alice->waitForType(QStringLiteral("notification.push.join_rejected"), decided);
    ASSERT_TRUE(rejected);
    EXPECT_EQ(TestLink::payloadOf(*rejected).value(QStringLiteral("data")).toObject().value("space_id").toString(),
        demo_seed::kOrbitSpaceId);
}

} // namespace
