/*
 * Runs a member profile provider over the real use case and repository, with a fake socket, a fake
 * source of server changes and an event bus around it. Virtual time decides when a reply lands, so
 * the tests can look at the panel between the local profile and the fetched one. Where a fetch is
 * expected, the reply is queued first; then a profile built from a member row is opened, the clock
 * is moved, and the profile, loading flag and notification count are read.
 */
#include "data/repositories/user_repository_impl.h"
#include "domain/entities/space_member.h"
#include "domain/events/profile_events.h"
#include "domain/events/right_panel_events.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"
#include "presentation/providers/member_profile_provider.h"

#include "console_capture.h"
#include "event_recorder.h"
#include "fake_server_events.h"
#include "fake_web_socket_client.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

const QString kUserGet = QStringLiteral("user.get");
const QDateTime kJoined = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// Builds a row with no last name, so the display name is the first name alone. The login and
// picture follow from the id: "u-2" gives "u-2_login" and a picture named u-2.png, which the tests
// compare against.
SpaceMember member(const QString &id, const QString &first, const QString &role = QStringLiteral("admin"))
{
    SpaceMember::Fields f;
    f.userId = id;
    f.username = id + QStringLiteral("_login");
    f.role = role;
    f.joinedAt = kJoined;
    f.firstName = first;
    f.timezone = QStringLiteral("Europe/Moscow");
    f.avatarUrl = QStringLiteral("https://cdn.example/") + id + QStringLiteral(".png");
    return SpaceMember(f);
}

// Members are destroyed in reverse order, so the provider goes before the socket it reaches by raw
// pointer, and before the bus and server events. The clock is declared first so that virtual time
// is in force while the others are built.
class MemberProfileProviderTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    EventBus bus;
    EventRecorder recorder { bus };
    FakeWebSocketClient socket;
    FakeServerEvents serverEvents;
    ConsoleCapture console;
    std::unique_ptr<MemberProfileProvider> provider;
    int notifications = 0;

    void SetUp() override
    {
        socket.connected = true;
        provider = std::make_unique<MemberProfileProvider>(bus, serverEvents,
            std::make_shared<GetUserPublicProfileUseCase>(
                std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error))));
        QObject::connect(provider.get(), &MemberProfileProvider::changed, [this] { ++notifications; });
    }

    // Queues one reply for user.get; delayMs runs on the virtual clock. Call it before the
    // openProfile that should receive it.
    void answer(const QJsonObject &user, qint64 delayMs)
    {
        socket.reply(kUserGet, FakeWebSocketClient::frame("user.get.response", user, delayMs));
    }
};

} // namespace

TEST_F(MemberProfileProviderTest, OpensWhatTheMemberRowKnowsThenTheFreshProfileKeepingRoleAndJoinTime)
{
    answer({ { "user_id", "u-2" }, { "username", "boris" }, { "first_name", "Борис" }, { "last_name", "Петров" },
               { "timezone", "" }, { "avatar_url", "https://cdn.example/new.png" } },
        300);
    provider->openProfile(MemberProfileData::fromSpaceMember(member("u-2", "Боря")), QStringLiteral("s-1"));
    // Runs what is due now without reaching the 300 ms reply, so the local profile can be seen on
    // its own.
    time.clock.settle();

    ASSERT_TRUE(provider->profile());
    const MemberProfileData &local = *provider->profile();
    EXPECT_EQ(local.displayName, QStringLiteral("Боря"));
    EXPECT_EQ(local.firstName, QStringLiteral("Боря"));
    EXPECT_FALSE(local.lastName); // empty reads as absent
    EXPECT_EQ(local.role, QStringLiteral("admin"));
    EXPECT_EQ(local.joinedAt, kJoined);
    EXPECT_EQ(local.timezone, QStringLiteral("Europe/Moscow"));
    EXPECT_FALSE(local.avatarUrls);
    EXPECT_TRUE(provider->isLoading());
    EXPECT_EQ(notifications, 1);
    ASSERT_EQ(recorder.count<RightPanelOpenedEvent>(), 1);
    EXPECT_EQ(recorder.last<RightPanelOpenedEvent>()->type, RightPanelType::memberProfile);
    EXPECT_EQ(socket.lastRequest(kUserGet)->payload, (QJsonObject { { "space_id", "s-1" }, { "user_id", "u-2" } }));

    time.clock.advance(300);
    const MemberProfileData &fresh = *provider->profile();
    EXPECT_EQ(fresh.displayName, QStringLiteral("Борис Петров"));
    EXPECT_EQ(fresh.username, QStringLiteral("boris"));
    EXPECT_EQ(fresh.imageUrl, QStringLiteral("https://cdn.example/new.png"));
    // The reply's empty time zone wins over the row's Europe/Moscow: the fresh profile does not
    // fall back on the local value.
    EXPECT_FALSE(fresh.timezone);
    // Role and join time are not in the reply, so they can only come from the row.
    EXPECT_EQ(fresh.role, QStringLiteral("admin"));
    EXPECT_EQ(fresh.joinedAt, kJoined);
    EXPECT_FALSE(provider->isLoading());
    EXPECT_EQ(notifications, 2);
}

TEST_F(MemberProfileProviderTest, FetchesOnlyWhenItCanAndKeepsTheNewestProfile)
{
    struct Case
    {
        const char *name;
        QString userId;
        std::optional<QString> spaceId;
    };
    // Three reasons not to fetch. The last case does hold a space id, but an empty one, so
    // checking the optional alone would not stop the request.
    for (const Case &c : std::vector<Case> { { "a call guest", "g_42", QStringLiteral("s-1") },
             { "no current space", "u-2", std::nullopt }, { "an empty space id", "u-2", QString() } }) {
        SCOPED_TRACE(c.name);
        provider->openProfile(MemberProfileData::fromSpaceMember(member(c.userId, "Гость")), c.spaceId);
        time.clock.settle();
        EXPECT_EQ(provider->profile()->userId, c.userId);
        EXPECT_FALSE(provider->isLoading());
    }
    EXPECT_EQ(socket.sendCount(kUserGet), 0);

    // A opened, then B before A's reply: A's late reply is dropped and B stays loading until its own.
    answer({ { "user_id", "u-a" }, { "first_name", "Анна" } }, 500);
    provider->openProfile(MemberProfileData::fromSpaceMember(member("u-a", "A")), QStringLiteral("s-1"));
    answer({ { "user_id", "u-b" }, { "first_name", "Богдан" } }, 800);
    provider->openProfile(MemberProfileData::fromSpaceMember(member("u-b", "B")), QStringLiteral("s-1"));
    // A's reply is due at 500 ms and B's at 800 ms, so this step delivers only A's.
    time.clock.advance(500);
    EXPECT_EQ(provider->profile()->displayName, QStringLiteral("B"));
    EXPECT_TRUE(provider->isLoading());
    // 500 + 300 = 800 ms: B's own reply arrives and ends the loading.
    time.clock.advance(300);
    EXPECT_EQ(provider->profile()->displayName, QStringLiteral("Богдан"));
    EXPECT_FALSE(provider->isLoading());

    // The server says the account is gone: the deleted-account profile.
    answer({ { "user_id", "u-c" }, { "is_deleted", true } }, 0);
    provider->openProfile(MemberProfileData::fromSpaceMember(member("u-c", "C")), QStringLiteral("s-1"));
    time.clock.settle();
    // Comparing the whole value shows that nothing of the row is left: deleted() gets only the id,
    // so the name "C" and the role cannot be in it.
    EXPECT_EQ(*provider->profile(), MemberProfileData::deleted(QStringLiteral("u-c")));

    // A failed fetch keeps the local profile and leaves only a log line.
    socket.reply(kUserGet, FakeWebSocketClient::frame("user.get.error", { { "error", "user not found" } }));
    provider->openProfile(MemberProfileData::fromSpaceMember(member("u-d", "D")), QStringLiteral("s-1"));
    time.clock.settle();
    EXPECT_EQ(provider->profile()->displayName, QStringLiteral("D"));
    EXPECT_FALSE(provider->isLoading());
    EXPECT_EQ(console.count(QStringLiteral("MemberProfileProvider: Failed to fetch fresh profile: user not found")), 1);
}

// These opens pass no space id, so no fetch is involved and each open or close counted here adds
// exactly one notification.
TEST_F(MemberProfileProviderTest, ClosesForAnotherRightPanelAndOnRequest)
{
    // Closing with nothing shown is silent.
    provider->closeProfile();
    time.clock.settle();
    EXPECT_EQ(notifications, 0);

    provider->openProfile(MemberProfileData::fromSpaceMember(member("u-2", "Боря")));
    time.clock.settle();
    ASSERT_TRUE(provider->profile());
    const int opened = notifications;

    // Its own announcement comes back and leaves the profile open.
    bus.publish<RightPanelOpenedEvent>(RightPanelType::memberProfile);
    time.clock.settle();
    EXPECT_TRUE(provider->profile());
    EXPECT_EQ(notifications, opened);

    // The thread panel takes the place of the profile.
    bus.publish<RightPanelOpenedEvent>(RightPanelType::thread);
    time.clock.settle();
    EXPECT_FALSE(provider->profile());
    EXPECT_EQ(notifications, opened + 1);
    // Another panel with nothing shown changes nothing.
    bus.publish<RightPanelOpenedEvent>(RightPanelType::conversationInfo);
    time.clock.settle();
    EXPECT_EQ(notifications, opened + 1);

    provider->openProfile(MemberProfileData::fromSpaceMember(member("u-3", "Вера")));
    time.clock.settle();
    provider->closeProfile();
    time.clock.settle();
    EXPECT_FALSE(provider->profile());
    // One for the thread panel, one for opening u-3, one for closing it.
    EXPECT_EQ(notifications, opened + 3);

    // After dispose the other panels no longer reach it.
    provider->openProfile(MemberProfileData::fromSpaceMember(member("u-4", "Гена")));
    time.clock.settle();
    provider->dispose();
    bus.publish<RightPanelOpenedEvent>(RightPanelType::conversationInfo);
    time.clock.settle();
    // A panel event of another type closed the profile earlier in this test; after dispose the
    // profile stays and can still be read.
    EXPECT_EQ(provider->profile()->userId, QStringLiteral("u-4"));
}

// The person shown changes their names or avatar (another member from the
// server, or the signed-in user saving their own): the panel shows the change
// at once, keeping what the change does not speak of.
TEST_F(MemberProfileProviderTest, TheShownPersonsNewNamesAndAvatarShowAtOnce)
{
    struct Case
    {
        const char *name;
        std::function<void()> change;
        QString displayName;
        QString username;
        std::optional<QString> imageUrl;
        int notifications; // after opening
    };
    // Captures the payload by value because the returned function runs later, when this lambda's
    // parameter is gone.
    const auto server = [this](QJsonObject payload) {
        return [this, payload] { serverEvents.push(UserProfileChange::fromJson(payload)); };
    };
    // With both names absent the display name falls back to the username, and an empty avatar_url
    // means no picture. The saved own profile carries no avatar, so the picture goes there as
    // well.
    const std::vector<Case> cases {
        { "renamed with a new picture",
            server({ { "user_id", "u-2" }, { "username", "boris" }, { "first_name", "Борис" },
                { "last_name", "Петров" }, { "avatar_url", "https://cdn.example/new.png" } }),
            "Борис Петров", "boris", "https://cdn.example/new.png", 1 },
        { "picture taken off, names cleared",
            server({ { "user_id", "u-2" }, { "username", "boris" }, { "avatar_url", "" } }), "boris", "boris",
            std::nullopt, 1 },
        { "someone else", server({ { "user_id", "u-3" }, { "first_name", "Вера" } }), "Боря", "u-2_login",
            "https://cdn.example/u-2.png", 0 },
        { "the own profile saved",
            [this] {
                bus.emitEvent(ProfileUpdatedEvent { User("u-2", "bor", "b@example.com", true, QString("Борис")) });
            },
            "Борис", "bor", std::nullopt, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemberProfileData opened = MemberProfileData::fromSpaceMember(member("u-2", "Боря"));
        // Member rows give no sized copies, so they are added by hand to see whether a change
        // drops them.
        opened.avatarUrls = AvatarUrls { QStringLiteral("https://cdn.example/u-2-64.png"), {}, {} };
        provider->openProfile(opened);
        time.clock.settle();
        // Set to zero after settling, so the notification from opening is not counted.
        notifications = 0;
        c.change();
        time.clock.settle();
        ASSERT_TRUE(provider->profile());
        const MemberProfileData &shown = *provider->profile();
        EXPECT_EQ(shown.displayName, c.displayName);
        EXPECT_EQ(shown.username, c.username);
        EXPECT_EQ(shown.imageUrl, c.imageUrl);
        // Expected to stay only in the case with no notification, where the change was for someone
        // else; in the other three cases the picture is new or gone.
        EXPECT_EQ(shown.avatarUrls.has_value(), c.notifications == 0) << "the sized copies are of the old picture";
        EXPECT_EQ(shown.role, QStringLiteral("admin"));
        EXPECT_EQ(shown.joinedAt, kJoined);
        EXPECT_EQ(notifications, c.notifications);
        provider->closeProfile();
    }
}
