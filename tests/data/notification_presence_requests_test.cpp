/*
 * Runs the notification, presence and user use cases through their repositories against a scripted
 * web socket client, checking both the payload that goes out and the Result that comes back. Each
 * test sets whether the client is connected, queues replies by request type, runs the use case to
 * its end and then reads the requests the client recorded. Most checks are table driven: a row
 * holds a reply frame and the expected outcome, and a helper flattens the Result into one string
 * so that success, error kind and message are compared together. Replies are queued before the
 * call they answer, and ids are checked before anything is sent.
 */
#include "core/errors/api_exception.h"
#include "data/repositories/notification_repository_impl.h"
#include "data/repositories/presence_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/presence/set_focus_state_use_case.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"
#include "fake_web_socket_client.h"
#include "wait.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace people_requests {

// Builds the whole frame, not just its payload, because the type decides too: an empty payload is
// a success under "user.focus.set.response" but an error under "notify.mute.set.error".
QJsonObject replyFrame(const QString &type, const QJsonObject &payload)
{
    return { { QStringLiteral("type"), type }, { QStringLiteral("payload"), payload } };
}

// "ok", or the kind and message of a failed Result.
template <typename T> QString outcomeOf(const Result<T> &result)
{
    if (result.isSuccess())
        return QStringLiteral("ok");
    // The class name goes into the string so that a wrong exception type fails the comparison even
    // when the message is right, as in "ValidationException | Scope ID must not be empty".
    return result.error().className() + QStringLiteral(" | ") + result.error().message();
}

// One table row. `linked` comes last and has a default, so only the rows without a connection need
// to spell it out.
struct Case
{
    const char *name;
    QJsonObject reply; // the whole frame; ignored when `linked` is off
    QString expected; // outcome; a failure's message is matched by its start
    bool linked = true;
};

} // namespace people_requests

using namespace people_requests;

TEST(NotificationRequestsTest, MuteSendsTheWireShapeAndRepliesBecomeStatesOrTypedErrors)
{
    // The state as the server reports it. It carries an end time in "muted_until", while the
    // request carries a length in "duration_seconds", so the two shapes are checked separately.
    const QJsonObject mute { { "scope", "SPACE" }, { "scope_id", "s-1" }, { "muted", true },
        { "muted_until", "2026-12-14T10:00:00Z" } };
    // Server text is prefixed with the request type, so "space muted too often" becomes
    // "notify.mute.set error: space muted too often". An error frame without text falls back to
    // "Request failed". The expected text of the unreadable row stops after the colon, which
    // leaves the wording of the parse error open.
    const std::vector<Case> cases {
        { "the mute under \"mute\"", replyFrame("notify.mute.set.response", { { "mute", mute } }), "ok" },
        { "the mute as the payload", replyFrame("notify.mute.set.response", mute), "ok" },
        { "server error text", replyFrame("notify.mute.set.response", { { "error", "space muted too often" } }),
            "UnknownApiException | notify.mute.set error: space muted too often" },
        { "error frame without text", replyFrame("notify.mute.set.error", {}),
            "UnknownApiException | notify.mute.set error: Request failed" },
        { "unreadable mute", replyFrame("notify.mute.set.response", { { "mute", QJsonObject { { "muted", "yes" } } } }),
            "UnknownApiException | Failed to set mute: " },
        { "no link", {}, "NetworkException | Нет соединения с сервером", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each row, so the count of one request below cannot include requests
        // from earlier rows.
        FakeWebSocketClient client;
        client.connected = c.linked;
        client.reply(QStringLiteral("notify.mute.set"), FakeWebSocketClient::whole(c.reply));
        MuteUseCase useCase(std::make_shared<NotificationRepositoryImpl>(&client, ApiConfig(), ApiLogger()));

        // A duration of 0 must still go out as "duration_seconds": 0 and not be left out; the
        // payload check below depends on it.
        const auto result = runTask(useCase.execute(0, MuteScope::space, QStringLiteral("s-1"), false));

        ASSERT_TRUE(result);
        EXPECT_TRUE(outcomeOf(*result).startsWith(c.expected)) << outcomeOf(*result).toStdString();
        // Holds for the row without a link as well: the request still reaches the client, and the
        // NetworkException comes back from that attempt.
        ASSERT_EQ(client.requests.size(), 1u);
        // Compares the whole object, so an extra key or a missing one fails as surely as a wrong
        // value.
        EXPECT_EQ(client.requests[0].payload,
            (QJsonObject { { "scope", "SPACE" }, { "scope_id", "s-1" }, { "duration_seconds", 0 },
                { "suppress_mentions_when_muted", false } }));
        EXPECT_EQ(client.requests[0].timeout, ApiConfig().requestTimeout);
        // Both accepted shapes, nested under "mute" and bare, must be read into the same state.
        if (result->isSuccess()) {
            EXPECT_EQ(*result->data(), MuteState::fromJson(mute));
        }
    }

    // Clearing sends the scope and the id; neither operation sends anything without an id.
    FakeWebSocketClient client;
    client.connected = true;
    auto repository = std::make_shared<NotificationRepositoryImpl>(&client, ApiConfig(), ApiLogger());
    UnmuteUseCase unmute(repository);
    // No reply has been queued for "notify.mute.clear" yet, and the outcome is still ok. The error
    // frame queued further down serves the second clear.
    EXPECT_EQ(outcomeOf(*runTask(unmute.execute(MuteScope::conversation, QStringLiteral("c-9")))), "ok");
    ASSERT_EQ(client.requests.size(), 1u);
    EXPECT_EQ(client.requests[0].type, QStringLiteral("notify.mute.clear"));
    EXPECT_EQ(client.requests[0].payload, (QJsonObject { { "scope", "CONVERSATION" }, { "scope_id", "c-9" } }));
    client.reply(QStringLiteral("notify.mute.clear"),
        FakeWebSocketClient::frame(QStringLiteral("notify.mute.clear.error"), { { "error", "no such mute" } }));
    EXPECT_EQ(outcomeOf(*runTask(unmute.execute(MuteScope::space, QStringLiteral("s-1")))),
        "UnknownApiException | notify.mute.clear error: no such mute");
    // An empty id is turned down with a ValidationException before the client is involved, so it
    // adds nothing to the recorded requests.
    EXPECT_EQ(outcomeOf(*runTask(unmute.execute(MuteScope::space, QString()))),
        "ValidationException | Scope ID must not be empty");
    MuteUseCase muteUseCase(repository);
    EXPECT_EQ(outcomeOf(*runTask(muteUseCase.execute(60, MuteScope::space, QString(), false))),
        "ValidationException | Scope ID must not be empty");
    // The two are the clears for "c-9" and "s-1"; the unmute and the mute with an empty id left no
    // trace.
    EXPECT_EQ(client.requests.size(), 2u);
}

TEST(PresenceRequestsTest, LongListsGoAsConsecutiveRequestsOf100AndFailuresAreTyped)
{
    FakeWebSocketClient client;
    client.connected = true;
    GetMultiplePresencesUseCase useCase(std::make_shared<PresenceRepositoryImpl>(&client, ApiConfig(), ApiLogger()));

    // Each request is answered with the presences of the ids it asked for, in order.
    QStringList ids;
    // 250 is no multiple of 100, so the split must give two full requests and a shorter last one:
    // 100, 100 and 50.
    for (int i = 0; i < 250; ++i)
        ids << QStringLiteral("u-%1").arg(i);
    // Starts at 0, 100 and 200. For the last one `mid(200, 100)` returns just the 50 ids that
    // remain. Only the first reply says online, which later shows which reply an entry came from.
    for (int start = 0; start < 250; start += 100) {
        QJsonArray presences;
        for (const QString &id : ids.mid(start, 100))
            presences.append(QJsonObject { { "user_id", id }, { "online", start == 0 } });
        // Three replies wait under the same type and are used in the order queued. The first is
        // held back by 50 ms, so a second request sent without waiting for it would show in the
        // send times.
        client.reply(QStringLiteral("presence.get_multiple"),
            FakeWebSocketClient::frame(
                QStringLiteral("presence.get_multiple.response"), { { "presences", presences } }, start == 0 ? 50 : 0));
    }
    const auto loaded = runTask(useCase.execute(ids));
    ASSERT_TRUE(loaded && loaded->isSuccess());
    QStringList sizes, order;
    for (const auto &request : client.requests)
        sizes << QString::number(request.payload->value(QStringLiteral("user_ids")).toArray().size());
    for (const UserPresence &presence : *loaded->data())
        order << presence.userId();
    EXPECT_EQ(sizes, (QStringList { "100", "100", "50" }));
    // One after the other: the second goes only once the first has been answered.
    EXPECT_GE(client.requests[1].sentAtMs - client.requests[0].sentAtMs, 50);
    // The partial results must be joined in the order of the ids asked for, with none lost or
    // doubled at the seams.
    EXPECT_EQ(order, ids);
    // Indexes 99 and 100 lie on either side of the first seam: the last entry of the first reply
    // and the first entry of the second.
    EXPECT_TRUE(loaded->data()->at(99).online());
    EXPECT_FALSE(loaded->data()->at(100).online());

    // Nothing is asked for nobody.
    client.requests.clear();
    // An empty list is a success with an empty result, not an error, and it costs no request.
    const auto none = runTask(useCase.execute({}));
    EXPECT_TRUE(none && none->isSuccess() && none->data()->isEmpty());
    EXPECT_TRUE(client.requests.empty());

    // A "user_id" that is a number makes the reply unreadable, whereas a reply with no "presences"
    // key at all counts as an empty list and succeeds.
    const std::vector<Case> failures {
        { "server error text", replyFrame("presence.get_multiple.response", { { "error", "slow down" } }),
            "UnknownApiException | presence.get_multiple error: slow down" },
        { "unreadable presence",
            replyFrame(
                "presence.get_multiple.response", { { "presences", QJsonArray { QJsonObject { { "user_id", 7 } } } } }),
            "UnknownApiException | Failed to get multiple presences: " },
        { "no list", replyFrame("presence.get_multiple.response", {}), "ok" },
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        client.reply(QStringLiteral("presence.get_multiple"), FakeWebSocketClient::whole(c.reply));
        // One id fits in a single request, so each row uses up exactly the reply queued for it and
        // the shared client carries nothing over.
        const auto result = runTask(useCase.execute({ QStringLiteral("u-1") }));
        ASSERT_TRUE(result);
        EXPECT_TRUE(outcomeOf(*result).startsWith(c.expected)) << outcomeOf(*result).toStdString();
    }
}

TEST(PresenceRequestsTest, FocusIsSentAsAFlagAndEveryFailureIsSwallowed)
{
    // `expected` stays empty and is not read here, since each row must end in success whatever the
    // server says.
    const std::vector<Case> cases {
        { "accepted", replyFrame("user.focus.set.response", {}), "" },
        { "server error text", replyFrame("user.focus.set.response", { { "error", "no session" } }), "" },
        { "error frame", replyFrame("user.focus.set.error", {}), "" },
        { "no link", {}, "", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebSocketClient client;
        client.connected = c.linked;
        client.reply(QStringLiteral("user.focus.set"), FakeWebSocketClient::whole(c.reply));
        SetFocusStateUseCase useCase(
            std::make_shared<PresenceRepositoryImpl>(&client, ApiConfig(), ApiLogger(LogLevel::error)));

        // The flag comes from the row's name: "accepted" sends false and the other rows send true,
        // so both values are covered. Renaming a row can change what it sends.
        const auto result = runTask(useCase.execute(c.name[0] != 'a'));

        ASSERT_TRUE(result);
        EXPECT_TRUE(result->isSuccess());
        // Without a link the request is still attempted; the failure is swallowed afterwards, not
        // avoided beforehand.
        ASSERT_EQ(client.requests.size(), 1u);
        EXPECT_EQ(client.requests[0].type, QStringLiteral("user.focus.set"));
        EXPECT_EQ(client.requests[0].payload, (QJsonObject { { "focused", c.name[0] != 'a' } }));
    }
}

TEST(UserPublicProfileRequestTest, AsksForTheMemberInTheSpaceAndChecksTheIdsFirst)
{
    // The row without a payload is written by hand because `replyFrame` would add the key. The
    // text "authentication required" becomes an AuthException with a fixed message, not the usual
    // form with the request type in front.
    const std::vector<Case> cases {
        { "profile", replyFrame("user.get.response", { { "user_id", "u-2" }, { "first_name", "Борис" } }), "ok" },
        { "no payload", QJsonObject { { "type", "user.get.response" } },
            "UnknownApiException | user.get returned null payload" },
        { "sign-in required", replyFrame("user.get.response", { { "error", "authentication required" } }),
            "AuthException | Unauthorized. Please login again." },
        { "unreadable record", replyFrame("user.get.response", { { "username", 5 } }),
            "UnknownApiException | Failed to get user public profile: " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebSocketClient client;
        client.connected = true;
        client.reply(QStringLiteral("user.get"), FakeWebSocketClient::whole(c.reply));
        GetUserPublicProfileUseCase useCase(std::make_shared<UserRepositoryImpl>(&client, ApiConfig(), ApiLogger()));

        const auto result = runTask(useCase.execute(QStringLiteral("s-1"), QStringLiteral("u-2")));

        ASSERT_TRUE(result);
        EXPECT_TRUE(outcomeOf(*result).startsWith(c.expected)) << outcomeOf(*result).toStdString();
        ASSERT_EQ(client.requests.size(), 1u);
        EXPECT_EQ(client.requests[0].payload, (QJsonObject { { "space_id", "s-1" }, { "user_id", "u-2" } }));
        if (result->isSuccess()) {
            // The reply gives a first name and no last name, so the display name is the first name
            // alone.
            EXPECT_EQ(result->data()->displayName(), QStringLiteral("Борис"));
        }
    }

    FakeWebSocketClient client;
    client.connected = true;
    GetUserPublicProfileUseCase useCase(std::make_shared<UserRepositoryImpl>(&client, ApiConfig(), ApiLogger()));
    // With both ids empty the space is the one reported, which fixes the order of the checks. The
    // next call fills in the space and so reaches the check of the user.
    EXPECT_EQ(outcomeOf(*runTask(useCase.execute(QString(), QString()))), "ValidationException | space_id is required");
    EXPECT_EQ(outcomeOf(*runTask(useCase.execute(QStringLiteral("s-1"), QString()))),
        "ValidationException | user_id is required");
    EXPECT_TRUE(client.requests.empty());
}
